// The drive logs as English text: a section per log (self-test log, error
// log, device statistics, SCT temperatures), each line indented by two
// blanks, for the tool's text output and the drive report.
#pragma once

#include <string>

#include "hwscope/hwscope_ext.h"

namespace sw {

std::string DriveLogsText(const HwscopeDriveLogs& logs);
// Why a log could not be read, with the sector, index, ... it names.
std::string LogProblemText(const HwscopeLogState& state);

}  // namespace sw
