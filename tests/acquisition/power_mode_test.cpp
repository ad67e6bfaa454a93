// Reads that must not wake drives: on a machine with drives in every power
// mode behind every ATA path, a no-wake refresh leaves the spun-down ones
// asleep with the data of their last read; a manual one reads them all.
#include <mutex>
#include <string>

#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "sim_library.h"

namespace hwscope_test {
namespace {

using platform::sim::PowerMode;

// Device: path and power mode.
struct DriveCase {
  int device;
  const char* bus;
  const char* bridge;
  const char* mode;
  bool spunDown;  // standby or sleep
};

const DriveCase kDrives[] = {
    {0, "SATA", "native", "standby", true}, {1, "USB", "sat", "standby", true},
    {2, "USB", "cypress", "sleep", true},   {3, "USB", "jmicron", "standby", true},
    {4, "USB", "sunplus", "sleep", true},   {5, "SATA", "native", "idle", false},
    {6, "USB", "sat", "active", false},
};

std::string EveryMode() {
  std::string drives;
  for (const DriveCase& d : kDrives) {
    drives += std::string(drives.empty() ? "" : ",") + R"({"number": )" + std::to_string(d.device) +
              R"(, "bus": ")" + d.bus + R"(", "bridge": ")" + d.bridge + R"(", "jmicron_port": 2,
              "serial": "PM)" + std::to_string(d.device) + R"(", "power_mode": ")" + d.mode +
              R"(", )" + AtaAttributes() + "}";
  }
  drives += R"(, {"number": 7, "kind": "nvme", "serial": "NV7", "nvme_health": {"temperature": 310}})";
  return Machine(drives, "");
}

class NoWakeTest : public LibraryTest {
 protected:
  PowerMode Mode(int device) { return machine_->Disk(device)->ata()->Power(); }
  // The host puts a drive back to sleep: STANDBY IMMEDIATE.
  void SpinDown(int device) {
    platform::sim::SimDisk* disk = machine_->Disk(device);
    std::lock_guard<std::mutex> lock(disk->mutex());
    platform::sim::AtaTaskFile tf;
    tf.command = 0xE0;
    ASSERT_TRUE(disk->RunAta(tf, nullptr).ok());
  }
};

int Current(int id, int device) {
  int value = -1;
  int length = sizeof value;
  if (HwscopeDll_Smart_GetSmartAttributeByID(&value, &length, id, HWSCOPE_VALUE_CURRENT, device) != 0)
    return -1;
  return value;
}

TEST_F(NoWakeTest, InitLeavesSpunDownDrivesAsleepAndAManualRefreshReadsThem) {
  HwscopeExt_Smart_SetNoWake(1);
  ASSERT_EQ(LoadAndInit(EveryMode()), 0);
  for (const DriveCase& d : kDrives) {
    SCOPED_TRACE(d.device);
    if (d.spunDown) {
      // Not woken (a sleeping drive was reset by the host: spun down all the same).
      EXPECT_EQ(Mode(d.device), PowerMode::kStandby);
      EXPECT_EQ(HwscopeExt_Smart_GetPowerMode(d.device),
                std::string(d.mode) == "sleep" ? HWSCOPE_POWER_SLEEP : HWSCOPE_POWER_STANDBY);
      // Nothing read yet, so nothing to show; it is no failure either.
      EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(d.device), HWSCOPE_E_NOT_SMART);
    } else {
      EXPECT_EQ(Mode(d.device), PowerMode::kActive);
      EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(d.device), 0);
      EXPECT_EQ(Current(5, d.device), 98);
    }
  }
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(7), 0);  // NVMe: always read
  EXPECT_EQ(HwscopeExt_Smart_GetPowerMode(7), HWSCOPE_POWER_UNKNOWN);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 3);

  // A manual refresh reads every drive, and spins them up.
  HwscopeExt_Smart_SetNoWake(0);
  ASSERT_EQ(HwscopeDll_Smart_Refresh(false), 0);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 8);
  for (const DriveCase& d : kDrives) {
    SCOPED_TRACE(d.device);
    EXPECT_EQ(Mode(d.device), PowerMode::kActive);
    EXPECT_EQ(Current(5, d.device), 98);
    EXPECT_EQ(HwscopeExt_Smart_CheckPowerMode(d.device), HWSCOPE_POWER_ACTIVE);
  }
}

TEST_F(NoWakeTest, SpunDownDriveKeepsItsLastReadAcrossRefreshes) {
  ASSERT_EQ(LoadAndInit(EveryMode()), 0);  // every drive read
  for (const DriveCase& d : kDrives) SpinDown(d.device);
  wchar_t serial[64] = {};
  unsigned serialLength = 64;
  HwscopeExt_Smart_SetNoWake(1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(HwscopeDll_Smart_Refresh(false), 0);
    EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 8);
    for (const DriveCase& d : kDrives) {
      SCOPED_TRACE(d.device);
      EXPECT_EQ(Mode(d.device), PowerMode::kStandby);
      EXPECT_EQ(HwscopeExt_Smart_GetPowerMode(d.device), HWSCOPE_POWER_STANDBY);
      EXPECT_EQ(Current(5, d.device), 98);
      serialLength = 64;
      ASSERT_EQ(HwscopeDll_Smart_GetDeviceSerialNumber(serial, &serialLength, d.device), 0);
      EXPECT_EQ(std::wstring(serial), L"PM" + std::to_wstring(d.device));
    }
  }
  // Asking never spins a drive up.
  EXPECT_EQ(HwscopeExt_Smart_CheckPowerMode(1), HWSCOPE_POWER_STANDBY);
  EXPECT_EQ(Mode(1), PowerMode::kStandby);
  EXPECT_EQ(HwscopeExt_Smart_CheckPowerMode(7), HWSCOPE_POWER_UNKNOWN);
  EXPECT_EQ(HwscopeExt_Smart_GetPowerMode(99), HWSCOPE_E_BAD_DEVICE);
}

}  // namespace
}  // namespace hwscope_test
