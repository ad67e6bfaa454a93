// AppConfig: the settings record, stored as Spindlewatch.cfg: a
// byte-for-byte little-endian image of the 6704-byte record, then (version
// 2) a tail with its own length field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "health/units.h"

namespace appcore {

inline constexpr int kMaxRecipients = 100;
inline constexpr int kAddressSize = 64;  // 63 characters and a zero byte

// Bytes of the record as every version stores it; the tail follows.
inline constexpr std::size_t kBaseRecordSize = 6704;

// Text fields of the alert channels (zero-terminated 8-bit, UTF-8).
inline constexpr int kChannelUrlSize = 512;
inline constexpr int kChannelTokenSize = 256;
inline constexpr int kChannelCommandSize = 512;

// How the connection to the mail server is protected.
enum class SmtpSecurity : std::uint8_t {
  None = 0,      // plain SMTP
  StartTls = 1,  // plain connect, then STARTTLS (required, never skipped)
  Tls = 2,       // TLS from the first byte
};
inline constexpr int kSmtpSecurityCount = 3;

#pragma pack(push, 1)
// Stored after byte 6704 as a u32 length and then these bytes. To grow it,
// add fields at the end and give them defaults in SetConfigDefaults: a
// shorter stored tail fills only its first bytes, the rest keeps defaults.
struct ConfigTail {
  std::uint8_t smtpSecurity;        // SmtpSecurity
  std::uint8_t smtpAllowPlainAuth;  // 1: credentials may go unencrypted
  std::uint8_t dontWakeStandby;     // 1: automatic reads leave drives in standby asleep
  std::uint8_t desktopNotifications;  // 1: alerts also become desktop notifications
  // Alert channels beside e-mail, each on (1) or off (0).
  std::uint8_t webhookOn;   // a JSON POST to webhookUrl
  std::uint8_t pushOn;      // a short text POSTed to the topic pushUrl
  std::uint8_t commandOn;   // alertCommand run with the alert
  std::uint8_t pad4;
  char webhookUrl[kChannelUrlSize];
  char pushUrl[kChannelUrlSize];
  char pushToken[kChannelTokenSize];  // sent as a bearer token; scrambled in the file
  char alertCommand[kChannelCommandSize];
  std::uint8_t predictionWarnDays;  // a threshold date predicted within these days warns (0: never)
  std::uint8_t startAtLogin;          // 1: this user's autostart entry starts the tray
};

struct AppConfig {
  char magic[4];                  // "KVRT"
  std::uint32_t version;          // 1
  std::uint32_t temperatureUnit;  // 0 Celsius, 1 Fahrenheit
  float warnLevelC;
  float warnLevelF;
  std::uint32_t tecAction;  // 0 nothing, 1 message window, 2 e-mail
  std::uint8_t autoRefresh;
  std::uint8_t pad1[3];
  std::uint32_t autoRefreshMinutes;
  std::uint8_t recordSmart;
  char recipients[kMaxRecipients][kAddressSize];
  char fromAddress[kAddressSize];
  char smtpServer[kAddressSize];
  std::uint8_t pad2[3];
  std::uint32_t smtpPort;
  std::uint8_t smtpAuth;
  char smtpUser[kAddressSize];      // scrambled in the file
  char smtpPassword[kAddressSize];  // scrambled in the file
  std::uint8_t minimizeToTray;
  std::uint8_t pad3[2];
  std::uint32_t activityRefreshSeconds;
  ConfigTail tail;  // version 2
};
#pragma pack(pop)

static_assert(offsetof(AppConfig, tail) == kBaseRecordSize);
static_assert(offsetof(AppConfig, recipients) == 33);
static_assert(offsetof(AppConfig, fromAddress) == 6433);
static_assert(offsetof(AppConfig, smtpServer) == 6497);
static_assert(offsetof(AppConfig, smtpPort) == 6564);
static_assert(offsetof(AppConfig, smtpAuth) == 6568);
static_assert(offsetof(AppConfig, smtpUser) == 6569);
static_assert(offsetof(AppConfig, smtpPassword) == 6633);
static_assert(offsetof(AppConfig, minimizeToTray) == 6697);
static_assert(offsetof(AppConfig, activityRefreshSeconds) == 6700);

// Fixed scrambling keys of the two credential fields. A character equal to
// its key ends the stored text, so the keys are control characters that no
// typed name or password holds (a letter, or a byte of UTF-8 text, would
// cut such credentials short on every save).
inline constexpr std::uint8_t kUserScrambleKey = 0x1E;
inline constexpr std::uint8_t kPasswordScrambleKey = 0x1F;
inline constexpr std::uint8_t kPushTokenScrambleKey = 0x1D;

// Format version written by SaveConfig.
inline constexpr std::uint32_t kConfigVersion = 2;
// A settings file is never near this; anything larger is not one.
inline constexpr std::size_t kMaxConfigFileBytes = 1u << 20;
// The range of a warning level, in degrees Celsius.
inline constexpr float kMinWarnLevelC = 0.0f;
inline constexpr float kMaxWarnLevelC = 100.0f;

// The one live record of the process.
AppConfig& LiveConfig();

// Every field at its default (strings empty, padding zero).
void SetConfigDefaults(AppConfig* record);

SmtpSecurity SecurityOf(const AppConfig& record);

// The port a connection security uses unless the user picks another one:
// 25, 587 or 465.
std::uint32_t DefaultSmtpPort(SmtpSecurity security);

// The port after the security choice changes from "from" to "to": the
// new choice's default while the port is still the old choice's default
// (or unset), otherwise the user's own port unchanged.
std::uint32_t PortAfterSecurityChange(std::uint32_t port, SmtpSecurity from, SmtpSecurity to);

// XOR of every character with key, from the first up to the end of the
// text; stops at the first character that becomes zero. Its own inverse.
void ScrambleField(char* text, std::size_t size, std::uint8_t key);

using health::CelsiusToFahrenheit;
using health::FahrenheitToCelsius;

// A warning level a drive temperature can be compared with: finite and
// within 0 to 100 degrees Celsius (32 to 212 in Fahrenheit).
bool IsSaneWarningLevel(float level, bool fahrenheit);

// Reads a typed warning level: blanks, an optional sign, digits with at
// most one decimal separator ('.' or the locale's), and nothing but a
// blank or punctuation right after the number ("55.5 C" reads 55.5). No
// exponents, "nan" or "inf", and the level must be sane in its unit.
// False otherwise.
bool ParseWarningLevel(const std::string& text, char localeSeparator, bool fahrenheit,
                       float* level);

// Puts warning levels and the action of a record that did not come from
// this program (garbage, or another version) back in range: an insane
// level is taken from the other unit's level, or both from the defaults;
// an action outside 0 to 2 becomes "do nothing". Each repair writes a
// debug-log line. Everything else stays as it is.
void SanitizeConfig(AppConfig* record);

// The settings path: the -c path if one was given, else the program
// directory + "/Spindlewatch.cfg" (stored in the application state).
std::wstring ConfigFilePath();

// LoadConfig's result for a file that is there but is not settings of this
// program: no signature, a version it does not know, shorter than the
// record, not a regular file or far too large. The defaults are used; the
// file stays as it is until the next SaveConfig, which first keeps it
// beside as KeptConfigName.
inline constexpr int kConfigNotOurs = 2;

// Fills record from the file or with defaults. 0 defaults used (no file),
// 1 read, kConfigNotOurs, otherwise the system error code of a file that
// would not open. A file of exactly 6704 bytes (version 1) gets the tail's
// defaults, except that a login it already used unencrypted stays allowed
// to.
int LoadConfig(AppConfig* record);

// Why the last LoadConfig gave kConfigNotOurs; empty otherwise, and again
// once a save has kept that file.
const std::string& ConfigNotOursReason();
// The name the next save keeps a file that was not ours under.
std::string KeptConfigName(const std::string& path);

// Writes the record as version 2: the 6704 bytes, the tail's length and the
// tail (credentials scrambled in a copy), to a temporary file that is
// flushed and renamed over the settings (mode 0600). 1 written; 0 a file
// that was not ours could not be kept first (nothing written); -1 the
// write did not complete, the old settings are whole (the dialog shows the
// matching message). *error, when given, says what failed.
int SaveConfig(const AppConfig& record, std::string* error = nullptr);

// Copies text into a fixed 8-bit field, cut to size - 1 bytes (at the start
// of a UTF-8 character).
void CopyField(char* field, std::size_t size, const std::string& text);
std::string FieldText(const char* field, std::size_t size);

// Recipients in order up to the first empty entry.
int RecipientCount(const AppConfig& record);

}  // namespace appcore
