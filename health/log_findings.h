// What the judgement takes from a drive's logs: its self-test results newest
// first and its error count. The logs are read from the drive (many sectors
// over a USB bridge), so a source keeps each drive's findings for a while
// and reads again when they are old or when the drive's self-test status
// changed, that is when a test started or ended.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "health/snapshot.h"

struct HwscopeDriveLogs;

namespace health {

struct LogFindings {
  // ATA self-test status values (NVMe results mapped), newest first;
  // nullopt when the log was not read.
  std::optional<std::vector<int>> selfTests;
  std::optional<std::uint64_t> errorCount;
};

// The findings of a decoded log record; unreadable or absent logs give none.
LogFindings FindingsOf(const HwscopeDriveLogs& logs);

// Puts the findings into the snapshot's log fields.
void ApplyFindings(const LogFindings& findings, DriveSnapshot* snapshot);

class LogFindingsCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kMaxAge{10};

  // The kept findings of the drive when they are still good for this
  // snapshot, else nullptr.
  const LogFindings* Fresh(const DriveSnapshot& snapshot, Clock::time_point now) const;
  void Keep(const DriveSnapshot& snapshot, const LogFindings& findings, Clock::time_point now);

 private:
  struct Entry {
    std::wstring serial;
    std::optional<int> selfTestStatus;
    Clock::time_point read;
    LogFindings findings;
  };
  std::map<int, Entry> byDevice_;
};

}  // namespace health
