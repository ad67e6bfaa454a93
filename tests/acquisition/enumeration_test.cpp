// The drive table built from a simulated machine's volumes and disks.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_probe.h"
#include "history/history_path.h"
#include "hwscope/hwscope.h"
#include "sim_library.h"

namespace hwscope_test {
namespace {

using EnumerationTest = LibraryTest;

// Builds the JSON of one simulated disk with the same model for every number; the serial ends in
// the number, so Disk(1) gets serial JR10004M0BXYZ1 and the disks stay distinct; a non-empty more
// is spliced in after the sector count with its own comma, and the shared ATA attributes close the
// object.
std::string Disk(int number, const std::string& more = "") {
  return R"({"number": )" + std::to_string(number) + R"(, "model": "HGST HTS721010A9E630", )" +
         R"("serial": "JR10004M0BXYZ)" + std::to_string(number) + R"(", "sectors": 1953525168)" +
         (more.empty() ? "" : ", " + more) + ", " + AtaAttributes() + "}";
}

// Walks the physical device list through its First/Next pair and stops at the first negative
// return, so the vector holds the ids in the order the library hands them out.
std::vector<int> PhysicalDevices() {
  std::vector<int> ids;
  for (int id = HwscopeDll_Smart_GetPhysicalDeviceIDFirst(); id >= 0;
       id = HwscopeDll_Smart_GetPhysicalDeviceIDNext())
    ids.push_back(id);
  return ids;
}

// Rows are indexed by letter, with A as row 0, C as row 2 and Z as row 25; disks that no volume
// reaches get rows from 26 on. The asserts below read these rows through EngineProbe next to the
// public calls.
TEST_F(EnumerationTest, BuildsRowsForLettersAndDisksWithoutVolume) {
  const std::string drives = Disk(0) + "," + Disk(1) + "," +
                             Disk(2, R"("bus": "USB", "bridge": "sat", "removable": true)");
  const std::string volumes = R"(
    {"letter": "A", "type": "removable"},
    {"letter": "C", "type": "fixed", "disks": [0], "size": 107374182400, "free": 1000},
    {"letter": "D", "type": "fixed", "disks": [0], "size": 53687091200, "free": 1000},
    {"letter": "E", "type": "removable", "disks": [2], "size": 8589934592, "free": 1000},
    {"letter": "F", "type": "removable", "disks": [], "no_media": true},
    {"letter": "G", "type": "network", "size": 1000, "free": 10},
    {"letter": "H", "type": "optical", "no_media": true})";
  ASSERT_EQ(LoadAndInit(Machine(drives, volumes)), 0);
  hwscope::CSMARTInfo& e = Engine();

  // Two volumes on one disk: the first row lists both, the second is covered.
  int numbers[7] = {};
  // count goes in and comes back: it is set to the room in numbers and read back as the number
  // filled.
  int count = 7;
  ASSERT_EQ(HwscopeDll_Smart_GetDevicePartitionInfo(numbers, &count, 0), 0);
  ASSERT_EQ(count, 2);
  // The rows of C (2) and D (3), both on disk 0, in row order.
  EXPECT_EQ(numbers[0], 2);
  EXPECT_EQ(numbers[1], 3);
  EXPECT_EQ(hwscope::EngineProbe::Drives(e)[2].covered, 0);
  EXPECT_EQ(hwscope::EngineProbe::Drives(e)[3].covered, 1);
  // A room of one cannot hold the two row numbers, so the call fails with the buffer error.
  count = 1;
  EXPECT_EQ(HwscopeDll_Smart_GetDevicePartitionInfo(numbers, &count, 0), HWSCOPE_E_BUFFER);

  // A removable stick that maps to a disk becomes a fixed row.
  EXPECT_EQ(hwscope::EngineProbe::Drives(e)[4].driveType, 3);
  // Row 4 is E, which names disk 2, the USB disk behind the SAT bridge.
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceIDFromDriveNum(4), 2);

