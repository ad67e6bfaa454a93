// The drive logs through the library over every path: which logs each
// bridge can reach, and the exact requests of the first reads.
#include <cstring>
#include <memory>

#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "log_images.h"
#include "platform/wire.h"
#include "sim_fixture.h"

namespace {

using namespace log_images;
using simtest::Cdb;
using simtest::InstallMachine;
using simtest::OneDrive;
namespace w = platform::wire;

// Builds one JSON member mapping a log address to the image's hex text.
std::string LogKey(const char* address, const Image& contents) {
  return std::string("\"") + address + "\": \"" + Hex(contents) + "\"";
}

// Returns a fragment that starts with a comma, to follow a drive's other fields. The paired logs
// differ on purpose: summary count 1 against extended count 2, and self-test hours 299 against
// 298. That lets the assertions tell which log each path read.
std::string AtaLogs() {
  AtaError e;
  e.lba = 0x5A5A5A;
  e.hours = 300;
  return R"(, "logs": {)" + LogKey("01", SummaryErrorImage({e}, 1, 1)) + "," +
         LogKey("03", ExtErrorImage({e, e}, 2, 2, 1)) + "," +
         LogKey("04", StatisticsImage({{1, {{0x10, 0xC0, 300}}}})) + "," +
         LogKey("06", SelfTestImage({{1, 0, 299, ~0ull, 0}}, 1)) + "," +
         LogKey("07", ExtSelfTestImage({{2, 0, 298, ~0ull, 0}}, 1, 1)) + "," +
         LogKey("e0", SctImage(Sct{})) + "}";
}

// The struct is returned even when the read reports an error, so the later log-state asserts show
// what went wrong.
std::unique_ptr<HwscopeDriveLogs> ReadLogs() {
  auto logs = std::make_unique<HwscopeDriveLogs>();
  EXPECT_EQ(HwscopeExt_Logs_Read(logs.get(), 0), 0);
  return logs;
}

class LogPath : public ::testing::Test {
 protected:
  // Recorded requests are cleared after initialisation, so index 0 is the first request of the log
  // read and not one of the detection requests.
  std::shared_ptr<simtest::RecordingPlatform> Start(const std::string& json) {
    auto rec = InstallMachine(json);
    EXPECT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);
    EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), 0);
    rec->requests.clear();
    return rec;
  }
  void TearDown() override {
    HwscopeDll_Smart_Cleanup();
    platform::SetCurrentForTesting(nullptr);
  }
};

struct AtaCase {
  const char* name;
  const char* bus;
  const char* bridge;
  bool extended;  // READ LOG EXT goes through: 07h and 03h are read
  std::vector<std::uint8_t> directoryCdb;  // SMART READ LOG 00h, one sector (bridges)
};

// An empty directoryCdb selects the check of the SMART receive input registers. The other cases
// compare the pass-through CDB byte for byte.
const AtaCase kAtaCases[] = {
    {"native", "SATA", "native", true, {}},
    {"sat", "USB", "sat", true, {0xA1, 0x08, 0x0E, 0xD5, 0x01, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00}},
    {"cypress", "USB", "cypress", false,
     {0x24, 0x24, 0x00, 0xFE, 0x01, 0x00, 0xD5, 0x01, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0, 0, 0}},
    {"jmicron", "USB", "jmicron", false,
     {0xDF, 0x10, 0x00, 0x02, 0x00, 0xD5, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}},
    {"sunplus", "USB", "sunplus", true,
     {0xF8, 0x00, 0x22, 0x10, 0x01, 0xD5, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}},
};

class AtaLogPath : public LogPath, public ::testing::WithParamInterface<AtaCase> {};

TEST_P(AtaLogPath, ReadsEveryLogItsWireCarries) {
  const AtaCase& c = GetParam();
  auto rec = Start(OneDrive("ata", c.bus, c.bridge, AtaLogs()));
  auto logs = ReadLogs();
  // For the "jmicron" bridge the directory read is the second request, so that case needs at least
  // two recorded requests.
  ASSERT_FALSE(rec->requests.empty());

  // The first request is the SMART log directory.
  const simtest::Request& first = c.bridge == std::string("jmicron") ? rec->requests[1] : rec->requests[0];
  if (!c.directoryCdb.empty()) {
    EXPECT_EQ(w::kScsiPassThrough, first.code);
    EXPECT_EQ(c.directoryCdb, Cdb(first));
  } else {
    EXPECT_EQ(w::kSmartRcvDriveData, first.code);
    w::SmartCommandInput in{};
    // Copies the raw input into the struct rather than casting the buffer, which needs first.in to
    // hold at least sizeof in bytes.
    std::memcpy(&in, first.in.data(), sizeof in);
    EXPECT_EQ(512u, in.bufferSize);
    // Comparing the seven registers as one vector prints them all on a mismatch.
    EXPECT_EQ((std::vector<std::uint8_t>{0xD5, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}),
              (std::vector<std::uint8_t>{in.regs.features, in.regs.count, in.regs.lbaLow,
                                         in.regs.lbaMid, in.regs.lbaHigh, in.regs.device,
                                         in.regs.command}));
  }

  // These asserts stop the test before entries[0] of a log that was not read gets indexed.
  ASSERT_EQ(logs->selfTest.log.state, HWSCOPE_LOG_READ);
  ASSERT_EQ(logs->errors.log.state, HWSCOPE_LOG_READ);
  ASSERT_EQ(logs->statistics.log.state, HWSCOPE_LOG_READ);
  ASSERT_EQ(logs->sct.log.state, HWSCOPE_LOG_READ);
  // Without READ LOG EXT the SMART logs stand in for the extended ones;
  // device statistics and SCT status come through SMART READ LOG as well.
  EXPECT_EQ(logs->selfTest.log.address, c.extended ? 0x07 : 0x06);
  // Each expected value is the one AtaLogs wrote into the log chosen. 07h has hours 298 and 06h
  // has 299; 03h was given count 2 and 01h count 1.
  EXPECT_EQ(logs->selfTest.entries[0].lifetimeHours, c.extended ? 298u : 299u);
  EXPECT_EQ(logs->errors.log.address, c.extended ? 0x03 : 0x01);
  EXPECT_EQ(logs->errors.count, c.extended ? 2u : 1u);
  EXPECT_EQ(logs->errors.entries[0].lba, 0x5A5A5Au);
  ASSERT_EQ(logs->statistics.count, 1);
  // The statistic was written with flags 0xC0 in its top byte, so reading 300 means the flags are
  // kept out of the value.
  EXPECT_EQ(logs->statistics.statistics[0].value, 300);
  // 52 is the default lifeMax of the Sct{} written as E0h.
  EXPECT_EQ(logs->sct.lifetimeMax, 52);
}

