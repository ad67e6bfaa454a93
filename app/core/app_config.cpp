#include "core/app_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "common/bounded_file.h"
#include "common/text.h"
#include "core/app_state.h"
#include "core/debug_log.h"
#include "core/text_format.h"

namespace appcore {

namespace {
// The record's signature, written by every save and checked by every load.
constexpr char kConfigMagic[4] = {'K', 'V', 'R', 'T'};
}  // namespace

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
  std::memcpy(record->magic, kConfigMagic, 4);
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
  // A small margin keeps 32 F and 212 F, whose conversion rounds.
  return celsius >= kMinWarnLevelC - 0.01f && celsius <= kMaxWarnLevelC + 0.01f;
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

namespace {

// Why the file last loaded was not taken as settings; empty when it was.
std::string& NotOursReason() {
  static std::string reason;
  return reason;
}

// The name a file that was not ours is kept under, beside it: the first of
// "<path>.old", "<path>.old.1", ... that is free.
std::string FreeKeptName(const std::string& path) {
  std::string name = path + ".old";
  struct stat info {};
  for (int n = 1; n < 100 && lstat(name.c_str(), &info) == 0; ++n)
    name = path + ".old." + std::to_string(n);
  return name;
}

// Keeps the file that is about to be replaced; false when it could not be.
bool KeepNotOursFile(const std::string& path, std::string* error) {
  const std::string kept = FreeKeptName(path);
  if (link(path.c_str(), kept.c_str()) == 0) return true;
  if (errno == ENOENT) return true;  // gone meanwhile: nothing to keep
  // A file system without hard links: a copy.
  std::string bytes;
  if (!common::ReadBoundedFile(path, kMaxConfigFileBytes, &bytes, error)) return false;
  return common::WriteFileAtomically(kept, bytes, 0600, error);
}

}  // namespace

const std::string& ConfigNotOursReason() { return NotOursReason(); }

std::string KeptConfigName(const std::string& path) { return FreeKeptName(path); }

int LoadConfig(AppConfig* record) {
  std::memset(record, 0, sizeof *record);
  NotOursReason().clear();
  std::string path = common::ToUtf8(ConfigFilePath());
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    SetConfigDefaults(record);
    return 0;
  }
  // A bounded read: a FIFO, a device or a huge file is not a settings file.
  std::string bytes;
  std::string readError;
  if (!common::ReadBoundedFile(path, kMaxConfigFileBytes, &bytes, &readError)) {
    const int error = errno;
    WriteDebugLog(L"Failed to open configuration file for reading: " +
                  common::FromUtf8(readError));
    SetConfigDefaults(record);
    if (error == EACCES || error == EPERM || error == ENOENT || error == EIO) return error;
    NotOursReason() = readError;
    return kConfigNotOurs;
  }
  // The base record, then the tail's length and as much of a longer tail as
  // this version knows (a newer program may have added fields).
  AppConfig loaded;
  SetConfigDefaults(&loaded);
  const std::size_t got = std::min(bytes.size(), kBaseRecordSize);
  std::memcpy(&loaded, bytes.data(), got);
  const char* reason = nullptr;
  if (got != kBaseRecordSize)
    reason = "shorter than a settings record";
  else if (std::memcmp(loaded.magic, kConfigMagic, 4) != 0)
    reason = "no settings signature";
  else if (loaded.version != 1 && loaded.version != kConfigVersion)
    reason = "unknown version";
  if (reason != nullptr) {
    WriteDebugLog(L"Configuration file is not a settings file of this program (" +
                  common::FromUtf8(reason) + L"), default settings will be used instead.");
    NotOursReason() = reason;
    SetConfigDefaults(record);
    return kConfigNotOurs;
  }
  std::uint32_t tailLength = 0;
  const std::size_t gotLength = std::min<std::size_t>(bytes.size() - kBaseRecordSize, 4);
  std::memcpy(&tailLength, bytes.data() + kBaseRecordSize, gotLength);
  if (gotLength == 4) {
    const std::size_t have = bytes.size() - kBaseRecordSize - 4;
    const std::size_t want = std::min<std::size_t>(tailLength, sizeof loaded.tail);
    if (have < want) {
      WriteDebugLog(L"Configuration file: the settings tail is cut short, its defaults are used.");
    } else {
      std::memcpy(&loaded.tail, bytes.data() + kBaseRecordSize + 4, want);
    }
  } else if (gotLength != 0) {
    WriteDebugLog(L"Configuration file: the settings tail is cut short, its defaults are used.");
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

int SaveConfig(const AppConfig& record, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  std::string path = common::ToUtf8(ConfigFilePath());
  // The first save over a file that was not ours keeps that file beside.
  if (!NotOursReason().empty()) {
    if (!KeepNotOursFile(path, error)) return 0;
    NotOursReason().clear();
  }
  AppConfig copy = record;
  ScrambleField(copy.smtpUser, sizeof copy.smtpUser, kUserScrambleKey);
  ScrambleField(copy.smtpPassword, sizeof copy.smtpPassword, kPasswordScrambleKey);
  ScrambleField(copy.tail.pushToken, sizeof copy.tail.pushToken, kPushTokenScrambleKey);
  // Where scrambling stopped early (a key character), the stored text ends;
  // what followed must not reach the file in clear.
  ClearAfterText(copy.smtpUser, sizeof copy.smtpUser);
  ClearAfterText(copy.smtpPassword, sizeof copy.smtpPassword);
  ClearAfterText(copy.tail.pushToken, sizeof copy.tail.pushToken);
  std::memcpy(copy.magic, kConfigMagic, 4);  // what the loader checks
  copy.version = kConfigVersion;
  std::uint32_t tailLength = sizeof copy.tail;
  std::string bytes(reinterpret_cast<const char*>(&copy), kBaseRecordSize);
  bytes.append(reinterpret_cast<const char*>(&tailLength), sizeof tailLength);
  bytes.append(reinterpret_cast<const char*>(&copy.tail), sizeof copy.tail);
  // A new file beside the old one, renamed over it once complete: a full
  // disk or a size limit leaves the old settings whole. It holds the
  // login, so only its owner reads it.
  return common::WriteFileAtomically(path, bytes, 0600, error) ? 1 : -1;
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
