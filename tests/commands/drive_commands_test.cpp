// Self-test, native max address, configuration overlay and sector reads on
// every path to an ATA drive, and the refusals of the USB-to-NVMe bridges
// (which carry only the self-test: nvme_self_test_test.cpp).
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hwscope/hwscope.h"
#include "sim_library.h"

namespace hwscope_test {
namespace {

// 0x1000000 is 2^24 sectors, well inside the 28-bit range (2^28), so the 28-bit and 48-bit native
// max reads must agree on disk 0.
constexpr std::uint64_t kUserSectors = 0x1000000;        // 8 GiB
// This is the last addressable LBA, not a count. The user area ends at LBA kUserSectors - 1, so
// LBAs 16777216 to 16778215 (1000 sectors) lie hidden, and removing the protected area yields
// kNativeMax + 1 sectors.
constexpr std::uint64_t kNativeMax = kUserSectors + 999;  // behind a host protected area

// The name becomes the test-name suffix. Bus and bridge go into both drives' descriptions. The
// port is written for every case, but only the two jmicron cases give it different values.
struct PathCase {
  const char* name;
  const char* bus;
  const char* bridge;
  int port;
};

class CommandPathTest : public LibraryTest, public ::testing::WithParamInterface<PathCase> {
 protected:
  // Builds two drives on the same path. Disk 0 carries the protected area and a 400 ms short
  // self-test. Disk 1 has no protected area but a configuration overlay reaching 1,500,000, so the
  // DCO tests run on it. Requiring two SMART devices shows the path recognised both.
  void SetUp() override {
    const PathCase& p = GetParam();
    // Ends with ", " plus the attributes and no closing brace, so each drive object below is
    // closed by the "}" appended after it.
    const std::string common = R"("bus": ")" + std::string(p.bus) + R"(", "bridge": ")" + p.bridge +
                               R"(", "jmicron_port": )" + std::to_string(p.port) + ", " +
                               AtaAttributes();
    const std::string drives =
        R"({"number": 0, "sectors": )" + std::to_string(kUserSectors) + R"(, "native_max": )" +
        std::to_string(kNativeMax) + R"(, "self_test": {"short_ms": 400}, )" + common +
        R"(}, {"number": 1, "sectors": 1000000, "dco_max": 1500000, )" + common + "}";
    const std::string volumes = R"({"letter": "C", "disks": [0], "size": 1000},
                                   {"letter": "D", "disks": [1], "size": 1000})";
    ASSERT_EQ(LoadAndInit(Machine(drives, volumes)), 0);
    ASSERT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 2);
  }
};

// Prefilling with 0xDEAD/0xBEEF makes any word the call leaves unwritten show up as a wrong
// address. Word 1 is the high half: kNativeMax 0x010003E7 arrives as {0x010003E7, 0}.
// expectedResult lets a caller accept a warning code such as -9001 and still read the address.
std::uint64_t MaxLba(int device, int expectedResult = 0) {
  unsigned address[2] = {0xDEAD, 0xBEEF};
  EXPECT_EQ(HwscopeDll_Smart_GetMaxLBA(device, address), expectedResult);
  return static_cast<std::uint64_t>(address[1]) << 32 | address[0];
}

std::uint64_t DcoMaxLba(int device) {
  unsigned address[2] = {0xDEAD, 0xBEEF};
  EXPECT_EQ(HwscopeDll_Smart_GetDCOMaxLBA(device, address), 0);
  return static_cast<std::uint64_t>(address[1]) << 32 | address[0];
}

// User-addressable sectors from the identify data (device info offset 40).
std::uint64_t IdentifySectors(int device) {
  HwscopeDeviceInfo info{};
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceInfo(&info, device), 0);
  return info.userSectors;
}

// Takes the first 8 bytes in host order. The tests expect each simulated sector to begin with its
// own LBA, which is how they check that the right sectors arrived.
std::uint64_t SectorAddress(const std::uint8_t* sector) {
  std::uint64_t lba = 0;
  std::memcpy(&lba, sector, sizeof lba);
  return lba;
}

