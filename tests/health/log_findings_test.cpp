// The judgement's view of a drive's logs: what a log record gives, when the
// kept findings are read again, and a drive whose log holds a failed test
// and logged errors, judged through the library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "common/spindlewatch_localization.h"
#include "fake_source.h"
#include "health/log_findings.h"
#include "health/smart_source.h"
#include "health/verdict.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace {

using health::Finding;
using health::Level;
using health::LogFindings;
using health::LogFindingsCache;

TEST(LogFindings, OnlyLogsReadGiveFindings) {
  // Heap-allocated, as the record is large; both logs are marked read, so their contents are taken
  // as they stand.
  auto logs = std::make_unique<HwscopeDriveLogs>();
  logs->selfTest.log.state = HWSCOPE_LOG_READ;
  logs->selfTest.count = 3;
  logs->selfTest.entries[0].ataStatus = 0;
  logs->selfTest.entries[1].ataStatus = 7;
  logs->selfTest.entries[2].ataStatus = 1;
  logs->errors.log.state = HWSCOPE_LOG_READ;
  logs->errors.count = 12;
  // Self-test statuses are copied in entry order and the error count as given: {0, 7, 1} and 12.
  LogFindings f = health::FindingsOf(*logs);
  EXPECT_EQ(f.selfTests, (std::vector<int>{0, 7, 1}));
  EXPECT_EQ(f.errorCount, 12u);

  // A count past the record's entries is cut to them.
  logs->selfTest.count = 1000;
  // The count is clipped to the entry array, so 1000 gives HWSCOPE_LOG_MAX_ENTRIES statuses and no
  // read past the record.
  EXPECT_EQ(health::FindingsOf(*logs).selfTests->size(), std::size_t{HWSCOPE_LOG_MAX_ENTRIES});

  // Unreadable (a bad checksum) and absent logs say nothing, not "no errors".
  logs->selfTest.log.state = HWSCOPE_LOG_UNREADABLE;
  logs->selfTest.log.problem = HWSCOPE_LOG_PROBLEM_CHECKSUM;
  logs->errors.log.state = HWSCOPE_LOG_ABSENT;
  // Both optionals are empty, so the judgement can tell "nothing known" from a log that was read
  // and holds no errors.
  f = health::FindingsOf(*logs);
  EXPECT_FALSE(f.selfTests.has_value());
  EXPECT_FALSE(f.errorCount.has_value());
}

TEST(LogFindings, KeptFindingsAreReadAgainWhenStaleOrWhenATestStartedOrEnded) {
  health::DriveSnapshot drive;
  drive.device = 1;
  drive.serial = L"S1";
  drive.selfTestStatus = 0;
  LogFindings found;
  found.errorCount = 4;
  // One hour past the clock's epoch, so one second before t0 is still a valid time point for the
  // clock-went-back case.
  const auto t0 = LogFindingsCache::Clock::time_point{} + std::chrono::hours(1);
  LogFindingsCache cache;
  // Nothing has been kept yet, so there is nothing fresh.
  EXPECT_EQ(cache.Fresh(drive, t0), nullptr);
  cache.Keep(drive, found, t0);
  // Nine minutes after keeping, the kept findings still come back unchanged.
  ASSERT_NE(cache.Fresh(drive, t0 + std::chrono::minutes(9)), nullptr);
  EXPECT_EQ(cache.Fresh(drive, t0 + std::chrono::minutes(9))->errorCount, 4u);

  struct Case {
    const char* what;
    health::DriveSnapshot drive;
    LogFindingsCache::Clock::time_point when;
  };
  health::DriveSnapshot running = drive;
  running.selfTestStatus = 15;
  health::DriveSnapshot swapped = drive;
  swapped.serial = L"S2";
  health::DriveSnapshot otherSlot = drive;
  otherSlot.device = 2;
  // Each case differs from the kept one in a single thing: age of exactly kMaxAge, a time before
  // t0, a self-test status of 15 instead of 0, another serial, or another device number.
  const Case cases[] = {
      {"old", drive, t0 + LogFindingsCache::kMaxAge},
      {"clock went back", drive, t0 - std::chrono::seconds(1)},
      {"a test started", running, t0 + std::chrono::minutes(1)},
      {"another drive in the slot", swapped, t0 + std::chrono::minutes(1)},
      {"another slot", otherSlot, t0 + std::chrono::minutes(1)},
  };
  for (const Case& c : cases) EXPECT_EQ(cache.Fresh(c.drive, c.when), nullptr) << c.what;
}

class LoggedDrivesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The library reads the simulated logs machine in this process: the helper socket is unset so
    // no helper is used.
    setenv("SPINDLEWATCH_MACHINE", SW_RESOURCES_DIR "/machines/logs.json", 1);
    unsetenv("HWSCOPE_HELPER_SOCKET");
    ASSERT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);
  }
  // Cleanup pairs with the Init above, once for the whole suite.
  static void TearDownTestSuite() { HwscopeDll_Smart_Cleanup(); }
};

// Drive 0 (ATA) and drive 1 (NVMe) failed their last self-test and logged
// errors; drive 2 sits behind a USB bridge that has only the SMART logs.
TEST_F(LoggedDrivesTest, TheLastFailedSelfTestFailsTheDriveAndLoggedErrorsWarn) {
  ASSERT_EQ(sw::CreateLocalization(L"" SW_RESOURCES_DIR "/localization.txt"), -1);
  health::LibrarySmartSource source;
  apptest::FakeSource space;
  health::DriveRules rules;
  health::Options options;
  options.rules = &rules;
  // Drive 0 is ATA and drive 1 NVMe; both have to give a failed newest self-test and a non-zero
  // error count through the same snapshot path.
  for (int device : {0, 1}) {
    health::DriveSnapshot s;
    ASSERT_EQ(source.Snapshot(device, &s), 0);
    ASSERT_TRUE(s.selfTestLog.has_value()) << device;
    ASSERT_FALSE(s.selfTestLog->empty());
    // front() is the newest entry, and SelfTestFailed must call its status a failure.
    EXPECT_TRUE(health::SelfTestFailed(s.selfTestLog->front())) << device << " " << s.selfTestLog->front();
    ASSERT_TRUE(s.errorLogCount.has_value()) << device;
    EXPECT_GT(*s.errorLogCount, 0u);
    // Empty rules and default options: the failed last test alone makes the drive Failing, and the
    // error count adds its own reason beside it.
    const health::DriveVerdict v = health::Judge(s, options, space);
    EXPECT_EQ(v.level, Level::Failing) << device;
    std::vector<Finding> findings;
    for (const health::Reason& r : v.reasons) findings.push_back(r.finding);
    EXPECT_NE(std::find(findings.begin(), findings.end(), Finding::LastSelfTestFailed), findings.end());
    EXPECT_NE(std::find(findings.begin(), findings.end(), Finding::ErrorLogEntries), findings.end());
  }
  health::DriveSnapshot usb;
  // The drive behind the USB bridge still gives a self-test log and exactly three logged errors
  // from its SMART logs.
  ASSERT_EQ(source.Snapshot(2, &usb), 0);
  EXPECT_TRUE(usb.selfTestLog.has_value());
  EXPECT_EQ(usb.errorLogCount, 3u);
}

}  // namespace