  // A disk without a volume gets row 26, without a letter.
  EXPECT_EQ(hwscope::EngineProbe::Drives(e)[26].driveType, 3);
  // The stored letter stays 0 for such a row, yet the letter call below still answers with 'A' +
  // 26, which is the character '['.
  EXPECT_EQ(hwscope::EngineProbe::Drives(e)[26].driveLetter, 0);
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceIDFromDriveNum(26), 1);
  wchar_t letter = 0;
  ASSERT_EQ(HwscopeDll_Smart_GetDriveLetterFromDriveNum(&letter, 26), 0);
  EXPECT_EQ(letter, L'[');
  // 127, like 126 below, is refused as a bad drive number, while 25 (Z) is in range yet reported
  // as not present.
  EXPECT_EQ(HwscopeDll_Smart_GetDriveLetterFromDriveNum(&letter, 127), HWSCOPE_E_BAD_DRIVE);

  // Floppy, card reader without a card, network and optical rows are typed but hold no disk.
  EXPECT_EQ(hwscope::EngineProbe::Drives(e)[0].present, 1);
  // Row 0 is A: present, yet with no physical disk, so asking for its device gives the not-fixed
  // error, as it does for F (5) and G (6).
  EXPECT_EQ(hwscope::EngineProbe::Drives(e)[0].physicalCount, 0);
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceIDFromDriveNum(0), HWSCOPE_E_DRIVE_NOT_FIXED);
  EXPECT_EQ(hwscope::EngineProbe::Drives(e)[5].physicalCount, 0);
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceIDFromDriveNum(5), HWSCOPE_E_DRIVE_NOT_FIXED);
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceIDFromDriveNum(6), HWSCOPE_E_DRIVE_NOT_FIXED);
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceIDFromDriveNum(25), HWSCOPE_E_DRIVE_NOT_PRESENT);
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceIDFromDriveNum(126), HWSCOPE_E_BAD_DRIVE);

  // C, D, E and the disk without a volume.
  EXPECT_EQ(HwscopeDll_Smart_GetNumDetectedDrives(), 4);
  // Detected ordinals follow row order over the detected rows: C 0, D 1, E 2 and row 26 3.
  EXPECT_EQ(hwscope::EngineProbe::Drives(e)[2].detectedOrdinal, 0);
  EXPECT_EQ(hwscope::EngineProbe::Drives(e)[26].detectedOrdinal, 3);
  // Acquisition order: C (disk 0), E (disk 2), row 26 (disk 1); D shares C's disk.
  EXPECT_EQ(PhysicalDevices(), (std::vector<int>{0, 2, 1}));
  // Three SMART devices, one per disk, though four rows were detected.
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 3);

  int megabytes = 0;
  // The capacity is in megabytes of 1048576 bytes: C's 107374182400 bytes give 102400.
  EXPECT_EQ(HwscopeDll_Smart_GetVolumeCapacity(&megabytes, 2), 0);
  EXPECT_EQ(megabytes, 102400);
  // Row 7 is H, the empty optical drive: the call returns 21 and sets megabytes to -1.
  EXPECT_EQ(HwscopeDll_Smart_GetVolumeCapacity(&megabytes, 7), 21);  // empty optical drive
  EXPECT_EQ(megabytes, -1);
}

// C names no disk while D names disk 0; C's failed mapping must not shift D off its disk or its
// ordinal.
TEST_F(EnumerationTest, FailedMappingLeavesLaterLettersAligned) {
  const std::string volumes = R"(
    {"letter": "C", "type": "fixed", "disks": [], "size": 1000, "free": 10},
    {"letter": "D", "type": "fixed", "disks": [0], "size": 1073741824, "free": 10})";
  ASSERT_EQ(LoadAndInit(Machine(Disk(0), volumes)), 0);
  EXPECT_EQ(hwscope::EngineProbe::Drives(Engine())[2].physicalCount, 0);
  // Row 2 is a fixed row with no device, which gives the bad-device error rather than the
  // not-fixed one seen for A.
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceIDFromDriveNum(2), HWSCOPE_E_BAD_DEVICE);
  // D still resolves to disk 0 and is the first detected row, so C's empty mapping leaves no gap
  // in the numbering.
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceIDFromDriveNum(3), 0);
  EXPECT_EQ(hwscope::EngineProbe::Drives(Engine())[3].detectedOrdinal, 0);
  // Only D is counted as detected.
  EXPECT_EQ(HwscopeDll_Smart_GetNumDetectedDrives(), 1);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 1);
}

