#include "core/app_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "common/text.h"
#include "core/app_state.h"
#include "core/debug_log.h"
#include "core/text_format.h"

namespace appcore {

AppConfig& LiveConfig() {
  static AppConfig record = [] {
    AppConfig r;
    SetConfigDefaults(&r);
    return r;
  }();
  return record;
}

void SetConfigDefaults(AppConfig* record) {
  std::memset(record, 0, sizeof *record);
  std::memcpy(record->magic, "KVRT", 4);
  record->version = kConfigVersion;
  record->temperatureUnit = 0;
  record->warnLevelC = 60.0f;
  record->warnLevelF = 140.0f;
  record->tecAction = 0;
  record->autoRefresh = 0;
  record->autoRefreshMinutes = 10;
  record->recordSmart = 0;
  record->smtpPort = 25;
  record->smtpAuth = 0;
  record->minimizeToTray = 0;
  record->activityRefreshSeconds = 2;
  record->tail.smtpSecurity = static_cast<std::uint8_t>(SmtpSecurity::None);
  record->tail.smtpAllowPlainAuth = 0;
  record->tail.dontWakeStandby = 1;
  record->tail.desktopNotifications = 1;
  // The channels start off, with no address or command.
  record->tail.predictionWarnDays = 30;
  record->tail.startAtLogin = 0;
}

SmtpSecurity SecurityOf(const AppConfig& record) {
  return record.tail.smtpSecurity < kSmtpSecurityCount
             ? static_cast<SmtpSecurity>(record.tail.smtpSecurity)
             : SmtpSecurity::None;
}

std::uint32_t DefaultSmtpPort(SmtpSecurity security) {
  switch (security) {
    case SmtpSecurity::StartTls: return 587;
    case SmtpSecurity::Tls: return 465;
    case SmtpSecurity::None: break;
  }
  return 25;
}

std::uint32_t PortAfterSecurityChange(std::uint32_t port, SmtpSecurity from, SmtpSecurity to) {
  if (port == 0 || port == DefaultSmtpPort(from)) return DefaultSmtpPort(to);
  return port;
}

void ScrambleField(char* text, std::size_t size, std::uint8_t key) {
  for (std::size_t i = 0; i < size && text[i] != '\0'; ++i) {
    text[i] = static_cast<char>(static_cast<std::uint8_t>(text[i]) ^ key);
    if (text[i] == '\0') break;
  }
}

namespace {
void ClearAfterText(char* field, std::size_t size) {
  std::size_t length = strnlen(field, size);
  if (length < size) std::memset(field + length, 0, size - length);
}
}  // namespace


bool IsSaneWarningLevel(float level, bool fahrenheit) {
  if (!std::isfinite(level)) return false;
  float celsius = fahrenheit ? FahrenheitToCelsius(level) : level;
  return celsius >= -200.0f && celsius <= 200.0f;
}

bool ParseWarningLevel(const std::string& text, char localeSeparator, bool fahrenheit,
                       float* level) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') number += '-';
    ++i;
  }
  bool digits = false;
  bool separator = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      number += c;
      digits = true;
    } else if (!separator && (c == '.' || c == localeSeparator)) {
      number += '.';
      separator = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  // "1e30", "55x": the number runs on into something else.
  if (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]))) return false;
  float value = 0.0f;
  const char* begin = number.data();
  const char* end = begin + number.size();
  auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end || !IsSaneWarningLevel(value, fahrenheit)) return false;
  *level = value;
  return true;
}

void SanitizeConfig(AppConfig* record) {
  bool celsiusOk = IsSaneWarningLevel(record->warnLevelC, false);
  bool fahrenheitOk = IsSaneWarningLevel(record->warnLevelF, true);
  if (!celsiusOk || !fahrenheitOk) {
    AppConfig defaults;
    SetConfigDefaults(&defaults);
    if (celsiusOk) {
      record->warnLevelF = CelsiusToFahrenheit(record->warnLevelC);
    } else if (fahrenheitOk) {
      record->warnLevelC = FahrenheitToCelsius(record->warnLevelF);
    } else {
      record->warnLevelC = defaults.warnLevelC;
      record->warnLevelF = defaults.warnLevelF;
    }
    WriteDebugLog(FormatText(
        L"Configuration file: temperature warning level out of range, using %.1f C / %.1f F",
        static_cast<double>(record->warnLevelC), static_cast<double>(record->warnLevelF)));
  }
  if (record->tail.smtpSecurity >= kSmtpSecurityCount) {
    WriteDebugLog(FormatText(
        L"Configuration file: unknown connection security %u, using 0 (none)",
        static_cast<unsigned>(record->tail.smtpSecurity)));
    record->tail.smtpSecurity = static_cast<std::uint8_t>(SmtpSecurity::None);
  }
  if (record->tail.smtpAllowPlainAuth > 1) record->tail.smtpAllowPlainAuth = 0;
  if (record->tail.dontWakeStandby > 1) record->tail.dontWakeStandby = 1;
  if (record->tail.desktopNotifications > 1) record->tail.desktopNotifications = 1;
  for (std::uint8_t* on : {&record->tail.webhookOn, &record->tail.pushOn, &record->tail.commandOn})
    if (*on > 1) *on = 0;
  if (record->tail.startAtLogin > 1) record->tail.startAtLogin = 0;
  if (record->tecAction > 2) {
    WriteDebugLog(FormatText(
        L"Configuration file: unknown action %u on threshold exceeded, using 0 (do nothing)",
        static_cast<unsigned>(record->tecAction)));
    record->tecAction = 0;
  }
}