TEST_P(CommandPathTest, NativeMaxAddressReadAndSet) {
  // Reports the native maximum, not the user area behind the protected area.
  EXPECT_EQ(MaxLba(0), kNativeMax);
  unsigned max28 = 0;
  EXPECT_EQ(HwscopeDll_Smart_GetMax28bitLBA(0, &max28), 0);
  EXPECT_EQ(max28, kNativeMax);

  // One past the native maximum is refused with -10005, and the identify data stays unchanged.
  EXPECT_EQ(HwscopeDll_Smart_SetMaxLBA(0, kNativeMax + 1, 0), -10005);
  EXPECT_EQ(IdentifySectors(0), kUserSectors);
  // Equal to the native maximum removes the protected area.
  ASSERT_EQ(HwscopeDll_Smart_SetMaxLBA(0, kNativeMax, 0), 0);
  // The identify data is only reread on refresh; without it IdentifySectors would still report the
  // old size.
  ASSERT_EQ(HwscopeDll_Smart_Refresh(false), 0);
  EXPECT_EQ(IdentifySectors(0), kNativeMax + 1);
  // Max LBA 16776216 gives 16776217 sectors, i.e. kUserSectors - 999, since the count is the max
  // LBA plus one.
  ASSERT_EQ(HwscopeDll_Smart_SetMaxLBA(0, kUserSectors - 1000, 0), 0);
  ASSERT_EQ(HwscopeDll_Smart_Refresh(false), 0);
  EXPECT_EQ(IdentifySectors(0), kUserSectors - 999);
  // Shrinking the user area leaves the native maximum where it was.
  EXPECT_EQ(MaxLba(0), kNativeMax);
}

TEST_P(CommandPathTest, ConfigurationOverlaySetAndRestore) {
  // Disk 1's overlay allows 1,500,000 while its native max is 999,999, i.e. sectors - 1.
  EXPECT_EQ(DcoMaxLba(1), 1500000u);
  EXPECT_EQ(MaxLba(1), 999999u);
  // After the overlay is set, the native max read follows it, and RestoreDCO brings it back to the
  // overlay's 1,500,000.
  ASSERT_EQ(HwscopeDll_Smart_SetDCOMaxLBA(1, 1200000, 0), 0);
  EXPECT_EQ(MaxLba(1), 1200000u);
  ASSERT_EQ(HwscopeDll_Smart_RestoreDCO(1), 0);
  EXPECT_EQ(MaxLba(1), 1500000u);
  EXPECT_EQ(DcoMaxLba(1), 1500000u);
  // The overlay cannot change while a protected area is set (disk 0).
  EXPECT_EQ(HwscopeDll_Smart_SetDCOMaxLBA(0, 2000000, 0), HWSCOPE_E_SMART_REFRESH);
  EXPECT_EQ(HwscopeDll_Smart_RestoreDCO(0), HWSCOPE_E_SMART_REFRESH);
}

TEST_P(CommandPathTest, ReadsTheSectorsAsked) {
  std::vector<std::uint8_t> buffer(3 * 512);
  // Three sectors from LBA 1234. The third starts at byte 1024 (2 × 512), so it must carry 1236.
  ASSERT_EQ(HwscopeDll_Smart_ReadSectors(0, 1234, 0, 3, buffer.data()), 0);
  EXPECT_EQ(SectorAddress(buffer.data()), 1234u);
  EXPECT_EQ(SectorAddress(buffer.data() + 1024), 1236u);
  ASSERT_EQ(HwscopeDll_Smart_ReadSectors(0, 0, 0, 1, buffer.data()), 0);
  // LBA 0 ends with the standard MBR boot signature 0x55 0xAA.
  EXPECT_EQ(buffer[510], 0x55);
  EXPECT_EQ(buffer[511], 0xAA);
  // Beyond the user area the drive refuses.
  EXPECT_EQ(HwscopeDll_Smart_ReadSectors(0, kUserSectors, 0, 1, buffer.data()),
            HWSCOPE_E_SMART_REFRESH);
  // More sectors than one command can name: refused, not read in part.
  std::vector<std::uint8_t> big((65536 + 1) * 512);
  EXPECT_EQ(HwscopeDll_Smart_ReadSectors(0, 0, 0, 65536 + 1, big.data()), HWSCOPE_E_SMART_REFRESH);
}