INSTANTIATE_TEST_SUITE_P(Bridges, AtaLogPath, ::testing::ValuesIn(kAtaCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct NvmeCase {
  const char* name;
  const char* bus;
  const char* bridge;
  // The request of the error information log (64 entries, 4096 bytes).
  std::vector<std::uint8_t> errorLogCdb;
};

const NvmeCase kNvmeCases[] = {
    {"storage_query", "NVMe", "storage-query", {}},
    {"jms583", "USB", "jms583", {0xA1, 0x82, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0}},
    {"rtl9210", "USB", "rtl9210", {0xE4, 0x00, 0x10, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"asm2362", "USB", "asm2362", {0xE6, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x03, 0, 0, 0, 0, 0, 0, 0}},
    {"samsung_nvme", "NVMe", "samsung-nvme", {}},
    {"miniport_intel", "NVMe", "miniport-intel", {}},
    {"miniport_samsung", "NVMe", "miniport-samsung", {}},
};

class NvmeLogPath : public LogPath, public ::testing::WithParamInterface<NvmeCase> {};

TEST_P(NvmeLogPath, ErrorAndSelfTestLogs) {
  const NvmeCase& c = GetParam();
  // The error image lists error count 6 before 7, and the next asserts expect the count-7 entry
  // first. So entries come back newest first, and the 62 all-zero entries are not counted.
  const std::string extra =
      R"(, "nvme_health": {"temperature": 310, "num_err_log_entries": 7}, "nvme_logs": {)" +
      LogKey("01", NvmeErrorImage({{6, 1, 0x31, 0x0281, 4096, 1}, {7, 2, 0x12, 0x0004, 0, 1}}, 64)) + "," +
      LogKey("06", NvmeSelfTestImage({{1, 7, 2, 0x03, 1200, 0x9999, 1}})) + "}";
  auto rec = Start(OneDrive("nvme", c.bus, c.bridge, extra));
  auto logs = ReadLogs();
  ASSERT_EQ(logs->errors.log.state, HWSCOPE_LOG_READ);
  EXPECT_TRUE(logs->errors.log.nvme);
  // 7 matches both num_err_log_entries and the highest error count in the log.
  EXPECT_EQ(logs->errors.count, 7u);
  ASSERT_EQ(logs->errors.entryCount, 2);
  EXPECT_EQ(logs->errors.entries[0].errorCount, 7u);
  EXPECT_EQ(logs->errors.entries[1].cid, 0x31);
  EXPECT_EQ(logs->errors.entries[1].statusField, 0x0281);
  // One path expects the self-test log to be rejected as garbage; it returns before the remaining
  // checks.
  if (c.bridge == std::string("miniport-samsung")) {
    // Its driver returns the first 512 bytes of the 564 and zeros after
    // them: the zeroed results are no results a drive writes.
    EXPECT_EQ(logs->selfTest.log.state, HWSCOPE_LOG_UNREADABLE);
    EXPECT_EQ(logs->selfTest.log.problem, HWSCOPE_LOG_PROBLEM_GARBAGE);
    return;
  }
  // Streams the problem code, so a failed read shows why.
  ASSERT_EQ(logs->selfTest.log.state, HWSCOPE_LOG_READ) << logs->selfTest.log.problem;
  ASSERT_EQ(logs->selfTest.count, 1);
  EXPECT_EQ(logs->selfTest.entries[0].status, 7);
  EXPECT_EQ(logs->selfTest.entries[0].failingLba, 0x9999u);
  // NVMe drives have no device statistics or SCT status, so both must read as absent rather than
  // unreadable.
  EXPECT_EQ(logs->statistics.log.state, HWSCOPE_LOG_ABSENT);
  EXPECT_EQ(logs->sct.log.state, HWSCOPE_LOG_ABSENT);
  // The CDB may appear at any position among the requests, since only its presence is checked.
  if (!c.errorLogCdb.empty()) {
    bool found = false;
    for (const simtest::Request& r : rec->requests) found = found || Cdb(r) == c.errorLogCdb;
    EXPECT_TRUE(found) << "no request with the error log's CDB";
  }
}

INSTANTIATE_TEST_SUITE_P(Bridges, NvmeLogPath, ::testing::ValuesIn(kNvmeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
