// A drive in standby in the window: the refresh timer leaves it asleep with
// the data of its last read and says "standby" in the device list's tooltip
// and on the information tab; the refresh button reads it.
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <mutex>

#include "core/app_config.h"
#include "core/texts.h"
#include "hwscope/hwscope.h"
#include "platform/platform.h"
#include "sim/sim_machine.h"
#include "ui/device_info_panel.h"
#include "ui/device_list.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

namespace {

QString T(sw::AppKey key) { return QString::fromStdWString(appcore::LocText(key)); }

class StandbyTest : public QObject {
  Q_OBJECT

 private:
  uitest::ScriptedSink sink_;
  std::unique_ptr<ui::MainWindow> window_;

  platform::sim::SimDisk* Disk(int n) {
    auto* machine = dynamic_cast<platform::sim::SimMachine*>(&platform::Current());
    return machine != nullptr ? machine->Disk(n) : nullptr;
  }
  platform::sim::PowerMode Mode(int n) { return Disk(n)->ata()->Power(); }
  void SpinDown(int n) {
    std::lock_guard<std::mutex> lock(Disk(n)->mutex());
    platform::sim::AtaTaskFile tf;
    tf.command = 0xE0;  // STANDBY IMMEDIATE
    Disk(n)->RunAta(tf, nullptr);
  }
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
    uitest::SetUpProcess();  // its Init reads every drive
    appcore::SetMessageSink(&sink_);
    QVERIFY(appcore::LiveConfig().tail.dontWakeStandby != 0);  // on by default
    window_ = std::make_unique<ui::MainWindow>("banner");
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void cleanupTestCase() {
    window_.reset();
    appcore::SetMessageSink(nullptr);
  }

  void theTimerLeavesASpunDownDriveAsleepWithItsLastRead() {
    QCOMPARE(Mode(1), platform::sim::PowerMode::kActive);
    QVERIFY(!ShowsStandby(1));
    SpinDown(1);
    Refresh(true);
    QCOMPARE(Mode(1), platform::sim::PowerMode::kStandby);
    QVERIFY(ShowsStandby(1));
    QVERIFY(!ShowsStandby(0));
    QCOMPARE(window_->Devices()->GroupOfRow(RowOf(1)), 0);  // its last read stands
    window_->Devices()->SelectRow(RowOf(1));
    window_->ShowDevice(RowOf(1));
    QVERIFY(InfoTabSays(T(sw::DI_LIST_POWER_MODE), T(sw::MISC_STANDBY)));
    QVERIFY(InfoTabSays(T(sw::DI_LIST_SERIAL_NO), "NEB1TB0001"));
    QVERIFY(sink_.shown.empty());  // no alert, no error
  }

  void theRefreshButtonReadsIt() {
    Refresh(false);
    QCOMPARE(Mode(1), platform::sim::PowerMode::kActive);
    QVERIFY(!ShowsStandby(1));
    window_->ShowDevice(RowOf(1));
    QVERIFY(!InfoTabSays(T(sw::DI_LIST_POWER_MODE), T(sw::MISC_STANDBY)));
  }

  void withTheSettingOffTheTimerReadsIt() {
    SpinDown(1);
    appcore::LiveConfig().tail.dontWakeStandby = 0;
    Refresh(true);
    appcore::LiveConfig().tail.dontWakeStandby = 1;
    QCOMPARE(Mode(1), platform::sim::PowerMode::kActive);
    QVERIFY(!ShowsStandby(1));
  }
};

}  // namespace

QTEST_MAIN(StandbyTest)
#include "standby_test.moc"
