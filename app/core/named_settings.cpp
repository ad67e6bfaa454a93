/*
 * Defines the table of settings that can be read and changed by name. Each entry pairs a name, a
 * hint of its values and a description with a getter that renders a field of AppConfig or its tail
 * as text, and a setter that checks the text and writes the field, returning false to reject it.
 * Builder functions make entries of each kind, and the table is built once, on first use.
 * RunSettingRequests loads the record, applies the requests in order, saves once if anything
 * changed, brings the autostart entry in line, then prints each requested setting.
 */
#include "core/named_settings.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "core/app_state.h"
#include "core/alert_command.h"
#include "core/autostart.h"
#include "core/email_address.h"
#include "core/url.h"

namespace appcore {
namespace {

// Indexed by SmtpSecurity value; the getter reduces the stored value % 3 before indexing.
constexpr const char* kSecurityWords[kSmtpSecurityCount] = {"none", "starttls", "tls"};

using Getter = std::function<std::string(const AppConfig&)>;
using Setter = std::function<bool(AppConfig*, const std::string&)>;

bool ReadNumber(const std::string& text, std::uint32_t low, std::uint32_t high,
                std::uint32_t* value) {
  std::uint32_t v = 0;
  // from_chars skips no blanks and takes no sign, and the end check refuses trailing characters.
  // "" fails, " 5" fails, "5x" fails, and a value too large for 32 bits fails; only success writes
  // *value.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || v < low || v > high)
    return false;
  *value = v;
  return true;
}

// A field of fixed words (0 the first word, 1 the second ...).
template <typename Field>
NamedSetting Choice(const char* name, const char* values, const char* about,
                    std::vector<const char*> words, Field AppConfig::*field) {
  return {name, values, about,
          [words, field](const AppConfig& r) {
            // A stored value outside the word list is shown as its number rather than indexing
            // past the list.
            auto index = static_cast<std::size_t>(r.*field);
            return index < words.size() ? std::string(words[index]) : std::to_string(index);
          },
          [words, field](AppConfig* r, const std::string& text) {
            // Words are matched exactly and case-sensitively, and the position of the match
            // becomes the field's value.
            for (std::size_t i = 0; i < words.size(); ++i)
              if (text == words[i]) {
                r->*field = static_cast<Field>(i);
                return true;
              }
            return false;
          }};
}

// On/off fields, in the record or its tail.
NamedSetting Switch(const char* name, const char* about, std::uint8_t AppConfig::*field) {
  return Choice(name, "off|on", about, {"off", "on"}, field);
}
NamedSetting TailSwitch(const char* name, const char* about, std::uint8_t ConfigTail::*field) {
  return {name, "off|on", about,
          [field](const AppConfig& r) { return std::string(r.tail.*field ? "on" : "off"); },
          [field](AppConfig* r, const std::string& text) {
            if (text != "on" && text != "off") return false;
            r->tail.*field = text == "on" ? 1 : 0;
            return true;
          }};
}

NamedSetting Number(const char* name, const char* values, const char* about,
                    std::uint32_t AppConfig::*field, std::uint32_t low, std::uint32_t high) {
  return {name, values, about,
          [field](const AppConfig& r) { return std::to_string(r.*field); },
          [field, low, high](AppConfig* r, const std::string& text) {
            // low and high are inclusive bounds.
            return ReadNumber(text, low, high, &(r->*field));
          }};
}

// Printable text without control characters (they end a scrambled field).
bool PlainText(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  // Besides having no control bytes, the text must be shorter than kAddressSize.
  return text.size() < kAddressSize;
}

NamedSetting Text(const char* name, const char* values, const char* about,
                  char (AppConfig::*field)[kAddressSize], bool address) {
  return {name, values, about,
          [field](const AppConfig& r) { return FieldText(r.*field, kAddressSize); },
          [field, address](AppConfig* r, const std::string& text) {
            if (!PlainText(text)) return false;
            // An address field accepts empty text, which clears it; otherwise IsValidEmailAddress
            // must return 0.
            if (address && !text.empty() && IsValidEmailAddress(text.c_str()) != 0) return false;
            CopyField(r->*field, kAddressSize, text);
            return true;
          }};
}

// A text of the alert channels' tail fields; check says whether a
// non-empty value is usable.
template <std::size_t N>
NamedSetting TailText(const char* name, const char* values, const char* about,
                      char (ConfigTail::*field)[N], bool (*check)(const std::string&),
                      bool secret = false) {
  return {name, values, about,
          [field, secret](const AppConfig& r) {
            const std::string text = FieldText(r.tail.*field, N);
            // A secret field shows only whether it is set, never its content.
            if (secret) return std::string(text.empty() ? "(not set)" : "(set)");
            return text;
          },
          [field, check](AppConfig* r, const std::string& text) {
            for (unsigned char c : text)
              if (c < 0x20 || c == 0x7F) return false;
            // check is consulted only for non-empty text, and a null check accepts any text that
            // fits.
            if (text.size() >= N || (!text.empty() && check != nullptr && !check(text)))
              return false;
            CopyField(r->tail.*field, N, text);
            return true;
          },
          secret};
}

bool UsableUrl(const std::string& text) {
  Url url;
  std::string reason;
  // Only whether ParseUrl accepts the text counts; the parsed Url is discarded.
  return ParseUrl(text, &url, &reason);
}

bool UsableCommand(const std::string& text) {
  std::vector<std::string> words;
  std::string reason;
  // The command must split cleanly and give at least one word.
  return SplitCommandLine(text, &words, &reason) && !words.empty();
}

// The warning level in one unit; the other unit follows, as in the dialog.
NamedSetting WarningLevel(const char* name, const char* about, bool fahrenheit) {
  return {name, "degrees", about,
          [fahrenheit](const AppConfig& r) {
            char text[32];
            std::snprintf(text, sizeof text, "%g",
                          static_cast<double>(fahrenheit ? r.warnLevelF : r.warnLevelC));
            return std::string(text);
          },
          [fahrenheit](AppConfig* r, const std::string& text) {
            float level = 0;
            if (!ParseWarningLevel(text, '.', fahrenheit, &level)) return false;
            // Both fields are written from the one value given, so the Celsius and Fahrenheit
            // levels stay consistent.
            r->warnLevelC = fahrenheit ? FahrenheitToCelsius(level) : level;
            r->warnLevelF = fahrenheit ? level : CelsiusToFahrenheit(level);
            return true;
          }};
}

std::string JoinRecipients(const AppConfig& r) {
  std::string list;
  for (int i = 0; i < RecipientCount(r); ++i) {
    if (!list.empty()) list += ',';
    // Recipients are joined with a bare comma, which SetRecipients accepts back.
    list += FieldText(r.recipients[i], kAddressSize);
  }
  return list;
}

bool SetRecipients(AppConfig* r, const std::string& text) {
  std::vector<std::string> addresses;
  std::size_t start = 0;
  // Empty text adds no address, which clears the list.
  while (start <= text.size() && !text.empty()) {
    std::size_t comma = text.find(',', start);
    // With no further comma, a length of npos takes the rest of the text.
    std::string one = text.substr(start, comma == std::string::npos ? comma : comma - start);
    while (!one.empty() && one.front() == ' ') one.erase(0, 1);
    while (!one.empty() && one.back() == ' ') one.pop_back();
    // Any bad entry rejects the whole list, so "a@x, ,b@y" fails on its empty middle entry.
    if (one.empty() || !PlainText(one) || IsValidEmailAddress(one.c_str()) != 0) return false;
    addresses.push_back(one);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Nothing in the record changes until the whole list has passed; zeroing the array first means a
  // shorter list leaves no old addresses behind.
  if (addresses.size() > static_cast<std::size_t>(kMaxRecipients)) return false;
  std::memset(r->recipients, 0, sizeof r->recipients);
  for (std::size_t i = 0; i < addresses.size(); ++i)
    CopyField(r->recipients[i], kAddressSize, addresses[i]);
  return true;
}

std::vector<NamedSetting> MakeSettings() {
  // The order of this list is the order in which an empty request prints all settings.
  std::vector<NamedSetting> list = {
      Choice("temperature-unit", "celsius|fahrenheit", "unit of temperatures shown and mailed",
             {"celsius", "fahrenheit"}, &AppConfig::temperatureUnit),
      WarningLevel("warning-level-celsius", "drive temperature that counts as exceeded", false),
      WarningLevel("warning-level-fahrenheit", "the same level in Fahrenheit", true),
      Choice("alert-action", "nothing|message|email",
             "what a threshold or temperature alert does", {"nothing", "message", "email"},
             &AppConfig::tecAction),
      Switch("auto-refresh", "read the drives again every auto-refresh-minutes",
             &AppConfig::autoRefresh),
      Number("auto-refresh-minutes", "1-1000000", "minutes between automatic reads",
             &AppConfig::autoRefreshMinutes, 1, 1000000),
      Switch("record-history", "record SMART history", &AppConfig::recordSmart),
      Switch("minimize-to-tray", "minimising the window leaves only the tray icon",
             &AppConfig::minimizeToTray),
      Number("activity-refresh-seconds", "0-3600", "seconds between disk activity samples",
             &AppConfig::activityRefreshSeconds, 0, 3600),
      TailSwitch("no-wake", "automatic reads leave drives in standby asleep",
                 &ConfigTail::dontWakeStandby),
      TailSwitch("desktop-notifications", "alerts also become desktop notifications",
                 &ConfigTail::desktopNotifications),
      TailSwitch("webhook", "alerts are POSTed as JSON to webhook-url", &ConfigTail::webhookOn),
      TailText("webhook-url", "http(s) URL", "where the webhook's JSON goes",
               &ConfigTail::webhookUrl, UsableUrl),
      TailSwitch("push", "alerts are POSTed as short texts to the topic push-url",
                 &ConfigTail::pushOn),
      TailText("push-url", "http(s) URL", "the push topic's URL", &ConfigTail::pushUrl,
               UsableUrl),
      TailText("push-token", "text|-", "the push topic's access token; - reads it from standard input",
               &ConfigTail::pushToken, nullptr, true),
      TailSwitch("run-command", "alerts run alert-command", &ConfigTail::commandOn),
      TailText("alert-command", "command line",
               "program and arguments run per alert (no shell), the alert's JSON on its input",
               &ConfigTail::alertCommand, UsableCommand),
      {"prediction-warn-days", "0-255",
       "a threshold date predicted within these days warns (0: never)",
       [](const AppConfig& r) { return std::to_string(r.tail.predictionWarnDays); },
       [](AppConfig* r, const std::string& text) {
         std::uint32_t days = 0;
         // 0-255 fits the one-byte field.
         if (!ReadNumber(text, 0, 255, &days)) return false;
         r->tail.predictionWarnDays = static_cast<std::uint8_t>(days);
         return true;
       }},
      TailSwitch("start-at-login", "start in the tray at this user's login (autostart entry)",
                 &ConfigTail::startAtLogin),
      {"mail-recipients", "address[,address...]", "who gets alert mail (at most 100)",
       JoinRecipients, SetRecipients},
      Text("mail-from", "address", "sender address of alert mail (empty: the first recipient)",
           &AppConfig::fromAddress, true),
      Text("smtp-server", "host", "mail server", &AppConfig::smtpServer, false),
      Number("smtp-port", "1-65535", "mail server port", &AppConfig::smtpPort, 1, 65535),
      {"smtp-security", "none|starttls|tls",
       "how the mail connection is protected (a default port follows the choice)",
       [](const AppConfig& r) { return std::string(kSecurityWords[r.tail.smtpSecurity % 3]); },
       [](AppConfig* r, const std::string& text) {
         for (int i = 0; i < kSmtpSecurityCount; ++i)
           if (text == kSecurityWords[i]) {
             const auto to = static_cast<SmtpSecurity>(i);
             // PortAfterSecurityChange is called while the record still holds the old
             // smtpSecurity, and only then is the new choice stored.
             r->smtpPort = PortAfterSecurityChange(r->smtpPort, SecurityOf(*r), to);
             r->tail.smtpSecurity = static_cast<std::uint8_t>(i);
             return true;
           }
         return false;
       }},
      Switch("smtp-auth", "log in to the mail server", &AppConfig::smtpAuth),
      TailSwitch("smtp-allow-plain-auth", "the login may go unencrypted",
                 &ConfigTail::smtpAllowPlainAuth),
      Text("smtp-user", "name", "login name", &AppConfig::smtpUser, false),
      {"smtp-password", "text|-", "login password; - reads it from standard input",
       [](const AppConfig& r) {
         // The password is never printed, only whether one is set.
         return std::string(r.smtpPassword[0] != '\0' ? "(set)" : "(not set)");
       },
       [](AppConfig* r, const std::string& text) {
         if (!PlainText(text)) return false;
         CopyField(r->smtpPassword, kAddressSize, text);
         return true;
       },
       true},
  };
  return list;
}

}  // namespace

const std::vector<NamedSetting>& NamedSettings() {
  // A function-local static, built on the first call and shared after that.
  static const std::vector<NamedSetting> list = MakeSettings();
  return list;
}

const NamedSetting* FindNamedSetting(const std::string& name) {
  // Exact, case-sensitive match on the name; nullptr means the setting is unknown.
  for (const NamedSetting& s : NamedSettings())
    if (name == s.name) return &s;
  return nullptr;
}

int RunSettingRequests(const std::vector<std::string>& requests, std::FILE* out,
                       std::FILE* err) {
  const std::string path = common::ToUtf8(ConfigFilePath());
  AppConfig record;
  // An exit code of 0 means success, 1 a settings file that cannot be read or written, and 2 an
  // unknown setting or a rejected value. A rejected request returns before the save, so a failing
  // run writes nothing. A load result above 1 is treated as an errno value.
  const int loaded = LoadConfig(&record);
  if (loaded == kConfigNotOurs) {
    // The defaults stand in; a change keeps the foreign file beside first.
    std::fprintf(err,
                 "spindlewatch: %s is not a settings file of this program (%s); the defaults "
                 "are used, and a change keeps it as %s\n",
                 path.c_str(), ConfigNotOursReason().c_str(), KeptConfigName(path).c_str());
  } else if (loaded > 1) {
    std::fprintf(err, "spindlewatch: cannot read the settings file %s: %s\n", path.c_str(),
                 std::strerror(loaded));
    return 1;
  }
  bool changed = false;
  std::vector<const NamedSetting*> shown;
  for (const std::string& request : requests) {
    if (request.empty()) {
      // An empty request selects every setting for printing.
      for (const NamedSetting& s : NamedSettings()) shown.push_back(&s);
      continue;
    }
    const std::size_t equals = request.find('=');
    const std::string name = request.substr(0, equals);
    const NamedSetting* setting = FindNamedSetting(name);
    if (setting == nullptr) {
      std::fprintf(err, "spindlewatch: unknown setting '%s' (spindlewatch --help lists them)\n",
                   name.c_str());
      return 2;
    }
    if (equals == std::string::npos) {
      shown.push_back(setting);
      continue;
    }
    std::string value = request.substr(equals + 1);
    if (setting->secret && value == "-") {
      char line[256] = {};
      // One line of at most 255 characters is read; at end of input the value is empty. The line
      // end is then stripped.
      if (std::fgets(line, sizeof line, stdin) == nullptr) line[0] = '\0';
      value = line;
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    }
    if (!setting->set(&record, value)) {
      std::fprintf(err, "spindlewatch: '%s' is not a value of %s (%s)\n",
                   setting->secret ? "..." : value.c_str(), setting->name, setting->values);
      return 2;
    }
    changed = true;
    shown.push_back(setting);
  }
  if (changed) {
    std::string error;
    // A result other than 1 counts as a failed save.
    const int saved = SaveConfig(record, &error);
    if (saved != 1) {
      std::fprintf(err, "spindlewatch: cannot write the settings file %s: %s\n", path.c_str(),
                   error.empty() ? "the write did not complete" : error.c_str());
      return 1;
    }
  }
  if (changed) {
    // The autostart entry follows the setting.
    std::string why;
    // A failure to sync the autostart entry is only reported; the exit code stays 0.
    if (!SyncAutostartEntry(record.tail.startAtLogin != 0, &why))
      std::fprintf(err, "spindlewatch: %s\n", why.c_str());
  }
  // Settings print in request order with their values after every change, so a setting named twice
  // prints twice.
  for (const NamedSetting* s : shown) std::fprintf(out, "%s=%s\n", s->name, s->get(record).c_str());
  return 0;
}

}  // namespace appcore
