// Acquisition over every transport, and the faults a device can show.
#include <chrono>
#include <string>
#include <thread>

#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "sim_library.h"

namespace hwscope_test {
namespace {

using AcquisitionTest = LibraryTest;

// Volume C: lies on disk 0, and every machine in this file has it; drive 0 is mapped to a letter
// through this entry, and the size is in bytes.
const char kVolumeC[] = R"({"letter": "C", "type": "fixed", "disks": [0], "size": 1000204886016})";

// One transport case: the bridge, drive kind and bus written into the machine file, the port sent
// as jmicron_port, and the bridgeType the library must put in drive 0's row.
struct BridgeCase {
  const char* bridge;
  const char* kind;
  const char* bus;
  int port;  // JMicron bridge port
  int expectedBridgeType;
};

class BridgeTest : public LibraryTest, public ::testing::WithParamInterface<BridgeCase> {};

// Builds drive 0's JSON for a case. NVMe drives get an nvme_health block and every other kind gets
// the shared ATA attributes, so the SMART checks in the test branch on the same kind.
std::string DriveJson(const BridgeCase& c) {
  std::string json = R"({"number": 0, "kind": ")" + std::string(c.kind) + R"(", "bus": ")" + c.bus +
                     R"(", "bridge": ")" + c.bridge + R"(", "jmicron_port": )" +
                     std::to_string(c.port) +
                     R"(, "model": "HGST HTS721010A9E630", "serial": "JR1000D3XYZ", "firmware": "JB0OA3J0")";
  if (std::string(c.kind) == "nvme") {
    json += R"(, "nvme_health": {"temperature": 323, "available_spare": 100,
               "available_spare_threshold": 10, "percentage_used": 3, "power_on_hours": 1234,
               "power_cycles": 56, "media_errors": 0})";
  } else {
    json += ", " + AtaAttributes();
  }
  return json + "}";
}

// Reads one attribute field through the standard export and expects success. The -1 stays when the
// call fails, so a failed read also shows up as a wrong value. The length is passed in bytes.
int IntValue(int id, int selector, int device = 0) {
  int value = -1;
  int length = sizeof value;
  EXPECT_EQ(HwscopeDll_Smart_GetSmartAttributeByID(&value, &length, id, selector, device), 0)
      << "attribute " << id << " selector " << selector;
  return value;
}

// The raw value is read into 8 bytes. A failed call leaves 0, which no expected raw value in these
// tests equals.
unsigned long long RawValue(int id, int device = 0) {
  unsigned long long raw = 0;
  int length = sizeof raw;
  EXPECT_EQ(HwscopeDll_Smart_GetSmartAttributeByID(&raw, &length, id, HWSCOPE_VALUE_RAW, device), 0);
  return raw;
}

// Waits (generously) for a line that a worker writes after its caller moved on.
bool WaitForLine(const LogCapture& log, const std::string& line) {
  // Polls every 20 ms for at most 30 s, and gives false only if the line never appears.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!log.Contains(line)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::wstring Model(int device = 0) {
  wchar_t buffer[64] = {};
  int length = 64;
  // An empty string on failure makes EXPECT_EQ(Model(), ...) catch both a failed call and a wrong
  // model.
  if (HwscopeDll_Smart_GetDeviceModelNumber(buffer, &length, device) != 0) return L"";
  return buffer;
}

