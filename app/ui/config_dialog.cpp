/*
 * Builds the Configuration dialog on a working copy of the live settings and fills its controls
 * from that copy. On OK, Confirm checks e-mail, auto-refresh, channel and warning-level input in
 * that order, and stops at the first failure with a message. Only after every check passes does it
 * write the controls back into the copy. It then compares the copy with the live settings to
 * choose which host calls to make, replaces the live settings and accepts. RunConfigDialog then
 * saves the file and syncs the autostart entry. ReadFloat and ReadUnsigned parse typed numbers,
 * and SetUnit keeps both warning levels in step when the unit switches.
 */
#include "ui/config_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QVBoxLayout>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "common/text.h"
#include "core/app_state.h"
#include "core/autostart.h"
#include "core/debug_log.h"
#include "health/device_queries.h"
#include "core/email_address.h"
#include "core/help_launcher.h"
#include "ui/channels_tab.h"
#include "ui/control_ids.h"
#include "ui/email_dialog.h"
#include "ui/icons.h"
#include "ui/ui_text.h"

namespace ui {

using appcore::MessageIcon;

float ReadFloat(const QString& text, bool fahrenheit, bool* ok) {
  // Shown in the desktop's number format; a decimal point reads as well.
  const char* separator = std::localeconv()->decimal_point;
  float value = 0.0f;
  // Only the first character of the locale's decimal_point is passed, with '.' if it is null.
  // ParseWarningLevel decides what counts as a sane level in the given unit.
  const bool read = appcore::ParseWarningLevel(text.toStdString(), separator ? separator[0] : '.',
                                               fahrenheit, &value);
  if (ok != nullptr) *ok = read;
  return read ? value : 0.0f;
}

// Parses the trimmed UTF-8 text in base 10 with strtoul. Text after the digits is not checked, so
// "12abc" reads as 12 with ok set.
unsigned ReadUnsigned(const QString& text, bool* ok) {
  QByteArray bytes = text.trimmed().toUtf8();
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(bytes.constData(), &end, 10);
  // Good means at least one digit was consumed, there was no ERANGE, there is no leading '-' and
  // the value fits 32 bits. The minus test matters because strtoul accepts "-1" and wraps it to a
  // huge value instead of failing.
  bool good = end != bytes.constData() && errno == 0 && !bytes.startsWith('-') && v <= 0xFFFFFFFFul;
  if (ok) *ok = good;
  return good ? static_cast<unsigned>(v) : 0;
}

namespace {
// The validator allows zero to nine digits, so any accepted text fits an unsigned. Empty text
// passes the validator but reads as not ok in ReadUnsigned.
QLineEdit* NumberEdit(int id, QWidget* parent) {
  auto* edit = Named(new QLineEdit(parent), id);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), edit));
  edit->setMaximumWidth(80);
  return edit;
}
// Always one decimal: a level of 50 shows as "50.0".
QString LevelText(float level) { return Q(appcore::FormatText(L"%.1f", static_cast<double>(level))); }
}  // namespace

