// The drive logs as English text: a section per log (self-test log, error
// log, device statistics, SCT temperatures), each line indented by two
// blanks, for the tool's text output and the drive report.
#pragma once

#include <functional>
#include <string>

#include "common/spindlewatch_keys.h"
#include "hwscope/hwscope_ext.h"

namespace sw {

std::string DriveLogsText(const HwscopeDriveLogs& logs);

// The parts in words, with the texts `text_of` gives for each string key
// (the window: its string file; UTF-8).
using LogTextLookup = std::function<std::string(AppKey)>;
std::string SelfTestTypeText(const HwscopeSelfTestEntry& entry, bool nvme, const LogTextLookup& text_of);
std::string ErrorEntryText(const HwscopeErrorEntry& entry, bool nvme, const LogTextLookup& text_of);
// The statistic's name; *unit gets its unit's text (unchanged when it has none).
std::string StatisticNameText(const HwscopeStatistic& statistic, const LogTextLookup& text_of,
                              std::string* unit);
// Why a log could not be read, with the sector, index, ... it names.
std::string LogProblemText(const HwscopeLogState& state);

}  // namespace sw
