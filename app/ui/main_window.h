// The main window: device list, refresh button and F5, "last updated"
// label, the five panels, the six buttons, timers 1000 (refresh), 1001
// (self-test, in its panel) and 1002 (disk activity, in the SMART panel),
// the tray icon and minimising to it. A refresh runs on a thread of its own
// while the window goes on; the window calls no other library function
// until it has ended.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/drive_alerts.h"
#include "core/health_check.h"
#include "health/smart_source.h"
#include "ui/activity_counters.h"
#include "ui/alert_mailer.h"
#include "ui/channel_sender.h"
#include "ui/config_host.h"
#include "ui/desktop_notifier.h"

namespace ui {

class DeviceList;
class DeviceInfoPanel;
class SmartPanel;
class HistoryPanel;
class SelfTestPanel;
class HiddenAreaPanel;
class LogsPanel;
class TrayIcon;

class MainWindow : public QWidget, public ConfigHost {
  Q_OBJECT
 public:
  // banner: the caption when no drive is shown. libraryStarted: false when
  // the library is to be started by StartLibrary, after the window is up.
  explicit MainWindow(const QString& banner, QWidget* parent = nullptr, bool libraryStarted = true);
  ~MainWindow() override;

  // Fills the device list; false (after the message) when no drive is there.
  bool InitDevIconList();
  // Starts a refresh of the library's data on its own thread; the list and
  // panels are filled again when it ends (refreshFinished). Asked for while
  // one runs, it is merged into that one; while a modal window is open, it
  // starts when that has closed.
  // A manual refresh (the refresh button, F5, the configuration dialog)
  // reads every drive.
  void RefreshDrives() override;
  // An automatic one (the refresh timer) leaves drives in standby asleep
  // when the setting (or --no-wake / --wake) says so.
  void RefreshDrivesAutomatically();
  bool Refreshing() const { return refreshing_; }
  // The start-up reading of the drives, run like a refresh: `start` (the
  // library's Init) on its own thread; then the list and the health checks,
  // or `failed` with its code and the end of the program.
  void StartLibrary(std::function<int()> start, std::function<void(int)> failed);
  void ShowDevice(int row);
  void ShowSelectedDevice() override { ShowDevice(SelectedRow()); }
  void LayoutMainWindow(int width, int height);
  // Disk activity rows of the shown device from a new sample.
  void UpdateActivityRows(int device);
  void StartRefreshTimer() override;
  void StopRefreshTimer() override;
  void MarkTemperatureChanged() override { monitor_.MarkTemperatureChanged(); }
  // Tray tip and icon, desktop notifications of new alerts, then the
  // health checks of every device.
  void CheckHealth();

  int SelectedRow() const;
  int SelectedDevice() const;
  DeviceList* Devices() const { return devices_; }
  DeviceInfoPanel* InfoPanel() const { return info_; }
  SmartPanel* SmartAttributes() const { return smart_; }
  HistoryPanel* History() const { return history_; }
  SelfTestPanel* SelfTest() const { return selfTest_; }
  HiddenAreaPanel* HiddenArea() const { return hidden_; }
  QTabWidget* Tabs() const { return tabs_; }
  TrayIcon* Tray() const { return tray_; }
  AlertMailer* Alerts() const { return alerts_; }
  DesktopNotifier* Notifier() const { return notifier_; }
  ChannelSender* Channels() const { return channels_; }
  // The line under the device list that tells how the last alert to a
  // channel (webhook, push, command) went; its tooltip holds the whole text.
  QLabel* AlertStatus() const { return alertStatus_; }
  QTimer* RefreshTimer() { return &refreshTimer_; }
  QSize InitialClientSize() const { return initialSize_; }

  // Export (button 3). The chooser asks for the report's path (the save
  // dialog by default; tests put their own).
  void ExportReportCommand();
  void SetSaveFileChooser(std::function<bool(QWidget*, QString*)> chooser);
  void RunConfiguration();
  void ShowAbout();
  // Exit button, Escape, close box: library clean-up, then the window goes.
  void ExitProgram();

 signals:
  // The message loop should end with this code.
  void quitRequested(int code);
  // A refresh has ended and the window shows its results.
  void refreshFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CreateControls();
  void RestoreFromTray();
  void OnRefreshTimer();
  // Runs `work` (a library call) on the refresh thread; FinishRefresh takes
  // its result on the window's thread.
  void StartRefresh(std::function<int()> work);
  void Refresh(bool automatic);
  void FinishRefresh(int rc);
  // Each alert that is new since the last check becomes a desktop
  // notification (when the setting is on) and goes to every alert channel
  // that is on (one message per drive).
  void NotifyNewAlerts();
  // Disables refresh, the device list and the commands that use the
  // library (or enables them again).
  void SetRefreshing(bool on);
  // The row under the device list: "Last updated" and the channel status.
  void PlaceStatusRow(int width);

  QString banner_;
  health::LibrarySmartSource source_;
  appcore::HealthMonitor monitor_;
  ActivityCounters activity_;
  AlertMailer* alerts_ = nullptr;
  DesktopNotifier* notifier_ = nullptr;
  ChannelSender* channels_ = nullptr;
  QLabel* alertStatus_ = nullptr;
  appcore::AlertMemory notifiedAlerts_;
  QLabel* devicesLabel_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QLabel* appIcon_ = nullptr;
  DeviceList* devices_ = nullptr;
  QLabel* lastUpdated_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  DeviceInfoPanel* info_ = nullptr;
  SmartPanel* smart_ = nullptr;
  HistoryPanel* history_ = nullptr;
  SelfTestPanel* selfTest_ = nullptr;
  HiddenAreaPanel* hidden_ = nullptr;
  LogsPanel* logs_ = nullptr;
  QPushButton* buttons_[6] = {};
  TrayIcon* tray_ = nullptr;
  QTimer refreshTimer_;
  std::thread refreshThread_;
  bool refreshing_ = false;
  QTimer refreshWaiting_;  // a refresh waits for a modal window to close
  bool waitingAutomatic_ = false;  // the refresh waiting for a modal window is automatic
  std::function<void(int)> startFailed_;  // set while the start-up reading runs
  bool rememberedSerial_ = false;
  std::wstring serial_;
  QSize initialSize_{600, 600};
  bool exiting_ = false;
  std::function<bool(QWidget*, QString*)> chooseSaveFile_;
};

// Current time as the "last updated" label shows it.
QString CurrentTimeText();

}  // namespace ui
