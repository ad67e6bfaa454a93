// The panels' texts that need no window: device information rows, size and
// level texts, disk activity values and the hidden-area checks that come
// before any drive access.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "common/spindlewatch_localization.h"
#include "core/texts.h"
#include "ui/activity_counters.h"
#include "ui/config_dialog.h"
#include "ui/device_info_rows.h"
#include "core/hidden_area.h"
#include "core/disk_activity.h"
#include "health/smart_source.h"
#include "hwscope/hwscope_ext.h"

namespace {

using appcore::LocText;

// Every test in this fixture compares rows against LocText, so the localization file is loaded
// once for the suite before any text is looked up.
class PanelLogicTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sw::CreateLocalization(L"" SW_RESOURCES_DIR "/localization.txt"); }
};

// Rows are found by their localized name, not their position; the "<missing>" sentinel lets a test
// assert that a row was left out altogether.
std::wstring Value(const std::vector<ui::InfoRow>& rows, sw::AppKey key) {
  for (const ui::InfoRow& row : rows)
    if (row.name == LocText(key)) return row.value;
  return L"<missing>";
}

// Baseline SATA drive input, which the tests copy and then change field by field; it has two
// partitions and a 2048 MiB capacity.
ui::DeviceInfoInput AtaInput() {
  ui::DeviceInfoInput in;
  in.device = 3;
  in.record.busType = 11;
  in.record.serialAta = 1;
  in.record.sataCapabilities = 0x000E;
  in.record.transportMajorVersion = 0x1020;
  in.record.majorVersion = 0x01F0;
  in.record.aamSupported = 1;
  in.record.aamEnabled = 1;
  in.record.aamRecommended = 0x80;
  in.record.aamCurrent = 0xFE;
  in.record.apmSupported = 1;
  in.record.apmEnabled = 1;
  in.record.apmLevel = 0x80;
  in.record.ultraDmaSupported = 0x7F;
  in.record.ultraDmaSelected = 0x20;
  in.record.multiwordDmaSupported = 0;
  in.record.pioModesSupported = 3;
  in.record.rotationRate = 7200;
  in.record.bufferSize = 65536;
  in.record.word22 = 4;
  in.record.worldWideName[0] = 0x50;
  in.record.worldWideName[7] = 0xAB;
  in.haveModel = true;
  in.model = L"Model";
  in.haveCapacity = true;
  in.capacityMb = 2048;
  in.status = L"OK";
  in.interfaceName = L"SATA";
  in.havePartitions = true;
  in.partitions = {{L'C', 1000}, {L'D', 2000}};
  return in;
}