TEST_F(EnumerationTest, VolumeWithMoreExtentsThanTheReplyHoldsGetsNoDevices) {
  std::string disks;
  // 140 extents, i % 2 giving 0, 1, 0, 1 and so on; C stays present but is given no physical disk,
  // so neither disk is tied to a volume.
  for (int i = 0; i < 140; ++i) disks += (i ? "," : "") + std::to_string(i % 2);
  const std::string volumes =
      R"({"letter": "C", "type": "fixed", "disks": [)" + disks + R"(], "size": 1000, "free": 10})";
  ASSERT_EQ(LoadAndInit(Machine(Disk(0) + "," + Disk(1), volumes)), 0);
  const hwscope::DriveRow& c = hwscope::EngineProbe::Drives(Engine())[2];
  EXPECT_EQ(c.present, 1);
  EXPECT_EQ(c.physicalCount, 0);
  // Both disks are then found as disks without a volume.
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceIDFromDriveNum(26), 0);
  // Disk 1 follows disk 0, one row each from 26 on.
  EXPECT_EQ(HwscopeDll_Smart_GetDeviceIDFromDriveNum(27), 1);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 2);
}

TEST_F(EnumerationTest, ValidityChecksAndListIteration) {
  ASSERT_EQ(LoadAndInit(Machine(Disk(0), R"({"letter": "C", "disks": [0], "size": 1000})")), 0);
  // With one disk only id 0 is valid: negatives, the next id 1 and large ids all give the
  // bad-device error.
  for (int bad : {-1, 1, 99, 100, 1000}) {
    EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(bad), HWSCOPE_E_BAD_DEVICE) << bad;
  }
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), 0);
  EXPECT_EQ(HwscopeDll_Smart_GetSmartDeviceIDFirst(), 0);
  // The end code repeats on a further Next call instead of starting over at the first id.
  EXPECT_EQ(HwscopeDll_Smart_GetSmartDeviceIDNext(), HWSCOPE_E_SMART_LIST_END);
  EXPECT_EQ(HwscopeDll_Smart_GetSmartDeviceIDNext(), HWSCOPE_E_SMART_LIST_END);
  EXPECT_EQ(HwscopeDll_Smart_GetPhysicalDeviceIDFirst(), 0);
  EXPECT_EQ(HwscopeDll_Smart_GetPhysicalDeviceIDNext(), HWSCOPE_E_PHYSICAL_LIST_END);
}

TEST_F(EnumerationTest, EmptyMachineHasEmptyLists) {
  // Machine("", "") gives no drives and no volumes.
  ASSERT_EQ(LoadAndInit(Machine("", "")), 0);
  EXPECT_EQ(HwscopeDll_Smart_GetNumDetectedDrives(), 0);
  EXPECT_EQ(HwscopeDll_Smart_GetSmartDeviceIDFirst(), HWSCOPE_E_SMART_LIST_EMPTY);
  EXPECT_EQ(HwscopeDll_Smart_GetPhysicalDeviceIDFirst(), HWSCOPE_E_PHYSICAL_LIST_EMPTY);
  int numbers[7];
  int count = 7;
  // With no devices, id 0 itself is a bad device.
  EXPECT_EQ(HwscopeDll_Smart_GetDevicePartitionInfo(numbers, &count, 0), HWSCOPE_E_BAD_DEVICE);
}

}  // namespace
}  // namespace hwscope_test