ConfigDialog::ConfigDialog(ConfigHost& host, QWidget* parent)
    : QDialog(parent), host_(host), working_(appcore::LiveConfig()) {
  setObjectName("configDialog");
  setWindowTitle(Tr(sw::CONFIG_DLG_TITLE));
  setWindowIcon(AppIcon());

  auto* unitBox = Named(new QGroupBox(Tr(sw::CONFIG_TEMP_UNIT), this), 1019);
  celsius_ = Named(new QRadioButton(Tr(sw::MISC_CELSIUS), unitBox), 1018);
  fahrenheit_ = Named(new QRadioButton(Tr(sw::MISC_FAHRENHEIT), unitBox), 1020);
  auto* unitLayout = new QHBoxLayout(unitBox);
  unitLayout->addWidget(celsius_);
  unitLayout->addWidget(fahrenheit_);

  auto* levelBox = Named(new QGroupBox(Tr(sw::CONFIG_TEMP_WARN_LEVEL), this), 1021);
  level_ = Named(new QLineEdit(levelBox), 1022);
  level_->setMaximumWidth(80);
  levelUnit_ = Named(new QLabel(levelBox), 1023);
  auto* levelLayout = new QHBoxLayout(levelBox);
  levelLayout->addWidget(level_);
  levelLayout->addWidget(levelUnit_);
  levelLayout->addStretch();

  auto* actionBox = Named(new QGroupBox(Tr(sw::CONFIG_ACTION_ON_TEC), this), 1096);
  const sw::AppKey actionKeys[3] = {sw::CONFIG_DO_NOTHING, sw::CONFIG_DISPLAY_MESSAGE, sw::CONFIG_SEND_EMAIL};
  auto* actionLayout = new QGridLayout(actionBox);
  // Index i is the tecAction value: 0 do nothing, 1 display message, 2 send e-mail. Confirm maps
  // the checked button back the same way.
  for (int i = 0; i < 3; ++i) {
    actions_[i] = Named(new QRadioButton(Tr(actionKeys[i]), actionBox), 1024 + i);
    actionLayout->addWidget(actions_[i], i, 0);
    connect(actions_[i], &QRadioButton::clicked, this, [this, i] { SetAction(i); });
  }
  // Sits in column 1 of the third row, beside "send e-mail". SetAction enables it only for that
  // action.
  emailSettings_ = Named(new QPushButton(Tr(sw::CONFIG_BUTTON_SETTINGS), actionBox), 1027);
  actionLayout->addWidget(emailSettings_, 2, 1);

  autoRefresh_ = Named(new QCheckBox(this), 1037);
  minutes_ = NumberEdit(1038, this);
  record_ = Named(new QCheckBox(this), 1042);
  toTray_ = Named(new QCheckBox(this), 1044);
  dontWake_ = Named(new QCheckBox(this), 1150);
  activitySeconds_ = NumberEdit(1039, this);
  notifications_ = Named(new QCheckBox(this), 1046);
  startAtLogin_ = Named(new QCheckBox(this), 1152);
  auto* options = new QGridLayout;
  options->addWidget(autoRefresh_, 0, 0);
  options->addWidget(Named(new QLabel(Tr(sw::CONFIG_AUTOREFRESH), this), 1097), 0, 1);
  options->addWidget(minutes_, 0, 2);
  options->addWidget(record_, 1, 0);
  options->addWidget(Named(new QLabel(Tr(sw::CONFIG_RECORD_SMART), this), 1098), 1, 1);
  options->addWidget(toTray_, 2, 0);
  options->addWidget(Named(new QLabel(Tr(sw::CONFIG_MINIMIZE_TRAY), this), 1099), 2, 1);
  options->addWidget(Named(new QLabel(Tr(sw::CONFIG_ACTIVITY_REFRESH), this), 1028), 3, 1);
  options->addWidget(activitySeconds_, 3, 2);
  options->addWidget(dontWake_, 4, 0);
  options->addWidget(Named(new QLabel(Tr(sw::CONFIG_DONT_WAKE_STANDBY), this), 1151), 4, 1);
  options->addWidget(notifications_, 5, 0);
  options->addWidget(Named(new QLabel(Tr(sw::CONFIG_DESKTOP_NOTIFICATIONS), this), 1049), 5, 1);
  options->addWidget(startAtLogin_, 6, 0);
  options->addWidget(Named(new QLabel(Tr(sw::CONFIG_START_AT_LOGIN), this), 1153), 6, 1);
  options->setColumnStretch(1, 1);

  auto* ok = Named(new QPushButton(Tr(sw::MISC_OK), this), 1);
  auto* cancel = Named(new QPushButton(Tr(sw::MISC_CANCEL), this), 2);
  auto* help = Named(new QPushButton(Tr(sw::BUTTON_TEXT_HELP), this), 9);
  ok->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* top = new QHBoxLayout;
  top->addWidget(unitBox);
  top->addWidget(levelBox);
  auto* general = new QWidget;
  auto* generalLayout = new QVBoxLayout(general);
  generalLayout->addLayout(top);
  generalLayout->addWidget(actionBox);
  generalLayout->addLayout(options);
  generalLayout->addStretch();
  // The tab starts from the same working copy. addTab gives it the tab widget as parent.
  channels_ = new ChannelsTab(working_);
  tabs_ = Named(new QTabWidget(this), kIdConfigTabs);
  tabs_->addTab(general, Tr(sw::CONFIG_TAB_GENERAL));
  tabs_->addTab(channels_, Tr(sw::CONFIG_TAB_CHANNELS));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addLayout(buttons);

  // Controls from the working copy.
  bool f = working_.temperatureUnit == 1;
  (f ? fahrenheit_ : celsius_)->setChecked(true);
  level_->setText(LevelText(f ? working_.warnLevelF : working_.warnLevelC));
  levelUnit_->setText(Tr(f ? sw::MISC_FAHRENHEIT : sw::MISC_CELSIUS));
  // A stored tecAction above 2 shows as action 1.
  SetAction(working_.tecAction <= 2 ? static_cast<int>(working_.tecAction) : 1);
  autoRefresh_->setChecked(working_.autoRefresh != 0);
  minutes_->setText(QString::number(working_.autoRefreshMinutes));
  record_->setChecked(working_.recordSmart != 0);
  toTray_->setChecked(working_.minimizeToTray != 0);
  dontWake_->setChecked(working_.tail.dontWakeStandby != 0);
  activitySeconds_->setText(QString::number(working_.activityRefreshSeconds));
  notifications_->setChecked(working_.tail.desktopNotifications != 0);
  startAtLogin_->setChecked(working_.tail.startAtLogin != 0);

  // Unit clicks go through SetUnit so the typed level is converted, not just relabelled.
  connect(celsius_, &QRadioButton::clicked, this, [this] { SetUnit(0); });
  connect(fahrenheit_, &QRadioButton::clicked, this, [this] { SetUnit(1); });
  connect(emailSettings_, &QPushButton::clicked, this, &ConfigDialog::EditEmailSettings);
  connect(record_, &QCheckBox::toggled, this, &ConfigDialog::OnRecordToggled);
  connect(ok, &QPushButton::clicked, this, &ConfigDialog::Confirm);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [] { appcore::OpenHelpTopic(L"hid_config.htm"); });
}