TEST_F(PanelLogicTest, AtaDriveRows) {
  int first = -1;
  // The second argument receives the index of the first disk activity row; the header row sits
  // just above it.
  std::vector<ui::InfoRow> rows = ui::BuildDeviceInfoRows(AtaInput(), &first);
  EXPECT_EQ(rows[0].value, L"Model");
  // 2048 MiB is exactly 2 GiB, shown with two decimals.
  EXPECT_EQ(rows[1].value, L"2.00 GiB");
  EXPECT_EQ(rows[ui::kDeviceStatusRow].name, LocText(sw::DI_LIST_DEVICE_STATUS));
  EXPECT_EQ(Value(rows, sw::DI_LIST_DEVICE_ID), L"3");
  // Partitions, then the activity header and its five rows.
  EXPECT_EQ(rows[8].name, L"       C:");
  EXPECT_EQ(rows[9].value, L"2000 MiB");
  EXPECT_EQ(rows[static_cast<size_t>(first) - 1].name, LocText(sw::DI_LIST_DISK_ACTIVITY));
  EXPECT_EQ(rows[static_cast<size_t>(first)].name, L"       " + LocText(sw::DA_COUNTER_DISK_READ_SPEED));
  // The five activity rows run from first to first + 4, so the geometry row comes right after
  // them.
  EXPECT_EQ(rows[static_cast<size_t>(first) + 5].name, LocText(sw::DI_LIST_DISK_GEO));
  // Transport word 0x1020: serial, SATA 3.0 only.
  EXPECT_EQ(Value(rows, sw::DI_LIST_TRANSPORT_TYPE), LocText(sw::MISC_SERIAL));
  EXPECT_EQ(Value(rows, sw::DI_LIST_SATA_3_0_COMP), LocText(sw::MISC_YES));
  for (sw::AppKey key : {sw::DI_LIST_SATA_2_6_COMP, sw::DI_LIST_SATA_2_5_COMP, sw::DI_LIST_SATA_II_COMP,
                         sw::DI_LIST_SATA_1_0A_COMP, sw::DI_LIST_ATA8_AST_COMP})
    EXPECT_EQ(Value(rows, key), LocText(sw::MISC_NO));
  EXPECT_EQ(Value(rows, sw::DI_LIST_ATA_ATAPI7_COMP), L"<missing>");
  EXPECT_EQ(Value(rows, sw::DI_LIST_ATA8_ACS_SUPPORT), LocText(sw::MISC_YES));
  EXPECT_EQ(Value(rows, sw::DI_LIST_SATA_GEN3_SIGNALING_SUPPORTED), LocText(sw::MISC_YES));
  // The eight name bytes appear in order as hex: 0x50 first, 0xAB last, and six zero bytes
  // between.
  EXPECT_EQ(Value(rows, sw::DI_LIST_WORLDWIDE_ID), L"50000000000000AB");
  // AAM 0x80 and APM 0x80.
  EXPECT_EQ(Value(rows, sw::DI_LIST_REC_AAM_LEVEL), LocText(sw::DI_LIST_MIN_ACOUSTIC_LEVEL));
  EXPECT_EQ(Value(rows, sw::DI_LIST_CURRENT_AAM_LEVEL), LocText(sw::DI_LIST_MAX_PERFORMANCE));
  EXPECT_EQ(Value(rows, sw::DI_LIST_CURRENT_APM_LEVEL), LocText(sw::DI_LIST_MIN_POWER_WO_STANDBY));
  // The expected modes match the highest set bit: 0x7F has bits 0 to 6 set, and 0x20 has only bit
  // 5.
  EXPECT_EQ(Value(rows, sw::DI_LIST_ULTRADMA_SUPPORT), L"6");
  EXPECT_EQ(Value(rows, sw::DI_LIST_ULTRADMA_SELECTED), L"5");
  EXPECT_EQ(Value(rows, sw::DI_LIST_MAX_MULTIWORD_SUPPORT), LocText(sw::MISC_NONE));
  EXPECT_EQ(Value(rows, sw::DI_LIST_MAX_PIO_MODE_SUPPORT), L"4");
  EXPECT_EQ(Value(rows, sw::DI_LIST_MEDIA_ROTATE_RATE), L"7200 RPM");
  // 65536 divided by 1024 gives 64.
  EXPECT_EQ(Value(rows, sw::DI_LIST_BUFFER_SIZE), L"64 KB");
  EXPECT_EQ(Value(rows, sw::DI_LIST_ECC_SIZE), L"4 Bytes");
  // Enabled rows only where supported.
  EXPECT_EQ(Value(rows, sw::DI_LIST_SMART_ENABLE), L"<missing>");
  EXPECT_EQ(Value(rows, sw::DI_LIST_PUIS_ENABLE), L"<missing>");
}

// A drive left asleep says so; the partitions and activity rows follow it.
TEST_F(PanelLogicTest, DriveLeftAsleepShowsStandby) {
  int first = -1;
  std::vector<ui::InfoRow> rows = ui::BuildDeviceInfoRows(AtaInput(), &first);
  // An awake drive gets no power mode row at all.
  EXPECT_EQ(Value(rows, sw::DI_LIST_POWER_MODE), L"<missing>");
  const int awakeFirst = first;
  ui::DeviceInfoInput in = AtaInput();
  in.asleep = true;
  rows = ui::BuildDeviceInfoRows(in, &first);
  EXPECT_EQ(Value(rows, sw::DI_LIST_POWER_MODE), LocText(sw::MISC_STANDBY));
  // The standby row pushes the whole activity section down by exactly one row.
  EXPECT_EQ(first, awakeFirst + 1);
  EXPECT_EQ(rows[static_cast<size_t>(first) - 1].name, LocText(sw::DI_LIST_DISK_ACTIVITY));
}

