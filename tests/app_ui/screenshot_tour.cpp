// Walks through the windows on the demo machine and takes a screenshot of
// the whole screen at each stop with ImageMagick's "import" (run it under
// xvfb-run). Usage: app_ui_screenshot_tour OUTPUT_FOLDER [DEVICE...]: with
// devices, only the information and SMART tabs of each (any machine file).
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>

#include "core/app_config.h"
#include "core/message_sink.h"
#include "hwscope/hwscope.h"
#include "ui/about_dialog.h"
#include "ui/channels_tab.h"
#include "ui/config_dialog.h"
#include "ui/control_ids.h"
#include "ui/device_list.h"
#include "ui/email_dialog.h"
#include "ui/export_dialog.h"
#include "ui/hidden_area_panel.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

namespace {

QString g_folder;

// Pumps the event loop ten times with 60 ms waits, about 600 ms in all, so pending layouts and
// paints reach the screen before the capture. It then runs import on the root window, writing
// g_folder/spindlewatch_NAME.png. QProcess::execute blocks until import exits, so the tour never
// changes the screen during a capture.
void Shot(const QString& name) {
  for (int i = 0; i < 10; ++i) {
    QApplication::processEvents();
    QTest::qWait(60);
  }
  QProcess::execute("import", {"-window", "root", g_folder + "/spindlewatch_" + name + ".png"});
}

// Shows each message box without blocking, photographs it and answers Cancel.
class ShotSink : public appcore::MessageSink {
 public:
  // Always builds a warning box, whatever icon is passed, with Ok and Cancel only for OkCancel.
  // The box is shown without exec so the tour is not blocked, and it is destroyed on return. The
  // answer is always Cancel.
  appcore::MessageAnswer Show(const std::wstring& text, const std::wstring& title,
                              appcore::MessageIcon, appcore::MessageButtons buttons) override {
    QMessageBox box(QMessageBox::Warning, QString::fromStdWString(title), QString::fromStdWString(text),
                    buttons == appcore::MessageButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                                                 : QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Cancel);
    box.show();
    Shot(name);
    return appcore::MessageAnswer::Cancel;
  }
  // Names the next message screenshot. main sets it just before a call that asks for confirmation,
  // and it keeps that value for any later boxes.
  QString name = "message";
};

// Selects through the group's list widget, as a click would. It looks for the row with this device
// number, then for the item in that row's group whose text matches the row's text. An unlisted
// device changes nothing, and if several items share the text, the last one stays selected.
void SelectDevice(ui::MainWindow& window, int device) {
  ui::DeviceList* list = window.Devices();
  for (int r = 0; r < list->RowCount(); ++r) {
    if (list->DeviceOfRow(r) != device) continue;
    QListWidget* group = list->GroupList(list->GroupOfRow(r));
    for (int i = 0; i < group->count(); ++i)
      if (group->item(i)->text() == list->TextOfRow(r)) group->setCurrentRow(i);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  g_folder = argc > 1 ? argv[1] : ".";
  uitest::SetUpProcess();
  ShotSink sink;
  appcore::SetMessageSink(&sink);
  ui::MainWindow window("Spindlewatch V3.5 (build 1004) - Hwscope v3.0");
  window.show();
  if (argc > 2) {
    // std::atoi turns any argument that is not a number into device 0.
    for (int i = 2; i < argc; ++i) {
      SelectDevice(window, std::atoi(argv[i]));
      window.Tabs()->setCurrentIndex(0);
      Shot(QString("device_info_%1").arg(argv[i]));
      window.Tabs()->setCurrentIndex(1);
      Shot(QString("smart_%1").arg(argv[i]));
    }
    return 0;
  }
  Shot("start");
  SelectDevice(window, 0);
  // Each file name goes with the tab at the same index, from 0 to 5.
  const char* tabs[] = {"device_info", "smart", "history", "selftest", "hidden_area", "logs"};
  for (int t = 0; t < 6; ++t) {
    window.Tabs()->setCurrentIndex(t);
    Shot(tabs[t]);
  }
  SelectDevice(window, 4);
  window.Tabs()->setCurrentIndex(1);
  Shot("smart_nvme");
  SelectDevice(window, 5);
  window.Tabs()->setCurrentIndex(4);
  auto* panel = window.HiddenArea();
  panel->findChild<QCheckBox*>("1042")->setChecked(true);
  panel->findChild<QLineEdit*>("1069")->setText("1900000000");
  Shot("hidden_area_modify");
  sink.name = "hidden_area_confirm";
  // Apply asks for confirmation through the sink, which photographs the box as hidden_area_confirm
  // and answers Cancel.
  panel->Apply();

  // Takes the dialog's calls to the main window and only records them.
  uitest::RecordingHost host;
  {
    // Each dialog sits in its own block, so it is destroyed before the next one opens and each
    // screenshot shows only one dialog.
    ui::ConfigDialog config(host, &window);
    config.show();
    Shot("config");
    auto* tabs = config.findChild<QTabWidget*>(ui::IdName(ui::kIdConfigTabs));
    // The fields are filled in before switching to tab 1, so the channels screenshot shows these
    // values.
    for (auto [id, text] : {std::pair{ui::kIdPushUrl, "https://ntfy.example.org/disks-at-home"},
                            std::pair{ui::kIdCommandLine, "/usr/local/bin/disk-alert"}})
      config.findChild<QLineEdit*>(ui::IdName(id))->setText(text);
    config.findChild<QCheckBox*>(ui::IdName(ui::kIdPushOn))->setChecked(true);
    tabs->setCurrentIndex(1);
    Shot("config_channels");
  }
  {
    // A local copy with default settings, so the email dialog does not edit the live
    // configuration.
    appcore::AppConfig working;
    appcore::SetConfigDefaults(&working);
    appcore::CopyField(working.recipients[0], 64, "ops@example.org");
    appcore::CopyField(working.smtpServer, 64, "mail.example.org");
    ui::EmailDialog email(&working, &window);
    email.show();
    Shot("email");
  }
  {
    ui::ExportOptionsDialog options(0, &window);
    options.show();
    Shot("export");
  }
  {
    ui::AboutDialog about(&window);
    about.show();
    Shot("about");
  }
  // Detaches the sink before it is destroyed at the end of main.
  appcore::SetMessageSink(nullptr);
  HwscopeDll_Smart_Cleanup();
  return 0;
}
