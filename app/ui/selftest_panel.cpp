/*
 * Runs and follows a drive's SMART self-test, one device at a time. ShowDevice sets the device,
 * reads its status and starts polling when a test is already in progress. The button starts a
 * short or extended test, or aborts a running one, then waits up to about a second for the drive
 * to confirm before the running state changes. While running, the poll timer rereads the status
 * every kPollMs and stops once the test is no longer in progress; ReadSelfTestStatus writes the
 * status text, progress bar and percent.
 */
#include "ui/selftest_panel.h"

#include <QElapsedTimer>
#include <QThread>

#include "hwscope/hwscope.h"
#include "ui/control_ids.h"
#include "core/self_test_timers.h"
#include "health/device_queries.h"
#include "health/verdict.h"
#include "ui/ui_text.h"

namespace ui {

namespace {
constexpr int kInProgress = health::kSelfTestInProgress;
}

SelfTestPanel::SelfTestPanel(QWidget* parent) : QWidget(parent) {
  lastLogged_ = new QLabel(this);
  lastLogged_->setWordWrap(true);
  // Codes with a known key get their text and the others stay empty; ReadSelfTestStatus indexes
  // this for codes 0 to 15, so its size must be at least 16.
  for (int status = 0; status < static_cast<int>(statusTexts_.size()); ++status) {
    sw::AppKey key;
    if (health::SelfTestStatusKey(status, &key)) statusTexts_[static_cast<size_t>(status)] = Tr(key);
  }

  // The numbers are control ids given through Named.
  typeLabel_ = Named(new QLabel(Tr(sw::DST_TAB_TEST_TYPE), this), 1078);
  choice_ = Named(new QComboBox(this), 1058);
  choice_->addItems({Tr(sw::DST_TAB_SHORT_TEST), Tr(sw::DST_TAB_EXTENDED_TEST)});
  duration_ = Named(new QLabel(Tr(sw::DST_TAB_1_5_MINUTES), this), 1065);
  button_ = Named(new QPushButton(Tr(sw::DST_TAB_START_TEST), this), 1059);
  statusLabel_ = Named(new QLabel(Tr(sw::DST_TAB_STATUS), this), 1079);
  status_ = Named(new QLabel(this), 1062);
  status_->setWordWrap(true);
  progress_ = Named(new QProgressBar(this), 1064);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  percent_ = Named(new QLabel(this), 1063);
  warningLabel_ = Named(new QLabel(Tr(sw::DST_TAB_WARNING_LABEL), this), 1080);
  warningText_ = Named(new QLabel(Tr(sw::DST_TAB_WARNING_TEXT), this), 1081);
  warningText_->setWordWrap(true);
  scheduleLabel_ = new QLabel(Tr(sw::DST_TAB_SCHEDULE_LABEL), this);
  scheduleLabel_->setObjectName("scheduleLabel");
  schedule_ = new QLabel(this);
  schedule_->setObjectName("schedule");
  schedule_->setWordWrap(true);
  // Shown at once here, and again by each ShowDevice so changed timers appear.
  ShowSchedule();
  pollTimer_.setObjectName(IdName(kTimerSelfTest));
  pollTimer_.setInterval(kPollMs);
  connect(&pollTimer_, &QTimer::timeout, this, &SelfTestPanel::Poll);
  connect(button_, &QPushButton::clicked, this, &SelfTestPanel::OnButton);
  // The duration text follows the chosen test type.
  connect(choice_, &QComboBox::currentIndexChanged, this, &SelfTestPanel::OnTestChoice);
}

void SelfTestPanel::resizeEvent(QResizeEvent*) {
  int w = width();
  typeLabel_->setGeometry(12, 16, 110, 24);
  choice_->setGeometry(130, 14, 180, 28);
  // Columns start at fixed x positions; widths follow the panel width but never drop below 100.
  duration_->setGeometry(320, 16, std::max(100, w - 332), 24);
  button_->setGeometry(130, 54, 180, 30);
  statusLabel_->setGeometry(12, 100, 110, 24);
  status_->setGeometry(130, 100, std::max(100, w - 142), 22);
  progress_->setGeometry(130, 148, std::max(100, w - 212), 22);
  percent_->setGeometry(w - 72, 148, 60, 22);
  warningLabel_->setGeometry(12, 196, 110, 24);
  warningText_->setGeometry(130, 196, std::max(100, w - 142), 60);
  lastLogged_->setGeometry(130, 122, std::max(100, w - 142), 22);
  scheduleLabel_->setGeometry(12, 266, 110, 24);
  schedule_->setGeometry(130, 266, std::max(100, w - 142), 40);
}

void SelfTestPanel::ShowSchedule() {
  const appcore::SelfTestTimers timers = appcore::EnabledSelfTestTimers();
  QStringList on;
  if (timers.shortTests) on << Tr(sw::DST_TAB_SCHEDULE_SHORT);
  if (timers.extendedTests) on << Tr(sw::DST_TAB_SCHEDULE_EXTENDED);
  // The ON text has its "%s" replaced by the enabled kinds joined with ", ".
  schedule_->setText(on.isEmpty() ? Tr(sw::DST_TAB_SCHEDULE_OFF)
                                  : Tr(sw::DST_TAB_SCHEDULE_ON).replace("%s", on.join(", ")));
}

void SelfTestPanel::OnTestChoice(int index) {
  // Index 1 is the extended test; any other index shows the short test's duration.
  duration_->setText(Tr(index == 1 ? sw::DST_TAB_GT_10_MINS : sw::DST_TAB_1_5_MINUTES));
}

void SelfTestPanel::Stop() {
  pollTimer_.stop();
  // Only polling and the bar are reset; running_ and the button text stay until the next
  // ShowDevice reads the status again.
  progress_->setValue(0);
}

void SelfTestPanel::SetRunning(bool running) {
  running_ = running;
  button_->setText(Tr(running ? sw::MISC_ABORT : sw::DST_TAB_START_TEST));
  if (running)
    pollTimer_.start(kPollMs);
  else
    pollTimer_.stop();
}

void SelfTestPanel::ClearDevice() {
  lastLogged_->clear();
  // Device -1 makes OnButton do nothing and ReadSelfTestStatus report an error.
  device_ = -1;
  status_->clear();
  percent_->clear();
  progress_->setValue(0);
  running_ = false;
  button_->setText(Tr(sw::DST_TAB_START_TEST));
  button_->setEnabled(true);
}

int SelfTestPanel::ReadSelfTestStatus() {
  int status = 0, remaining = 0;
  // Device -1 or a library error shows the error text, resets the progress and returns -1, which
  // ShowDevice uses to disable the button.
  if (device_ < 0 || HwscopeDll_Smart_GetSelfTestStatus(device_, &status, &remaining) != 0) {
    status_->setText(Tr(sw::ERROR_UNABLE_TO_RETRIEVE_SELF_TEST_STATUS));
    progress_->setValue(0);
    percent_->clear();
    return -1;
  }
  status_->setText(status >= 0 && status < 16 ? statusTexts_[static_cast<size_t>(status)] : QString());
  // remaining is taken as percent left: remaining 30 gives done 70, bar 70 and "70%". Only the bar
  // is clamped to 0..100, not the percent text.
  int done = 100 - remaining;
  progress_->setValue(std::clamp(done, 0, 100));
  percent_->setText(QString::asprintf("%i%%", done));
  return status;
}

void SelfTestPanel::ShowDevice(int device) {
  device_ = device;
  ShowSchedule();
  int status = ReadSelfTestStatus();
  button_->setEnabled(status >= 0);
  // A test already in progress on the drive starts polling at once.
  SetRunning(status == kInProgress);
}

bool SelfTestPanel::RefusedByHelper(int rc) {
  // Only the not-authorized code is handled here; any other code returns false and the caller goes
  // on to wait for the status.
  if (rc != HWSCOPE_E_NOT_AUTHORIZED) return false;
  Message(sw::ERROR_NOT_AUTHORIZED, sw::MB_TITLE_SELF_TEST_ERROR, appcore::MessageIcon::Warning);
  return true;
}

// Blocks the window's thread, rereading about every 100 ms for just over a second, until the
// in-progress state matches inProgress.
bool SelfTestPanel::WaitForStatus(bool inProgress) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    int status = ReadSelfTestStatus();
    if ((status == kInProgress) == inProgress) return true;
    if (clock.elapsed() > 1000) return false;
    QThread::msleep(100);
  }
}