// The typed text is read in the old unit and stored as that unit's level, and the field then shows
// the conversion. Example: switching from Fahrenheit with "122.0" typed sets warnLevelF to 122 and
// warnLevelC to FahrenheitToCelsius(122), shown with one decimal. Text that does not parse reads
// as 0 and is stored that way.
void ConfigDialog::SetUnit(int unit) {
  celsius_->setChecked(unit == 0);
  fahrenheit_->setChecked(unit == 1);
  // Clicking the unit already in force returns here, so the level is never converted twice.
  if (static_cast<int>(working_.temperatureUnit) == unit) return;
  float typed = ReadFloat(level_->text(), working_.temperatureUnit == 1);
  if (unit == 0) {
    working_.warnLevelF = typed;
    working_.warnLevelC = appcore::FahrenheitToCelsius(typed);
    level_->setText(LevelText(working_.warnLevelC));
  } else {
    working_.warnLevelC = typed;
    working_.warnLevelF = appcore::CelsiusToFahrenheit(typed);
    level_->setText(LevelText(working_.warnLevelF));
  }
  levelUnit_->setText(Tr(unit == 0 ? sw::MISC_CELSIUS : sw::MISC_FAHRENHEIT));
  // Updated last because the ReadFloat call above must still see the old unit.
  working_.temperatureUnit = static_cast<std::uint32_t>(unit);
}

void ConfigDialog::SetAction(int action) {
  for (int i = 0; i < 3; ++i) actions_[i]->setChecked(i == action);
  emailSettings_->setEnabled(action == 2);
}

void ConfigDialog::OnRecordToggled(bool checked) {
  // Only turning recording on shows the warning. Turning it off is silent.
  if (!checked) return;
  // The folder the library writes to: the helper's state folder once
  // installed, which is not the program's.
  std::wstring folder;
  // If the history folder cannot be read, the program directory is named instead.
  if (!health::ReadHistoryFolder(&folder)) folder = appcore::State().programDirectory;
  Message(appcore::LocFormat(sw::CONFIG_TEC_WARN_INFO, folder),
          appcore::LocText(sw::MB_TITLE_WARNING_MESSAGE), MessageIcon::Warning);
}

void ConfigDialog::EditEmailSettings() {
  // The dialog's result is not checked here. Whatever it leaves in working_ reaches the live
  // settings only through Confirm.
  EmailDialog dialog(&working_, this);
  dialog.exec();
}