TEST_P(CommandPathTest, SelfTestRunsToCompletion) {
  // Out-of-range types are rejected with -10005 before any command is logged.
  EXPECT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 5), -10005);
  EXPECT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, -1), -10005);
  LogCapture log;
  ASSERT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 1), 0);
  EXPECT_TRUE(log.Contains("Executing self test 0x01 for device #0"));
  int status = -1;
  int remaining = -1;
  ASSERT_EQ(HwscopeDll_Smart_GetSelfTestStatus(0, &status, &remaining), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool sawRunning = false;
  // 15 means the test is still running. Polling every 50 ms against the 400 ms simulated short
  // test should see it several times. The 30 s deadline keeps a stuck test from hanging the suite.
  while (status == 15 && std::chrono::steady_clock::now() < deadline) {
    sawRunning = true;
    // Remaining time is reported in steps of ten percent and stays above zero while running.
    EXPECT_EQ(remaining % 10, 0);
    EXPECT_GT(remaining, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(HwscopeDll_Smart_GetSelfTestStatus(0, &status, &remaining), 0);
  }
  // Guards against the test finishing before the first status read, which would let the loop pass
  // without checking anything.
  EXPECT_TRUE(sawRunning);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(remaining, 0);

  // Type 0 aborts with 0x7F; type 2 starts the extended test, which type 0 then stops.
  ASSERT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 2), 0);
  ASSERT_EQ(HwscopeDll_Smart_GetSelfTestStatus(0, &status, &remaining), 0);
  EXPECT_EQ(status, 15);
  ASSERT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 0), 0);
  EXPECT_TRUE(log.Contains("Executing self test 0x02 for device #0"));
  EXPECT_TRUE(log.Contains("Executing self test 0x7F for device #0"));
  ASSERT_EQ(HwscopeDll_Smart_GetSelfTestStatus(0, &status, &remaining), 0);
  EXPECT_EQ(status, 1);  // aborted by the host
}

// jmicron appears twice so that both bridge ports are tried.
INSTANTIATE_TEST_SUITE_P(EveryAtaPath, CommandPathTest,
                         ::testing::Values(PathCase{"native", "SATA", "native", 1},
                                           PathCase{"sat", "USB", "sat", 1},
                                           PathCase{"cypress", "USB", "cypress", 1},
                                           PathCase{"jmicron_port1", "USB", "jmicron", 1},
                                           PathCase{"jmicron_port2", "USB", "jmicron", 2},
                                           PathCase{"sunplus", "USB", "sunplus", 1}),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                           // The name is the test suffix, so each case's name must be unique and
                           // made of identifier characters.
                           return std::string(info.param.name);
                         });

using CommandTest = LibraryTest;

// A disk larger than 28-bit addresses reach.
std::string BigDisk(const char* bus, const char* bridge, const std::string& more = "") {
  // 268435472 is 2^28 + 16, so LBAs 0x10000000 to 0x1000000F need 48-bit commands. A non-empty
  // `more` is spliced in with its own trailing comma.
  return R"({"number": 0, "sectors": 268435472, "bus": ")" + std::string(bus) + R"(", "bridge": ")" +
         bridge + R"(", )" + (more.empty() ? "" : more + ", ") + AtaAttributes() + "}";
}

const char kVolumeC[] = R"({"letter": "C", "disks": [0], "size": 1000})";

// LBA 0x10000000 (2^28) is the first address a 28-bit command cannot name. The sat and sunplus
// bridges read it, while cypress and jmicron refuse.
TEST_F(CommandTest, FortyEightBitReadsOnSatAndNotOnCypressOrJMicron) {
  struct Case {
    const char* bridge;
    int expected;
  };
  for (const Case c : {Case{"sat", 0}, Case{"sunplus", 0}, Case{"cypress", HWSCOPE_E_SMART_REFRESH},
                       Case{"jmicron", HWSCOPE_E_SMART_REFRESH}}) {
    SCOPED_TRACE(c.bridge);
    // Each iteration loads its own machine, and Cleanup at the end of the loop releases it before
    // the next load.
    ASSERT_EQ(LoadAndInit(Machine(BigDisk("USB", c.bridge), kVolumeC)), 0);
    std::vector<std::uint8_t> buffer(512);
    // Captured after init, so only the read's log lines are checked.
    LogCapture log;
    EXPECT_EQ(HwscopeDll_Smart_ReadSectors(0, 0x10000000, 0, 1, buffer.data()), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(SectorAddress(buffer.data()), 0x10000000u);
    } else {
      EXPECT_TRUE(log.Contains("Failed to read sectors."));
    }
    HwscopeDll_Smart_Cleanup();
  }
}

