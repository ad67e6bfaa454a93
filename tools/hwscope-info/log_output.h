// The drive logs in hwscope-info's outputs: a text section per log, and the
// --json fields self_test_log, error_log, device_statistics and sct_status
// (absent when the drive lacks the log; an unreadable one is named with its
// reason under log_problems instead).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "hwscope/hwscope_ext.h"

namespace hwscope_info {

std::string LogsText(const HwscopeDriveLogs& logs);
void AddLogsJson(const HwscopeDriveLogs& logs, nlohmann::json* drive);

}  // namespace hwscope_info
