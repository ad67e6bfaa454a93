/*
 * Turns a drive's decoded log record into the judgement's findings and keeps them per device
 * number, so the logs need not be read on every refresh. Keep stores the findings with the drive's
 * serial, its self-test status and the time of the read. Fresh hands them back only while all
 * three still fit the snapshot.
 */
#include "health/log_findings.h"

#include <algorithm>

#include "hwscope/hwscope_ext.h"

namespace health {

LogFindings FindingsOf(const HwscopeDriveLogs& logs) {
  LogFindings f;
  if (logs.selfTest.log.state == HWSCOPE_LOG_READ) {
    std::vector<int> statuses;
    // Clamped to 0..HWSCOPE_LOG_MAX_ENTRIES, so a negative or oversized count never reads past the
    // entries.
    const int count = std::clamp(logs.selfTest.count, 0, HWSCOPE_LOG_MAX_ENTRIES);
    for (int i = 0; i < count; ++i) statuses.push_back(logs.selfTest.entries[i].ataStatus);
    f.selfTests = std::move(statuses);
  }
  if (logs.errors.log.state == HWSCOPE_LOG_READ) f.errorCount = logs.errors.count;
  return f;
}

void ApplyFindings(const LogFindings& findings, DriveSnapshot* snapshot) {
  snapshot->selfTestLog = findings.selfTests;
  snapshot->errorLogCount = findings.errorCount;
}

const LogFindings* LogFindingsCache::Fresh(const DriveSnapshot& snapshot, Clock::time_point now) const {
  const auto it = byDevice_.find(snapshot.device);
  if (it == byDevice_.end()) return nullptr;
  const Entry& e = it->second;
  // Another drive in the same slot, a test that started or ended, or old.
  if (e.serial != snapshot.Serial() || e.selfTestStatus != snapshot.selfTestStatus) return nullptr;
  // A now earlier than the read, or an age of kMaxAge or more (exactly 10 minutes included),
  // counts as stale.
  if (now < e.read || now - e.read >= kMaxAge) return nullptr;
  return &e.findings;
}

void LogFindingsCache::Keep(const DriveSnapshot& snapshot, const LogFindings& findings,
                            Clock::time_point now) {
  byDevice_[snapshot.device] = Entry{snapshot.Serial(), snapshot.selfTestStatus, now, findings};
}

}  // namespace health
