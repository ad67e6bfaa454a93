// What the alert channels carry: one alert per drive and check (its level
// and every new reason), and the forms it takes on the wire: the JSON body
// of the webhook and the command, and the push message's title, text,
// priority and tags. Plain data in, so that any judgement can feed it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_config.h"
#include "core/drive_alerts.h"

namespace appcore {

enum class AlertLevel { Test, Warning, Failing };

struct ChannelAlert {
  std::string host;             // this computer's name
  int disk = -1;                // physical drive number; -1 for a test
  std::wstring model;
  std::wstring serial;
  AlertLevel level = AlertLevel::Warning;
  std::vector<std::wstring> reasons;  // in words, one per condition
  std::int64_t time = 0;        // seconds since 1970 (UTC)
};

// "test", "warning", "failing".
const char* LevelName(AlertLevel level);

// The webhook's body and the command's standard input:
// {"host","disk","model","serial","level","reasons":[...],"time","text"}.
// time is ISO 8601 in UTC ("2026-12-13T17:05:09Z"); disk is null for a
// test; text is title and message in one, for chat servers that show a
// "text" field.
std::string AlertJson(const ChannelAlert& alert);

// The push message: a title, the drive and its reasons as lines of text,
// a priority from 1 to 5 and comma-separated tags.
std::wstring AlertTitle(const ChannelAlert& alert);
std::wstring AlertText(const ChannelAlert& alert);
int AlertPriority(const ChannelAlert& alert);
std::string AlertTags(const ChannelAlert& alert);

// The command's environment: SPINDLEWATCH_LEVEL, _DEVICE, _SERIAL,
// _MODEL and _REASONS (one reason per line).
std::vector<std::pair<std::string, std::string>> AlertEnvironment(const ChannelAlert& alert);

// The alerts of one check for the channels: the new conditions of each
// drive gathered into one alert, in the order the drives came.
std::vector<ChannelAlert> ChannelAlertsOf(const std::vector<DriveAlert>& fresh,
                                          const AppConfig& config, const std::string& host,
                                          std::int64_t time);

// What "Send test" sends.
ChannelAlert TestChannelAlert(const std::string& host, std::int64_t time);

// This computer's name (at most 127 characters).
std::string LocalHostName();

}  // namespace appcore
