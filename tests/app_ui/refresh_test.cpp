// A refresh on a machine with a hung drive: the window's loop goes on while
// it runs (timers fire, the window repaints, the activity rows tick), the
// commands that use the library are off, a second request is merged into
// the running refresh, and the window then shows the right drives. The
// start-up reading runs the same way.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/app_config.h"
#include "core/app_state.h"
#include "core/startup.h"
#include "core/texts.h"
#include "hwscope/hwscope.h"
#include "ui/device_info_panel.h"
#include "ui/device_list.h"
#include "ui/main_window.h"
#include "ui/tray_icon.h"
#include "ui/hidden_area_panel.h"
#include "ui/selftest_panel.h"
#include "ui/smart_panel.h"
#include "ui_test_support.h"

namespace {

constexpr int kBudgetMs = 2000;  // the hung drive (3 s a request) holds every refresh this long

QString T(sw::AppKey key) { return QString::fromStdWString(appcore::LocText(key)); }

// Records, in order, what happens on the window's loop.
class EventLog : public QObject {
 public:
  std::vector<std::string> events;
  bool Saw(const std::string& first, const std::string& then) const {
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i] == first)
        for (std::size_t j = i + 1; j < events.size(); ++j)
          if (events[j] == then) return true;
    return false;
  }
  std::size_t Count(const std::string& name) const {
    std::size_t n = 0;
    for (const std::string& e : events) n += e == name;
    return n;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) events.push_back("paint");
    return QObject::eventFilter(watched, event);
  }
};

class RefreshTest : public QObject {
  Q_OBJECT

 private:
  uitest::ScriptedSink sink_;
  std::unique_ptr<ui::MainWindow> window_;

  int RowOf(int device, ui::MainWindow* window = nullptr) {
    ui::DeviceList* list = (window ? window : window_.get())->Devices();
    for (int r = 0; r < list->RowCount(); ++r)
      if (list->DeviceOfRow(r) == device) return r;
    return -1;
  }
  // The two drives that answer, in the SMART group. (The hung drive is
  // left out of a refresh while its last worker still hangs.)
  bool ShowsTheHealthyDrives(ui::MainWindow* window) {
    ui::DeviceList* list = window->Devices();
    return RowOf(0, window) >= 0 && RowOf(1, window) >= 0 && list->GroupOfRow(RowOf(0, window)) == 0 &&
           list->GroupOfRow(RowOf(1, window)) == 0;
  }

