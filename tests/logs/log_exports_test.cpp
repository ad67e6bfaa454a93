// The log exports over simulated drives: which logs the reader picks, the
// fallback when the directories abort, bounds, bad logs, the no-wake rule,
// and self-tests that land in the log.
#include <memory>
#include <string>

#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "log_images.h"
#include "sim/ata_drive.h"
#include "sim/sim_disk.h"
#include "sim_library.h"

namespace hwscope_test {
namespace {

using namespace log_images;

// One volume, drive C, on disk 0, so the simulated machine has a volume to go with the drive.
const char kVolumeC[] = R"({"letter": "C", "disks": [0], "size": 1000})";

std::string AtaDrive(const std::string& logs, const std::string& more = "") {
  // The self-test result 7 and failing LBA 4660 are what SelfTestsLandInTheDrivesLog later reads
  // back from the log.
  return R"({"number": 0, "bus": "sata", "bridge": "native", )" + AtaAttributes() +
         R"(, "self_test": {"short_ms": 0, "extended_ms": 0, "result": 7, "failing_lba": 4660})" +
         (logs.empty() ? "" : ", \"logs\": {" + logs + "}") + more + "}";
}

std::string Log(const char* address, const Image& contents) {
  // Each log is a JSON member that maps its hex address to the hex bytes of its sectors.
  return std::string("\"") + address + "\": \"" + Hex(contents) + "\"";
}

std::unique_ptr<HwscopeDriveLogs> ReadLogs(int device = 0) {
  auto r = std::make_unique<HwscopeDriveLogs>();
  // A nonzero return fails the calling test, but the record is still returned for inspection.
  EXPECT_EQ(HwscopeExt_Logs_Read(r.get(), device), 0);
  return r;
}

// A drive with every log: 07h over 06h, 03h over 01h, device statistics and
// SCT status through the general-purpose directory.
std::string FullLogs() {
  AtaError e;
  e.lba = 0x123456789ull;
  e.hours = 8700;
  e.command = 0x25;
  Sct sct;
  sct.lifeMax = 61;
  return Log("01", SummaryErrorImage({AtaError{}}, 1, 1)) + "," +
         Log("03", ExtErrorImage({e, e}, 2, 2, 2)) + "," +
         Log("04", StatisticsImage({{1, {{0x10, 0xC0, 8765}, {0x18, 0xC0, 123456789}}},
                                    {5, {{0x08, 0xC0, 36}, {0x20, 0xC0, 61}}}})) + "," +
         Log("06", SelfTestImage({{1, 0, 10, ~0ull, 0}}, 1)) + "," +
         Log("07", ExtSelfTestImage({{1, 0, 11, ~0ull, 0}, {2, 0x75, 12, 0x777, 0}}, 2, 1)) + "," +
         Log("e0", SctImage(sct));
}

class LogExports : public LibraryTest {};

TEST_F(LogExports, ExtendedLogsWinAndEveryLogDecodes) {
  ASSERT_EQ(LoadAndInit(Machine(AtaDrive(FullLogs()), kVolumeC)), 0);
  auto all = ReadLogs();
  const HwscopeSelfTestLog* tests = &all->selfTest;
  ASSERT_EQ(tests->log.state, HWSCOPE_LOG_READ);
  // Index 2 makes the code-2 slot newest. Its status byte 0x75 gives status 7 and 50 percent
  // remaining.
  EXPECT_EQ(tests->log.address, 0x07);
  ASSERT_EQ(tests->count, 2);
  EXPECT_EQ(tests->entries[0].code, 2);
  EXPECT_EQ(tests->entries[0].status, 7);
  EXPECT_EQ(tests->entries[0].remainingPercent, 50);
  ASSERT_TRUE(tests->entries[0].hasFailingLba);
  EXPECT_EQ(tests->entries[0].failingLba, 0x777u);

  const HwscopeErrorLog* errors = &all->errors;
  ASSERT_EQ(errors->log.state, HWSCOPE_LOG_READ);
  EXPECT_EQ(errors->log.address, 0x03);
  EXPECT_EQ(errors->count, 2u);
  ASSERT_EQ(errors->entryCount, 2);
  EXPECT_EQ(errors->entries[0].lba, 0x123456789u);
  EXPECT_EQ(errors->entries[0].lifetimeHours, 8700u);

  const HwscopeDeviceStatistics* stats = &all->statistics;
  ASSERT_EQ(stats->log.state, HWSCOPE_LOG_READ);
  // Two statistics from page 1 and two from page 5, in page order.
  ASSERT_EQ(stats->count, 4);
  EXPECT_EQ(stats->statistics[1].page, 1);
  EXPECT_EQ(stats->statistics[1].offset, 0x18);
  EXPECT_EQ(stats->statistics[1].value, 123456789);
  EXPECT_EQ(stats->statistics[3].value, 61);

  const HwscopeSctStatus* sct = &all->sct;
  ASSERT_EQ(sct->log.state, HWSCOPE_LOG_READ);
  EXPECT_EQ(sct->lifetimeMax, 61);
  EXPECT_EQ(sct->temperature, 38);
}

TEST_F(LogExports, AbortedDirectoriesFallBackToWhatSmartPromises) {
  // "00" with no sectors: every directory read is aborted.
  const std::string logs = R"("00": "", )" + Log("07", ExtSelfTestImage({{1, 0, 11, ~0ull, 0}}, 1, 1)) +
                           "," + Log("06", SelfTestImage({{1, 0x00, 20, ~0ull, 0}}, 1));
  ASSERT_EQ(LoadAndInit(Machine(AtaDrive(logs), kVolumeC)), 0);
  auto all = ReadLogs();
  const HwscopeSelfTestLog* tests = &all->selfTest;
  ASSERT_EQ(tests->log.state, HWSCOPE_LOG_READ);
  // The error log falls back to 01h as well, and decodes there with no entries.
  EXPECT_EQ(tests->log.address, 0x06);  // 07h is not listed anywhere
  ASSERT_EQ(tests->count, 1);
  EXPECT_EQ(tests->entries[0].lifetimeHours, 20u);
  const HwscopeErrorLog* errors = &all->errors;
  ASSERT_EQ(errors->log.state, HWSCOPE_LOG_READ);
  EXPECT_EQ(errors->log.address, 0x01);
  EXPECT_EQ(errors->entryCount, 0);
  // Statistics and SCT status are reached only through a directory, so with the directories
  // aborted they are absent, not unreadable.
  EXPECT_EQ(ReadLogs()->statistics.log.state, HWSCOPE_LOG_ABSENT);
  EXPECT_EQ(ReadLogs()->sct.log.state, HWSCOPE_LOG_ABSENT);
}

TEST_F(LogExports, BadLogsAreUnreadableWithTheirReason) {
  Image badSum = SelfTestImage({{1, 0, 5, ~0ull, 0}}, 1);
  // The checksum is not fixed, so the self-test log fails on its sum.
  badSum[100] ^= 0xFF;
  Image badIndex = SummaryErrorImage({AtaError{}}, 1, 1);
  badIndex[1] = 9;
  // Checksums are fixed after setting index 9, so the index check is what refuses the log, and it
  // reports 9.
  FixChecksums(&badIndex);
  Sct old;
  old.version = 7;
  ASSERT_EQ(LoadAndInit(Machine(AtaDrive(Log("06", badSum) + "," + Log("01", badIndex) + "," +
                                         Log("e0", SctImage(old))),
                                kVolumeC)),
            0);
  auto all = ReadLogs();
  const HwscopeSelfTestLog* tests = &all->selfTest;
  EXPECT_EQ(tests->log.state, HWSCOPE_LOG_UNREADABLE);
  EXPECT_EQ(tests->log.problem, HWSCOPE_LOG_PROBLEM_CHECKSUM);
  EXPECT_EQ(tests->count, 0);
  const HwscopeErrorLog* errors = &all->errors;
  EXPECT_EQ(errors->log.state, HWSCOPE_LOG_UNREADABLE);
  EXPECT_EQ(errors->log.problem, HWSCOPE_LOG_PROBLEM_INDEX);
  EXPECT_EQ(errors->log.problemWhere, 9);
  const HwscopeSctStatus* sct = &all->sct;
  EXPECT_EQ(sct->log.problem, HWSCOPE_LOG_PROBLEM_REVISION);
  // A refused SCT log leaves its temperatures at the no-temperature marker.
  EXPECT_EQ(sct->lifetimeMax, HWSCOPE_LOG_NO_TEMPERATURE);
}

TEST_F(LogExports, ReadsStopAtTheDirectorySize) {
  // The directory says one sector of statistics: page 1 beyond it is not read.
  Image dir(512, 0);
  dir[0] = 1;
  // Sector 0 of the statistics log is the page list, so a one-sector size leaves no room for page
  // 1.
  dir[2 * 0x04] = 1;
  const std::string logs = Log("00", dir) + "," +
                           Log("04", StatisticsImage({{1, {{0x10, 0xC0, 5}}}}));
  ASSERT_EQ(LoadAndInit(Machine(AtaDrive(logs), kVolumeC)), 0);
  auto all = ReadLogs();
  const HwscopeDeviceStatistics* stats = &all->statistics;
  ASSERT_EQ(stats->log.state, HWSCOPE_LOG_READ);
  // The log still counts as read, with the list sector read and no pages or statistics.
  EXPECT_EQ(stats->count, 0);
  EXPECT_EQ(stats->pageCount, 0);
}

TEST_F(LogExports, SelfTestsLandInTheDrivesLog) {
  ASSERT_EQ(LoadAndInit(Machine(AtaDrive(""), kVolumeC)), 0);
  auto before = ReadLogs();
  ASSERT_EQ(before->selfTest.log.state, HWSCOPE_LOG_READ);
  // The drive starts with an empty self-test log.
  EXPECT_EQ(before->selfTest.count, 0);
  // Runs self-test code 1 on device 0, then a refresh so that the next read sees the new entry.
  ASSERT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 1), 0);
  ASSERT_EQ(HwscopeDll_Smart_Refresh(false), 0);
  auto after = ReadLogs();
  ASSERT_EQ(after->selfTest.count, 1);
  EXPECT_EQ(after->selfTest.entries[0].code, 1);
  EXPECT_EQ(after->selfTest.entries[0].status, 7);
  EXPECT_EQ(after->selfTest.entries[0].lifetimeHours, 8765u);
  ASSERT_TRUE(after->selfTest.entries[0].hasFailingLba);
  // Status 7 and LBA 4660 are the outcome set in AtaDrive's self_test.
  EXPECT_EQ(after->selfTest.entries[0].failingLba, 4660u);
}

