// The windows on the simulated machine: device list groups, the five
// panels, refresh and F5, the Configuration and e-mail dialogs (with a
// loopback SMTP server), the self-test, the hidden area and the export.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <clocale>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/text.h"
#include "core/app_config.h"
#include "core/app_state.h"
#include "core/texts.h"
#include "hwscope/hwscope.h"
#include "test_support.h"
#include "ui/config_dialog.h"
#include "ui/device_info_panel.h"
#include "ui/device_list.h"
#include "health/device_queries.h"
#include "health/verdict.h"
#include "ui/email_dialog.h"
#include "ui/export_dialog.h"
#include "core/hidden_area.h"
#include "ui/hidden_area_panel.h"
#include "ui/history_panel.h"
#include "ui/list_colors.h"
#include "ui/main_window.h"
#include "ui/selftest_panel.h"
#include "ui/smart_panel.h"
#include "ui/tray_icon.h"
#include "ui_test_support.h"

using appcore::LocText;

namespace {

// Returns the localized text for a key as a QString, so expected texts follow whatever language
// the test process has loaded instead of fixed English.
QString T(sw::AppKey key) { return QString::fromStdWString(LocText(key)); }

// Looks a control up among all descendants of parent by an object name equal to the decimal id, so
// 1059 matches the widget named "1059"; it yields nullptr when no such widget exists, and most
// callers use the result at once.
template <typename W>
W* Child(QWidget* parent, int id) {
  return parent->findChild<W*>(QString::number(id));
}

// Scans the rows in order and returns the first row that shows the device, or -1 when the device
// is not listed; Select turns that -1 into a failed check.
int RowOfDevice(ui::DeviceList* list, int device) {
  for (int r = 0; r < list->RowCount(); ++r)
    if (list->DeviceOfRow(r) == device) return r;
  return -1;
}

// Looks at top-level rows only and returns column 1 of the first row whose column 0 equals name;
// the "<missing>" result lets a test assert that a row is absent, as the NVMe test does for the
// ATA-only rows.
QString ValueOf(QTreeWidget* list, const QString& name) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(0) == name) return list->topLevelItem(i)->text(1);
  return "<missing>";
}

}  // namespace