TEST_P(BridgeTest, ProbesTheTransportAndReadsIdentifyAndSmart) {
  const BridgeCase& c = GetParam();
  ASSERT_EQ(LoadAndInit(Machine(DriveJson(c), kVolumeC)), 0);
  const hwscope::DriveRow* row = RowOf(0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->bridgeType, c.expectedBridgeType);
  // The bridge's name is the machine file's name of the transport found.
  const std::string expected = c.expectedBridgeType == 7 ? "miniport-intel" : c.bridge;
  const std::wstring expectedName(expected.begin(), expected.end());
  wchar_t bridgeName[32] = {};
  int bridgeLength = 32;
  // On success the length comes back as the name's character count, e.g. 6 for "native".
  ASSERT_EQ(HwscopeExt_Smart_GetBridgeName(bridgeName, &bridgeLength, 0), 0);
  EXPECT_EQ(bridgeName, expectedName);
  EXPECT_EQ(bridgeLength, static_cast<int>(expectedName.size()));
  // A buffer exactly as long as the name is refused with HWSCOPE_E_BUFFER, so the export needs
  // room beyond the characters themselves.
  int tooShort = static_cast<int>(expectedName.size());
  EXPECT_EQ(HwscopeExt_Smart_GetBridgeName(bridgeName, &tooShort, 0), HWSCOPE_E_BUFFER);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 1);
  ASSERT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), 0);
  EXPECT_EQ(Model(), L"HGST HTS721010A9E630");
  wchar_t serial[32] = {};
  unsigned serialLength = 32;
  ASSERT_EQ(HwscopeDll_Smart_GetDeviceSerialNumber(serial, &serialLength, 0), 0);
  EXPECT_STREQ(serial, L"JR1000D3XYZ");

  // The NVMe health log is given as 15 attributes. The raw values come straight from nvme_health:
  // id 1 is the temperature 323, id 11 the power-on hours 1234, and id 10, read after a refresh,
  // the 56 power cycles.
  if (std::string(c.kind) == "nvme") {
    EXPECT_EQ(HwscopeDll_Smart_GetNumSmartAttr(0), 15);
    EXPECT_EQ(RawValue(1), 323u);           // composite temperature, kelvin
    EXPECT_EQ(RawValue(11), 1234u);         // power-on hours
    EXPECT_EQ(IntValue(1, HWSCOPE_VALUE_IS_NVME), 1);
    EXPECT_EQ(HwscopeDll_Smart_RefreshSmartAttributes(0), 0);
    EXPECT_EQ(RawValue(10), 56u);
  } else {
    // ATA drives report the 4 attributes of AtaAttributes(). The current, worst and threshold
    // bytes and the raw values are checked, and attribute 1 must not be marked as exceeded.
    EXPECT_EQ(HwscopeDll_Smart_GetNumSmartAttr(0), 4);
    EXPECT_EQ(IntValue(5, HWSCOPE_VALUE_CURRENT), 98);
    EXPECT_EQ(IntValue(5, HWSCOPE_VALUE_WORST), 98);
    EXPECT_EQ(IntValue(5, HWSCOPE_VALUE_THRESHOLD), 36);
    EXPECT_EQ(RawValue(5), 3u);
    EXPECT_EQ(RawValue(9), 8765u);
    EXPECT_EQ(IntValue(194, HWSCOPE_VALUE_WORST), 60);
    EXPECT_EQ(IntValue(1, HWSCOPE_VALUE_EXCEEDED), 0);
    // The per-device refresh reads again over the transport found.
    EXPECT_EQ(HwscopeDll_Smart_RefreshSmartAttributes(0), 0);
    // The threshold must still be 36 after the refresh, so the second read went over the same
    // transport and matched it.
    EXPECT_EQ(IntValue(5, HWSCOPE_VALUE_THRESHOLD), 36);
  }
}