TEST_F(LogExports, NoWakeLeavesAStandbyDriveAsleep) {
  ASSERT_EQ(LoadAndInit(Machine(AtaDrive(FullLogs()), kVolumeC)), 0);
  platform::sim::AtaTaskFile standby;
  standby.command = 0xE0;  // STANDBY IMMEDIATE
  // The command goes straight to the simulated drive, bypassing the library, to put it in standby.
  ASSERT_TRUE(machine_->Disk(0)->ata()->Execute(standby, nullptr).ok());
  HwscopeExt_Smart_SetNoWake(1);
  auto all = ReadLogs();
  const HwscopeSelfTestLog* tests = &all->selfTest;
  EXPECT_EQ(tests->log.state, HWSCOPE_LOG_UNREADABLE);
  EXPECT_EQ(tests->log.problem, HWSCOPE_LOG_PROBLEM_ASLEEP);
  EXPECT_EQ(ReadLogs()->errors.log.problem, HWSCOPE_LOG_PROBLEM_ASLEEP);
  // Neither log read woke the drive; it still reports standby.
  EXPECT_EQ(HwscopeExt_Smart_CheckPowerMode(0), HWSCOPE_POWER_STANDBY);
  HwscopeExt_Smart_SetNoWake(0);
  // With no-wake cleared, the same read succeeds again.
  EXPECT_EQ(ReadLogs()->selfTest.log.state, HWSCOPE_LOG_READ);
}

TEST_F(LogExports, NullRecordsAndBadDevices) {
  ASSERT_EQ(LoadAndInit(Machine(AtaDrive(""), kVolumeC)), 0);
  EXPECT_EQ(HwscopeExt_Logs_Read(nullptr, 0), HWSCOPE_E_BUFFER);
  auto logs = std::make_unique<HwscopeDriveLogs>();
  // Device 42 does not exist, so the read fails with a nonzero code.
  EXPECT_NE(HwscopeExt_Logs_Read(logs.get(), 42), 0);
}

}  // namespace
}  // namespace hwscope_test