// QtTest runs the private slots one after another in declaration order against one shared window,
// so the selection, the live configuration and even the drive's hidden area carry over from slot
// to slot; slots that change shared state put it back, and the ones marked late or last depend on
// that order.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Records every message box the program asks for, and can be scripted with the answer to give;
  // init() empties it before each slot, so size checks count only that slot's messages.
  uitest::ScriptedSink sink_;
  // The process folder returned by SetUpProcess; the debug log is read from it and the per-user
  // configuration is redirected into it.
  std::string folder_;
  // Created once in initTestCase and destroyed in cleanupTestCase; every slot reaches the panels
  // through it.
  std::unique_ptr<ui::MainWindow> window_;

  // Selects the row of device as a user would (clicking it).
  void Select(int device) {
    // A failed QVERIFY or QCOMPARE here returns from this helper only, though QtTest still marks
    // the running slot as failed.
    int row = RowOfDevice(window_->Devices(), device);
    QVERIFY(row >= 0);
    ui::DeviceList* list = window_->Devices();
    // Each group has its own list widget (group 0 holds the SMART drives, group 1 the rest), so
    // the row is found again by its text inside that group's list.
    QListWidget* group = list->GroupList(list->GroupOfRow(row));
    for (int i = 0; i < group->count(); ++i)
      if (group->item(i)->text() == list->TextOfRow(row)) group->setCurrentRow(i);
    // Proves the selection reached the window, not only the list widget.
    QCOMPARE(window_->SelectedDevice(), device);
  }

  // A refresh runs on its own thread: waits until the window shows its results.
  void Refresh() {
    // The spy is attached before the refresh starts, so a finish signal sent while RefreshDrives
    // is still running is still caught.
    QSignalSpy finished(window_.get(), &ui::MainWindow::refreshFinished);
    window_->RefreshDrives();
    // Sixty seconds leaves room for the worker thread to read every simulated drive.
    QVERIFY(finished.wait(60000));
  }

 private slots:
  // Runs once before all slots: the process setup, the message sink and the shared window all
  // exist before any slot touches them.
  void initTestCase() {
    folder_ = uitest::SetUpProcess();
    appcore::SetMessageSink(&sink_);
    window_ = std::make_unique<ui::MainWindow>("banner");
    window_->show();
  }

  // The window goes first, while the sink is still installed, and only then is the sink removed.
  void cleanupTestCase() {
    window_.reset();
    appcore::SetMessageSink(nullptr);
  }

  // Runs before every slot, including each data row of configurationValidation.
  void init() { sink_.Reset(); }

  // Each refresh reads and judges each drive once: the device list, the
  // tray, the checks, the alerts and every panel then map that one verdict.
  void aRefreshJudgesEachDriveOnce() {
    // The judgement counter is process-wide and only grows, so the slot measures the difference
    // across its own refresh.
    const std::uint64_t before = health::JudgementCount();
    Refresh();
    const int drives = window_->Devices()->RowCount();
    QVERIFY(drives > 0);
    // Exactly one judgement per listed drive, e.g. 7 rows give a difference of 7.
    QCOMPARE(health::JudgementCount() - before, static_cast<std::uint64_t>(drives));
    // Showing every drive and checking again within the refresh judges nothing anew.
    for (int r = 0; r < drives; ++r) window_->ShowDevice(r);
    window_->CheckHealth();
    QCOMPARE(health::JudgementCount() - before, static_cast<std::uint64_t>(drives));
  }

  // The demo's failing and warning drives differ in the device list's badge
  // and the tray; the information tab has a "Health" row with the reasons.
  void levelsShowInTheListTrayAndInformationTab() {
    ui::DeviceList* list = window_->Devices();
    // Drive 0 is the simulated failing drive; level 2 is the tray's level for a failing drive.
    QCOMPARE(list->MarkOfRow(RowOfDevice(list, 0)), ui::DriveMark::Failing);
    QCOMPARE(window_->Tray()->Level(), 2);
    // SelectRow only moves the list's highlight, so ShowDevice is called as well to fill the
    // panels for that row.
    window_->Devices()->SelectRow(RowOfDevice(list, 0));
    window_->ShowDevice(RowOfDevice(list, 0));
    const QString health = ValueOf(window_->InfoPanel()->List(), T(sw::HEALTH_ROW));
    QVERIFY2(health.startsWith(T(sw::HEALTH_LEVEL_FAILING)), qPrintable(health));
    // The reasons carry the attribute's name and its raw count, the same 12 that the accept rule
    // later writes into drives.conf.
    QVERIFY2(health.contains("Current Pending Sector Count is 12"), qPrintable(health));
  }

  void controlsCarryTheirIdentifiers() {
    // Identifiers that must exist somewhere in the main window itself.
    for (int id : {1075, 1068, 1017, 1009, 1067, 1010, 4, 1006, 1001, 1007, 3, 1})
      QVERIFY2(window_->findChild<QWidget*>(QString::number(id)) != nullptr, qPrintable(QString::number(id)));
    // Identifiers that belong to the panels, so they are searched inside the tab widget only.
    for (int id : {1013, 1014, 1015, 1045, 1047, 1048, 1058, 1059, 1062, 1063, 1064, 1069, 1070, 1071,
                   1072, 1073, 1074, 1042})
      QVERIFY2(window_->Tabs()->findChild<QWidget*>(QString::number(id)) != nullptr,
               qPrintable(QString::number(id)));
    // Tabs 4 and 5 are checked by title, since later slots use fixed indices such as 3 for the
    // self-test tab.
    QCOMPARE(window_->Tabs()->count(), 6);
    QCOMPARE(window_->Tabs()->tabText(4), T(sw::LABEL_TAB_HIDDEN_AREA));
    QCOMPARE(window_->Tabs()->tabText(5), T(sw::LOGS_TAB_TITLE));
    // layoutStretchesAndKeepsTheMinimum depends on this 600 x 600 minimum.
    QCOMPARE(window_->minimumSize(), QSize(600, 600));
  }

  void deviceListHasTwoGroups() {
    ui::DeviceList* list = window_->Devices();
    std::vector<int> devices = health::PhysicalDevices();
    // Every physical device gets exactly one row, whichever group it falls in.
    QCOMPARE(list->RowCount(), static_cast<int>(devices.size()));
    int smart = 0, other = 0;
    for (int r = 0; r < list->RowCount(); ++r) {
      int device = list->DeviceOfRow(r);
      // The group is chosen only by whether the device reports SMART.
      QCOMPARE(list->GroupOfRow(r), health::IsSmartDevice(device) ? 0 : 1);
      (list->GroupOfRow(r) == 0 ? smart : other)++;
    }
    // The simulated machine has at least five SMART drives and one other device, so both groups
    // are exercised.
    QVERIFY(smart >= 5);
    QVERIFY(other >= 1);
    QCOMPARE(list->GroupList(0)->count(), smart);
    QCOMPARE(list->GroupList(1)->count(), other);
    // "Disk 0", the model, the capacity in GB.
    QString text = list->TextOfRow(RowOfDevice(list, 0));
    // The localized label carries a %d placeholder, so "Disk %d" becomes "Disk 0" for the expected
    // start of the text.
    QVERIFY(text.startsWith(T(sw::LABEL_DEVICES_DISK_NUMBER).replace("%d", "0")));
    QVERIFY(text.contains("Hyperion HD2000-7K DT"));
    // The capacity is shown in binary gigabytes inside parentheses, e.g. "(1863.0 GiB)".
    QVERIFY(text.contains(" GiB)"));
  }

  // The verdict at a glance: the failing drive's icon is badged and its
  // tooltip says why; a healthy drive is not marked.
  void deviceListMarksTheDriveInTrouble() {
    ui::DeviceList* list = window_->Devices();
    int row = RowOfDevice(list, 0);
    // Drive 0's failed attribute gives it the failing badge.
    QCOMPARE(list->MarkOfRow(row), ui::DriveMark::Failing);
    QListWidget* group = list->GroupList(list->GroupOfRow(row));
    QString tip;
    for (int i = 0; i < group->count(); ++i)
      if (group->item(i)->text() == list->TextOfRow(row)) tip = group->item(i)->toolTip();
    // The tooltip names both the verdict and the attribute that caused it.
    QVERIFY2(tip.contains(T(sw::DI_LIST_TEC_EXCEEDED)), qPrintable(tip));
    QVERIFY2(tip.contains("Reallocated Sector Count"), qPrintable(tip));
    int unmarked = 0;
    for (int r = 0; r < list->RowCount(); ++r)
      if (list->GroupOfRow(r) == 0 && list->MarkOfRow(r) == ui::DriveMark::None) ++unmarked;
    QVERIFY(unmarked >= 1);
  }

  // One number format in every text: the device list and the information
  // rows both follow the desktop's locale (here a decimal comma).
  void numbersFollowTheDesktopLocale() {
    QTemporaryDir locales;
    // localedef builds the German locale into a temporary folder, so the test needs no locale
    // installed on the system.
    QString target = locales.path() + "/de_DE.UTF-8";
    // Building may fail yet leave a usable locale behind; the slot skips only when the build
    // failed and the locale folder is absent.
    if (QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", target}) != 0 &&
        !QFileInfo::exists(target))
      QSKIP("localedef cannot build de_DE here");
    // The current name is copied into a std::string because the pointer setlocale returns may be
    // overwritten by the next call.
    std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // LOCPATH makes the C library look for locales in the temporary folder first.
    qputenv("LOCPATH", locales.path().toUtf8());
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
      qunsetenv("LOCPATH");
      QSKIP("de_DE.UTF-8 does not load");
    }
    // Rebuilds the device list under the German decimal comma before the texts are read.
    window_->InitDevIconList();
    Select(0);
    QString listText = window_->Devices()->TextOfRow(RowOfDevice(window_->Devices(), 0));
    QString shown = ValueOf(window_->InfoPanel()->List(), T(sw::DI_LIST_DEVICE_CAP));
    // The C locale and the environment are put back before any assertion, so a failing check
    // cannot leave de_DE active for the later slots.
    std::setlocale(LC_NUMERIC, saved.c_str());
    qunsetenv("LOCPATH");
    // Rebuilds the list again under the restored locale, so later slots see the usual texts.
    window_->InitDevIconList();
    QVERIFY2(shown.contains(',') && shown.endsWith(" GiB"), qPrintable(shown));
    // The list row wraps the same capacity text in parentheses, which shows both places share one
    // number format.
    QVERIFY2(listText.contains("(" + shown + ")"), qPrintable(listText + " / " + shown));
  }

  void deviceListWritesItsDebugLines() {
    // Debug lines are written only while debugMode is set, so it is turned on just around one
    // rebuild.
    appcore::State().debugMode = true;
    window_->InitDevIconList();
    appcore::State().debugMode = false;
    // The log is read as raw bytes, since it is compared byte for byte below.
    std::ifstream in(folder_ + "/SpindlewatchLog.txt");
    std::stringstream log;
    log << in.rdbuf();
    // The last entry is only the end of a line, so it matches whichever non-SMART device the list
    // reports.
    for (const wchar_t* line : {L"InitDevIconList[2]:Device = 0\n", L"InitDevIconList[3]:Device 0 is SMART\n",
                                L"InitDevIconList[4]: Hyperion HD2000-7K DT is device 0\n",
                                L"is NOT SMART\n"})
      QVERIFY2(log.str().find(common::ToUtf16Le(line)) != std::string::npos,
               common::ToUtf8(line).c_str());
    // Leaves the window with no device shown for the next slot.
    window_->ShowDevice(-1);
  }

  void noSelectionShowsThePrompt() {
    window_->Devices()->SelectRow(-1);
    window_->ShowDevice(-1);
    QTreeWidget* info = window_->InfoPanel()->List();
    // With nothing selected the information list holds a single prompt row and the SMART list is
    // empty.
    QCOMPARE(info->topLevelItemCount(), 1);
    QCOMPARE(info->topLevelItem(0)->text(0), T(sw::DI_LIST_SELECT_DISK));
    QCOMPARE(window_->SmartAttributes()->List()->topLevelItemCount(), 0);
    // The title falls back to the banner passed to the constructor.
    QCOMPARE(window_->windowTitle(), QString("banner"));
    // The hidden area's modify box stays disabled while no drive is shown.
    QVERIFY(!Child<QCheckBox>(window_->HiddenArea(), 1042)->isEnabled());
  }

  void selectingAnAtaDriveFillsEveryPanel() {
    Select(0);
    // Selecting a drive puts its model into the window title.
    QCOMPARE(window_->windowTitle(), QString("Hyperion HD2000-7K DT"));
    // Device information: identification, failed attribute in the status.
    QTreeWidget* info = window_->InfoPanel()->List();
    QCOMPARE(ValueOf(info, T(sw::DI_LIST_MODEL_NO)), QString("Hyperion HD2000-7K DT"));
    QCOMPARE(ValueOf(info, T(sw::DI_LIST_SERIAL_NO)), QString("HY7K2T0A83F1"));
    QCOMPARE(ValueOf(info, T(sw::DI_LIST_FIRMWARE)), QString("HY04A2"));
    QCOMPARE(ValueOf(info, T(sw::DI_LIST_DEVICE_ID)), QString("0"));
    QCOMPARE(ValueOf(info, T(sw::DI_LIST_MEDIA_ROTATE_RATE)), QString("7200 RPM"));
    QCOMPARE(ValueOf(info, T(sw::DI_LIST_TOTAL_SECTORS)), QString("3907029168"));
    // The partition row is indented with seven spaces under its drive letter.
    QCOMPARE(ValueOf(info, "       C:"), QString("512000 MiB"));
    QVERIFY(ValueOf(info, T(sw::DI_LIST_STANDARDS_COMPLIANCE)) != "<missing>");
    // The device status always sits in the third row of the information list.
    QTreeWidgetItem* status = info->topLevelItem(2);
    QCOMPARE(status->text(0), T(sw::DI_LIST_DEVICE_STATUS));
    QVERIFY(status->text(1).contains(T(sw::DI_LIST_TEC_EXCEEDED)));
    QCOMPARE(status->foreground(1).color(), ui::kWarningTextColor);
    // Row 1 is the first odd row, so it carries the alternating background.
    QCOMPARE(info->topLevelItem(1)->background(0).color(), ui::kOddRowColor);
    // Disk activity rows right after their header, with values.
    int first = window_->InfoPanel()->FirstActivityRow();
    QCOMPARE(info->topLevelItem(first - 1)->text(0), T(sw::DI_LIST_DISK_ACTIVITY));
    QVERIFY(info->topLevelItem(first)->text(0).startsWith("       "));
    QVERIFY(info->topLevelItem(first)->text(1).contains("MiB/s"));

    // SMART attributes: every attribute, hex identifiers, states.
    QTreeWidget* smart = window_->SmartAttributes()->List();
    // The attribute list follows AttributeIds row for row, so the row index also indexes ids.
    std::vector<int> ids = health::AttributeIds(0);
    QCOMPARE(smart->topLevelItemCount(), static_cast<int>(ids.size()));
    bool sawFailed = false, sawTemperature = false, sawIcon = false;
    for (int r = 0; r < smart->topLevelItemCount(); ++r) {
      QTreeWidgetItem* item = smart->topLevelItem(r);
      // Identifiers are upper-case hexadecimal without a prefix, e.g. 194 is shown as "C2".
      QCOMPARE(item->text(ui::kColId), QString::asprintf("%X", ids[static_cast<size_t>(r)]));
      // On drive 0, attribute 5 has fallen to its threshold (value 36, threshold 36), which makes
      // it failed: state 2 and the failed text colour.
      if (ids[static_cast<size_t>(r)] == 5) {
        QCOMPARE(item->text(ui::kColStatus), T(sw::MISC_FAIL));
        QCOMPARE(window_->SmartAttributes()->RowState(r), 2);
        QCOMPARE(item->foreground(ui::kColName).color(), ui::kFailedTextColor);
        QCOMPARE(item->text(ui::kColValue), QString("36"));
        QCOMPARE(item->text(ui::kColThreshold), QString("36"));
        sawFailed = true;
      }
      // Attribute 194 is the temperature attribute.
      if (ids[static_cast<size_t>(r)] == 194) {
        // Bytes 24h 00h 16h 00h 2Dh: the drive database reads them as a
        // temperature with its minimum and maximum; without it, raw48.
        const bool database = QFile::exists("/var/lib/smartmontools/drivedb/drivedb.h") ||
                              QFile::exists("/usr/share/smartmontools/drivedb.h");
        QCOMPARE(item->text(ui::kColRaw),
                 database ? QString::fromUtf8("36 \u00B0C (min 22, max 45)")
                          : QString("%1 C").arg(193274970148ull & 0xFFFF));
        sawTemperature = true;
      }
      // Any info icon must come with a tooltip explaining it.
      if (!item->icon(ui::kColInfo).isNull()) {
        QVERIFY(!item->toolTip(ui::kColInfo).isEmpty());
        sawIcon = true;
      }
      // A trend icon only ever says that the raw value went up or went down.
      if (!item->icon(ui::kColTrend).isNull())
        QVERIFY(item->toolTip(ui::kColTrend) == T(sw::SI_RAW_VALUE_HIGHER) ||
                item->toolTip(ui::kColTrend) == T(sw::SI_RAW_VALUE_LOWER));
    }
    QVERIFY(sawFailed);
    QVERIFY(sawTemperature);
    QVERIFY(sawIcon);

    // History: the choice holds every attribute; nothing recorded yet.
    auto* choice = Child<QComboBox>(window_->History(), 1045);
    QCOMPARE(choice->count(), static_cast<int>(ids.size()));
    QTreeWidget* history = window_->History()->List();
    // With no records the history list shows four information rows, the first of them the first of
    // four.
    QCOMPARE(history->topLevelItemCount(), 4);
    QCOMPARE(history->topLevelItem(0)->text(0), T(sw::SH_TAB_INFO_1_OF_4));
    // Label 1047 shows the record count, still 0 here.
    QCOMPARE(Child<QLabel>(window_->History(), 1047)->text(), QString("0"));

    // Self-test idle; hidden area of a drive without one.
    QCOMPARE(Child<QPushButton>(window_->SelfTest(), 1059)->text(), T(sw::DST_TAB_START_TEST));
    // With no hidden area the user maximum is the last sector, 3907029168 - 1 = 3907029167, and
    // the hidden size is zero.
    QCOMPARE(Child<QLineEdit>(window_->HiddenArea(), 1069)->text(), QString("3907029167"));
    QCOMPARE(Child<QLineEdit>(window_->HiddenArea(), 1072)->text(), QString("0 Bytes"));
  }

  void historyListsRecordsNewestFirst() {
    // History files lie beside the program; this one is the test's own.
    QString file = QCoreApplication::applicationDirPath() + "/HY7K2T0A83F1.bin";
    QFile::remove(file);
    // Each call appends one record for drive 0 through the library; 0 is its success code.
    for (int i = 0; i < 3; ++i) QCOMPARE(HwscopeDll_Smart_RecordTECData(0), 0);
    // Selecting another drive and then drive 0 again makes the history panel read the file anew.
    Select(1);
    Select(0);
    QTreeWidget* history = window_->History()->List();
    // Labels 1047 and 1048 both show 3 after the three records.
    QCOMPARE(Child<QLabel>(window_->History(), 1047)->text(), QString("3"));
    QCOMPARE(Child<QLabel>(window_->History(), 1048)->text(), QString("3"));
    QCOMPARE(history->topLevelItemCount(), 3);
    // The first attribute of the choice: Raw Read Error Rate, 200 / 200 / 0.
    QCOMPARE(history->topLevelItem(0)->text(1), QString("200"));
    QCOMPARE(history->topLevelItem(0)->text(3), QString("0"));
    // The record's time is shown as a 24-character text.
    QCOMPARE(history->topLevelItem(0)->text(0).size(), 24);
    // Removed again so no later slot sees the records.
    QFile::remove(file);
  }

  void nvmeDriveLeavesOutAtaRows() {
    // On its own bus (4) and behind a USB bridge (3) alike.
    for (int device : {3, 4}) {
      Select(device);
      QTreeWidget* info = window_->InfoPanel()->List();
      QCOMPARE(ValueOf(info, T(sw::DI_LIST_STANDARDS_COMPLIANCE)), QString("<missing>"));
      QCOMPARE(ValueOf(info, T(sw::DI_LIST_FEATURE_SUPPORT)), QString("<missing>"));
      QCOMPARE(ValueOf(info, T(sw::DI_LIST_MEDIA_ROTATE_RATE)), T(sw::DI_LIST_MEDIA_ROTATE_RATE_SSD));
      // For NVMe drives the ECC size is the last information row.
      QCOMPARE(info->topLevelItem(info->topLevelItemCount() - 1)->text(0), T(sw::DI_LIST_ECC_SIZE));
    }
    // The SMART checks below run on the device selected last, drive 4.
    QTreeWidget* smart = window_->SmartAttributes()->List();
    // NVMe data fills 15 rows, the last with identifier 14, shown as "E".
    QCOMPARE(smart->topLevelItemCount(), 15);
    QCOMPARE(smart->topLevelItem(14)->text(ui::kColId), QString("E"));
    // Row 1 holds the temperature, whose raw text ends in " C".
    QVERIFY(smart->topLevelItem(1)->text(ui::kColRaw).endsWith(" C"));
  }

  void refreshKeepsTheSelectedDrive() {
    Select(2);
    QString before = window_->InfoPanel()->List()->topLevelItem(0)->text(1);
    // A refresh must keep both the selected drive and the values shown for it.
    Refresh();
    QCOMPARE(window_->SelectedDevice(), 2);
    QCOMPARE(window_->InfoPanel()->List()->topLevelItem(0)->text(1), before);
    // Only the first five characters are compared, since the rest of the text depends on the time
    // of the refresh.
    QVERIFY(Child<QLabel>(window_.get(), 1067)->text().startsWith(T(sw::LABEL_LAST_UPDATED).left(5)));
    // The tray follows the health of the drives (drive 0 has a failed attribute).
    QVERIFY(window_->Tray()->Warning());
    QVERIFY(!window_->Tray()->Tip().isEmpty());
  }

  void f5InTheDeviceListRefreshes() {
    Select(1);
    // Both spies are attached before the key press, since F5 starts the refresh at once.
    QSignalSpy spy(window_->Devices(), &ui::DeviceList::refreshRequested);
    QSignalSpy finished(window_.get(), &ui::MainWindow::refreshFinished);
    QListWidget* group = window_->Devices()->GroupList(0);
    // F5 is handled by the group list, so it needs focus before the key press.
    group->setFocus();
    QTest::keyClick(group, Qt::Key_F5);
    // The request signal comes out synchronously, exactly once per key press.
    QCOMPARE(spy.count(), 1);
    QVERIFY(finished.wait(60000));
    // The refresh started by F5 keeps the selection, as the button's refresh does.
    QCOMPARE(window_->SelectedDevice(), 1);
  }

  void layoutStretchesAndKeepsTheMinimum() {
    window_->resize(1000, 900);
    // Lets the resize event reach the layout before the geometry is read.
    QApplication::processEvents();
    auto* exit = Child<QPushButton>(window_.get(), 1);
    auto* config = Child<QPushButton>(window_.get(), 4);
    // At 1000 x 900 the Exit button ends 15 pixels above the bottom edge, and controls keep
    // 10-pixel margins on both sides.
    QCOMPARE(exit->geometry().bottom() + 1, window_->height() - 15);
    QCOMPARE(config->x(), 10);
    QVERIFY(exit->geometry().right() <= window_->width() - 10);
    QCOMPARE(Child<QWidget>(window_.get(), 1009)->width(), window_->width() - 20);
    window_->LayoutMainWindow(500, 500);  // below the start-up size: stays at 600 x 600
    // LayoutMainWindow clamps to the 600 x 600 minimum, so the width is 600 - 20 = 580 rather than
    // 500 - 20 = 480.
    QCOMPARE(Child<QWidget>(window_.get(), 1009)->width(), 580);
    // Leaves the window at a moderate size for the slots that follow.
    window_->resize(700, 800);
  }

  void minimisingHidesToTheTrayWhenAsked() {
    // Hiding on minimise happens only with this option set; it is switched off again at the end of
    // the slot.
    appcore::LiveConfig().minimizeToTray = 1;
    window_->setWindowState(Qt::WindowMinimized);
    // Without a system tray the window must not hide, or there would be no way to bring it back.
    if (window_->Tray()->Available()) {
      QTRY_VERIFY(!window_->isVisible());
    } else {
      // No tray to come back from: the window stays, minimised.
      QTest::qWait(50);
      QVERIFY(window_->isVisible());
    }
    // The signal is emitted directly, as the tray's menu entry or a double-click would.
    emit window_->Tray()->showRequested();  // "Show Spindlewatch" or a double-click
    QVERIFY(window_->isVisible());
    QVERIFY(!window_->isMinimized());
    appcore::LiveConfig().minimizeToTray = 0;
  }

  // Each row gives one invalid mail setting and the exact warning it must produce; action 2
  // selects the e-mail alert.
  void configurationValidation_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedTitle");
    const QString mailTitle = T(sw::MB_TITLE_EMAIL_NOTIFICATION_SETTING_ERROR);
    // The warning text is two localized sentences joined by a newline.
    auto two = [](sw::AppKey a, sw::AppKey b) { return T(a) + "\n" + T(b); };
    QTest::newRow("no recipient") << 2 << "" << "" << "mail.example" << 25
                                  << two(sw::CONFIG_NO_EMAIL, sw::CONFIG_ENTER_EMAIL) << mailTitle;
    QTest::newRow("bad recipient") << 2 << "nobody" << "" << "mail.example" << 25
                                   << two(sw::CONFIG_INVALID_EMAIL, sw::CONFIG_ENTER_VALID_EMAIL).replace("%s", "nobody")
                                   << mailTitle;
    QTest::newRow("bad sender") << 2 << "a@b.example" << "me@host" << "mail.example" << 25
                                << two(sw::CONFIG_INVALID_REPLY_TO, sw::CONFIG_ENTER_REPLY_TO).replace("%s", "me@host")
                                << mailTitle;
    QTest::newRow("no server") << 2 << "a@b.example" << "" << "" << 25
                               << two(sw::CONFIG_INVALID_SERVER, sw::CONFIG_ENTER_SERVER) << mailTitle;
    QTest::newRow("port 0") << 2 << "a@b.example" << "" << "mail.example" << 0
                            << two(sw::CONFIG_INVALID_PORT, sw::CONFIG_ENTER_PORT) << mailTitle;
    // 65536 is just past the highest TCP port, so it is refused like 0.
    QTest::newRow("port 65536") << 2 << "a@b.example" << "" << "mail.example" << 65536
                                << two(sw::CONFIG_INVALID_PORT, sw::CONFIG_ENTER_PORT) << mailTitle;
  }

  void configurationValidation() {
    QFETCH(int, action);
    QFETCH(QString, recipient);
    QFETCH(QString, from);
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedTitle);
    // A full copy of the live configuration, to prove below that a refused OK changes none of it.
    appcore::AppConfig before = appcore::LiveConfig();
    uitest::RecordingHost host;
    ui::ConfigDialog dialog(host);
    // Fields are written straight into the dialog's working copy, not typed into the controls.
    appcore::AppConfig& w = dialog.WorkingCopy();
    appcore::CopyField(w.recipients[0], appcore::kAddressSize, recipient.toStdString());
    appcore::CopyField(w.fromAddress, appcore::kAddressSize, from.toStdString());
    appcore::CopyField(w.smtpServer, appcore::kAddressSize, server.toStdString());
    // 65536 fits in 32 bits unchanged, so the dialog's own range check has to catch it.
    w.smtpPort = static_cast<std::uint32_t>(port);
    // Radio buttons 1024 + action select the alert action; clicking 1026 chooses e-mail and turns
    // its checks on.
    Child<QRadioButton>(&dialog, 1024 + action)->click();
    QVERIFY(!dialog.Confirm());
    // Exactly one warning for the first problem found, even in rows with only one problem set.
    QCOMPARE(sink_.shown.size(), size_t{1});
    QCOMPARE(QString::fromStdWString(sink_.shown[0].text), expectedText);
    QCOMPARE(QString::fromStdWString(sink_.shown[0].title), expectedTitle);
    QCOMPARE(sink_.shown[0].icon, appcore::MessageIcon::Warning);
    // A refused OK must not reach the host: no refresh, no timer change.
    QVERIFY(host.calls.empty());
    // The live configuration must be equal byte for byte to the copy taken before.
    QCOMPARE(std::memcmp(&before, &appcore::LiveConfig(), sizeof before), 0);
  }

  void configurationRefreshIntervalAndLevel() {
    uitest::RecordingHost host;
    ui::ConfigDialog dialog(host);
    // With auto refresh ticked (1037), an empty interval (1038) is refused.
    Child<QCheckBox>(&dialog, 1037)->setChecked(true);
    Child<QLineEdit>(&dialog, 1038)->setText("");
    QVERIFY(!dialog.Confirm());
    QCOMPARE(QString::fromStdWString(sink_.shown.back().text), T(sw::CONFIG_ERROR_NO_AUTO_REFRESH_INTERVAL));
    QCOMPARE(QString::fromStdWString(sink_.shown.back().title), T(sw::MB_TITLE_AUTOREFRESH_INTERVAL_ERROR));

    // A level that is no number or out of range says so and offers the
    // default (never "the level is 0.0"); Cancel keeps the dialog.
    sink_.Reset();
    Child<QLineEdit>(&dialog, 1038)->setText("15");
    // Both a word and a number above 100 must be refused with the same message.
    for (const char* typed : {"warm", "150"}) {
      Child<QLineEdit>(&dialog, 1022)->setText(typed);
      // Cancel keeps the dialog open with the typed text untouched for the user to correct.
      sink_.Answer(appcore::MessageAnswer::Cancel);
      QVERIFY(!dialog.Confirm());
      QCOMPARE(sink_.shown.back().buttons, appcore::MessageButtons::OkCancel);
      const QString text = QString::fromStdWString(sink_.shown.back().text);
      QVERIFY2(text.contains(QString("\"%1\" is not a level from 0.0 to 100.0").arg(typed)) &&
                   text.contains("The default level, 60.0") && !text.contains("level is 0.0"),
               qPrintable(text));
      QCOMPARE(Child<QLineEdit>(&dialog, 1022)->text(), QString(typed));
    }
    QVERIFY(host.calls.empty());

    // A valid level in Fahrenheit: both levels, auto refresh turned on.
    sink_.Reset();
    // Radio 1020 sets the unit stored as 1, so the level typed into 1022 is read in Fahrenheit.
    Child<QRadioButton>(&dialog, 1020)->click();
    Child<QLineEdit>(&dialog, 1022)->setText("122");
    QVERIFY(dialog.Confirm());
    const appcore::AppConfig& live = appcore::LiveConfig();
    QCOMPARE(live.temperatureUnit, 1u);
    QCOMPARE(live.warnLevelF, 122.0f);
    // 122 F becomes (122 - 32) x 5 / 9 = 50 C; both levels are stored.
    QCOMPARE(live.warnLevelC, 50.0f);
    QCOMPARE(live.autoRefresh, std::uint8_t{1});
    QCOMPARE(live.autoRefreshMinutes, 15u);
    // A new level re-judges every drive at once.
    std::vector<std::string> expected = {"temperature", "rejudge", "refresh", "start"};
    // The host's calls are recorded in this order: the new level first, then a re-judging, a
    // refresh and the start of the auto-refresh timer.
    QCOMPARE(host.calls, expected);

    // Back to the defaults; turning auto refresh off stops the timer at once.
    uitest::RecordingHost host2;
    ui::ConfigDialog again(host2);
    Child<QCheckBox>(&again, 1037)->setChecked(false);
    // Switching back with radio 1018 shows the stored level as 50.0, the Celsius value of the 122
    // F just stored.
    Child<QRadioButton>(&again, 1018)->click();
    QCOMPARE(Child<QLineEdit>(&again, 1022)->text(), QString("50.0"));
    Child<QLineEdit>(&again, 1022)->setText("55");
    QVERIFY(again.Confirm());
    // Turning auto refresh off makes stopping the timer the host's first call.
    QCOMPARE(host2.calls.front(), std::string("stop"));

    // OK on a level out of range takes the default.
    uitest::RecordingHost host3;
    ui::ConfigDialog third(host3);
    // -5 is out of range; this time the scripted answer is OK, which takes the default.
    Child<QLineEdit>(&third, 1022)->setText("-5");
    sink_.Answer(appcore::MessageAnswer::Ok);
    QVERIFY(third.Confirm());
    QCOMPARE(appcore::LiveConfig().warnLevelC, 60.0f);
    // The default 60 C is also stored as 140 F, since 60 x 9 / 5 + 32 = 140.
    QCOMPARE(appcore::LiveConfig().warnLevelF, 140.0f);
    // Resets the live configuration so later slots start from the defaults.
    appcore::SetConfigDefaults(&appcore::LiveConfig());
  }

  void configurationRecordWarnsWithTheFolder() {
    uitest::RecordingHost host;
    ui::ConfigDialog dialog(host);
    // Ticking the record box (1042) warns once, naming the history folder.
    Child<QCheckBox>(&dialog, 1042)->setChecked(true);
    QCOMPARE(sink_.shown.size(), size_t{1});
    // The library's folder, where the history goes (not the program's own
    // once installed).
    std::wstring used;
    // The folder is asked of the health library, where the history is actually written.
    QVERIFY(health::ReadHistoryFolder(&used));
    QVERIFY(QString::fromStdWString(sink_.shown[0].text).contains(QString::fromStdWString(used)));
    Child<QCheckBox>(&dialog, 1042)->setChecked(false);
    // Unticking the box adds no second message.
    QCOMPARE(sink_.shown.size(), size_t{1});
  }

  void emailDialogValidation() {
    appcore::AppConfig working;
    appcore::SetConfigDefaults(&working);
    // The dialog works on the caller's record; it changes that record only when Confirm is called.
    ui::EmailDialog dialog(&working);
    // With no recipient listed, Validate refuses first of all.
    QVERIFY(!dialog.Validate());
    QCOMPARE(QString::fromStdWString(sink_.shown.back().title), T(sw::MB_TITLE_NO_EMAIL_ADDRESS));
    // Field 1029 is the address being typed; AddAddress checks it before adding it to the list.
    Child<QLineEdit>(&dialog, 1029)->setText("not-an-address");
    dialog.AddAddress();
    QCOMPARE(QString::fromStdWString(sink_.shown.back().title), T(sw::EMAIL_ADD_INVALID_MB_TITLE));
    Child<QLineEdit>(&dialog, 1029)->setText("zed@example.org");
    dialog.AddAddress();
    Child<QLineEdit>(&dialog, 1029)->setText("amy@example.org");
    dialog.AddAddress();
    // Adding the same address twice is refused with its own message.
    Child<QLineEdit>(&dialog, 1029)->setText("amy@example.org");
    dialog.AddAddress();
    QCOMPARE(QString::fromStdWString(sink_.shown.back().title), T(sw::EMAIL_ADD_DUPLICATE_MB_TITLE));
    Child<QLineEdit>(&dialog, 1034)->setText("0");
    QVERIFY(!dialog.Validate());
    QCOMPARE(QString::fromStdWString(sink_.shown.back().title), T(sw::MB_TITLE_INVALID_PORT));
    // 65561 = 65536 + 25, so a 16-bit port would silently become 25; the dialog refuses it
    // instead.
    Child<QLineEdit>(&dialog, 1034)->setText("65561");  // would wrap round to 25
    QVERIFY(!dialog.Validate());
    QCOMPARE(QString::fromStdWString(sink_.shown.back().title), T(sw::MB_TITLE_INVALID_PORT));
    Child<QLineEdit>(&dialog, 1034)->setText("2525");
    QVERIFY(!dialog.Validate());
    QCOMPARE(QString::fromStdWString(sink_.shown.back().title), T(sw::MB_TITLE_INVALID_HOSTNAME));
    Child<QLineEdit>(&dialog, 1032)->setText("mail.example.org");
    // In this dialog box 1042 turns on login, which then requires a user name (1035) and a
    // password (1036).
    Child<QCheckBox>(&dialog, 1042)->setChecked(true);
    QVERIFY(!dialog.Validate());
    QCOMPARE(QString::fromStdWString(sink_.shown.back().title), T(sw::MB_TITLE_INVALID_USERNAME));
    Child<QLineEdit>(&dialog, 1035)->setText("alert");
    QVERIFY(!dialog.Validate());
    QCOMPARE(QString::fromStdWString(sink_.shown.back().title), T(sw::MB_TITLE_INVALID_PASSWORD));
    Child<QLineEdit>(&dialog, 1036)->setText("pw");
    // A login over a connection without encryption needs its own tick.
    QVERIFY(!dialog.Validate());
    QCOMPARE(QString::fromStdWString(sink_.shown.back().text), T(sw::ERROR_SMTP_PLAIN_LOGIN));
    // Plain login is refused while the connection is unencrypted, until its own box
    // (kIdAllowPlainAuth) is ticked.
    QVERIFY(Child<QCheckBox>(&dialog, ui::kIdAllowPlainAuth)->isEnabled());
    // Choosing STARTTLS makes that box pointless, so it is disabled.
    Child<QComboBox>(&dialog, ui::kIdSecurity)->setCurrentIndex(1);  // STARTTLS
    QVERIFY(!Child<QCheckBox>(&dialog, ui::kIdAllowPlainAuth)->isEnabled());
    QCOMPARE(Child<QLineEdit>(&dialog, 1034)->text(), QString("2525"));  // the user's port stays
    // Only Confirm writes back to the working record.
    dialog.Confirm();
    // Stored in list order (sorted), the rest cleared.
    QCOMPARE(appcore::FieldText(working.recipients[0], 64), std::string("amy@example.org"));
    QCOMPARE(appcore::FieldText(working.recipients[1], 64), std::string("zed@example.org"));
    QCOMPARE(working.recipients[2][0], '\0');
    QCOMPARE(working.smtpPort, 2525u);
    QCOMPARE(working.smtpAuth, std::uint8_t{1});
    QCOMPARE(working.tail.smtpSecurity, static_cast<std::uint8_t>(appcore::SmtpSecurity::StartTls));
  }

  void emailDialogPortFollowsTheSecurity() {
    appcore::AppConfig working;
    appcore::SetConfigDefaults(&working);
    ui::EmailDialog dialog(&working);
    // The combo index is 0 for no security, 1 for STARTTLS and 2 for TLS.
    auto* security = Child<QComboBox>(&dialog, ui::kIdSecurity);
    auto* port = Child<QLineEdit>(&dialog, 1034);
    QCOMPARE(security->currentIndex(), 0);
    QCOMPARE(port->text(), QString("25"));
    // Each step optionally types a port, picks a security, then checks the port shown.
    const struct {
      int security;
      const char* typed;  // nullptr: leave the port as it is
      const char* port;
    } steps[] = {{2, nullptr, "465"}, {1, nullptr, "587"}, {0, nullptr, "25"},
                 {1, "2587", "2587"}, {2, nullptr, "2587"}};
    for (const auto& step : steps) {
      if (step.typed) port->setText(step.typed);
      security->setCurrentIndex(step.security);
      QCOMPARE(port->text(), QString(step.port));
    }
  }

  void emailTestReachesTheServer() {
    apptest::TempDir temp;
    std::string out = temp.File("mail.jsonl");
    // A local SMTP server that writes each message it receives into out.
    apptest::SmtpServer server("aiosmtpd", out);
    appcore::AppConfig working;
    appcore::SetConfigDefaults(&working);
    appcore::CopyField(working.recipients[0], 64, "ops@example.org");
    appcore::CopyField(working.smtpServer, 64, "127.0.0.1");
    appcore::CopyField(working.fromAddress, 64, "disk@example.org");
    working.smtpPort = static_cast<std::uint32_t>(server.port());
    ui::EmailDialog dialog(&working);
    QSignalSpy done(&dialog, &ui::EmailDialog::sendFinished);
    // The send runs in the background: the dialog reports Sending and disables button 4 until it
    // finishes.
    dialog.SendTest();
    QVERIFY(dialog.Sending());
    QVERIFY(!Child<QPushButton>(&dialog, 4)->isEnabled());
    QVERIFY(done.wait(20000));
    // Status field 1041 shows success, and progress bar 1039 is hidden again, filled to its
    // maximum.
    QCOMPARE(Child<QLineEdit>(&dialog, 1041)->text(), T(sw::MISC_SUCCESS_TEST_EMAIL));
    QVERIFY(!Child<QProgressBar>(&dialog, 1039)->isVisible());
    QCOMPARE(Child<QProgressBar>(&dialog, 1039)->value(), Child<QProgressBar>(&dialog, 1039)->maximum());
    QVERIFY(sink_.shown.empty());
    std::string mail = apptest::ReadFile(out);
    QVERIFY(mail.find("ops@example.org") != std::string::npos);
    QVERIFY(mail.find("Spindlewatch test e-mail") != std::string::npos);
    // The test message goes to a temporary record, not the working copy.
    QCOMPARE(working.smtpPort, static_cast<std::uint32_t>(server.port()));

    // It goes with the connection security chosen in the dialog: this
    // server offers no STARTTLS, so nothing is sent.
    Child<QComboBox>(&dialog, ui::kIdSecurity)->setCurrentIndex(1);
    dialog.SendTest();
    QVERIFY(done.wait(20000));
    QCOMPARE(sink_.shown.size(), size_t{1});
    QCOMPARE(QString::fromStdWString(sink_.shown[0].text), T(sw::ERROR_SMTP_NO_STARTTLS));
    // The record file is byte for byte as before, so nothing more reached the server.
    QCOMPARE(apptest::ReadFile(out), mail);
    // The working record keeps security 0 because Confirm was not called.
    QCOMPARE(working.tail.smtpSecurity, std::uint8_t{0});
  }

  void emailTestAgainstASilentServerKeepsTheWindowAlive() {
    apptest::TempDir temp;
    // A server that accepts the connection and never sends its greeting.
    apptest::SmtpServer server("silent", temp.File("unused"));
    appcore::AppConfig working;
    appcore::SetConfigDefaults(&working);
    appcore::CopyField(working.recipients[0], 64, "ops@example.org");
    appcore::CopyField(working.smtpServer, 64, "127.0.0.1");
    working.smtpPort = static_cast<std::uint32_t>(server.port());
    ui::EmailDialog dialog(&working);
    dialog.show();
    QSignalSpy done(&dialog, &ui::EmailDialog::sendFinished);
    int ticks = 0;
    QTimer ticker;
    // The ticker counts event-loop turns, proving the send does not block the window.
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(100);
    dialog.SendTest();
    // The progress bar shows while the send waits on the server.
    QTRY_VERIFY_WITH_TIMEOUT(Child<QProgressBar>(&dialog, 1039)->isVisible(), 5000);
    QVERIFY(done.wait(30000));
    // The event loop ran all through the five-second wait for the greeting.
    QVERIFY(ticks >= 20);
    QCOMPARE(sink_.shown.size(), size_t{1});
    QCOMPARE(QString::fromStdWString(sink_.shown[0].title), T(sw::MB_TITLE_SEND_TEST_EMAIL_ERROR));
    // Both a message box and the status field report the failure.
    QCOMPARE(Child<QLineEdit>(&dialog, 1041)->text(), T(sw::ERROR_SENDING_TEST_EMAIL2));
  }

  // An ATA drive (0) and an NVMe drive on the NVMe driver (4) alike.
  void selfTestRunsToCompletion() {
    for (int device : {0, 4}) {
      Select(device);
      // Tab 3 is the self-test tab.
      window_->Tabs()->setCurrentIndex(3);
      auto* button = Child<QPushButton>(window_->SelfTest(), 1059);
      auto* bar = Child<QProgressBar>(window_->SelfTest(), 1064);
      QTest::mouseClick(button, Qt::LeftButton);
      QVERIFY(sink_.shown.empty());
      // Starting sets Running, turns the button into Abort and starts a poll every 10000 ms.
      QVERIFY(window_->SelfTest()->Running());
      QCOMPARE(button->text(), T(sw::MISC_ABORT));
      QVERIFY(window_->SelfTest()->PollTimer()->isActive());
      QCOMPARE(window_->SelfTest()->PollTimer()->interval(), 10000);
      std::vector<int> seen = {bar->value()};
      // Poll is called by hand every 200 ms instead of waiting 10 seconds each time; 100 rounds
      // give the simulated test about 20 seconds to finish.
      for (int i = 0; i < 100 && window_->SelfTest()->Running(); ++i) {
        QTest::qWait(200);
        window_->SelfTest()->Poll();
        if (bar->value() != seen.back()) seen.push_back(bar->value());
      }
      QVERIFY(!window_->SelfTest()->Running());
      // Only distinct values are kept, so three entries mean the bar moved at least twice after
      // the start.
      QVERIFY2(seen.size() >= 3, "the progress bar did not move");
      QCOMPARE(seen.back(), 100);
      QCOMPARE(button->text(), T(sw::DST_TAB_START_TEST));
      QCOMPARE(Child<QLabel>(window_->SelfTest(), 1062)->text(), T(sw::SELFTEST_STATUS_MAP_NO_ERROR));
      // Once the test has finished, the poll timer is stopped and the button can start a test
      // again.
      QVERIFY(!window_->SelfTest()->PollTimer()->isActive());
    }
  }

  void hiddenAreaChangeIsConfirmedAndReported() {
    // Drive 5 is the simulated drive with a hidden area.
    Select(5);
    auto* panel = window_->HiddenArea();
    auto* modify = Child<QCheckBox>(panel, 1042);
    auto* user = Child<QLineEdit>(panel, 1069);
    auto* native = Child<QLineEdit>(panel, 1070);
    auto* apply = Child<QPushButton>(panel, 1074);
    auto* status = Child<QLabel>(panel, 1075);
    QCOMPARE(user->text(), QString("1952999999"));
    QCOMPARE(native->text(), QString("1953525167"));
    // 525168 hidden sectors of 512 bytes.
    QCOMPARE(Child<QLineEdit>(panel, 1072)->text(), QString("256.4 MiB"));
    QVERIFY(modify->isEnabled());
    // Apply stays disabled and the user maximum read-only until the modify box is ticked.
    QVERIFY(!apply->isEnabled());
    QVERIFY(user->isReadOnly());
    modify->setChecked(true);
    QVERIFY(apply->isEnabled());
    QVERIFY(!user->isReadOnly());

    // A user maximum above the native one is refused without a question.
    user->setText("1953525168");
    QTest::mouseClick(apply, Qt::LeftButton);
    QCOMPARE(status->text(), T(sw::ERROR_MAX_USER_GREATER_MAX_NATIVE));
    QVERIFY(sink_.shown.empty());

    // Cancel at the confirmation leaves the drive as it is.
    user->setText("1900000000");
    sink_.Answer(appcore::MessageAnswer::Cancel);
    QTest::mouseClick(apply, Qt::LeftButton);
    // The confirmation shows old and new maxima as "old -> new", with OK and Cancel buttons.
    QCOMPARE(sink_.shown.size(), size_t{1});
    QCOMPARE(sink_.shown[0].buttons, appcore::MessageButtons::OkCancel);
    QCOMPARE(sink_.shown[0].icon, appcore::MessageIcon::Warning);
    QVERIFY(QString::fromStdWString(sink_.shown[0].text).contains("1952999999 -> 1900000000"));
    QVERIFY(status->text().isEmpty());
    // After the refresh the field shows the drive's unchanged value again, and the modify box has
    // to be ticked anew.
    Refresh();
    QCOMPARE(Child<QLineEdit>(panel, 1069)->text(), QString("1952999999"));

    // OK: the drive hides everything above the new user maximum.
    sink_.Reset();
    modify->setChecked(true);
    user->setText("1900000000");
    sink_.Answer(appcore::MessageAnswer::Ok);
    {
      // The window reads the drives again by itself after a change.
      QSignalSpy reread(window_.get(), &ui::MainWindow::refreshFinished);
      QTest::mouseClick(apply, Qt::LeftButton);
      QCOMPARE(status->text(), T(sw::HA_TAB_CHANGE_SUCCESS));
      QTRY_VERIFY_WITH_TIMEOUT(reread.count() > 0, 60000);
    }
    QCOMPARE(window_->SelectedDevice(), 5);
    QCOMPARE(Child<QLineEdit>(panel, 1069)->text(), QString("1900000000"));
    // Total sectors are the new user maximum plus one: 1900000000 + 1 = 1900000001.
    QCOMPARE(ValueOf(window_->InfoPanel()->List(), T(sw::DI_LIST_TOTAL_SECTORS)), QString("1900000001"));
    // Restore the drive for whatever runs next, once read again.
    sink_.Answer(appcore::MessageAnswer::Ok);
    modify->setChecked(true);
    user->setText("1952999999");
    QSignalSpy reread(window_.get(), &ui::MainWindow::refreshFinished);
    QTest::mouseClick(apply, Qt::LeftButton);
    QCOMPARE(status->text(), T(sw::HA_TAB_CHANGE_SUCCESS));
    QTRY_VERIFY_WITH_TIMEOUT(reread.count() > 0, 60000);
    QCOMPARE(Child<QLineEdit>(panel, 1069)->text(), QString("1952999999"));
  }

  void exportWithoutSelectionSaysSo() {
    window_->Devices()->SelectRow(-1);
    window_->ShowDevice(-1);
    // Without a selected drive the export asks for nothing and only shows a message.
    window_->ExportReportCommand();
    QCOMPARE(sink_.shown.size(), size_t{1});
    QCOMPARE(QString::fromStdWString(sink_.shown[0].title), T(sw::MB_TITLE_NO_DRIVE_SELECTED));
  }

  void exportWritesTheReport() {
    Select(0);
    apptest::TempDir temp;
    QString path = QString::fromStdString(temp.File("report.txt"));
    QString initial;
    // Stands in for the save dialog: it records the suggested name and hands back the temporary
    // path.
    window_->SetSaveFileChooser([&](QWidget*, QString* p) {
      initial = *p;
      *p = path;
      return true;
    });
    int seenChoice = -1;
    // The single shot runs once the export options dialog's own event loop is running, and then
    // drives that dialog.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<ui::ExportOptionsDialog*>(QApplication::activeModalWidget());
      // Without a modal dialog nothing is set, so seenChoice stays -1 and the check below fails.
      if (dialog == nullptr) return;
      // Radio 1053 is enabled only once box 1051 is ticked.
      QVERIFY(!Child<QRadioButton>(dialog, 1053)->isEnabled());
      Child<QCheckBox>(dialog, 1042)->setChecked(true);
      Child<QCheckBox>(dialog, 1050)->setChecked(true);
      Child<QCheckBox>(dialog, 1051)->setChecked(true);
      Child<QCheckBox>(dialog, 1052)->setChecked(true);
      QVERIFY(Child<QRadioButton>(dialog, 1053)->isEnabled());
      QVERIFY(Child<QComboBox>(dialog, 1055)->isEnabled());
      Child<QRadioButton>(dialog, 1054)->setChecked(true);
      // Radio 1054 disables the attribute choice 1055.
      QVERIFY(!Child<QComboBox>(dialog, 1055)->isEnabled());
      seenChoice = dialog->Choice();
      dialog->accept();
    });
    window_->ExportReportCommand();
    // Four ticked boxes give 15, the four low bits; the attribute field in the high bits stays 0
    // because 1054 is chosen.
    QCOMPARE(seenChoice, 15);
    // The save dialog is offered DriveInfo.txt as the initial name.
    QCOMPARE(initial, QString("DriveInfo.txt"));
    QVERIFY(sink_.shown.empty());
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    QVERIFY(content.str().find("Hyperion HD2000-7K DT") != std::string::npos);
    QVERIFY(content.str().find("drive report") != std::string::npos);
    // The logs come last, after the history.
    const std::size_t logs = content.str().find("Drive Logs");
    QVERIFY(logs != std::string::npos);
    // The self-test log must appear after the "Drive Logs" heading, not only somewhere in the
    // file.
    QVERIFY(content.str().find("Self-test log", logs) != std::string::npos);
    window_->SetSaveFileChooser(nullptr);
  }

  void exportOptionsSingleAttribute() {
    ui::ExportOptionsDialog dialog(0);
    // Box 1051 alone is worth 4 in the choice.
    Child<QCheckBox>(&dialog, 1051)->setChecked(true);
    std::vector<int> ids = health::AttributeIds(0);
    auto it = std::find(ids.begin(), ids.end(), 194);
    QVERIFY(it != ids.end());
    // The combo index is the position of 194 in the drive's attribute list, since the entries
    // follow that list.
    Child<QComboBox>(&dialog, 1055)->setCurrentIndex(static_cast<int>(it - ids.begin()));
    // The attribute id goes in bits 16 and up: 4 | (194 << 16) = 12713988.
    QCOMPARE(dialog.Choice(), 4 | (194 << 16));
  }

  void activityMaximaBelongToTheDrive() {
    ui::ActivityCounters counters;
    counters.Open();
    // 300 ms gives the counters a full interval to measure.
    QTest::qWait(300);
    counters.Collect();
    std::array<double, 5> values{}, maxima{};
    QVERIFY(counters.Values(0, &values, &maxima));
    QVERIFY(values[0] > 0);
    // After one collection the maximum equals the only value seen.
    QCOMPARE(maxima[0], values[0]);
    // A second collection right after (as showing a device makes) keeps the
    // values of the full interval instead of an empty or spiky one.
    std::array<double, 5> first = values;
    counters.Collect();
    QVERIFY(counters.Values(0, &values, &maxima));
    // The repeated collection returns exactly the first values.
    QVERIFY(values == first);
    // A device that has no counters returns false.
    QVERIFY(!counters.Values(42, &values, &maxima));
    std::vector<std::wstring> texts;
    QVERIFY(counters.RowTexts(0, &texts));
    // Five texts, one for each counter value.
    QCOMPARE(texts.size(), size_t{5});
  }

  void alertMailsGoOutWithoutFreezingTheWindow() {
    apptest::TempDir temp;
    apptest::SmtpServer server("silent", temp.File("unused"));
    appcore::AppConfig& live = appcore::LiveConfig();
    // Action 2 sends alerts by e-mail, to the silent server set up here.
    live.tecAction = 2;
    appcore::CopyField(live.recipients[0], 64, "ops@example.org");
    appcore::CopyField(live.smtpServer, 64, "127.0.0.1");
    live.smtpPort = static_cast<std::uint32_t>(server.port());
    QElapsedTimer clock;
    clock.start();
    window_->CheckHealth();  // drive 0 has a failed attribute not yet reported
    // CheckHealth hands the mail to a worker and returns within 3 seconds although the server
    // never answers.
    QVERIFY2(clock.elapsed() < 3000, "the alert held up the window");
    // Blocks until every pending alert has ended, here by its timeout.
    window_->Alerts()->WaitForAll();
    QVERIFY(clock.elapsed() >= 4000);  // the server's silence ran out on the worker
    QVERIFY(!sink_.shown.empty());
    // The failed alert is reported with the same title as a failed test e-mail.
    QCOMPARE(QString::fromStdWString(sink_.shown[0].title), T(sw::MB_TITLE_SEND_TEST_EMAIL_ERROR));
    // Resets the live configuration, dropping the mail action for later slots.
    appcore::SetConfigDefaults(&live);
  }

  // Late, since its rule stays in force. A right click on a counted
  // attribute offers the rules; "Accept the current value" writes the user's
  // drives.conf, marks the row and clears its warning colour (the drive
  // stays failing for its other reasons).
  void rightClickAcceptWritesTheUsersRuleAndMarksTheRow() {
    const std::string config = folder_ + "/xdg";
    // Redirects the user's configuration into the test folder, so drives.conf is written there.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ui::DeviceList* list = window_->Devices();
    window_->Devices()->SelectRow(RowOfDevice(list, 0));
    window_->ShowDevice(RowOfDevice(list, 0));
    ui::SmartPanel* panel = window_->SmartAttributes();
    int row = -1;
    for (int r = 0; r < panel->List()->topLevelItemCount(); ++r)
      if (panel->RowWhat(r) == "197") row = r;
    QVERIFY(row >= 0);
    QVERIFY(!panel->RowUnderRule(row));
    // State 1 is the warning state, below the failed state 2.
    QCOMPARE(panel->RowState(row), 1);
    QStringList offered;
    // The single shot runs once the popup menu's loop is running; it records the entries and picks
    // one.
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* a : menu->actions()) offered << a->text();
      // Down to the second entry, then Enter, as a user would.
      QTest::keyClick(menu, Qt::Key_Down);
      // The first Down highlights the first entry, the second moves to the second, "Accept the
      // current value".
      QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    QTreeWidget* tree = panel->List();
    // The signal opens the menu at the row's centre as a right click would, and returns only after
    // the choice is made.
    emit tree->customContextMenuRequested(tree->visualItemRect(tree->topLevelItem(row)).center());
    QCOMPARE(offered, QStringList({T(sw::HEALTH_MENU_IGNORE), T(sw::HEALTH_MENU_ACCEPT),
                                   T(sw::HEALTH_MENU_LIMITS)}));
    const std::string file = config + "/spindlewatch/drives.conf";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The rule line is the serial, the attribute id, the action and the accepted count, 12.
    QVERIFY2(text.str().find("HY7K2T0A83F1 197 accept 12") != std::string::npos, text.str().c_str());
    QVERIFY(panel->RowUnderRule(row));
    QCOMPARE(panel->RowState(row), 0);
    // The drive stays failing because attribute 5 is still failed.
    QCOMPARE(list->MarkOfRow(RowOfDevice(list, 0)), ui::DriveMark::Failing);
    // A rule at the count's own default warns again.
    std::string error;
    // Accepting 0 while the count is 12 puts the row back into warning.
    QVERIFY(panel->WriteRule(row, "accept 0", &error));
    QCOMPARE(panel->RowState(row), 1);
    // The environment is restored, but the rule file stays in the test folder.
    unsetenv("XDG_CONFIG_HOME");
  }

  // Last: the library is cleaned up.
  void exitButtonCleansUpAndEndsTheLoop() {
    // The quit request carries the exit code, here 0.
    QSignalSpy quit(window_.get(), &ui::MainWindow::quitRequested);
    QTest::mouseClick(Child<QPushButton>(window_.get(), 1), Qt::LeftButton);
    QCOMPARE(quit.count(), 1);
    QCOMPARE(quit.at(0).at(0).toInt(), 0);
    QVERIFY(!window_->isVisible());
    // Exiting stops the auto-refresh timer.
    QVERIFY(!window_->RefreshTimer()->isActive());
    // After exit the library reports that it is not initialised, which shows it has been shut
    // down.
    QCOMPARE(HwscopeDll_Smart_GetNumDetectedDrives(), HWSCOPE_E_NOT_INITIALISED);
  }
};

// Creates the QApplication and runs the slots in order; the .moc include is needed because the
// Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