namespace hwscope_test {
namespace {

// A volume with an extent per partition (LVM or md over several partitions)
// lists each disk once: the disk is acquired once and recorded once per
// refresh.
struct SpannedVolumeCase {
  const char* name;
  std::vector<int> disks;        // drives of the machine
  std::string volumes;           // JSON volume list
  std::vector<int> rowC;         // physical list of row C
  std::vector<int> acquired;     // physical device list, in acquisition order
  std::vector<int> partitionsOfFirst;  // partition info of acquired.front()
  // The number of rows GetNumDetectedDrives should report.
  int detectedRows;
};
// googletest calls this to print a parameter, so failure output shows the case name.
void PrintTo(const SpannedVolumeCase& c, std::ostream* os) { *os << c.name; }

// Each case gets its own history folder under the temp directory, so the file count in the test
// sees only that run's files.
class SpannedVolumeTest : public LibraryTest, public ::testing::WithParamInterface<SpannedVolumeCase> {
 protected:
  // The folder name carries the process id and is emptied before use, so files left by an earlier
  // process with the same id do not count.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("spanned-volume-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    hwscope::history::SetHistoryFolderForTesting(folder_.string());
  }
  // The library is torn down first, then the history folder setting is cleared and the folder
  // deleted.
  void TearDown() override {
    LibraryTest::TearDown();
    hwscope::history::SetHistoryFolderForTesting("");
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
};

// The same walk as PhysicalDevices, over the SMART device list.
std::vector<int> SmartDevices() {
  std::vector<int> ids;
  for (int id = HwscopeDll_Smart_GetSmartDeviceIDFirst(); id >= 0; id = HwscopeDll_Smart_GetSmartDeviceIDNext())
    ids.push_back(id);
  return ids;
}

TEST_P(SpannedVolumeTest, EachDiskIsAcquiredAndRecordedOnce) {
  const SpannedVolumeCase& c = GetParam();
  std::string drives;
  for (int d : c.disks) drives += (drives.empty() ? "" : ",") + Disk(d);
  // Load and Init are called apart here, instead of through LoadAndInit, so Init runs with the
  // arguments written below.
  ASSERT_TRUE(Load(Machine(drives, c.volumes)));
  ASSERT_EQ(HwscopeDll_Smart_Init(false, nullptr, true), 0);

  // Row 2 is C in every case.
  const hwscope::DriveRow& row = hwscope::EngineProbe::Drives(Engine())[2];
  // The row's physical list holds each disk once, in the order the extents first name them.
  EXPECT_EQ(std::vector<int>(row.physicalList, row.physicalList + row.physicalCount), c.rowC);
  EXPECT_EQ(PhysicalDevices(), c.acquired);
  EXPECT_EQ(SmartDevices(), c.acquired);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), static_cast<int>(c.acquired.size()));
  EXPECT_EQ(HwscopeDll_Smart_GetNumDetectedDrives(), c.detectedRows);

  int numbers[7] = {};
  int count = 7;
  // Partition info of the first acquired disk gives the rows whose volumes lie on it.
  ASSERT_EQ(HwscopeDll_Smart_GetDevicePartitionInfo(numbers, &count, c.acquired.front()), 0);
  EXPECT_EQ(std::vector<int>(numbers, numbers + count), c.partitionsOfFirst);

  // Init and one refresh: two sets per disk, one file per disk.
  ASSERT_EQ(HwscopeDll_Smart_Refresh(true), 0);
  EXPECT_EQ(PhysicalDevices(), c.acquired);
  for (int device : c.acquired) {
    int sets = 0;
    ASSERT_EQ(HwscopeDll_Smart_GetTECDataSetCount(&sets, device), 0) << device;
    // One set from Init and one from the refresh.
    EXPECT_EQ(sets, 2) << device;
  }
  std::size_t files = 0;
  // Only regular files are counted, one expected per acquired disk.
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) files += entry.is_regular_file();
  EXPECT_EQ(files, c.acquired.size());
}

// Worked cases: [0, 0] collapses to disk 0; [1, 0, 1, 0] gives the row list {1, 0}, disk 1 first
// as the extents name it; in the third, D's three extents on disk 0 leave the disk acquired once
// while its partition info lists rows 2 and 3. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Volumes, SpannedVolumeTest,
    ::testing::Values(
        SpannedVolumeCase{"LvmOverTwoPartitionsOfOneDisk", {0},
                          R"({"letter": "C", "type": "fixed", "disks": [0, 0], "size": 2147483648})",
                          {0}, {0}, {2}, 1},
        SpannedVolumeCase{"MdOverPartitionsOfTwoDisksInterleaved", {0, 1},
                          R"({"letter": "C", "type": "fixed", "disks": [1, 0, 1, 0], "size": 4294967296})",
                          {1, 0}, {1, 0}, {2}, 1},
        SpannedVolumeCase{"SecondVolumeSpansTwoPartitionsOfTheFirstVolumesDisk", {0},
                          R"({"letter": "C", "type": "fixed", "disks": [0], "size": 1073741824},
                             {"letter": "D", "type": "fixed", "disks": [0, 0, 0], "size": 2147483648})",
                          {0}, {0}, {2, 3}, 2}),
    [](const ::testing::TestParamInfo<SpannedVolumeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hwscope_test