bool ConfigDialog::Confirm() {
  const std::wstring emailTitle = appcore::LocText(sw::MB_TITLE_EMAIL_NOTIFICATION_SETTING_ERROR);
  // Shows the warning and returns false, so each check below ends the confirmation in one line.
  auto fail = [&](const std::wstring& text, const std::wstring& title) {
    Message(text, title, MessageIcon::Warning);
    return false;
  };
  // E-mail settings are checked only when the send-e-mail action is chosen.
  if (actions_[2]->isChecked()) {
    int count = 0;
    for (int i = 0; i < appcore::kMaxRecipients; ++i) {
      const char* address = working_.recipients[i];
      // Empty recipient slots are skipped and not counted, so at least one filled slot is
      // required.
      if (address[0] == '\0') continue;
      ++count;
      std::string text = appcore::FieldText(address, appcore::kAddressSize);
      // A nonzero result from IsValidEmailAddress means the address was rejected.
      if (appcore::IsValidEmailAddress(text.c_str()) != 0)
        return fail(appcore::FormatText(TwoKeys(sw::CONFIG_INVALID_EMAIL, sw::CONFIG_ENTER_VALID_EMAIL), text),
                    emailTitle);
    }
    if (count == 0) return fail(TwoKeys(sw::CONFIG_NO_EMAIL, sw::CONFIG_ENTER_EMAIL), emailTitle);
    std::string from = appcore::FieldText(working_.fromAddress, appcore::kAddressSize);
    // An empty from address is allowed. A non-empty one must be valid.
    if (!from.empty() && appcore::IsValidEmailAddress(from.c_str()) != 0)
      return fail(appcore::FormatText(TwoKeys(sw::CONFIG_INVALID_REPLY_TO, sw::CONFIG_ENTER_REPLY_TO), from),
                  emailTitle);
    if (working_.smtpServer[0] == '\0')
      return fail(TwoKeys(sw::CONFIG_INVALID_SERVER, sw::CONFIG_ENTER_SERVER), emailTitle);
    // The port must lie in 1..65535.
    if (working_.smtpPort == 0 || working_.smtpPort > 65535)
      return fail(TwoKeys(sw::CONFIG_INVALID_PORT, sw::CONFIG_ENTER_PORT), emailTitle);
  }
  bool minutesOk = false;
  unsigned minutes = ReadUnsigned(minutes_->text(), &minutesOk);
  // The interval only has to be a positive number when auto-refresh is on. Otherwise the parsed
  // value is stored as it is, which is 0 for bad text.
  if (autoRefresh_->isChecked() && (!minutesOk || minutes == 0))
    return fail(appcore::LocText(sw::CONFIG_ERROR_NO_AUTO_REFRESH_INTERVAL),
                appcore::LocText(sw::MB_TITLE_AUTOREFRESH_INTERVAL_ERROR));

  if (!channels_->Validate()) {
    // Validate has already shown its own message. Switching tabs brings the offending channel into
    // view.
    tabs_->setCurrentWidget(channels_);
    return false;
  }

  bool fahrenheit = working_.temperatureUnit == 1;
  bool levelOk = false;
  float level = ReadFloat(level_->text(), fahrenheit, &levelOk);
  // A level ParseWarningLevel rejects offers the default. The message shows the typed text, the
  // allowed Celsius range converted into the shown unit, and the default. OK puts the default into
  // the field and the copy; Cancel keeps the dialog open.
  if (!levelOk) {
    // Not a level the settings can hold: say so, and offer the default.
    appcore::AppConfig defaults;
    appcore::SetConfigDefaults(&defaults);
    const float fallback = fahrenheit ? defaults.warnLevelF : defaults.warnLevelC;
    const auto inUnit = [fahrenheit](float celsius) {
      return static_cast<double>(fahrenheit ? appcore::CelsiusToFahrenheit(celsius) : celsius);
    };
    const std::wstring unit = appcore::LocText(fahrenheit ? sw::MISC_FAHRENHEIT : sw::MISC_CELSIUS);
    std::wstring text = appcore::FormatText(
        appcore::LocText(sw::CONFIG_TEMP_WARN_OUT_OF_RANGE), level_->text().toStdWString(),
        inUnit(appcore::kMinWarnLevelC), inUnit(appcore::kMaxWarnLevelC), unit,
        static_cast<double>(fallback), unit);
    if (Message(text, appcore::LocText(sw::MB_TITLE_TEMP_WARN_LEVEL_CONFIRM), MessageIcon::Warning,
                appcore::MessageButtons::OkCancel) == appcore::MessageAnswer::Cancel)
      return false;
    level = fallback;
    level_->setText(LevelText(level));
  }
  (fahrenheit ? working_.warnLevelF : working_.warnLevelC) = level;
  // A valid typed 0 must be confirmed. The fallback path skips this check because levelOk is false
  // there.
  if (levelOk && level == 0.0f) {
    std::wstring text = appcore::FormatText(
        TwoKeys(fahrenheit ? sw::CONFIG_TEMP_WARN_F : sw::CONFIG_TEMP_WARN_C, sw::CONFIG_TEMP_WARN_OK_OR_CANCEL),
        static_cast<double>(level));
    if (Message(text, appcore::LocText(sw::MB_TITLE_TEMP_WARN_LEVEL_CONFIRM), MessageIcon::Warning,
                appcore::MessageButtons::OkCancel) == appcore::MessageAnswer::Cancel)
      return false;
  }
  // The level of the other unit is derived from the one typed, so both stay in step.
  if (fahrenheit)
    working_.warnLevelC = appcore::FahrenheitToCelsius(working_.warnLevelF);
  else
    working_.warnLevelF = appcore::CelsiusToFahrenheit(working_.warnLevelC);

  // Controls reach the working copy only after every check has passed, so a failed OK leaves the
  // copy unchanged apart from the level fields.
  working_.tecAction = actions_[2]->isChecked() ? 2 : actions_[1]->isChecked() ? 1 : 0;
  working_.autoRefresh = autoRefresh_->isChecked() ? 1 : 0;
  working_.autoRefreshMinutes = minutes;
  working_.recordSmart = record_->isChecked() ? 1 : 0;
  working_.minimizeToTray = toTray_->isChecked() ? 1 : 0;
  working_.tail.dontWakeStandby = dontWake_->isChecked() ? 1 : 0;
  // Activity text that does not parse stores 0.
  working_.activityRefreshSeconds = ReadUnsigned(activitySeconds_->text());
  working_.tail.desktopNotifications = notifications_->isChecked() ? 1 : 0;
  working_.tail.startAtLogin = startAtLogin_->isChecked() ? 1 : 0;
  channels_->Store(&working_);

  appcore::AppConfig& live = appcore::LiveConfig();
  // Every comparison with the live settings must happen before the assignment below, after which
  // the two would be equal.
  bool unitChanged = live.temperatureUnit != working_.temperatureUnit;
  bool refreshTurnedOn = !live.autoRefresh && working_.autoRefresh;
  if (live.autoRefresh && !working_.autoRefresh) host_.StopRefreshTimer();
  // Comparing only the Celsius level is enough because both levels were synced just above.
  bool levelChanged = live.warnLevelC != working_.warnLevelC;
  if (levelChanged) host_.MarkTemperatureChanged();
  bool activityChanged = live.activityRefreshSeconds != working_.activityRefreshSeconds;
  live = working_;
  // A changed level or unit needs every drive rejudged. A changed activity period only needs the
  // selected device shown again.
  if (levelChanged || unitChanged)
    host_.RejudgeDrives();
  else if (activityChanged)
    host_.ShowSelectedDevice();
  // Auto-refresh switched on with a nonzero interval refreshes at once, then starts the timer.
  if (refreshTurnedOn && live.autoRefreshMinutes != 0) {
    host_.RefreshDrives();
    host_.StartRefreshTimer();
  }
  accept();
  return true;
}

