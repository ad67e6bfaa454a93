/*
 * Turns a ChannelAlert into the forms the channels send: a title, text, priority and tags for
 * push, a JSON body, and an environment for the command. ChannelAlertsOf gathers the DriveAlerts
 * of one check into one ChannelAlert per drive, and TestChannelAlert builds the alert that a test
 * send uses.
 */
#include "core/alert_payload.h"

#include <unistd.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "core/app_state.h"
#include "core/texts.h"

namespace appcore {
namespace {

std::string IsoTime(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // The time is always written in UTC with a Z suffix, whatever the local zone; 32 bytes hold its
  // 20 characters.
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Every reason except TooHot marks the drive as failing; heat alone leaves it at warning.
bool IsFailing(AlertReason reason) { return reason != AlertReason::TooHot; }

}  // namespace

std::string LocalHostName() {
  char name[128] = {};
  // The buffer starts zeroed and one byte is held back, so the name stays terminated even when
  // gethostname cuts it short.
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

const char* LevelName(AlertLevel level) {
  switch (level) {
    case AlertLevel::Test:
      return "test";
    case AlertLevel::Warning:
      return "warning";
    case AlertLevel::Failing:
      return "failing";
  }
  // Any value outside the enum is named as a warning.
  return "warning";
}

std::wstring AlertTitle(const ChannelAlert& alert) {
  switch (alert.level) {
    case AlertLevel::Test:
      return LocFormat(sw::CHANNEL_TITLE_TEST, alert.host);
    case AlertLevel::Warning:
      return LocFormat(sw::CHANNEL_TITLE_WARNING, alert.host, alert.disk);
    case AlertLevel::Failing:
      return LocFormat(sw::CHANNEL_TITLE_FAILING, alert.host, alert.disk);
  }
  return std::wstring();
}

std::wstring AlertText(const ChannelAlert& alert) {
  std::wstring text;
  // A test alert (disk -1) has no drive line, so its text starts with the first reason; lines are
  // joined with no leading or trailing newline.
  if (alert.disk >= 0) text = LocFormat(sw::CHANNEL_DRIVE, alert.disk, alert.model, alert.serial);
  for (const std::wstring& reason : alert.reasons) text += (text.empty() ? L"" : L"\n") + reason;
  return text;
}

int AlertPriority(const ChannelAlert& alert) {
  switch (alert.level) {
    case AlertLevel::Test:
      return 3;  // default
    case AlertLevel::Warning:
      return 4;  // high
    case AlertLevel::Failing:
      return 5;  // urgent
  }
  return 3;
}

std::string AlertTags(const ChannelAlert& alert) {
  // The first tag names an emoji that push apps show beside the title.
  const char* emoji = alert.level == AlertLevel::Failing   ? "rotating_light"
                      : alert.level == AlertLevel::Warning ? "warning"
                                                           : "white_check_mark";
  // Example: a failing alert gives rotating_light,spindlewatch,failing.
  return std::string(emoji) + ",spindlewatch," + LevelName(alert.level);
}

std::string AlertJson(const ChannelAlert& alert) {
  nlohmann::ordered_json json;
  json["host"] = alert.host;
  // A disk of -1 becomes JSON null rather than a number.
  json["disk"] = alert.disk >= 0 ? nlohmann::ordered_json(alert.disk) : nlohmann::ordered_json();
  json["model"] = common::ToUtf8(alert.model);
  json["serial"] = common::ToUtf8(alert.serial);
  json["level"] = LevelName(alert.level);
  nlohmann::ordered_json reasons = nlohmann::ordered_json::array();
  for (const std::wstring& r : alert.reasons) reasons.push_back(common::ToUtf8(r));
  json["reasons"] = reasons;
  json["time"] = IsoTime(alert.time);
  json["text"] = common::ToUtf8(AlertTitle(alert) + L"\n" + AlertText(alert));
  // The output is compact, and text that is not valid UTF-8 is replaced with U+FFFD instead of
  // making dump throw.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<std::pair<std::string, std::string>> AlertEnvironment(const ChannelAlert& alert) {
  std::string reasons;
  for (const std::wstring& r : alert.reasons)
    reasons += (reasons.empty() ? "" : "\n") + common::ToUtf8(r);
  // SPINDLEWATCH_DEVICE is present but empty for a test alert.
  return {{"SPINDLEWATCH_LEVEL", LevelName(alert.level)},
          {"SPINDLEWATCH_DEVICE", alert.disk >= 0 ? std::to_string(alert.disk) : std::string()},
          {"SPINDLEWATCH_SERIAL", common::ToUtf8(alert.serial)},
          {"SPINDLEWATCH_MODEL", common::ToUtf8(alert.model)},
          {"SPINDLEWATCH_REASONS", reasons}};
}

std::vector<ChannelAlert> ChannelAlertsOf(const std::vector<DriveAlert>& fresh,
                                          const AppConfig& config, const std::string& host,
                                          std::int64_t time) {
  std::vector<ChannelAlert> out;
  for (const DriveAlert& a : fresh) {
    ChannelAlert* drive = nullptr;
    for (ChannelAlert& c : out)
      if (c.disk == a.device && c.serial == a.serial) drive = &c;
    if (drive == nullptr) {
      out.push_back(ChannelAlert{host, a.device, a.model, a.serial, AlertLevel::Warning, {}, time});
      drive = &out.back();
    }
    // The level only rises: one failing reason makes the drive failing, and later warnings do not
    // lower it.
    if (IsFailing(a.reason)) drive->level = AlertLevel::Failing;
    drive->reasons.push_back(AlertReasonText(a, config));
  }
  return out;
}

ChannelAlert TestChannelAlert(const std::string& host, std::int64_t time) {
  ChannelAlert alert;
  alert.host = host;
  alert.level = AlertLevel::Test;
  // disk stays -1 and model and serial stay empty, so the payloads show no drive.
  alert.reasons.push_back(LocFormat(sw::CHANNEL_TEST_REASON, kProductName, kProductVersion));
  alert.time = time;
  return alert;
}

}  // namespace appcore