std::wstring ConfigFilePath() {
  AppState& state = State();
  if (state.configPath.empty()) state.configPath = UserFile(UserFolder::kConfig, kConfigFileName);
  return state.configPath;
}

int LoadConfig(AppConfig* record) {
  std::memset(record, 0, sizeof *record);
  std::string path = common::ToUtf8(ConfigFilePath());
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    SetConfigDefaults(record);
    return 0;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    int error = errno;
    WriteDebugLog(L"Failed to open configuration file for reading.");
    SetConfigDefaults(record);
    return error != 0 ? error : EIO;
  }
  // The base record, then the tail's length and as much of a longer tail as
  // this version knows (a newer program may have added fields).
  AppConfig loaded;
  SetConfigDefaults(&loaded);
  std::size_t got = std::fread(&loaded, 1, kBaseRecordSize, file);
  std::uint32_t tailLength = 0;
  std::size_t gotLength = got == kBaseRecordSize ? std::fread(&tailLength, 1, 4, file) : 0;
  std::size_t gotTail = 0;
  if (gotLength == 4) {
    std::size_t want = std::min<std::size_t>(tailLength, sizeof loaded.tail);
    gotTail = std::fread(&loaded.tail, 1, want, file);
    if (gotTail < want) {
      WriteDebugLog(L"Configuration file: the settings tail is cut short, its defaults are used.");
      AppConfig defaults;
      SetConfigDefaults(&defaults);
      loaded.tail = defaults.tail;
    }
  } else if (gotLength != 0) {
    WriteDebugLog(L"Configuration file: the settings tail is cut short, its defaults are used.");
  }
  std::fclose(file);
  if (got != kBaseRecordSize) {
    WriteDebugLog(L"Failed to read from configuration file, default settings will be used "
                  L"instead.");
    SetConfigDefaults(record);
    return 1;
  }
  if (gotLength == 0) {
    // Version 1 knew only unencrypted logins; a login it used keeps working.
    loaded.tail.smtpAllowPlainAuth = loaded.smtpAuth != 0 ? 1 : 0;
  }
  ScrambleField(loaded.smtpUser, sizeof loaded.smtpUser, kUserScrambleKey);
  ScrambleField(loaded.smtpPassword, sizeof loaded.smtpPassword, kPasswordScrambleKey);
  ScrambleField(loaded.tail.pushToken, sizeof loaded.tail.pushToken, kPushTokenScrambleKey);
  // Every string field is used as a C string later on; a file of garbage
  // must not make one run past its field.
  loaded.tail.webhookUrl[kChannelUrlSize - 1] = '\0';
  loaded.tail.pushUrl[kChannelUrlSize - 1] = '\0';
  loaded.tail.pushToken[kChannelTokenSize - 1] = '\0';
  loaded.tail.alertCommand[kChannelCommandSize - 1] = '\0';
  for (auto& r : loaded.recipients) r[kAddressSize - 1] = '\0';
  loaded.fromAddress[kAddressSize - 1] = '\0';
  loaded.smtpServer[kAddressSize - 1] = '\0';
  loaded.smtpUser[kAddressSize - 1] = '\0';
  loaded.smtpPassword[kAddressSize - 1] = '\0';
  SanitizeConfig(&loaded);
  *record = loaded;
  return 1;
}

int SaveConfig(const AppConfig& record) {
  std::string path = common::ToUtf8(ConfigFilePath());
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  if (file == nullptr) return 0;
  AppConfig copy = record;
  ScrambleField(copy.smtpUser, sizeof copy.smtpUser, kUserScrambleKey);
  ScrambleField(copy.smtpPassword, sizeof copy.smtpPassword, kPasswordScrambleKey);
  ScrambleField(copy.tail.pushToken, sizeof copy.tail.pushToken, kPushTokenScrambleKey);
  // Where scrambling stopped early (a key character), the stored text ends;
  // what followed must not reach the file in clear.
  ClearAfterText(copy.smtpUser, sizeof copy.smtpUser);
  ClearAfterText(copy.smtpPassword, sizeof copy.smtpPassword);
  ClearAfterText(copy.tail.pushToken, sizeof copy.tail.pushToken);
  copy.version = kConfigVersion;
  std::uint32_t tailLength = sizeof copy.tail;
  std::size_t put = std::fwrite(&copy, 1, kBaseRecordSize, file);
  put += std::fwrite(&tailLength, 1, sizeof tailLength, file);
  put += std::fwrite(&copy.tail, 1, sizeof copy.tail, file);
  bool closed = std::fclose(file) == 0;
  return (put == kBaseRecordSize + sizeof tailLength + sizeof copy.tail && closed) ? 1 : -1;
}

void CopyField(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::size_t length = std::min(text.size(), size - 1);
  // A text cut short ends before a whole UTF-8 character, never inside one.
  if (length < text.size())
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  std::memcpy(field, text.data(), length);
}

std::string FieldText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

int RecipientCount(const AppConfig& record) {
  int n = 0;
  while (n < kMaxRecipients && record.recipients[n][0] != '\0') ++n;
  return n;
}

}  // namespace appcore