// One row per transport the simulated disk answers to. sat appears on USB and SAS, and jmicron on
// ports 1 and 2, so each probe is covered on every bus and port it accepts.
INSTANTIATE_TEST_SUITE_P(
    EveryTransport, BridgeTest,
    ::testing::Values(BridgeCase{"native", "ata", "SATA", 1, 0}, BridgeCase{"sat", "ata", "USB", 1, 1},
                      BridgeCase{"sat", "ata", "SAS", 1, 1}, BridgeCase{"cypress", "ata", "USB", 1, 2},
                      BridgeCase{"jmicron", "ata", "USB", 1, 3},
                      BridgeCase{"jmicron", "ata", "USB", 2, 3},
                      BridgeCase{"sunplus", "ata", "1394", 1, 4},
                      BridgeCase{"samsung-nvme", "nvme", "NVMe", 1, 5},
                      BridgeCase{"miniport-intel", "nvme", "NVMe", 1, 7},
                      // Both miniport forms send the same identify: the Intel probe comes first.
                      BridgeCase{"miniport-samsung", "nvme", "NVMe", 1, 7},
                      BridgeCase{"storage-query", "nvme", "NVMe", 1, 8},
                      BridgeCase{"jms583", "nvme", "USB", 1, 9},
                      BridgeCase{"rtl9210", "nvme", "USB", 1, 10},
                      BridgeCase{"asm2362", "nvme", "USB", 1, 11}),
    [](const ::testing::TestParamInfo<BridgeCase>& info) {
      // Test names are bridge, bus and port, with each non-alphanumeric character turned into '_'.
      // For example miniport-intel on NVMe port 1 becomes miniport_intel_NVMe_port1, and the rows
      // that share a bridge still differ by bus or port.
      std::string name = std::string(info.param.bridge) + "_" + info.param.bus + "_port" +
                         std::to_string(info.param.port);
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The native_buffer_size fault makes the native SMART reply report 600 bytes. The library refuses
// it, logs the size and counts no SMART device.
TEST_F(AcquisitionTest, NativeSmartDataReplyTooBigIsRefused) {
  const std::string drive =
      R"({"number": 0, "faults": {"native_buffer_size": 600}, )" + AtaAttributes() + "}";
  LogCapture log;
  ASSERT_EQ(LoadAndInit(Machine(drive, kVolumeC)), 0);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 0);
  EXPECT_TRUE(log.Contains("Attribute buffer too big 600"));
}

// Both drives return all-zero SMART data. Drive 0 on native SATA is rejected as not SMART, while
// drive 1 behind a sat USB bridge is still accepted, so only one device counts.
TEST_F(AcquisitionTest, AllZeroSmartDataCountsOnlyOnABridge) {
  const std::string zero = R"("faults": {"zero_smart": true}, )" + AtaAttributes();
  const std::string drives = R"({"number": 0, )" + zero + R"(}, {"number": 1, "bus": "USB", "bridge": "sat", )" +
                             zero + "}";
  // Drive 1 needs a volume of its own, D:, to be mapped and read.
  const std::string volumes =
      std::string(kVolumeC) + R"(, {"letter": "D", "disks": [1], "size": 1000})";
  LogCapture log;
  ASSERT_EQ(LoadAndInit(Machine(drives, volumes)), 0);
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), HWSCOPE_E_NOT_SMART);
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(1), 0);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 1);
  EXPECT_TRUE(log.Contains("FormatAttributeData returned all 0 values for drive 0"));
}

// With not_ready the worker for device 0 exits before detection starts, so there is neither SMART
// nor a known capacity.
TEST_F(AcquisitionTest, NotReadyDeviceIsLeftWithoutSmart) {
  const std::string drive = R"({"number": 0, "faults": {"not_ready": true}, )" + AtaAttributes() + "}";
  LogCapture log;
  ASSERT_EQ(LoadAndInit(Machine(drive, kVolumeC)), 0);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 0);
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), HWSCOPE_E_NOT_SMART);
  unsigned megabytes = 0;
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceCapacity(&megabytes, 0), HWSCOPE_E_CAPACITY_UNKNOWN);
  EXPECT_TRUE(log.Contains("GetSMARTInfoThread Error with SMART device id #0 - Exiting thread"));
  EXPECT_FALSE(log.Contains("Detecting SMART..."));
}

