// A drive asleep since start-up keeps its name and its last reading, marked
// with its time;
// every drive carries its Linux names and each letter its mount point; a
// history that cannot be written says where and why.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "history/history_path.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "sim_library.h"

namespace hwscope_test {
namespace {

namespace fs = std::filesystem;

std::string OneDrive(const std::string& mode, long long now = 1700000000) {
  return Machine(R"({"number": 0, "model": "WDC WD40EFRX-68N32N0", "serial": "WD-WCC7K1", "power_mode": ")" +
                     mode + R"(", "device_node": "/dev/sda",
                     "by_id": "/dev/disk/by-id/ata-WDC_WD40EFRX-68N32N0_WD-WCC7K1", )" +
                     AtaAttributes() + "}",
                 R"({"letter": "C", "disks": [0], "size": 1000000, "mount": "/"},
                    {"letter": "D", "disks": [0], "size": 1000000, "mount": "/mnt/data"})",
                 R"("now": )" + std::to_string(now));
}

class DriveIdentityTest : public LibraryTest {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("drive-identity-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    hwscope::history::SetHistoryFolderForTesting(folder_.string());
  }
  void TearDown() override {
    HwscopeExt_Smart_SetNoWake(0);
    LibraryTest::TearDown();
    hwscope::history::SetHistoryFolderForTesting("");
    fs::remove_all(folder_);
  }
  static std::wstring Model(int device) {
    wchar_t text[64] = {};
    int length = 64;
    return HwscopeDll_Smart_GetDeviceModelNumber(text, &length, device) == 0 ? text : L"";
  }
  static std::wstring Serial(int device) {
    wchar_t text[64] = {};
    unsigned length = 64;
    return HwscopeDll_Smart_GetDeviceSerialNumber(text, &length, device) == 0 ? text : L"";
  }
  fs::path folder_;
};

TEST_F(DriveIdentityTest, AsleepAtStartKeepsNameAndLastReading) {
  // A first run reads the drive and records its history.
  ASSERT_EQ(LoadAndInit(OneDrive("active")), 0);
  ASSERT_EQ(HwscopeDll_Smart_Refresh(true), 0);
  long long readTime = 0;
  ASSERT_EQ(HwscopeExt_Smart_GetReadTime(&readTime, 0), 0);
  EXPECT_EQ(readTime, 1700000000);
  HwscopeDll_Smart_Cleanup();

  // The next start, a day later, finds it spun down: it is not woken, yet it
  // is named and shows the values of its last recording, at that time.
  HwscopeExt_Smart_SetNoWake(1);
  ASSERT_EQ(LoadAndInit(OneDrive("standby", 1700086400)), 0);
  EXPECT_EQ(machine_->Disk(0)->ata()->Power(), platform::sim::PowerMode::kStandby);
  EXPECT_EQ(HwscopeExt_Smart_GetPowerMode(0), HWSCOPE_POWER_STANDBY);
  EXPECT_EQ(Model(0), L"WDC WD40EFRX-68N32N0");
  EXPECT_EQ(Serial(0), L"WD-WCC7K1");
  ASSERT_EQ(HwscopeExt_Smart_GetReadTime(&readTime, 0), 0);
  EXPECT_EQ(readTime, 1700000000);  // the history's last recording
  ASSERT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), 0);
  struct Expected {
    int id, current, worst;
    long long raw;
  };
  for (const Expected& e : {Expected{1, 100, 99, 12}, Expected{5, 98, 98, 3},
                            Expected{9, 90, 90, 8765}, Expected{194, 35, 60, 35}}) {
    const auto value = [&](int kind) {
      long long v = 0;  // the raw value fills 6 bytes, the others 4
      int length = sizeof v;
      EXPECT_EQ(HwscopeDll_Smart_GetSmartAttributeByID(&v, &length, e.id, kind, 0), 0) << e.id;
      return kind == HWSCOPE_VALUE_RAW ? v : static_cast<long long>(static_cast<int>(v));
    };
    EXPECT_EQ(value(HWSCOPE_VALUE_CURRENT), e.current) << e.id;
    EXPECT_EQ(value(HWSCOPE_VALUE_WORST), e.worst) << e.id;
    EXPECT_EQ(value(HWSCOPE_VALUE_RAW), e.raw) << e.id;
    // The history keeps no thresholds: nothing is judged against one.
    EXPECT_EQ(value(HWSCOPE_VALUE_THRESHOLD), 0) << e.id;
  }
  // Nothing new was read: a refresh that records history adds no set.
  int sets = 0;
  ASSERT_EQ(HwscopeDll_Smart_GetTECDataSetCount(&sets, 0), 0);
  ASSERT_EQ(HwscopeDll_Smart_Refresh(true), 0);
  int after = 0;
  ASSERT_EQ(HwscopeDll_Smart_GetTECDataSetCount(&after, 0), 0);
  EXPECT_EQ(after, sets);
  EXPECT_EQ(machine_->Disk(0)->ata()->Power(), platform::sim::PowerMode::kStandby);
}