void SelfTestPanel::OnButton() {
  if (device_ < 0) return;
  if (!health::IsSmartDevice(device_)) {
    Message(sw::ERROR_UNABLE_EXECUTE_SELF_TEST_NOT_SMART, sw::MB_TITLE_SELF_TEST_ERROR,
            appcore::MessageIcon::Warning);
    return;
  }
  if (running_) {
    // While running, the test is executed with 0 and then awaited as no longer in progress: this
    // is the abort request.
    if (RefusedByHelper(HwscopeDll_Smart_ExecuteSelfTest(device_, 0))) return;
    if (!WaitForStatus(false)) {
      Message(sw::ERROR_UNABLE_ABORT_SELF_TEST, sw::MB_TITLE_ABORT_FAILED,
              appcore::MessageIcon::Warning);
      return;
    }
    SetRunning(false);
    return;
  }
  // Combo index 1 sends 2 (extended), any other sends 1 (short).
  if (RefusedByHelper(HwscopeDll_Smart_ExecuteSelfTest(device_, choice_->currentIndex() == 1 ? 2 : 1)))
    return;
  // No in-progress state within the wait is reported as not supported.
  if (!WaitForStatus(true)) {
    Message(sw::ERROR_UNABLE_EXECUTE_SELF_TEST_NO_SUPPORT, sw::MB_TITLE_SELF_TEST_ERROR,
            appcore::MessageIcon::Warning);
    return;
  }
  SetRunning(true);
}

void SelfTestPanel::Poll() {
  // The first read that is not in progress, including a failed one, ends polling and resets the
  // button.
  if (ReadSelfTestStatus() != kInProgress) SetRunning(false);
}

}  // namespace ui