// What the drive database says: a family and a warning when it knows the
// drive, one row saying it is missing when there is none.
TEST_F(PanelLogicTest, DriveDatabaseRows) {
  int first = -1;
  std::vector<ui::InfoRow> rows = ui::BuildDeviceInfoRows(AtaInput(), &first);
  for (sw::AppKey key : {sw::DI_LIST_MODEL_FAMILY, sw::DI_LIST_DRIVEDB_WARNING, sw::DI_LIST_DRIVE_DATABASE})
    EXPECT_EQ(Value(rows, key), L"<missing>");
  const int plainFirst = first;
  ui::DeviceInfoInput in = AtaInput();
  in.family = L"Family F";
  in.warning = L"Update it.\nSoon.";
  rows = ui::BuildDeviceInfoRows(in, &first);
  EXPECT_EQ(Value(rows, sw::DI_LIST_MODEL_FAMILY), L"Family F");
  EXPECT_EQ(Value(rows, sw::DI_LIST_DRIVEDB_WARNING), L"Update it.\nSoon.");
  // The family and warning rows add two rows ahead of the activity section.
  EXPECT_EQ(first, plainFirst + 2);
  EXPECT_EQ(rows[static_cast<size_t>(first) - 1].name, LocText(sw::DI_LIST_DISK_ACTIVITY));
  in = AtaInput();
  in.driveDbMissing = L"not found";
  rows = ui::BuildDeviceInfoRows(in, &first);
  EXPECT_EQ(Value(rows, sw::DI_LIST_DRIVE_DATABASE), L"not found");
  // A drive database message leaves the status row at its fixed index.
  EXPECT_EQ(rows[ui::kDeviceStatusRow].name, LocText(sw::DI_LIST_DEVICE_STATUS));
}

TEST_F(PanelLogicTest, ParallelAndNvmeDrives) {
  ui::DeviceInfoInput in = AtaInput();
  // Transport word 0x0003 is read as parallel, and SATA compliance rows are left out.
  in.record.transportMajorVersion = 0x0003;
  int first = -1;
  std::vector<ui::InfoRow> rows = ui::BuildDeviceInfoRows(in, &first);
  EXPECT_EQ(Value(rows, sw::DI_LIST_TRANSPORT_TYPE), LocText(sw::MISC_PARALLEL));
  EXPECT_EQ(Value(rows, sw::DI_LIST_ATA8_APT_COMP), LocText(sw::MISC_YES));
  EXPECT_EQ(Value(rows, sw::DI_LIST_SATA_3_0_COMP), L"<missing>");

  // For 0xFFFF the transport type row is dropped entirely.
  in.record.transportMajorVersion = 0xFFFF;
  rows = ui::BuildDeviceInfoRows(in, &first);
  EXPECT_EQ(Value(rows, sw::DI_LIST_TRANSPORT_TYPE), L"<missing>");

  in.record.busType = ui::kBusTypeNvme;
  in.haveModel = false;
  in.haveCapacity = false;
  in.capacityMb = 512;
  rows = ui::BuildDeviceInfoRows(in, &first);
  // With the NVMe bus type, the ECC size row is the last row.
  EXPECT_EQ(rows.back().name, LocText(sw::DI_LIST_ECC_SIZE));
  // With haveModel and haveCapacity false, the model and capacity rows read N/A even though
  // capacityMb is set.
  EXPECT_EQ(rows[0].value, LocText(sw::MISC_NA));
  EXPECT_EQ(rows[1].value, LocText(sw::MISC_NA));
  EXPECT_EQ(Value(rows, sw::DI_LIST_MEDIA_ROTATE_RATE), LocText(sw::DI_LIST_MEDIA_ROTATE_RATE_SSD));
  // Bus type 18 gives an Unknown interface.
  in.record.busType = 18;
  rows = ui::BuildDeviceInfoRows(in, &first);
  EXPECT_EQ(Value(rows, sw::DI_LIST_INTERFACE), LocText(sw::MISC_UNKNOWN));
}

TEST_F(PanelLogicTest, TextsOfSizesAndLevels) {
  struct Case {
    double bytes;
    const wchar_t* text;
  };
  // A unit only changes above 1024 of the unit below it. 2048 sectors of 512 bytes (1048576 bytes)
  // stays "1024 KiB", while 2049 sectors becomes "1.00 MiB". 1500 MiB over 1024 gives 1.46 GiB,
  // and 5 PiB stays in TiB as 5120.
  const Case cases[] = {{0, L"0 Bytes"},           {1024, L"1024 Bytes"},
                        {2048.0 * 512, L"1024 KiB"}, {2049.0 * 512, L"1.00 MiB"},
                        {150.0 * 1048576, L"150.0 MiB"}, {1500.0 * 1048576, L"1.46 GiB"},
                        {5.0 * 1024 * 1024 * 1024 * 1024 * 1024, L"5120 TiB"}};
  for (const Case& c : cases) EXPECT_EQ(appcore::SizeText(c.bytes), c.text) << c.bytes;
  // 1025 MiB over 1024 is about 1.0009, which prints as 1.00 GiB.
  EXPECT_EQ(ui::CapacityText(1024), L"1024 MiB");
  EXPECT_EQ(ui::CapacityText(1025), L"1.00 GiB");
  EXPECT_EQ(ui::AamLevelText(0), LocText(sw::DI_LIST_VENDOR_SPECIFIC));
  EXPECT_EQ(ui::AamLevelText(200), LocText(sw::DI_LIST_INT_ACOUSTIC_LEVEL));
  EXPECT_EQ(ui::AamLevelText(255), LocText(sw::MISC_UNKNOWN));
  EXPECT_EQ(ui::ApmLevelText(1), LocText(sw::DI_LIST_MIN_POWER_STANDBY));
  EXPECT_EQ(ui::ApmLevelText(127), LocText(sw::DI_LIST_INT_POWER_STANDBY));
  EXPECT_EQ(ui::ApmLevelText(0), LocText(sw::MISC_UNKNOWN));
}

