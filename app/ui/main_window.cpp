/*
 * Builds the main window of a drive-health monitor and runs its refresh cycle. A refresh (manual,
 * timed or the start-up reading) runs one library call on refreshThread_, while SetRefreshing
 * disables the controls that use the library. FinishRefresh, queued back to the window's thread,
 * joins that thread, tells monitor_ there is a new reading, rebuilds the device list from
 * monitor_'s verdicts, reselects the shown drive by serial number and runs CheckHealth.
 * CheckHealth updates the tray, sends new alerts to desktop notifications and channels, then runs
 * the monitor's SMART checks. ShowDevice fills every panel for one row, and ExitProgram joins any
 * running refresh before the library is cleaned up.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLocale>
#include <QScreen>
#include <ctime>
#include <system_error>

#include "common/text.h"
#include "core/app_config.h"
#include "core/app_state.h"
#include "core/attribute_descriptions.h"
#include "core/debug_log.h"
#include "core/help_launcher.h"
#include "core/startup.h"
#include "core/texts.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "ui/about_dialog.h"
#include "ui/config_dialog.h"
#include "ui/control_ids.h"
#include "ui/device_info_panel.h"
#include "ui/device_info_rows.h"
#include "ui/device_list.h"
#include "health/device_queries.h"
#include "health/reason_text.h"
#include "ui/export_dialog.h"
#include "ui/hidden_area_panel.h"
#include "ui/logs_panel.h"
#include "ui/history_panel.h"
#include "ui/icons.h"
#include "ui/selftest_panel.h"
#include "ui/smart_panel.h"
#include "ui/tray_icon.h"
#include "ui/ui_text.h"

namespace ui {

namespace {
// Pixel size of each of the six bottom buttons; LayoutMainWindow spreads them evenly across the
// width.
constexpr int kButtonWidth = 95;
constexpr int kButtonHeight = 30;
// PlaceStatusRow puts its row at y = 42 + this + 4, just under the list that LayoutMainWindow
// places at y 42, so both rely on this one value.
constexpr int kDeviceListHeight = 292;
// Upper bound on list rows: InitDevIconList stops adding drives once the list holds this many.
constexpr int kMaxRows = 64;

// Why a drive that is not asleep has no SMART data: it stopped answering,
// or it answered without SMART.
std::wstring NoSmartText(int device, int code) {
  // A positive wait in milliseconds picks the not-responding text with that wait; zero or less
  // picks the text that carries the library's code.
  const int waited = health::NoAnswerMs(device);
  return waited > 0 ? appcore::LocFormat(sw::MISC_NOT_RESPONDING, waited)
                    : appcore::LocFormat(sw::MISC_NO_SMART_ANSWER, code);
}
}  // namespace

// The locale's short date-and-time format of the present moment; set on the "last updated" label
// after each successful reading.
QString CurrentTimeText() {
  return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

// monitor_ is built from source_, so source_ must stay declared before monitor_ in the class,
// because members are initialised in declaration order.
MainWindow::MainWindow(const QString& banner, QWidget* parent, bool libraryStarted)
    : QWidget(parent), banner_(banner), monitor_(source_, appcore::LiveConfig()) {
  appcore::PrepareHealth(&monitor_, false);
  setObjectName("mainWindow");
  setWindowTitle(banner_);
  setWindowIcon(AppIcon());
  appcore::WriteDebugLog(W(banner_));
  alerts_ = new AlertMailer(this);
  notifier_ = new DesktopNotifier(this);
  channels_ = new ChannelSender(this);
  // The monitor sends alert mail through alerts_, created just above; the lambda captures this, so
  // it must not run once the window is gone.
  monitor_.SetAlertSender([this](const appcore::AppConfig& config, const std::wstring& subject,
                                 const std::wstring& body) { alerts_->Send(config, subject, body); });
  CreateControls();
  // With libraryStarted false the list stays empty here; FinishRefresh fills it after
  // StartLibrary's start-up reading.
  if (libraryStarted) {
    InitDevIconList();
    lastUpdated_->setText(TrFormat(sw::LABEL_LAST_UPDATED, W(CurrentTimeText())));
  }

  activity_.Open();
  std::string descriptions = common::ToUtf8(appcore::ProgramFile(appcore::kDescriptionFileName));
  std::string descriptionsReason;
  // A failed load is only logged, with the loader's reason when it gave one; the window still
  // opens.
  if (!appcore::LoadAttributeDescriptions(descriptions, &descriptionsReason)) {
    appcore::WriteDebugLog(appcore::FormatText(
        L"Failed to load SMART attribute description file (%s)", appcore::kDescriptionFileName));
    if (!descriptionsReason.empty())
      appcore::WriteDebugLog(common::FromUtf8(descriptions + ": " + descriptionsReason));
  }

  setMinimumSize(600, 600);
  initialSize_ = QSize(600, 600);
  // Falls back to a 1280x900 area when there is no primary screen.
  QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                  : QRect(0, 0, 1280, 900);
  appcore::WriteDebugLog(appcore::FormatText(L"%s[%d]:GetSystemMetrics(%d) = %d", L"InitDialog", 2,
                                             0, screen.width()));
  appcore::WriteDebugLog(appcore::FormatText(L"%s[%d]:GetSystemMetrics(%d) = %d", L"InitDialog", 3,
                                             1, screen.height()));
  // Height is the screen height less 60, kept within 600..800: a 900-pixel screen gives 800, a
  // 640-pixel one gives 600. The 700-wide window is then centred, its top never above 0.
  int h = std::min(800, std::max(600, screen.height() - 60));
  setGeometry(screen.width() / 2 - 350, std::max(0, screen.height() / 2 - h / 2), 700, h);
  // Laid out by hand once here; resizeEvent repeats this on every later resize.
  LayoutMainWindow(700, h);
  // Starts with no drive shown: every panel cleared and the banner as caption.
  ShowDevice(-1);

  tray_ = new TrayIcon(this);
  // Starts with the all-OK text; CheckHealth replaces the tip and the level after each reading.
  tray_->Add(Tr(sw::TASKBAR_ALL_OK));
  connect(tray_, &TrayIcon::showRequested, this, &MainWindow::RestoreFromTray);
  connect(tray_, &TrayIcon::exitRequested, this, [this] { emit quitRequested(0); });

  refreshTimer_.setObjectName(IdName(kTimerRefresh));
  // The interval is set only by StartRefreshTimer, so this timer stays idle until that is called.
  connect(&refreshTimer_, &QTimer::timeout, this, &MainWindow::OnRefreshTimer);
  // Ticks every 100 ms while a refresh waits for a modal window; each tick calls Refresh again,
  // which either keeps waiting or starts the refresh.
  refreshWaiting_.setInterval(100);
  connect(&refreshWaiting_, &QTimer::timeout, this, [this] { Refresh(waitingAutomatic_); });
}

MainWindow::~MainWindow() {
  // A refresh still running is bounded by the library's time budget.
  if (refreshThread_.joinable()) refreshThread_.join();
  // Waits for mails and channel sends still in flight before the activity counters close.
  alerts_->WaitForAll();
  channels_->WaitForAll();
  activity_.Close();
}

// Creates every child widget with its control id and wires its signals; called once from the
// constructor, before any layout, because LayoutMainWindow and ShowDevice use these pointers.
void MainWindow::CreateControls() {
  devicesLabel_ = Named(new QLabel(Tr(sw::LABEL_PHYSICAL_DEVICES), this), kIdDevicesLabel);
  QFont bold = devicesLabel_->font();
  bold.setBold(true);
  devicesLabel_->setFont(bold);
  refresh_ = Named(new QPushButton(this), kIdRefresh);
  refresh_->setIcon(RefreshIcon());
  refresh_->setIconSize(QSize(17, 17));
  refresh_->setToolTip(QString("F5"));
  appIcon_ = Named(new QLabel(this), kIdAppIcon);
  appIcon_->setPixmap(AppIcon().pixmap(32, 32));
  devices_ = new DeviceList(this);
  lastUpdated_ = Named(new QLabel(this), kIdLastUpdated);
  alertStatus_ = Named(new QLabel(this), kIdAlertStatus);
  alertStatus_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(channels_, &ChannelSender::finished, this,
          [this](int, bool delivered, const QString& status) {
            // A failure stays in view until a later send succeeds on any channel.
            if (!delivered || !alertStatus_->property("failed").toBool() ||
                alertStatus_->toolTip().startsWith(status.section(':', 0, 0))) {
              // The new status is shown when this send failed, when no failure is showing, or when
              // the shown text begins with this status's text before its first ':'; e.g. a success
              // "A: sent" replaces a failure "A: timeout" but not "B: timeout".
              alertStatus_->setToolTip(status);
              // The "failed" property records whether the shown text is a failure; the condition
              // above reads it on the next send.
              alertStatus_->setProperty("failed", !delivered);
              // The status width depends on the tooltip text, so the row is placed again, never
              // narrower than the initial width, as LayoutMainWindow does.
              PlaceStatusRow(std::max(width(), initialSize_.width()));
            }
          });
  tabs_ = Named(new QTabWidget(this), kIdTabs);
  // The panels are created without a parent; addTab below reparents each one to the tab widget.
  info_ = new DeviceInfoPanel;
  smart_ = new SmartPanel(monitor_);
  history_ = new HistoryPanel;
  selfTest_ = new SelfTestPanel;
  hidden_ = new HiddenAreaPanel;
  // A change made in the hidden-area panel runs a manual refresh, so every view reads the drive
  // again.
  connect(hidden_, &HiddenAreaPanel::driveChanged, this, [this] { RefreshDrives(); });
  logs_ = new LogsPanel;
  tabs_->addTab(info_, Tr(sw::LABEL_TAB_DEVICE_INFO));
  tabs_->addTab(smart_, Tr(sw::LABEL_TAB_SMART_INFO));
  tabs_->addTab(history_, Tr(sw::LABEL_TAB_SMART_HISTORY));
  tabs_->addTab(selfTest_, Tr(sw::LABEL_TAB_DISK_SELF_TEST));
  tabs_->addTab(hidden_, Tr(sw::LABEL_TAB_HIDDEN_AREA));
  tabs_->addTab(logs_, Tr(sw::LOGS_TAB_TITLE));
  tabs_->setCurrentIndex(0);

  // The order here fixes the buttons_ indices: 0 configuration, 1 home page, 2 about, 3 help, 4
  // export, 5 exit. SetRefreshing, InitDevIconList and the connects below rely on these numbers.
  const std::pair<int, sw::AppKey> buttons[6] = {
      {kIdConfiguration, sw::BUTTON_TEXT_CONFIGURATION}, {kIdHomePage, sw::BUTTON_TEXT_CORVANE_HOME},
      {kIdAbout, sw::BUTTON_TEXT_ABOUT},                 {kIdHelp, sw::BUTTON_TEXT_HELP},
      {kIdExport, sw::BUTTON_TEXT_EXPORT},               {kIdExit, sw::BUTTON_TEXT_EXIT}};
  for (int k = 0; k < 6; ++k) buttons_[k] = Named(new QPushButton(Tr(buttons[k].second), this), buttons[k].first);

  connect(refresh_, &QPushButton::clicked, this, &MainWindow::RefreshDrives);
  connect(devices_, &DeviceList::refreshRequested, this, &MainWindow::RefreshDrives);
  connect(devices_, &DeviceList::rowSelected, this, &MainWindow::ShowDevice);
  // Each tick of the SMART panel's activity timer refreshes the activity rows of the selected
  // device.
  connect(smart_, &SmartPanel::activityTick, this, [this] { UpdateActivityRows(SelectedDevice()); });
  connect(buttons_[0], &QPushButton::clicked, this, &MainWindow::RunConfiguration);
  connect(buttons_[1], &QPushButton::clicked, this, [] { appcore::OpenHomePage(); });
  connect(buttons_[2], &QPushButton::clicked, this, &MainWindow::ShowAbout);
  connect(buttons_[3], &QPushButton::clicked, this, [] { appcore::OpenHelpTopic(L"hid_overview.htm"); });
  connect(buttons_[4], &QPushButton::clicked, this, &MainWindow::ExportReportCommand);
  connect(buttons_[5], &QPushButton::clicked, this, &MainWindow::ExitProgram);
}

// Rebuilds the list from the library's current reading: one row per physical device, at most
// kMaxRows. Each row gets a label (disk number, model, capacity), a badge from the monitor's
// verdict and a tooltip. Returns false, with a message and export disabled, when the library
// reports no drives.
bool MainWindow::InitDevIconList() {
  devices_->Clear();
  int count = HwscopeDll_Smart_GetNumDetectedDrives();
  // A count of zero and a negative count are both treated as no drives.
  if (count <= 0) {
    Message(sw::ERROR_NO_DRIVES_DETECTED, sw::MISC_WARNING, appcore::MessageIcon::Information);
    buttons_[4]->setEnabled(false);
    return false;
  }
  buttons_[4]->setEnabled(true);
  appcore::WriteDebugLog(appcore::LogPlace("InitDevIconList", 1) +
                         appcore::FormatText(L"Num drives detected = %d", count));
  appcore::WriteDebugLog(L"Adding drives to icon list view...");
  for (int device : health::PhysicalDevices()) {
    if (devices_->RowCount() >= kMaxRows) break;
    appcore::WriteDebugLog(appcore::FormatText(L"%s[%d]:Device = %d", L"InitDevIconList", 2, device));
    // The drive as this refresh read and judged it (one read per drive).
    const health::DriveVerdict verdict = monitor_.Judge(device);
    const health::DriveSnapshot& drive = verdict.snapshot;
    QString text = TrFormat(sw::LABEL_DEVICES_DISK_NUMBER, device);
    const std::wstring model = drive.Model();
    // The row text puts each part on its own line with "\r\n".
    if (drive.model) text += "\r\n" + Q(model);
    if (drive.capacityMb)
      text += "\r\n(" + Q(CapacityText(*drive.capacityMb)) + ")";
    bool smart = drive.Smart();
    appcore::WriteDebugLog(appcore::FormatText(
        smart ? L"%s[%d]:Device %d is SMART" : L"%s[%d]:Device %d is NOT SMART", L"InitDevIconList", 3, device));
    DriveMark mark = DriveMark::None;
    QString why;
    if (smart || !verdict.reasons.empty()) {
      // Failing and warning differ by the badge's shape and colour; the
      // tooltip gives every reason (a drive that did not answer has one).
      mark = static_cast<DriveMark>(static_cast<int>(verdict.level));
      why = Q(monitor_.ProblemText(device, verdict));
      // Each reason, as "level: text", goes on its own line after ProblemText's line.
      for (const health::Reason& r : verdict.reasons)
        why += (why.isEmpty() ? "" : "\n") + Q(health::LevelText(r.level) + L": " + health::ReasonText(r));
    } else if (drive.bridgeChoice) {
      // An enclosure left alone says so, with the line that says it.
      why = Q(*drive.bridgeChoice);
    }
    if (drive.LeftAsleep()) {
      // What is shown of it is its last reading: when that was.
      QString asleep = Tr(sw::MISC_STANDBY_NOT_READ);
      // The last-read line appears only when a reading time above zero is known.
      if (const long long read = health::ReadTimeOf(device); read > 0)
        asleep += "\n" + Tr(sw::DI_LIST_LAST_READ) + ": " +
                  Q(common::FromUtf8(appcore::ClassicTimeText(read)));
      why = asleep + (why.isEmpty() ? QString() : "\n" + why);
    }
    // What Linux calls the drive, and where its volumes are mounted.
    std::wstring node, byId;
    QString names;
    if (health::ReadDeviceNames(device, &node, &byId)) {
      if (!node.empty()) names += Q(node);
      if (!byId.empty()) names += (names.isEmpty() ? "" : "\n") + Q(byId);
    }
    for (const std::wstring& volume : health::VolumesWithMounts(device))
      names += (names.isEmpty() ? "" : "\n") + Q(volume);
    // The tooltip reads top to bottom: device names and mounts, then the standby and last-read
    // lines, then the problem and reason lines.
    if (!names.isEmpty()) why = names + (why.isEmpty() ? QString() : "\n" + why);
    // The first argument is 0 for a SMART drive and 1 otherwise.
    devices_->AddDevice(smart ? 0 : 1, text, device, mark, why);
    appcore::WriteDebugLog(
        appcore::FormatText(L"%s[%d]: %s is device %d", L"InitDevIconList", 4,
                            model.empty() ? W(TrFormat(sw::LABEL_DEVICES_DISK_NUMBER, device)) : model, device));
  }
  return true;
}

// Rebuilds the list from the data already read, with no library refresh. It keeps the selected row
// index (not the drive), shows that row and runs the health checks again.
void MainWindow::RejudgeDrives() {
  const int row = SelectedRow();
  devices_->Clear();
  InitDevIconList();
  devices_->SelectRow(row);
  ShowDevice(row);
  CheckHealth();
}

int MainWindow::SelectedRow() const { return devices_->SelectedRow(); }
int MainWindow::SelectedDevice() const { return devices_->DeviceOfRow(SelectedRow()); }

void MainWindow::RefreshDrives() { Refresh(false); }

void MainWindow::RefreshDrivesAutomatically() { Refresh(true); }

void MainWindow::Refresh(bool automatic) {
  if (refreshing_ || exiting_) return;  // the running refresh serves this request too
  // A modal window (a dialog, a message of the health checks) may be in the
  // middle of using the library: the refresh waits until it has closed. A
  // manual request makes the waiting one manual.
  if (QApplication::activeModalWidget() != nullptr) {
    // While a request is already waiting, the merged one stays automatic only if both are:
    // automatic waiting plus a manual click gives manual.
    waitingAutomatic_ = refreshWaiting_.isActive() ? waitingAutomatic_ && automatic : automatic;
    refreshWaiting_.start();
    return;
  }
  refreshWaiting_.stop();
  serial_.clear();
  // The serial lets FinishRefresh find the same drive among the new rows. It is false when no
  // drive is selected or its serial can't be read, and then no row is selected afterwards.
  rememberedSerial_ = SelectedDevice() >= 0 && health::ReadSerialNumber(SelectedDevice(), &serial_);
  const bool record = appcore::LiveConfig().recordSmart != 0;
  // No-wake applies only to automatic refreshes, and only when the setting asks for it.
  const int noWake = automatic && appcore::DontWakeDrives() ? 1 : 0;
  // The lambda captures by value because it runs on the refresh thread; it sets the no-wake flag
  // just before the refresh call.
  StartRefresh([record, noWake] {
    HwscopeExt_Smart_SetNoWake(noWake);
    return HwscopeDll_Smart_Refresh(record);
  });
}

void MainWindow::StartLibrary(std::function<int()> start, std::function<void(int)> failed) {
  if (refreshing_ || exiting_) return;
  // A non-null startFailed_ tells FinishRefresh this was the start-up reading, so a missing
  // callback is replaced by one that does nothing.
  startFailed_ = failed ? std::move(failed) : [](int) {};
  // At start-up there is no drive to reselect afterwards.
  rememberedSerial_ = false;
  StartRefresh(std::move(start));
}

void MainWindow::StartRefresh(std::function<int()> work) {
  // The label and the disabled controls are set on the window's thread before the worker starts.
  lastUpdated_->setText(Tr(sw::LABEL_LAST_UPDATED_REFRESHING));
  SetRefreshing(true);
  try {
    // refreshThread_ must not be joinable here, because assigning over a joinable std::thread
    // terminates the program. The refreshing_ guard in the callers and the join in FinishRefresh
    // keep it that way.
    refreshThread_ = std::thread([this, work] {
      int rc = work();
      // The result comes back through a queued call, so FinishRefresh runs on the window's thread,
      // where widgets may be touched.
      QMetaObject::invokeMethod(this, [this, rc] { FinishRefresh(rc); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the refresh runs here, as it once did.
    FinishRefresh(work());
  }
}

void MainWindow::SetRefreshing(bool on) {
  refreshing_ = on;
  refresh_->setEnabled(!on);
  devices_->setEnabled(!on);
  buttons_[0]->setEnabled(!on);  // configuration: may refresh or show the drive again
  // Export keeps its own state (no drives: off) when the refresh ends.
  if (on) buttons_[4]->setEnabled(false);
  // The panels whose commands read or change the drive; the device
  // information panel stays, its activity rows keep ticking.
  for (QWidget* panel : {static_cast<QWidget*>(smart_), static_cast<QWidget*>(history_),
                         static_cast<QWidget*>(selfTest_), static_cast<QWidget*>(hidden_)})
    panel->setEnabled(!on);
  if (on) selfTest_->Stop();  // its polling reads the drive
}

void MainWindow::FinishRefresh(int rc) {
  // The worker has already posted this call, so the join waits only for the worker to return; it
  // frees refreshThread_ for the next refresh.
  if (refreshThread_.joinable()) refreshThread_.join();
  // After ExitProgram nothing is shown or checked any more.
  if (exiting_) return;
  SetRefreshing(false);
  // The drives were read again: each is judged once more, for every view.
  monitor_.NewRefresh();
  if (startFailed_) {
    // The start-up reading: without the library the program cannot go on.
    std::function<void(int)> failed = std::move(startFailed_);
    // Cleared before use, so the next refresh takes the ordinary path below.
    startFailed_ = nullptr;
    if (rc != 0) {
      failed(rc);
      // A failed start-up reading ends the program with the nothing-checked exit code.
      emit quitRequested(appcore::kCheckExitNothingChecked);
      return;
    }
    InitDevIconList();
    lastUpdated_->setText(TrFormat(sw::LABEL_LAST_UPDATED, W(CurrentTimeText())));
    ShowDevice(-1);
    // The drives are judged at once: tray icon and tip, and the configured
    // actions, without waiting for a refresh.
    CheckHealth();
    emit refreshFinished();
    return;
  }
  // The list is rebuilt even after a failed refresh, from what the library still holds.
  devices_->Clear();
  if (rc != 0) {
    appcore::WriteDebugLog(appcore::FormatText(L"HwscopeDll_Smart_Refresh returned err: %i", rc));
    lastUpdated_->setText(Tr(sw::LABEL_LAST_UPDATED_REFRESH_FAILED));
    Message(sw::ERROR_UNABLE_REFRESH_DRIVE_INFO, sw::MB_TITLE_REFRESH_DRIVE_INFO_ERROR,
            appcore::MessageIcon::Error);
  } else {
    lastUpdated_->setText(TrFormat(sw::LABEL_LAST_UPDATED, W(CurrentTimeText())));
  }
  InitDevIconList();
  int row = -1;
  // Searches the new rows for the remembered serial. When none matches, row stays -1 and
  // ShowDevice shows no drive.
  for (int r = 0; rememberedSerial_ && r < devices_->RowCount(); ++r) {
    std::wstring other;
    if (health::ReadSerialNumber(devices_->DeviceOfRow(r), &other) && other == serial_) {
      row = r;
      break;
    }
  }
  devices_->SelectRow(row);
  ShowDevice(row);
  CheckHealth();
  emit refreshFinished();
}

void MainWindow::CheckHealth() {
  if (refreshing_) return;  // the refresh ends with the checks
  // Tray tip and icon level come from the monitor's summary of all drives.
  appcore::TrayState state = monitor_.UpdateTrayStatus();
  tray_->SetTip(Q(state.tip));
  tray_->SetLevel(static_cast<int>(state.level));
  // Before the checks: their message windows wait for the user.
  NotifyNewAlerts();
  monitor_.CheckSMARTStatus();
  // Growth is news even where the level stays the same.
  if (appcore::LiveConfig().tail.desktopNotifications)
    for (const std::wstring& line : monitor_.LastGrowth())
      notifier_->Notify(Tr(sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL), Q(line), false);
}

void MainWindow::NotifyNewAlerts() {
  const appcore::AppConfig& config = appcore::LiveConfig();
  const appcore::ChannelSettings channels = appcore::ChannelSettingsOf(config);
  // With neither desktop notifications nor any channel on, nothing is judged and notifiedAlerts_
  // is not updated.
  if (!config.tail.desktopNotifications && !channels.AnyOn()) return;
  std::vector<appcore::DriveAlert> checked;
  for (const health::DriveVerdict& drive : monitor_.JudgeAll()) {
    std::vector<appcore::DriveAlert> one = appcore::DriveAlertsOf(drive, true);
    checked.insert(checked.end(), one.begin(), one.end());
  }
  // Every current alert goes in, and only the alerts Update returns are sent to the two targets
  // below.
  const std::vector<appcore::DriveAlert> fresh = notifiedAlerts_.Update(checked);
  if (config.tail.desktopNotifications)
    for (const appcore::DriveAlert& alert : fresh)
      notifier_->Notify(Q(appcore::AlertSummary(alert)), Q(appcore::AlertBody(alert, config)),
                        alert.reason != appcore::AlertReason::TooHot);
  if (!channels.AnyOn()) return;
  for (const appcore::ChannelAlert& alert :
       appcore::ChannelAlertsOf(fresh, config, appcore::LocalHostName(),
                                static_cast<std::int64_t>(std::time(nullptr))))
    channels_->Send(channels, alert);
}

void MainWindow::ShowDevice(int row) {
  if (refreshing_) return;  // shown again when the refresh ends
  // The self-test polling and the activity timer of the previous drive stop before switching; both
  // start again below for the new drive.
  selfTest_->Stop();
  smart_->ActivityTimer()->stop();
  int device = devices_->DeviceOfRow(row);
  // Row -1, or a row with no device, clears every panel and restores the banner as caption.
  if (row < 0 || device < 0) {
    info_->ShowNoDevice();
    smart_->Clear();
    history_->Clear();
    selfTest_->ClearDevice();
    hidden_->Clear();
    logs_->Clear();
    setWindowTitle(banner_);
    return;
  }
  std::wstring status = monitor_.GetDeviceStatusText(device);
  bool problem = monitor_.DeviceProblem(device);
  // Without SMART data nothing was judged: not "OK", but why.
  const int code = HwscopeDll_Smart_IsValidSmartDevice(device);
  // A nonzero code means there is no valid SMART data. A drive left asleep is not a problem and
  // shows the standby text; any other drive gets the no-answer or no-SMART text and counts as a
  // problem.
  if (code != 0) {
    const bool asleep = health::LeftAsleep(device);
    problem = !asleep;
    status = asleep ? appcore::LocText(sw::MISC_STANDBY_NOT_READ) : NoSmartText(device, code);
  }
  // When Fill fails, an asleep drive shows the asleep view and any other drive shows a warning
  // message.
  if (info_->Fill(device, status, problem)) {
    if (code == 0) {
      const health::DriveVerdict verdict = monitor_.Judge(device);
      // A health level and summary are shown only when the SMART data is valid.
      info_->ShowHealth(static_cast<int>(verdict.level), health::HealthSummary(verdict));
    }
    UpdateActivityRows(device);
    smart_->Fill(device);
    history_->Fill(device);
  } else if (health::LeftAsleep(device)) {
    // Asleep since the program started: nothing read yet, and no error.
    info_->ShowAsleep();
    smart_->Clear();
    history_->Clear();
  } else {
    smart_->Clear();
    history_->Clear();
    Message(sw::ERROR_RETREIVING_DEV_INFO, sw::MISC_ERROR, appcore::MessageIcon::Warning);
  }
  selfTest_->ShowDevice(device);
  hidden_->Fill(device);
  const HwscopeDriveLogs* logs = logs_->Fill(device);
  // The last finished self-test comes from the drive's logs, or stays empty when no logs were
  // read.
  selfTest_->ShowLastLogged(logs ? LastFinishedTest(logs->selfTest) : QString());
  unsigned seconds = appcore::LiveConfig().activityRefreshSeconds;
  // The seconds are capped at 2,000,000, so the 2,000,000,000 ms stay below INT_MAX
  // (2,147,483,647); zero leaves the timer off.
  if (seconds != 0) smart_->ActivityTimer()->start(static_cast<int>(std::min(seconds, 2000000u) * 1000));
  UpdateActivityRows(device);
  std::wstring model;
  // The caption becomes the model, or empty when the model can't be read.
  setWindowTitle(health::ReadModelNumber(device, &model) ? Q(model) : QString());
}

void MainWindow::UpdateActivityRows(int device) {
  // A sample is collected even for device -1; the rows are set only when RowTexts has texts for
  // the device.
  activity_.Collect();
  if (device < 0) return;
  std::vector<std::wstring> texts;
  if (activity_.RowTexts(device, &texts)) info_->SetActivityTexts(texts);
}

void MainWindow::StartRefreshTimer() {
  const appcore::AppConfig& config = appcore::LiveConfig();
  // The minutes are capped at 35,000, so 35,000 × 60,000 = 2,100,000,000 ms fits in an int.
  // OnRefreshTimer starts the timer again after each refresh, so a changed interval takes effect.
  if (config.autoRefresh && config.autoRefreshMinutes != 0)
    refreshTimer_.start(static_cast<int>(std::min(config.autoRefreshMinutes, 35000u) * 60000));
}

void MainWindow::StopRefreshTimer() { refreshTimer_.stop(); }

void MainWindow::OnRefreshTimer() {
  const appcore::AppConfig& config = appcore::LiveConfig();
  // The configuration is checked again because it can change after the timer started.
  if (!config.autoRefresh || config.autoRefreshMinutes == 0) return;
  RefreshDrivesAutomatically();
  StartRefreshTimer();
}

void MainWindow::LayoutMainWindow(int width, int height) {
  // Never lays out smaller than initialSize_ (600×600).
  int w = std::max(width, initialSize_.width());
  int h = std::max(height, initialSize_.height());
  devicesLabel_->adjustSize();
  devicesLabel_->move(10, 12);
  // The refresh button sits 5 px right of the label, whose width adjustSize just fitted to its
  // text.
  refresh_->setGeometry(devicesLabel_->geometry().right() + 5, 6, 28, 28);
  appIcon_->setGeometry(w - 32 - 20, 4, 32, 32);
  devices_->setGeometry(10, 42, w - 20, kDeviceListHeight);
  PlaceStatusRow(w);
  int buttonY = h - kButtonHeight - 15;
  // Even gaps between six 95-px buttons with 10-px margins: at width 700, gap = (700 − 570 − 20) /
  // 5 = 22, and the last button ends at 690.
  int gap = (w - 6 * kButtonWidth - 20) / 5;
  for (int k = 0; k < 6; ++k)
    buttons_[k]->setGeometry(10 + k * (kButtonWidth + gap), buttonY, kButtonWidth, kButtonHeight);
  int tabY = lastUpdated_->geometry().bottom() + 6;
  // The tabs fill the space from under the status row down to 20 px above the buttons.
  tabs_->setGeometry(10, tabY, w - 20, buttonY - 20 - tabY);
}

void MainWindow::PlaceStatusRow(int width) {
  // "Last updated" keeps the room it needs; the channel status takes the rest.
  const int total = width - 20;
  const int y = 42 + kDeviceListHeight + 4;
  // Its whole text is the tooltip; the line shows as much as fits.
  const QString full = alertStatus_->toolTip();
  const QFontMetrics metrics = alertStatus_->fontMetrics();
  int alert = 0;
  // The channel status gets its text width plus 4, but leaves at least max(label hint, 260) + 10
  // px for "last updated". At width 700 (total 680) with a 300-px hint, it gets at most 370 px. An
  // empty tooltip gives width 0, so "last updated" takes the whole row.
  if (!full.isEmpty())
    alert = std::max(0, std::min(metrics.horizontalAdvance(full) + 4,
                                 total - std::max(lastUpdated_->sizeHint().width(), 260) - 10));
  lastUpdated_->setGeometry(10, y, total - alert, 20);
  alertStatus_->setGeometry(10 + total - alert, y, alert, 20);
  // The visible line is elided to the width just given.
  alertStatus_->setText(metrics.elidedText(full, Qt::ElideRight, alert));
}

void MainWindow::resizeEvent(QResizeEvent*) { LayoutMainWindow(width(), height()); }

void MainWindow::changeEvent(QEvent* event) {
  // Without a tray icon to bring it back, a hidden window would be lost:
  // then it only minimises.
  if (event->type() == QEvent::WindowStateChange && isMinimized() &&
      appcore::LiveConfig().minimizeToTray && tray_ != nullptr && tray_->Available())
    QTimer::singleShot(0, this, &QWidget::hide);
  QWidget::changeEvent(event);
}

void MainWindow::RestoreFromTray() {
  // showNormal undoes the minimised state before raising and activating the window.
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    ExitProgram();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The close is always accepted; ExitProgram runs once, guarded by exiting_.
  event->accept();
  if (!exiting_) ExitProgram();
}

void MainWindow::ExitProgram() {
  if (exiting_) return;
  // exiting_ is set first, so Refresh, StartLibrary, FinishRefresh and closeEvent do nothing from
  // here on.
  exiting_ = true;
  refreshTimer_.stop();
  refreshWaiting_.stop();
  hide();
  // The library is cleaned up only after a running refresh, which its time
  // budget bounds.
  if (refreshThread_.joinable()) refreshThread_.join();
  selfTest_->Stop();
  smart_->ActivityTimer()->stop();
  activity_.Close();
  // The library is cleaned up only after the refresh thread is joined and the self-test and
  // activity timers are stopped, so nothing on either thread still uses it.
  HwscopeDll_Smart_Cleanup();
  emit quitRequested(0);
}

void MainWindow::SetSaveFileChooser(std::function<bool(QWidget*, QString*)> chooser) {
  chooseSaveFile_ = std::move(chooser);
}

void MainWindow::ExportReportCommand() {
  // Export is refused during a refresh and needs a selected drive.
  if (refreshing_) return;
  int device = SelectedDevice();
  if (device < 0) {
    Message(sw::ERROR_NO_DRIVE_SELECTED_EXPORT, sw::MB_TITLE_NO_DRIVE_SELECTED,
            appcore::MessageIcon::Warning);
    return;
  }
  ExportOptionsDialog options(device, this);
  int choice = options.Run();
  if (choice == kExportCancel) return;
  QString path = "DriveInfo.txt";
  // A chooser set by SetSaveFileChooser replaces the default save dialog; "DriveInfo.txt" is the
  // suggested name it may change.
  bool chosen = chooseSaveFile_ ? chooseSaveFile_(this, &path) : ChooseSaveFile(this, &path);
  if (!chosen) return;
  // The health section: the judgement of this refresh, level and reasons.
  const health::DriveVerdict verdict = monitor_.Judge(device);
  std::wstring section;
  // A drive without SMART gets an empty health section.
  if (verdict.snapshot.Smart()) {
    section = L"\n" + appcore::LocText(sw::HEALTH_ROW) + L": " + health::LevelText(verdict.level) + L"\n";
    for (const health::Reason& r : verdict.reasons)
      section += L"  " + health::LevelText(r.level) + L": " + health::ReasonText(r) + L"\n";
    // The header travels to the helper as one text of bounded length.
    if (section.size() > 2048) section.resize(2048);
  }
  WriteReport(path, device, choice, section);
}

void MainWindow::RunConfiguration() {
  // The configuration dialog gets this window as its ConfigHost, through which it can refresh,
  // show the drive again and restart the timers; it is not opened during a refresh.
  if (!refreshing_) RunConfigDialog(this, *this);
}

void MainWindow::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

}  // namespace ui