  bool InfoTabSays(const QString& name, const QString& value) {
    QTreeWidget* list = window_->InfoPanel()->List();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == name && list->topLevelItem(i)->text(1) == value) return true;
    return false;
  }

  // The library's log, where a worker left behind says when it ends.
  std::string logPath_;
  std::FILE* log_ = nullptr;
  bool Logged(const std::string& line) {
    std::ifstream in(logPath_);
    return std::string(std::istreambuf_iterator<char>(in), {}).find(line) != std::string::npos;
  }

 private slots:
  void initTestCase() {
    HwscopeDll_Smart_SetInitTimeout(kBudgetMs);
    logPath_ = QDir::temp().filePath("sw_refresh_test_%1.log").arg(QCoreApplication::applicationPid()).toStdString();
    log_ = std::fopen(logPath_.c_str(), "w");
    QVERIFY(log_ != nullptr);
    HwscopeDll_StartLoggingExisting(log_);
    uitest::SetUpProcess();
    appcore::SetMessageSink(&sink_);
    appcore::LiveConfig().activityRefreshSeconds = 1;
    window_ = std::make_unique<ui::MainWindow>("banner");
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // Init left the hung drive's worker behind; once its request returns it
    // ends, and the next refresh waits for the drive again.
    QTRY_VERIFY_WITH_TIMEOUT(Logged("GetSMARTInfoThread: Timed out. Exiting thread..."), 60000);
  }

  void cleanupTestCase() {
    window_.reset();
    appcore::SetMessageSink(nullptr);
    HwscopeDll_StopLogging();
    std::fclose(log_);
    std::remove(logPath_.c_str());
  }

  void theLoopRunsWhileTheHungDriveHoldsTheRefresh() {
    ui::DeviceList* list = window_->Devices();
    QCOMPARE(list->RowCount(), 3);
    list->SelectRow(RowOf(1));
    window_->ShowDevice(RowOf(1));
    QVERIFY(window_->SmartAttributes()->ActivityTimer()->isActive());

    EventLog log;
    window_->installEventFilter(&log);
    auto* label = window_->findChild<QLabel*>("1067");
    QVERIFY(label != nullptr);
    label->installEventFilter(&log);
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, &log, [&] {
      log.events.push_back("tick");
      label->update();
    });
    ticker.start(20);
    connect(window_->SmartAttributes(), &ui::SmartPanel::activityTick, &log,
            [&] { log.events.push_back("activity"); });
    QSignalSpy finished(window_.get(), &ui::MainWindow::refreshFinished);
    connect(window_.get(), &ui::MainWindow::refreshFinished, &log, [&] { log.events.push_back("finished"); });

    window_->RefreshDrives();
    QVERIFY(window_->Refreshing());
    QCOMPARE(label->text(), T(sw::LABEL_LAST_UPDATED_REFRESHING));
    auto* refresh = window_->findChild<QPushButton*>("1068");
    QVERIFY(!refresh->isEnabled());
    QVERIFY(!list->isEnabled());
    QVERIFY(!window_->findChild<QPushButton*>("4")->isEnabled());  // configuration
    QVERIFY(!window_->findChild<QPushButton*>("3")->isEnabled());  // export
    QVERIFY(!window_->SelfTest()->isEnabled());
    QVERIFY(!window_->HiddenArea()->isEnabled());
    // Asked again meanwhile (the button, F5, the timer): merged into this one.
    window_->RefreshDrives();
    window_->CheckHealth();

    QVERIFY(finished.wait(60000));
    ticker.stop();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!window_->Refreshing());
    QVERIFY(log.Saw("tick", "finished"));
    QVERIFY(log.Saw("tick", "paint"));
    for (std::size_t i = 0; i < log.events.size() && log.events[i] != "finished"; ++i)
      if (log.events[i] == "tick") {
        // A paint after a tick and before the end: the window repainted mid-refresh.
        bool painted = false;
        for (std::size_t j = i + 1; j < log.events.size() && log.events[j] != "finished"; ++j)
          painted = painted || log.events[j] == "paint";
        QVERIFY(painted);
        break;
      }
    QVERIFY(log.Saw("activity", "finished"));

    // The right data: both healthy drives read, the hung one listed without
    // SMART, the selection kept, the commands back.
    QCOMPARE(list->RowCount(), 3);
    QCOMPARE(list->GroupOfRow(RowOf(0)), 0);
    QCOMPARE(list->GroupOfRow(RowOf(1)), 0);
    QCOMPARE(list->GroupOfRow(RowOf(2)), 1);
    // The hung one says it does not respond, and for how long it was waited for.
    const QString notResponding =
        QString::fromStdWString(appcore::LocFormat(sw::MISC_NOT_RESPONDING, kBudgetMs));
    QCOMPARE(list->TipOfRow(RowOf(2)).split('\n').filter(notResponding).size(), 1);
    // Judged once, as a warning: the list's badge and the tray follow from it.
    QCOMPARE(list->MarkOfRow(RowOf(2)), ui::DriveMark::Warning);
    QCOMPARE(list->MarkOfRow(RowOf(0)), ui::DriveMark::None);
    QCOMPARE(window_->Tray()->Level(), 1);
    QVERIFY(window_->Tray()->Tip() != T(sw::TASKBAR_ALL_OK));
    window_->Devices()->SelectRow(RowOf(2));
    window_->ShowDevice(RowOf(2));
    QVERIFY(InfoTabSays(T(sw::DI_LIST_DEVICE_STATUS), notResponding));
    window_->Devices()->SelectRow(RowOf(1));
    window_->ShowDevice(RowOf(1));
    QCOMPARE(window_->SelectedDevice(), 1);
    QVERIFY(label->text().startsWith(T(sw::LABEL_LAST_UPDATED).left(5)));
    QVERIFY(refresh->isEnabled());
    QVERIFY(list->isEnabled());
    QVERIFY(window_->SelfTest()->isEnabled());
    QVERIFY(window_->findChild<QPushButton*>("3")->isEnabled());
    // No second refresh follows the merged request.
    QTest::qWait(200);
    QCOMPARE(finished.count(), 1);
    QVERIFY(sink_.shown.empty());
  }

  void aRefreshAskedForUnderAModalWindowWaitsForItToClose() {
    QDialog modal;
    QSignalSpy finished(window_.get(), &ui::MainWindow::refreshFinished);
    bool startedUnderTheDialog = true;
    QTimer::singleShot(0, &modal, [&] {
      window_->RefreshDrives();
      startedUnderTheDialog = window_->Refreshing();
      QTimer::singleShot(0, &modal, &QDialog::accept);
    });
    modal.exec();
    QVERIFY(!startedUnderTheDialog);
    QVERIFY(finished.wait(60000));
    QVERIFY(ShowsTheHealthyDrives(window_.get()));
  }

  void theStartUpReadingRunsOffTheWindowsThread() {
    ui::MainWindow starting("banner", nullptr, false);
    QCOMPARE(starting.Devices()->RowCount(), 0);
    QSignalSpy finished(&starting, &ui::MainWindow::refreshFinished);
    std::atomic<bool> elsewhere{false};
    bool failed = false;
    // The library is up already: the start only reports where it ran.
    starting.StartLibrary(
        [&elsewhere] {
          elsewhere = QThread::currentThread() != QCoreApplication::instance()->thread();
          return 0;
        },
        [&failed](int) { failed = true; });
    QVERIFY(starting.Refreshing());
    QVERIFY(finished.wait(60000));
    QVERIFY(elsewhere);
    QVERIFY(!failed);
    QVERIFY(ShowsTheHealthyDrives(&starting));
  }

  void aFailedStartUpReadingEndsTheProgramWithItsReason() {
    ui::MainWindow starting("banner", nullptr, false);
    QSignalSpy quit(&starting, &ui::MainWindow::quitRequested);
    int reported = 0;
    starting.StartLibrary([] { return HWSCOPE_E_NOT_ADMIN; }, [&reported](int rc) { reported = rc; });
    QVERIFY(quit.wait(60000));
    QCOMPARE(reported, HWSCOPE_E_NOT_ADMIN);
    QCOMPARE(quit.at(0).at(0).toInt(), appcore::kCheckExitNothingChecked);
    QCOMPARE(starting.Devices()->RowCount(), 0);
  }

  void exitDuringARefreshWaitsForItBeforeCleaningUp() {
    QSignalSpy quit(window_.get(), &ui::MainWindow::quitRequested);
    window_->RefreshDrives();
    QVERIFY(window_->Refreshing());
    window_->ExitProgram();
    QCOMPARE(quit.count(), 1);
    QCOMPARE(HwscopeDll_Smart_GetNumSmartDevices(), HWSCOPE_E_NOT_INITIALISED);
  }
};

}  // namespace

QTEST_MAIN(RefreshTest)
#include "refresh_test.moc"