TEST_F(PanelLogicTest, HiddenAreaSizesAndRefusals) {
  appcore::HiddenAreaState s;
  s.haveUser = s.haveNative = s.haveDisk = true;
  s.bytesPerSector = 512;
  s.user = 999;
  // The native maximum is 2048 sectors above the user maximum: 2048 × 512 = 1048576 bytes, which
  // the HPA row shows as 1024 KiB. The disk maximum equals native, so the DCO size is zero.
  s.native = 999 + 2048;
  s.disk = s.native;
  EXPECT_EQ(appcore::HpaSizeText(s), L"1024 KiB");
  EXPECT_EQ(appcore::DcoSizeText(s), L"0 Bytes");
  s.haveDisk = false;
  // Without a disk maximum, the DCO size cannot be computed and reads N/A.
  EXPECT_EQ(appcore::DcoSizeText(s), LocText(sw::MISC_NA));
  // Refused before the drive is touched (device 99 does not exist).
  EXPECT_EQ(appcore::ApplyHiddenArea(99, 10, 1000, 900), sw::ERROR_MAX_NATIVE_GREATER_MAX_DISK);
  EXPECT_EQ(appcore::ApplyHiddenArea(99, 1001, 1000, 0), sw::ERROR_MAX_USER_GREATER_MAX_NATIVE);
  std::uint64_t v = 0;
  // The largest uint64_t value is accepted. One more overflows and fails, as do an empty string
  // and trailing letters.
  EXPECT_TRUE(appcore::ParseAddress(L"18446744073709551615", &v));
  EXPECT_EQ(v, UINT64_MAX);
  EXPECT_FALSE(appcore::ParseAddress(L"18446744073709551616", &v));
  EXPECT_FALSE(appcore::ParseAddress(L"", &v));
  EXPECT_FALSE(appcore::ParseAddress(L"12a", &v));
}

TEST_F(PanelLogicTest, ActivityValuesBetweenTwoSamples) {
  appcore::DiskActivitySample a, b;
  a.tickMs = 1000;
  b.tickMs = 3000;
  // Over the 2000 ms between ticks, 2 MiB read and 1 MiB written give 1.0, 0.5 and 1.5 once scaled
  // by each row's multiplier. Busy 500 of 2000 ms and 50 operations in 2 s both come to 25. Then
  // 200 ms of read and write time over 50 operations comes to 4.
  b.bytesRead = 2 * 1048576;
  b.bytesWritten = 1048576;
  b.reads = 30;
  b.writes = 20;
  b.busyMs = 500;
  b.readTimeMs = 120;
  b.writeTimeMs = 80;
  std::array<double, 5> v = ui::ActivityValues(a, b);
  EXPECT_DOUBLE_EQ(v[0] * ui::ActivityRowSpecs()[0].multiplier, 1.0);
  EXPECT_DOUBLE_EQ(v[1] * ui::ActivityRowSpecs()[1].multiplier, 0.5);
  EXPECT_DOUBLE_EQ(v[2] * ui::ActivityRowSpecs()[2].multiplier, 1.5);
  EXPECT_DOUBLE_EQ(v[3], 25.0);
  EXPECT_DOUBLE_EQ(v[4] * ui::ActivityRowSpecs()[4].multiplier, 4.0);
  // No time between the samples, or counters that went back: nothing.
  EXPECT_EQ(ui::ActivityValues(b, b), (std::array<double, 5>{}));
  appcore::DiskActivitySample later = a;
  later.tickMs = 2000;
  // Here the later sample has a smaller tick and smaller counters than the earlier one, so the
  // values again come back as zeros.
  EXPECT_EQ(ui::ActivityValues(b, later), (std::array<double, 5>{}));
}