int RunConfigDialog(QWidget* owner, ConfigHost& host) {
  ConfigDialog dialog(host, owner);
  int result = dialog.exec();
  if (result != QDialog::Accepted) return result;
  std::string error;
  // Saves the settings now live, since Confirm has already replaced them.
  int written = appcore::SaveConfig(appcore::LiveConfig(), &error);
  // This user's autostart entry follows the setting.
  std::string why;
  // The autostart entry is synced even when saving failed. A failure only reaches the debug log.
  if (!appcore::SyncAutostartEntry(appcore::LiveConfig().tail.startAtLogin != 0, &why))
    appcore::WriteDebugLog(common::FromUtf8("Autostart entry: " + why));
  // A result of 0 and a negative result each get their own message. A positive result is returned
  // silently.
  if (written == 0)
    Message(sw::CONFIG_FAILED_OPEN_CONFIG, sw::MB_TITLE_CONFIGURATION_ERROR, MessageIcon::Warning);
  else if (written < 0)
    // The old settings are whole: say where and why the new ones were not saved.
    Message(appcore::LocFormat(sw::ERROR_SETTINGS_NOT_SAVED, appcore::ConfigFilePath(),
                               common::FromUtf8(error)),
            appcore::LocText(sw::MB_TITLE_CONFIGURATION_ERROR), MessageIcon::Warning);
  return written;
}

}  // namespace ui