// A drive with 4096-byte logical sectors (IDENTIFY word 106 bit 12, words
// 117-118) on every path: each sector asked for arrives whole, and nothing is
// written past the caller's sectors.
TEST_F(CommandTest, ReadsWholeSectorsOfFourKilobyteDrives) {
  constexpr std::size_t kSector = 4096;
  for (const auto& [bus, bridge] : {std::pair{"SATA", "native"}, std::pair{"USB", "sat"},
                                    std::pair{"USB", "cypress"}, std::pair{"USB", "jmicron"},
                                    std::pair{"USB", "sunplus"}}) {
    SCOPED_TRACE(bridge);
    const std::string drive = R"({"number": 0, "sectors": 1000000, "sector_size": 4096, "bus": ")" +
                              std::string(bus) + R"(", "bridge": ")" + bridge + R"(", )" +
                              AtaAttributes() + "}";
    ASSERT_EQ(LoadAndInit(Machine(drive, kVolumeC)), 0);
    // Two sectors plus 16 guard bytes, all preset to 0xEE so any overrun shows.
    std::vector<std::uint8_t> buffer(2 * kSector + 16, 0xEE);
    ASSERT_EQ(HwscopeDll_Smart_ReadSectors(0, 1234, 0, 2, buffer.data()), 0);
    EXPECT_EQ(SectorAddress(buffer.data()), 1234u);
    EXPECT_EQ(SectorAddress(buffer.data() + kSector), 1235u);
    // The expected last byte is (LBA + offset) truncated to a byte: 1235 + 4095 = 5330, which is
    // 210.
    EXPECT_EQ(buffer[2 * kSector - 1], static_cast<std::uint8_t>(1235 + kSector - 1));
    // The first guard byte is untouched, so nothing was written past 2 × 4096 bytes.
    EXPECT_EQ(buffer[2 * kSector], 0xEE);
    HwscopeDll_Smart_Cleanup();
  }
}

TEST_F(CommandTest, TwentyEightBitMaximumOnABigDiskMayBeTooSmall) {
  // SAT drive without 48-bit commands, and a Cypress bridge that never sends them.
  for (const char* bridge : {"sat", "cypress"}) {
    SCOPED_TRACE(bridge);
    // Only the sat drive needs 48-bit support turned off; the cypress path falls back to 28-bit on
    // its own.
    const std::string more = std::string(bridge) == "sat" ? R"("lba48": false)" : "";
    ASSERT_EQ(LoadAndInit(Machine(BigDisk("USB", bridge, more), kVolumeC)), 0);
    LogCapture log;
    // The result is the -9001 warning, and the address 0x0FFFFFFE falls short of the disk's real
    // last LBA 0x1000000F.
    EXPECT_EQ(MaxLba(0, -9001), 0x0FFFFFFEu);
    EXPECT_TRUE(log.Contains("Warning - Max LBA may be incorrect as 28-bit command used."));
    if (std::string(bridge) == "sat")
      EXPECT_TRUE(log.Contains("READ NATIVE MAX ADDRESS EXT Failed. Attempting 28-bit command"));
    else
      EXPECT_TRUE(log.Contains("Warning - Cypress bridge does not support 48bit commands. Attemping 28-bit command"));
    HwscopeDll_Smart_Cleanup();
  }
}

TEST_F(CommandTest, NativePathFallsBackToTwentyEightBitCommands) {
  // A native max of 1000999 fits in 28 bits, so here the fallback gives an exact answer and no
  // warning code.
  const std::string drive =
      R"({"number": 0, "sectors": 1000000, "native_max": 1000999, "lba48": false, )" +
      AtaAttributes() + "}";
  ASSERT_EQ(LoadAndInit(Machine(drive, kVolumeC)), 0);
  LogCapture log;
  EXPECT_EQ(MaxLba(0), 1000999u);
  EXPECT_TRUE(log.Contains("READ NATIVE MAX ADDRESS EXT Failed. Attempting 28-bit command"));
  // 1001000 is one past the 28-bit native max, so it is refused and the log explains that 48-bit
  // support may be the cause.
  EXPECT_EQ(HwscopeDll_Smart_SetMaxLBA(0, 1001000, 0), -10005);
  EXPECT_TRUE(log.Contains("The max LBA to set (1001000) is greater than the disk native max LBA (1000999)"));
  EXPECT_TRUE(log.Contains("If the disk native max LBA is incorrect, this may be due to 48bit commands not being supported"));
  // 1000499 gives 1000500 sectors after the refresh.
  ASSERT_EQ(HwscopeDll_Smart_SetMaxLBA(0, 1000499, 0), 0);
  ASSERT_EQ(HwscopeDll_Smart_Refresh(false), 0);
  EXPECT_EQ(IdentifySectors(0), 1000500u);
}