TEST_F(DriveIdentityTest, AsleepWithoutHistoryIsNamedButNotRead) {
  HwscopeExt_Smart_SetNoWake(1);
  ASSERT_EQ(LoadAndInit(OneDrive("standby")), 0);
  EXPECT_EQ(Serial(0), L"WD-WCC7K1");
  long long readTime = -1;
  ASSERT_EQ(HwscopeExt_Smart_GetReadTime(&readTime, 0), 0);
  EXPECT_EQ(readTime, 0);
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), HWSCOPE_E_NOT_SMART);
}

TEST_F(DriveIdentityTest, LinuxNamesAndMountPoints) {
  ASSERT_EQ(LoadAndInit(OneDrive("active")), 0);
  wchar_t node[64] = {}, byId[128] = {};
  int nodeLength = 64, byIdLength = 128;
  ASSERT_EQ(HwscopeExt_Smart_GetDeviceNames(node, &nodeLength, byId, &byIdLength, 0), 0);
  EXPECT_EQ(std::wstring(node), L"/dev/sda");
  EXPECT_EQ(std::wstring(byId), L"/dev/disk/by-id/ata-WDC_WD40EFRX-68N32N0_WD-WCC7K1");
  nodeLength = 3;
  EXPECT_EQ(HwscopeExt_Smart_GetDeviceNames(node, &nodeLength, byId, &byIdLength, 0),
            HWSCOPE_E_BUFFER);
  EXPECT_EQ(HwscopeExt_Smart_GetDeviceNames(node, &nodeLength, byId, &byIdLength, 42),
            HWSCOPE_E_BAD_DEVICE);
  wchar_t mount[64] = {};
  int mountLength = 64;
  ASSERT_EQ(HwscopeExt_Volume_GetMountPoint(mount, &mountLength, L'D'), 0);
  EXPECT_EQ(std::wstring(mount), L"/mnt/data");
  mountLength = 64;
  EXPECT_EQ(HwscopeExt_Volume_GetMountPoint(mount, &mountLength, L'Q'), HWSCOPE_E_CAPACITY_UNKNOWN);
}

TEST_F(DriveIdentityTest, HistoryFolderIsMadeOrTheFailureSaysWhy) {
  ASSERT_EQ(LoadAndInit(OneDrive("active")), 0);
  // A missing folder is made.
  const fs::path made = folder_ / "state" / "spindlewatch";
  hwscope::history::SetHistoryFolderForTesting(made.string());
  ASSERT_EQ(HwscopeDll_Smart_Refresh(true), 0);
  wchar_t text[512] = {};
  int length = 512;
  EXPECT_EQ(HwscopeExt_Smart_GetHistoryStatus(text, &length, 0), 0);
  EXPECT_TRUE(fs::exists(made / "WD-WCC7K1.bin"));
  wchar_t folder[512] = {};
  int folderLength = 512;
  ASSERT_EQ(HwscopeExt_History_GetFolder(folder, &folderLength), 0);
  EXPECT_EQ(std::wstring(folder), std::wstring(made.wstring()));

  // A folder that cannot be made: the code, the folder and the reason.
  std::ofstream(folder_ / "plain-file") << "x";
  const fs::path blocked = folder_ / "plain-file" / "history";
  hwscope::history::SetHistoryFolderForTesting(blocked.string());
  ASSERT_EQ(HwscopeDll_Smart_Refresh(true), 0);  // the refresh itself goes on
  length = 512;
  EXPECT_EQ(HwscopeExt_Smart_GetHistoryStatus(text, &length, 0), -5001);
  const std::wstring reason(text);
  EXPECT_NE(reason.find(blocked.wstring()), std::wstring::npos) << std::string(reason.begin(), reason.end());
  EXPECT_NE(reason.find(L"Not a directory"), std::wstring::npos);

  // Recording off: nothing asked, nothing wrong.
  ASSERT_EQ(HwscopeDll_Smart_Refresh(false), 0);
  length = 512;
  EXPECT_EQ(HwscopeExt_Smart_GetHistoryStatus(text, &length, 0), 0);
  EXPECT_EQ(std::wstring(text), L"");
}

}  // namespace
}  // namespace hwscope_test