TEST_F(AcquisitionTest, MissingAdministratorRightsFailInit) {
  const std::string drive = R"({"number": 0, )" + AtaAttributes() + "}";
  // A machine without administrator rights makes Init fail with HWSCOPE_E_NOT_ADMIN. Later queries
  // return that same code instead of counts or results.
  ASSERT_EQ(LoadAndInit(Machine(drive, kVolumeC, R"("administrator": false)")), HWSCOPE_E_NOT_ADMIN);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), HWSCOPE_E_NOT_ADMIN);
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), HWSCOPE_E_NOT_ADMIN);
}

TEST_F(AcquisitionTest, BudgetZeroTimesOutEveryDevice) {
  const std::string drive = R"({"number": 0, )" + AtaAttributes() + "}";
  // The library is loaded without Init, so the timeout can be set before Init starts any worker.
  ASSERT_TRUE(Load(Machine(drive, kVolumeC)));
  HwscopeDll_Smart_SetInitTimeout(0);
  LogCapture log;
  // Init itself still succeeds with a zero budget; only the devices go unread.
  ASSERT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 0);
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), HWSCOPE_E_NOT_SMART);
  // The workers end on their own: the volume mapping of C: (also bounded by
  // the budget) and the device's at its first time check.
  EXPECT_TRUE(WaitForLine(log, "Exiting GetPhysicalDeviceIDThread \"C:\""));
  EXPECT_TRUE(WaitForLine(log, "GetSMARTInfoThread: Timed out. Exiting thread..."));
  // The worker timed out before it ever opened the device.
  EXPECT_FALSE(log.Contains("GetSMARTInfoThread Opened."));
}

// A device whose every request hangs far past the budget: its worker is left
// behind, the next device is still read, and Init costs about one budget.
TEST_F(AcquisitionTest, HangingDeviceIsAbandonedAndTheNextOneIsRead) {
  // The drive hangs for 4000 ms against a 1000 ms budget. Finishing under 3000 ms shows that Init
  // did not wait for the hang.
  constexpr int kBudgetMs = 1000;
  const std::string drives = R"({"number": 0, "faults": {"hang_ms": 4000}, )" + AtaAttributes() +
                             R"(}, {"number": 1, "model": "HGST HTS721010A9E630", )" +
                             AtaAttributes() + "}";
  const std::string volumes =
      std::string(kVolumeC) + R"(, {"letter": "D", "disks": [1], "size": 1000})";
  ASSERT_TRUE(Load(Machine(drives, volumes)));
  HwscopeDll_Smart_SetInitTimeout(kBudgetMs);
  LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(elapsed, 3 * kBudgetMs);
  EXPECT_TRUE(log.Contains("GetSMARTInfoThread timed out for device id #0"));
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), HWSCOPE_E_NOT_SMART);
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(1), 0);
  EXPECT_EQ(Model(1), L"HGST HTS721010A9E630");
  // The one that did not answer says how long it was waited for.
  EXPECT_EQ(HwscopeExt_Smart_GetNoAnswerMs(0), kBudgetMs);
  EXPECT_EQ(HwscopeExt_Smart_GetNoAnswerMs(1), 0);
  // Nothing of the abandoned worker reached the engine.
  EXPECT_EQ(RowOf(0)->bridgeType, -1);
  EXPECT_EQ(RowOf(0)->capacity, ~0ull);

  // A rescan while the worker still hangs leaves the device alone.
  const auto again = std::chrono::steady_clock::now();
  // Refresh skips the device whose worker is still running, so it returns within the same bound
  // and drive 1 stays valid.
  ASSERT_EQ(HwscopeDll_Smart_Refresh(false), 0);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - again).count(),
            3 * kBudgetMs);
  EXPECT_TRUE(log.Contains("GetSMARTInfoThread still running. Abort.  for device id #0"));
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(1), 0);

  // The worker ends on its own once its request returns; its last line is
  // awaited only so that the captured log outlives it.
  EXPECT_TRUE(WaitForLine(log, "GetSMARTInfoThread: Timed out. Exiting thread..."));
}

}  // namespace
}  // namespace hwscope_test