// The counters and volume sizes come through the library's exports from the
// machine of ui_machine.json: its eight drives have counters, no other disk.
TEST_F(PanelLogicTest, ActivityAndVolumeSpaceComeThroughTheLibrary) {
  EXPECT_EQ(appcore::ActivityDisks(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  int two[2] = {-1, -1};
  int count = 2;
  // A two-entry buffer is too small: the call reports a buffer error and writes the needed count,
  // 8, into count.
  EXPECT_EQ(HwscopeExt_Activity_GetDisks(two, &count), HWSCOPE_E_BUFFER);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(HwscopeExt_Activity_GetDisks(nullptr, nullptr), HWSCOPE_E_BUFFER);

  appcore::DiskActivitySample sample;
  ASSERT_TRUE(appcore::SampleDiskActivity(0, &sample));
  // Device 8 is one past the last disk that has counters.
  EXPECT_FALSE(appcore::SampleDiskActivity(8, &sample));
  HwscopeDiskActivity raw{};
  EXPECT_EQ(HwscopeExt_Activity_Sample(&raw, 8), HWSCOPE_E_BAD_DEVICE);
  EXPECT_EQ(HwscopeExt_Activity_Sample(nullptr, 0), HWSCOPE_E_BUFFER);

  ui::ActivityCounters counters;
  // The counters are opened before RowTexts, which yields five texts for disk 7 and refuses disk
  // 8.
  counters.Open();
  std::vector<std::wstring> texts;
  EXPECT_TRUE(counters.RowTexts(7, &texts));
  EXPECT_EQ(texts.size(), 5u);
  EXPECT_FALSE(counters.RowTexts(8, &texts));

  health::LibrarySmartSource source;
  std::uint64_t total = 0, free = 0;
  ASSERT_TRUE(source.VolumeSpace(L'C', &total, &free));
  // 536870912000 bytes is 500 GiB.
  EXPECT_EQ(total, 536870912000u);
  EXPECT_EQ(free, 201326592000u);
  EXPECT_FALSE(source.VolumeSpace(L'F', &total, &free));  // no medium
  EXPECT_FALSE(source.VolumeSpace(L'M', &total, &free));  // no volume
  unsigned long long t = 0, f = 0;
  // A drive letter without a medium maps to the capacity-unknown error at the export level.
  EXPECT_EQ(HwscopeExt_Volume_GetSpace(&t, &f, L'F'), HWSCOPE_E_CAPACITY_UNKNOWN);
  EXPECT_EQ(HwscopeExt_Volume_GetSpace(nullptr, &f, L'C'), HWSCOPE_E_BUFFER);
}

}  // namespace

namespace {

// A level outside 0 to 100 °C reads like no number (0, which the dialog has
// the user confirm): the settings loader would not take it back.
TEST(WarningLevelText, ReadsLikeANumberWithADecimalPoint) {
  const struct {
    const char* text;
    bool fahrenheit;
    float value;
  } cases[] = {{"55.5", false, 55.5f}, {" +60.0", false, 60.0f}, {"7.5 C", false, 7.5f},
               {"99.5", false, 99.5f}, {"212", true, 212.0f},    {"-4.5", false, 0.0f},
               {"100.5", false, 0.0f}, {"20", true, 0.0f},       {"abc", false, 0.0f},
               {"", false, 0.0f},      {"1e60", false, 0.0f}};
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(ui::ReadFloat(QString(c.text), c.fahrenheit, &ok), c.value) << c.text;
    EXPECT_EQ(ok, c.value != 0.0f) << c.text;  // no case types a real 0
  }
  // A typed 0 also gives 0 but with ok true, which is how a real zero is told apart from a
  // rejected entry.
  bool ok = false;
  EXPECT_EQ(ui::ReadFloat(QString("0"), false, &ok), 0.0f);
  EXPECT_TRUE(ok);
}

// The toolkit takes LC_NUMERIC from the desktop; a decimal comma there must
// not turn a typed 55.5 into 55.
TEST(WarningLevelText, DecimalPointAlsoUnderACommaLocale) {
  // The locale is compiled into a directory named per process, so parallel runs do not share it.
  std::string dir = (std::filesystem::temp_directory_path() / ("sw_locale_test_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  std::string make = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no localedef";
  // LOCPATH makes setlocale look in that directory for the locale just built.
  setenv("LOCPATH", dir.c_str(), 1);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
  ASSERT_EQ(std::strtof("55.5", nullptr), 55.0f);  // the comma locale is in force
  // The default arguments are used here, and the dot must still be read as a decimal point under
  // the comma locale.
  EXPECT_EQ(ui::ReadFloat(QString("55.5")), 55.5f);
  // The numeric locale and LOCPATH are restored and the directory removed, so later tests see the
  // C locale again.
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  std::filesystem::remove_all(dir);
}

}  // namespace
