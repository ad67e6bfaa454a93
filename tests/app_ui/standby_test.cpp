// A drive in standby in the window: the start and the refresh timer leave it
// asleep and say so in the device list's tooltip and on the information tab;
// the refresh button reads it, and so does the timer with the setting off.
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "core/app_config.h"
#include "core/texts.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "ui/device_info_panel.h"
#include "ui/device_list.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

namespace {

QString T(sw::AppKey key) { return QString::fromStdWString(appcore::LocText(key)); }

// Drive 1 of the machine starts in standby. The window reaches the drives
// only through the library, so the test asks the drive's power mode the way
// the library does: CHECK POWER MODE, which never spins a drive up.
class StandbyTest : public QObject {
  Q_OBJECT

 private:
  uitest::ScriptedSink sink_;
  std::unique_ptr<ui::MainWindow> window_;

  static int Mode(int device) { return HwscopeExt_Smart_CheckPowerMode(device); }
  int RowOf(int device) {
    ui::DeviceList* list = window_->Devices();
    for (int r = 0; r < list->RowCount(); ++r)
      if (list->DeviceOfRow(r) == device) return r;
    return -1;
  }
  bool ShowsStandby(int device) {
    return window_->Devices()->TipOfRow(RowOf(device)).contains(T(sw::MISC_STANDBY_NOT_READ));
  }
  bool InfoTabSays(const QString& name, const QString& value) {
    QTreeWidget* list = window_->InfoPanel()->List();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == name && list->topLevelItem(i)->text(1) == value) return true;
    return false;
  }
  void Show(int device) {
    window_->Devices()->SelectRow(RowOf(device));
    window_->ShowDevice(RowOf(device));
  }
  void Refresh(bool automatic) {
    QSignalSpy finished(window_.get(), &ui::MainWindow::refreshFinished);
    if (automatic)
      window_->RefreshDrivesAutomatically();
    else
      window_->RefreshDrives();
    QVERIFY(finished.wait(30000));
  }

 private slots:
  void initTestCase() {
    HwscopeExt_Smart_SetNoWake(1);  // as the program's start does with the setting on
    uitest::SetUpProcess();         // its Init is an automatic read
    QVERIFY(appcore::LiveConfig().tail.dontWakeStandby != 0);  // on by default
    appcore::SetMessageSink(&sink_);
    window_ = std::make_unique<ui::MainWindow>("banner");
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void cleanupTestCase() {
    window_.reset();
    appcore::SetMessageSink(nullptr);
  }

  void theStartLeavesADriveInStandbyAsleep() {
    QCOMPARE(Mode(1), HWSCOPE_POWER_STANDBY);
    QVERIFY(ShowsStandby(1));
    QVERIFY(!ShowsStandby(0));
    Show(1);
    QVERIFY(InfoTabSays(T(sw::DI_LIST_POWER_MODE), T(sw::MISC_STANDBY)));
    // Named without being woken (the system's copy of its identity), and not
    // called "OK": it was not judged.
    QVERIFY(InfoTabSays(T(sw::DI_LIST_SERIAL_NO), "NEB1TB0001"));
    QVERIFY(InfoTabSays(T(sw::DI_LIST_DEVICE_STATUS), T(sw::MISC_STANDBY_NOT_READ)));
    QCOMPARE(Mode(1), HWSCOPE_POWER_STANDBY);
    QVERIFY(sink_.shown.empty());  // no alert, no error
  }

  void theTimerLeavesItAsleep() {
    Refresh(true);
    QCOMPARE(Mode(1), HWSCOPE_POWER_STANDBY);
    QVERIFY(ShowsStandby(1));
    QVERIFY(sink_.shown.empty());
  }

  void theRefreshButtonReadsIt() {
    Refresh(false);
    QCOMPARE(Mode(1), HWSCOPE_POWER_ACTIVE);
    QVERIFY(!ShowsStandby(1));
    Show(1);
    QVERIFY(InfoTabSays(T(sw::DI_LIST_SERIAL_NO), "NEB1TB0001"));
    QVERIFY(!InfoTabSays(T(sw::DI_LIST_POWER_MODE), T(sw::MISC_STANDBY)));
  }

  // Run on its own as well (see CMakeLists.txt), while the drive is still in standby.
  void withTheSettingOffTheTimerReadsIt() {
    appcore::LiveConfig().tail.dontWakeStandby = 0;
    Refresh(true);
    appcore::LiveConfig().tail.dontWakeStandby = 1;
    QCOMPARE(Mode(1), HWSCOPE_POWER_ACTIVE);
    QVERIFY(!ShowsStandby(1));
  }
};

}  // namespace

QTEST_MAIN(StandbyTest)
#include "standby_test.moc"