TEST_F(CommandTest, CommandsNeedAValidSmartDevice) {
  ASSERT_EQ(LoadAndInit(Machine(R"({"number": 0, "faults": {"zero_smart": true}})", kVolumeC)), 0);
  unsigned address[2];
  std::uint8_t sector[512];
  EXPECT_EQ(HwscopeDll_Smart_GetMaxLBA(0, address), HWSCOPE_E_NOT_SMART);
  // Device 5 is out of range, which is a different error from an existing device without SMART.
  EXPECT_EQ(HwscopeDll_Smart_GetMaxLBA(5, address), HWSCOPE_E_BAD_DEVICE);
  EXPECT_EQ(HwscopeDll_Smart_ReadSectors(0, 0, 0, 1, sector), HWSCOPE_E_NOT_SMART);
  EXPECT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 1), HWSCOPE_E_NOT_SMART);
  // An invalid type yields -10005 even on a non-SMART device, so the type is checked before SMART
  // validity.
  EXPECT_EQ(HwscopeDll_Smart_ExecuteSelfTest(0, 9), -10005);
}

struct RefusalCase {
  const char* bridge;
  // Includes the separator that follows the bridge name (a tab for Realtek), since the refusal
  // text is appended directly to it.
  const char* name;  // as the refusal lines start
  const char* dcoMax;  // "Max" or "MAX" in the overlay lines
};

class RefusingBridgeTest : public LibraryTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusingBridgeTest, RefusesEveryAtaCommand) {
  const RefusalCase& c = GetParam();
  const std::string drive = R"({"number": 0, "kind": "nvme", "bus": "USB", "bridge": ")" +
                            std::string(c.bridge) + R"(", "nvme_health": {"temperature": 300}})";
  ASSERT_EQ(LoadAndInit(Machine(drive, kVolumeC)), 0);
  // The NVMe drive counts as a valid SMART device, so each refusal below comes from the bridge,
  // not from device validation.
  ASSERT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), 0);
  LogCapture log;
  unsigned address[2];
  unsigned max28;
  std::uint8_t sector[512];
  EXPECT_EQ(HwscopeDll_Smart_GetMaxLBA(0, address), HWSCOPE_E_SMART_REFRESH);
  EXPECT_EQ(HwscopeDll_Smart_GetMax28bitLBA(0, &max28), HWSCOPE_E_SMART_REFRESH);
  EXPECT_EQ(HwscopeDll_Smart_SetMaxLBA(0, 100, 0), HWSCOPE_E_SMART_REFRESH);
  EXPECT_EQ(HwscopeDll_Smart_GetDCOMaxLBA(0, address), HWSCOPE_E_SMART_REFRESH);
  EXPECT_EQ(HwscopeDll_Smart_SetDCOMaxLBA(0, 100, 0), HWSCOPE_E_SMART_REFRESH);
  EXPECT_EQ(HwscopeDll_Smart_RestoreDCO(0), HWSCOPE_E_SMART_REFRESH);
  EXPECT_EQ(HwscopeDll_Smart_ReadSectors(0, 0, 0, 1, sector), HWSCOPE_E_SMART_REFRESH);

  const std::string name = c.name;
  const std::string dco = c.dcoMax;
  for (const std::string& line :
       {name + "bridge does not support MAX LBA command",
        name + "bridge does not support DCO " + dco + " LBA command",
        name + "bridge does not support set DCO " + dco + " LBA command",
        name + "bridge does not support restore DCO command",
        name + "bridge does not support read sectors command"}) {
    // Streaming the line makes a failure name the log text that was not found.
    EXPECT_TRUE(log.Contains(line)) << line;
  }
  for (const char* failure : {"Failed to retrieve max native address.",
                              "Failed to retrieve DCO Max LBA.", "Failed to set DCO Max LBA.",
                              "Failed to restore DCO.", "Failed to read sectors."}) {
    EXPECT_TRUE(log.Contains(failure)) << failure;
  }
}

// Bridge names serve as test suffixes, one case per USB-to-NVMe bridge.
INSTANTIATE_TEST_SUITE_P(
    UsbToNvme, RefusingBridgeTest,
    ::testing::Values(RefusalCase{"jms583", "JMicron JMS583 ", "Max"},
                      RefusalCase{"rtl9210", "Realtek RTL9210\t", "MAX"},
                      RefusalCase{"asm2362", "ASMedia ASM2362 ", "MAX"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.bridge); });

}  // namespace
}  // namespace hwscope_test
