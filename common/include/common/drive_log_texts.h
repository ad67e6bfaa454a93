// What names the parts of a drive log in words: the string key of each
// self-test type and result, device state, error bit, problem, statistic
// and unit. The window looks the keys up in its string file; the outputs
// that are not localized (the tool, the drive report) use the English.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "common/spindlewatch_keys.h"

namespace sw {

enum class LogUnit { kCount, kHours, kMinutes, kCelsius, kPercent, kMilliseconds };

// The English of a LOGS_ key ("" for any other key), and every such key.
const char* EnglishLogText(AppKey key);
std::vector<AppKey> LogTextKeys();

// A self-test type: ATA subcommand (81h-84h captive) or NVMe code.
AppKey SelfTestTypeKey(int code, bool nvme, bool* captive);
// A result in the ATA status values (0-8, 15 running).
AppKey SelfTestResultKey(int ataStatus);
// The device state of an ATA error log entry (0-4).
AppKey DeviceStateKey(int state);
// The bits of an ATA error register, in words.
std::vector<AppKey> ErrorBitKeys(int error);
// Why a log is unreadable (HWSCOPE_LOG_PROBLEM_*).
AppKey LogProblemKey(int problem);
// The name and unit of a device statistic; nullopt for one we do not know.
std::optional<std::pair<AppKey, LogUnit>> StatisticNameKey(int page, int offset);
std::optional<AppKey> LogUnitKey(LogUnit unit);
// The standard mnemonic of an ATA command; nullptr when we know none.
const char* AtaCommandName(int command);

}  // namespace sw
