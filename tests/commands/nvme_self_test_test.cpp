// NVMe self-tests through the exports: start, progress, abort and result on
// the storage-query path and on each USB-to-NVMe bridge, the paths that
// refuse the command, and the mapping of NVMe results to ATA status values.
#include <cstdint>
#include <string>

#include "commands/nvme_self_test.h"
#include "hwscope/hwscope.h"
#include "sim_library.h"

namespace hwscope_test {
namespace {

const char kVolumeC[] = R"({"letter": "C", "disks": [0], "size": 1000})";

// An NVMe drive: its short test ends at once with `result` (an NVMe result
// code), its extended test outlasts any test run.
std::string NvmeDrive(const std::string& bus, const std::string& bridge, int result,
                      const std::string& more = "") {
  return R"({"number": 0, "kind": "nvme", "bus": ")" + bus + R"(", "bridge": ")" + bridge +
         R"(", "nvme_health": {"temperature": 310, "power_on_hours": 1234},)" +
         R"( "self_test": {"short_ms": 0, "extended_ms": 86400000, "result": )" +
         std::to_string(result) + more + "}}";
}

struct Status {
  int status = -1;
  int remaining = -1;
};

Status SelfTestStatus(int device = 0) {
  Status s;
  EXPECT_EQ(HwscopeDll_Smart_GetSelfTestStatus(device, &s.status, &s.remaining), 0);
  return s;
}

struct PathCase {
  const char* name;
  const char* bus;
  const char* bridge;
  const char* transport;  // the log name of its self-test transport
};

class NvmeSelfTestPath : public LibraryTest, public ::testing::WithParamInterface<PathCase> {
 protected:
  void Init(int result) {
    ASSERT_EQ(LoadAndInit(Machine(NvmeDrive(GetParam().bus, GetParam().bridge, result), kVolumeC)), 0);
    ASSERT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), 0);
  }
};

TEST_P(NvmeSelfTestPath, StartProgressAbortAndResult) {
  Init(5);  // the short test ends with a fatal error
  EXPECT_EQ(SelfTestStatus().status, 0) << "no test run yet";

  LogCapture log;
  ASSERT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 1), 0);
  EXPECT_TRUE(log.Contains("Executing NVMe device self-test 0x1 for device #0"));
  EXPECT_TRUE(log.Contains(std::string("Enter ") + GetParam().transport));
  Status s = SelfTestStatus();
  EXPECT_EQ(s.status, 3);  // fatal or unknown test error
  EXPECT_EQ(s.remaining, 0);

  ASSERT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 2), 0);
  s = SelfTestStatus();
  EXPECT_EQ(s.status, 15);
  EXPECT_GT(s.remaining, 0);
  EXPECT_LE(s.remaining, 100);
  // The controller refuses a second test while one runs.
  EXPECT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 1), -8001);
  EXPECT_EQ(SelfTestStatus().status, 15);

  ASSERT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 0), 0);
  EXPECT_TRUE(log.Contains("Executing NVMe device self-test 0xF for device #0"));
  s = SelfTestStatus();
  EXPECT_EQ(s.status, 1);  // aborted by the host
  EXPECT_EQ(s.remaining, 0);
}

TEST_P(NvmeSelfTestPath, ConveyanceAndSelectiveDoNotExist) {
  Init(0);
  for (int type : {3, 4}) {
    LogCapture log;
    EXPECT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, type), -8001);
    EXPECT_TRUE(log.Contains("Self test type " + std::to_string(type) +
                             " does not exist on NVMe drives"));
    EXPECT_TRUE(log.Contains("Failed to execute self test."));
  }
  EXPECT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 5), -10005);
  EXPECT_EQ(SelfTestStatus().status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPathThatCarriesIt, NvmeSelfTestPath,
    ::testing::Values(PathCase{"storage_query", "NVMe", "storage-query", "DoStorageProtocolCmd_NVMeSelfTest"},
                      PathCase{"jms583", "USB", "jms583", "DoScsiPassthroughSelfTest_NVMeJMicron"},
                      PathCase{"rtl9210", "USB", "rtl9210", "DoScsiPassthroughSelfTest_NVMeRealtek"},
                      PathCase{"asm2362", "USB", "asm2362", "DoScsiPassthroughSelfTest_NVMeASMedia"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

using NvmeSelfTest = LibraryTest;

TEST_F(NvmeSelfTest, PathsWithoutAdminCommandsRefuse) {
  struct Case {
    const char* bridge;
    const char* refusal;
  };
  // (A Samsung miniport drive answers the Intel form too, which is probed first.)
  for (const Case c : {Case{"samsung-nvme", "Samsung NVMe bridge does not support self test"},
                       Case{"miniport-intel", "Intel NVMe miniport does not support self test"}}) {
    SCOPED_TRACE(c.bridge);
    ASSERT_EQ(LoadAndInit(Machine(NvmeDrive("NVMe", c.bridge, 0), kVolumeC)), 0);
    ASSERT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), 0);
    LogCapture log;
    EXPECT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 1), -8001);
    EXPECT_TRUE(log.Contains(c.refusal));
    EXPECT_TRUE(log.Contains("Failed to execute self test."));
    const Status s = SelfTestStatus();
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.remaining, 0);
    HwscopeDll_Smart_Cleanup();
  }
}

