/*
 * Turns a drive's logs into hwscope-info's outputs: LogsText hands the text form to the shared
 * report code, and AddLogsJson adds one field per log to a drive's JSON object. Each log's state
 * passes through the note helper. It records an unreadable log's reason in a log_problems object
 * and lets only a read log produce its field, so a log in any other state adds nothing. The log's
 * nvme flag chooses between the NVMe and the ATA field names for its entries.
 */
#include "log_output.h"

#include "common/drive_log_report.h"

namespace hwscope_info {
namespace {

// A temperature the log lacks (HWSCOPE_LOG_NO_TEMPERATURE) becomes JSON null rather than the
// sentinel number.
nlohmann::json JsonTemperature(int t) {
  return t == HWSCOPE_LOG_NO_TEMPERATURE ? nlohmann::json(nullptr) : nlohmann::json(t);
}

}  // namespace

std::string LogsText(const HwscopeDriveLogs& logs) { return sw::DriveLogsText(logs); }

void AddLogsJson(const HwscopeDriveLogs& logs, nlohmann::json* drive) {
  nlohmann::json problems = nlohmann::json::object();
  // Returns true only for a read log; an unreadable one is also named in problems with its text,
  // and any other state touches neither.
  auto note = [&](const char* field, const HwscopeLogState& s) {
    if (s.state == HWSCOPE_LOG_UNREADABLE) problems[field] = sw::LogProblemText(s);
    return s.state == HWSCOPE_LOG_READ;
  };
  const HwscopeSelfTestLog& t = logs.selfTest;
  if (note("self_test_log", t.log)) {
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 0; i < t.count; ++i) {
      const HwscopeSelfTestEntry& e = t.entries[i];
      // The failing LBA is null when the entry has none, under either key name below.
      const nlohmann::json lba = e.hasFailingLba ? nlohmann::json(e.failingLba) : nlohmann::json(nullptr);
      if (t.log.nvme)
        entries.push_back({{"code", e.code}, {"result", e.status}, {"power_on_hours", e.lifetimeHours},
                           {"failing_lba", lba}});
      else
        entries.push_back({{"subcommand", e.code}, {"status", e.status},
                           {"remaining_percent", e.remainingPercent},
                           {"lifetime_hours", e.lifetimeHours}, {"first_error_lba", lba}});
    }
    (*drive)["self_test_log"] = entries;
  }
  // The "count" field comes from r.count, kept apart from the entryCount entries listed beside it.
  const HwscopeErrorLog& r = logs.errors;
  if (note("error_log", r.log)) {
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 0; i < r.entryCount; ++i) {
      const HwscopeErrorEntry& e = r.entries[i];
      if (r.log.nvme)
        entries.push_back({{"error_count", e.errorCount}, {"sqid", e.sqid}, {"cid", e.cid},
                           {"status", e.statusField}, {"lba", e.lba}, {"nsid", e.nsid}});
      else
        entries.push_back({{"lifetime_hours", e.lifetimeHours}, {"error", e.error},
                           {"status", e.status}, {"lba", e.lba}});
    }
    (*drive)["error_log"] = {{"count", r.count}, {"entries", entries}};
  }
  const HwscopeDeviceStatistics& s = logs.statistics;
  if (note("device_statistics", s.log)) {
    nlohmann::json stats = nlohmann::json::array();
    // Only statistics flagged valid are listed, so the array can be shorter than count, or empty.
    for (int i = 0; i < s.count; ++i)
      if (s.statistics[i].valid)
        stats.push_back({{"page", s.statistics[i].page}, {"offset", s.statistics[i].offset},
                         {"value", s.statistics[i].value}});
    (*drive)["device_statistics"] = stats;
  }
  const HwscopeSctStatus& c = logs.sct;
  if (note("sct_status", c.log)) {
    (*drive)["sct_status"] = {{"temperature", JsonTemperature(c.temperature)},
                              {"power_cycle_min", JsonTemperature(c.powerCycleMin)},
                              {"power_cycle_max", JsonTemperature(c.powerCycleMax)},
                              {"lifetime_min", JsonTemperature(c.lifetimeMin)},
                              {"lifetime_max", JsonTemperature(c.lifetimeMax)},
                              {"under_limit_count", c.underLimitCount},
                              {"over_limit_count", c.overLimitCount}};
  }
  // The log_problems field appears only when at least one log was unreadable.
  if (!problems.empty()) (*drive)["log_problems"] = problems;
}

}  // namespace hwscope_info
