// The drive report against fixture files for one ATA and one NVMe drive,
// and its options, history selection and failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "drivedb/drive_database.h"
#include "engine/engine_probe.h"
#include "engine/smart_info.h"
#include "history_test_support.h"
#include "naming/nvme_names.h"
#include "strings/string_table.h"

namespace {

using hwscope::CSMARTInfo;
using namespace historytest;

// Device index 0 is attached as drive row 2 in SetUpAta, index 1 as row 26 in SetUpNvme.
constexpr int kAta = 0;
constexpr int kNvme = 1;
const std::filesystem::path kFixtures = REPORT_FIXTURE_DIR;

// Stores the 16-bit word little-endian, low byte first, at bytes 2 * word and 2 * word + 1; word
// 63 = 0x0407 puts 0x07 at byte 126 and 0x04 at byte 127.
void SetWord(std::uint8_t* identify, int word, std::uint16_t value) {
  identify[2 * word] = static_cast<std::uint8_t>(value & 0xFF);
  identify[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Fills size bytes with spaces, then copies the text without its terminator, so a short text is
// space-padded to the field's width.
void SetText(std::uint8_t* identify, int offset, int size, const char* text) {
  std::memset(identify + offset, ' ', static_cast<std::size_t>(size));
  std::memcpy(identify + offset, text, std::strlen(text));
}

class Report : public ::testing::Test {
 protected:
  // The fixtures are compared byte for byte, so the time zone and locale are fixed before any text
  // is written.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
    tzset();
    InstallClock(1765000000);
    // The report's texts come from report_strings.txt; Release in TearDown undoes this.
    hwscope::strings::Create((kFixtures / "report_strings.txt").wstring().c_str());
    // A history folder named after the test, so one test's history files never reach another test.
    folder_ = UseFreshHistoryFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The fixtures are written without a drive database.
    engine_.driveDb = hwscope::drivedb::Database::Load({"", {"/nonexistent/drivedb.h"}});
    SetUpAta();
    SetUpNvme();
  }
  void TearDown() override {
    hwscope::strings::Release();
    std::filesystem::remove_all(folder_);
  }

  void SetUpAta() {
    AttachDevice(engine_, kAta, 2, "WD-WCC4E1234567");
    std::uint8_t* id = hwscope::EngineProbe::Devices(engine_)[kAta].identify;
    // Byte 46 is word 23 and byte 54 is word 27; the firmware takes 8 bytes and the model 40,
    // padded with spaces by SetText.
    SetText(id, 46, 8, "82.00A82");
    SetText(id, 54, 40, "WDC WD20EFRX-68EUZN0");
    const std::pair<int, std::uint16_t> words[] = {
        {21, 128},     {22, 4},       {49, 0x0B00},  {60, 0xFFFF},  {61, 0x0FFF},  {63, 0x0407},
        {64, 0x0003},  {76, 0x170E},  {78, 0x004C},  {79, 0x0048},  {80, 0x01F0},  {82, 0x046B},
        {83, 0x0E28},  {84, 0x0023},  {85, 0x0061},  {86, 0x0208},  {88, 0x207F},  {91, 0x0080},
        {94, 0x80FE},  {100, 0x56B0}, {101, 0xE8E0}, {106, 0x6003}, {108, 0x5001}, {109, 0x4EE0},
        {110, 0x5A6B}, {111, 0x1234}, {119, 0x0062}, {120, 0x0040}, {169, 1},      {206, 1},
        {217, 5400},   {222, 0x103F}};
    for (auto [w, v] : words) SetWord(id, w, v);
    // Row 2 is the drive row AttachDevice was given for this device; its geometry, capacity and
    // two volumes C and D are what the report prints.
    hwscope::DriveRow& row = hwscope::EngineProbe::Drives(engine_)[2];
    row.capacity = 2000398934016ull;
    row.cylinders = 243201;
    row.tracksPerCylinder = 255;
    row.sectorsPerTrack = 63;
    row.bytesPerSector = 512;
    row.volumeCount = 2;
    row.volumeList[0] = 2;
    row.volumeList[1] = 3;
    row.volumeLetters[0] = L'C';
    row.volumeLetters[1] = L'D';
    row.volumeSizes[0] = 1048576ull * 512000;
    row.volumeSizes[1] = 1048576ull * 1395000;
    SetAtaAttributes(engine_, kAta,
                     {{1, 200, 200, 0, 51},
                      {5, 36, 36, 1423, 36},
                      {9, 62, 62, 28123, 0},
                      {194, 114, 98, 0x002D00140025ull, 0},
                      {197, 200, 200, 12, 10}});
    const wchar_t* names[] = {L"Raw Read Error Rate", L"Reallocated Sector Count", L"Power-On Hours",
                              L"Temperature", L"Current Pending Sector Count"};
    // One name per attribute, in the order the five attributes were set above.
    for (int i = 0; i < 5; ++i) std::wcscpy(hwscope::EngineProbe::Devices(engine_)[kAta].attributes[i].name, names[i]);
  }

  void SetUpNvme() {
    // Row 26 is the drive row of this device; it has no volumes, set below.
    AttachDevice(engine_, kNvme, 26, "S4EWNX0R123456", true);
    std::uint8_t* id = hwscope::EngineProbe::Devices(engine_)[kNvme].identify;
    SetText(id, 24, 40, "Samsung SSD 970 EVO Plus 1TB");
    SetText(id, 64, 8, "2B2QEXM7");
    hwscope::DriveRow& row = hwscope::EngineProbe::Drives(engine_)[26];
    row.capacity = 1000204886016ull;
    row.bytesPerSector = 512;
    row.volumeCount = 0;
    SetNvmeValues(engine_, kNvme, {0, 310, 100, 10, 3, 123456789, 98765432, 1111, 2222, 33, 44, 5555, 6, 0, 7});
    // length is passed by pointer, so it is set to 128 afresh before each call.
    for (int i = 0; i < 15; ++i) {
      unsigned length = 128;
      hwscope::NvmeAttributeName(i, hwscope::EngineProbe::Devices(engine_)[kNvme].attributes[i].name, &length);
    }
  }

  // Attribute 5 falls towards its threshold, the others stay level.
  void WriteAtaHistory() {
    std::vector<Set> sets;
    const int five[] = {60, 50, 40};
    for (int k = 0; k < 3; ++k)
      sets.push_back({1700000000 + 86400LL * k,
                      {{1, 200, 0, 200},
                       {5, static_cast<std::uint8_t>(five[k]), static_cast<std::uint64_t>(1400 + k), static_cast<std::uint8_t>(five[k])},
                       {9, 62, static_cast<std::uint64_t>(28000 + 24 * k), 62},
                       {194, 114, 0x002D00140025ull, 98},
                       {197, 200, 12, 200}}});
    WriteFile(folder_ / "WD-WCC4E1234567.bin", HistoryBytes(sets));
  }

  // Writes the report to report.txt, expects code 0 and returns the file's text. A header is
  // passed only when one is given.
  std::string Export(int device, int options, int historyAttrId = 0, const wchar_t* header = nullptr) {
    auto path = folder_ / "report.txt";
    EXPECT_EQ(engine_.ExportReport(path.wstring().c_str(), device, header, header != nullptr, options,
                                   historyAttrId),
              0);
    return ReadFile(path);
  }

  // Compares with a fixture file; REPORT_FIXTURES_UPDATE=1 rewrites it.
  void ExpectFixture(const std::string& text, const char* name) {
    auto path = kFixtures / name;
    // After rewriting, the comparison runs against the text just written, so it passes; unset, any
    // change to the report fails here.
    if (std::getenv("REPORT_FIXTURES_UPDATE")) WriteFile(path, text);
    EXPECT_EQ(text, ReadFile(path)) << name;
  }

  std::filesystem::path folder_;
  CSMARTInfo engine_;
};

TEST_F(Report, AtaDriveWithEverySection) {
  WriteAtaHistory();
  // Options 7 with history for every attribute and a header line, compared with the whole fixture.
  ExpectFixture(Export(kAta, 7, 0, L"Exported by the report test"), "ata_report.txt");
}

// With a database entry for the drive: its family and warning in the head,
// each raw value as its format reads it.
TEST_F(Report, DriveDatabaseFamilyWarningAndDecodedRawValues) {
  // The DEFAULT entry applies to every drive, so 194's tempminmax format holds even for a model
  // that no entry matches; the family entry matches the model pattern "WDC WD20EFRX-.*".
  engine_.driveDb = hwscope::drivedb::Database::FromTexts(
      {{"mine.h",
        "{ \"DEFAULT\", \"-\", \"-\", \"\", \"-v 194,tempminmax -v 9,raw24(raw8)\" },\n"
        "{ \"WD Test Family\", \"WDC WD20EFRX-.*\", \"\", \"Update the firmware.\\nSoon.\", "
        "\"-v 5,raw16(raw16)\" },\n"}});
  const std::string text = Export(kAta, 2);
  EXPECT_NE(text.find("Model Family:"), std::string::npos) << text;
  EXPECT_NE(text.find("WD Test Family\r\n"), std::string::npos) << text;
  // The warning's line break becomes a CRLF, and the next line is indented 70 spaces, the column
  // where every value starts.
  EXPECT_NE(text.find("Update the firmware.\r\n" + std::string(70, ' ') + "Soon.\r\n"),
            std::string::npos)
      << text;
  // 194's raw 0x002D00140025: 37 C, 20..45.
  EXPECT_NE(text.find("37 \u00b0C (min 20, max 45)"), std::string::npos) << text;
  // Without a match: no family, raw values as the defaults read them.
  SetText(hwscope::EngineProbe::Devices(engine_)[kAta].identify, 54, 40, "OTHER DRIVE");
  const std::string other = Export(kAta, 2);
  EXPECT_EQ(other.find("Model Family:"), std::string::npos);
  EXPECT_NE(other.find("37 \u00b0C (min 20, max 45)"), std::string::npos);
}

TEST_F(Report, NvmeDriveWithEverySection) {
  ExpectFixture(Export(kNvme, 7), "nvme_report.txt");
}

// The detailed part of an NVMe drive stops after the geometry, whichever
// transport reaches it; an ATA drive behind a USB bridge goes on.
TEST_F(Report, DetailsFollowTheDriveNotTheBus) {
  struct Case {
    int device;
    int bus;
    int bridge;
    bool nvme;
  };
  const Case cases[] = {
      {kNvme, 17, hwscope::kBridgeStorageQuery, true}, {kNvme, 17, hwscope::kBridgeMiniportIntel, true},
      {kNvme, 1, hwscope::kBridgeNvmeSamsung, true},   {kNvme, 7, hwscope::kBridgeJms583, true},
      {kNvme, 7, hwscope::kBridgeRtl9210, true},       {kNvme, 7, hwscope::kBridgeAsm2362, true},
      {kAta, 7, hwscope::kBridgeSat, false},           {kAta, 11, hwscope::kBridgeNative, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bus " << c.bus << " bridge " << c.bridge);
    // The same row is rewritten in each case, and both of its fields are set, so no case inherits
    // the bus or bridge of the one before.
    hwscope::DriveRow& row = hwscope::EngineProbe::Drives(engine_)[c.device == kNvme ? 26 : 2];
    row.busType = c.bus;
    row.bridgeType = c.bridge;
    const std::string text = Export(c.device, 1);
    // The 15-character label plus 55 spaces puts the value at column 70.
    const std::string ecc = std::string("      ECC Size:") + std::string(55, ' ');
    const std::size_t at = text.find(ecc);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.find("Standards Compliance:") == std::string::npos, c.nvme);
    EXPECT_EQ(text.find("Feature Support:") == std::string::npos, c.nvme);
    if (c.nvme) {
      // For an NVMe drive, ECC Size with N/A and one empty line end the file; no standards or
      // feature sections follow, whatever the bus and bridge.
      EXPECT_EQ(text.substr(at), ecc + "N/A\r\n\r\n");
      EXPECT_NE(text.find("      Media Rotation Rate:" + std::string(44, ' ') + "SSD\r\n"), std::string::npos);
    }
  }
}

TEST_F(Report, EncodingAndHeadOnly) {
  std::string text = Export(kAta, 0);
  ASSERT_GE(text.size(), 3u);
  // The report begins with the UTF-8 byte order mark.
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  // Every line feed comes with a carriage return.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << i;
    }
  }
  // The 20-character label plus 50 spaces puts the value at column 70, directly after the byte
  // order mark.
  const std::string version = std::string("Hwscope DLL Version:") + std::string(50, ' ') + "Hwscope v3.0 Build: 1000\r\n";
  EXPECT_EQ(text.substr(3, version.size()), version);
  // With options 0 the report has only its head, no attribute section.
  EXPECT_EQ(text.find("SMART ATTRIBUTES"), std::string::npos);
  EXPECT_EQ(text.find("Attribute ID"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");  // the final empty line
}

TEST_F(Report, HistoryOfOneAttributeOnly) {
  WriteAtaHistory();
  std::string text = Export(kAta, 4, 5);
  EXPECT_NE(text.find("Attribute ID: 5    \t"), std::string::npos);
  EXPECT_EQ(text.find("Attribute ID: 1 "), std::string::npos);
  // The first history set, at time 1700000000, printed in UTC because SetUp fixed the time zone.
  EXPECT_NE(text.find("  Tue Nov 14 22:13:20 2023  \t60        \t60        \t1400      \r\n"), std::string::npos);
}

TEST_F(Report, DriveWithoutHistory) {
  std::string text = Export(kAta, 4);
  std::size_t count = 0;
  for (std::size_t at = text.find("No history\r\n"); at != std::string::npos; at = text.find("No history\r\n", at + 1))
    ++count;
  // One "No history" for each of the five ATA attributes, since no history file was written.
  EXPECT_EQ(count, 5u);
}

TEST_F(Report, Failures) {
  auto missing = folder_ / "no such folder" / "report.txt";
  // -5001 when the file cannot be created because its folder is missing.
  EXPECT_EQ(engine_.ExportReport(missing.wstring().c_str(), kAta, nullptr, 0, 7, 0), -5001);
  auto path = folder_ / "never.txt";
  // -1000 for a device index that does not exist, and no file is created for it.
  EXPECT_EQ(engine_.ExportReport(path.wstring().c_str(), 42, nullptr, 0, 7, 0), -1000);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Report, WriteFailureIsNotSuccess) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Opens fine, every write fails with "no space left".
  EXPECT_EQ(engine_.ExportReport(L"/dev/full", kAta, nullptr, 0, 0, 0), -5002);
  EXPECT_EQ(engine_.ExportReport(L"/dev/full", kAta, nullptr, 0, 7, 0), -5002);
}

}  // namespace