// OACS bit 4 clear: nothing is sent, and the drive reports no test.
TEST_F(NvmeSelfTest, ControllerWithoutSelfTestIsNotAsked) {
  ASSERT_EQ(LoadAndInit(Machine(NvmeDrive("NVMe", "storage-query", 0, R"(, "supported": false)"),
                                kVolumeC)),
            0);
  HwscopeDeviceInfo info{};
  ASSERT_EQ(HwscopeDll_Smart_GetDeviceInfo(&info, 0), 0);
  EXPECT_FALSE(info.selfTestSupported);
  LogCapture log;
  EXPECT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 2), -8001);
  EXPECT_TRUE(log.Contains("The NVMe controller does not support Device Self-test (OACS bit 4 clear)"));
  EXPECT_FALSE(log.Contains("Enter DoStorageProtocolCmd_NVMeSelfTest"));
  EXPECT_EQ(SelfTestStatus().status, 0);
}

TEST_F(NvmeSelfTest, DeviceInfoTellsSelfTestSupport) {
  ASSERT_EQ(LoadAndInit(Machine(NvmeDrive("NVMe", "storage-query", 0), kVolumeC)), 0);
  HwscopeDeviceInfo info{};
  ASSERT_EQ(HwscopeDll_Smart_GetDeviceInfo(&info, 0), 0);
  EXPECT_TRUE(info.selfTestSupported);
}

// Each NVMe result code of a finished test, as the exports report it.
TEST_F(NvmeSelfTest, FinishedTestsReportAtaStatusValues) {
  struct Case {
    int nvmeResult;
    int ataStatus;
  };
  for (const Case c : {Case{0, 0}, Case{2, 2}, Case{3, 1}, Case{4, 1}, Case{5, 3}, Case{6, 4}, Case{7, 4},
                       Case{8, 3}, Case{9, 1}}) {
    SCOPED_TRACE(c.nvmeResult);
    ASSERT_EQ(LoadAndInit(Machine(NvmeDrive("NVMe", "storage-query", c.nvmeResult), kVolumeC)), 0);
    ASSERT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 1), 0);
    const Status s = SelfTestStatus();
    EXPECT_EQ(s.status, c.ataStatus);
    EXPECT_EQ(s.remaining, 0);
    HwscopeDll_Smart_Cleanup();
  }
}

// The log read alone: a running test's progress, the newest result, and
// entries that were never used.
TEST(NvmeSelfTestLog, ProgressAndNewestResult) {
  std::uint8_t log[564] = {};
  for (int i = 0; i < 20; ++i) log[4 + 28 * i] = 0x0F;
  EXPECT_EQ(hwscope::NvmeSelfTestProgress(log).status, 0);

  log[0] = 0x02;  // extended test running, 37 % done
  log[1] = 37;
  hwscope::SelfTestProgress p = hwscope::NvmeSelfTestProgress(log);
  EXPECT_EQ(p.status, 15);
  EXPECT_EQ(p.percentRemaining, 63);
  log[1] = 0x80 | 100;  // bit 7 reserved; never less than nothing left
  EXPECT_EQ(hwscope::NvmeSelfTestProgress(log).percentRemaining, 0);

  log[0] = 0;
  log[4] = 0x27;       // extended test, one or more segments failed
  log[4 + 28] = 0x10;  // an older short test passed
  p = hwscope::NvmeSelfTestProgress(log);
  EXPECT_EQ(p.status, 4);
  EXPECT_EQ(p.percentRemaining, 0);
  EXPECT_EQ(hwscope::AtaStatusOfNvmeResult(0x1), 1);
  EXPECT_EQ(hwscope::AtaStatusOfNvmeResult(0xA), 3);  // reserved
  EXPECT_EQ(hwscope::AtaStatusOfNvmeResult(0xF), 0);
}

}  // namespace
}  // namespace hwscope_test
