// Storing identify data and reading the identify strings back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "engine/engine_probe.h"
#include "engine/identify_text.h"
#include "engine/smart_info.h"
#include "test_support.h"

namespace {

using hwscope::CSMARTInfo;

// Installs the bare system so engines built in the tests have a platform, and removes it
// afterwards.
class IdentifyTest : public ::testing::Test {
 protected:
  void SetUp() override { enginetest::InstallBareSystem(); }
  void TearDown() override { platform::SetCurrentForTesting(nullptr); }
};

// An identify buffer with the three fields in memory order as given.
std::vector<std::uint8_t> RawIdentify(const std::string& model, const std::string& serial,
                                      const std::string& firmware = "FW01") {
  // A 512-byte block, zero-filled, so every byte outside the three string fields stays 0.
  std::vector<std::uint8_t> id(512, 0);
  // Fills the whole field with blanks, then copies at most size bytes. Longer text is cut and
  // shorter text is blank-padded, like a drive's fixed-width fields.
  auto put = [&](int offset, int size, const std::string& text) {
    std::memset(id.data() + offset, ' ', size);
    std::memcpy(id.data() + offset, text.data(), std::min<std::size_t>(text.size(), size));
  };
  // Byte offsets 20, 46 and 54 with widths 20, 8 and 40 hold the serial, firmware and model. These
  // are words 10, 23 and 27 of the ATA identify block.
  put(20, 20, serial);
  put(46, 8, firmware);
  put(54, 40, model);
  return id;
}

// One model and serial as placed in memory, and whether FormatIdInfo should keep the block
// unchanged or swap its string fields.
struct OrderCase {
  const char* model;   // memory order
  const char* serial;  // memory order
  bool kept;
};

// FormatIdInfo judges from the stored model whether the strings are in reading order. If not, it
// swaps the two bytes of every word in the serial, firmware and model fields. For example, "DWC
// DW01..." is "WDC WD10..." pair-swapped, so it is turned back.
TEST_F(IdentifyTest, ModelHeuristicDecidesWhetherStringsAreSwapped) {
  const OrderCase cases[] = {
      {"WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567", true},
      {"DWC DW01ZEXE0-W84NA0", "DW-CWC6Y1234567", false},  // the usual swapped form
      {"WDC WD10EZEX-08WN4A0", "0WD-WCC6Y12345", false},   // serial starting with "0"
      {"IBM-DTLA-307030", "YKDYKT12345", true},
      {"SAMSUNG HD103UJ Samsung", "S13PJ1234", true},
      {"Crucial SanDisk X", "A1", true},
      {"TOSHIBA THNSNJ256GCSU", "A1", true},
      {"TS128GSSD370S", "B1", true},
      {"TS512GSSD370S", "B1", true},  // Transcend shape, whatever its capacity
      {"ST1000DM003-1CH162", "Z1D5ABCD", true},
      {"ST1000 SGDS", "Z1D5ABCD", false},
      {"STxx TSEM", "Z1D5ABCD", false},
      {"Hitachi HDS721010CLA332", "JP2940HZ1ABCDE", true},
      {"wd lower case", "X", false},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.model);
    CSMARTInfo engine;
    const auto raw = RawIdentify(c.model, c.serial);
    // Stores the block under device slot 4 and links the drive entry at index 30.
    engine.FormatIdInfo(raw.data(), 4, 30);
    const std::uint8_t* stored = hwscope::EngineProbe::Devices(engine)[4].identify;
    EXPECT_EQ(std::memcmp(stored, raw.data(), 512) == 0, c.kept);
    if (!c.kept) {
      // Every word of the three fields swapped, nothing else touched.
      for (int i = 0; i < 512; ++i) {
        // The serial covers bytes 20 to 39. Firmware (46 to 53) and model (54 to 93) sit next to
        // each other, so one range covers both.
        const bool inField = (i >= 20 && i < 40) || (i >= 46 && i < 94);
        // i ^ 1 pairs bytes 2k and 2k+1, so stored byte 20 must equal raw byte 21 and byte 21 must
        // equal raw byte 20.
        const int from = inField ? (i ^ 1) : i;
        ASSERT_EQ(stored[i], raw[from]) << "byte " << i;
      }
    }
    // Whether the block was kept or swapped, drive entry 30 records 30 as its smartRow.
    EXPECT_EQ(hwscope::EngineProbe::Drives(engine)[30].smartRow, 30);
  }
}

// Both ways a drive may hand over its strings: standard ATA order (two
// characters per word, first one in the high byte, so each pair is swapped
// in memory) and reading order, as some drivers and bridges deliver them.
struct RealDrive {
  const char* model;
  const char* serial;
  const char* firmware;
};

// The reading-order text put into memory as the standard stores it.
std::string StandardOrder(std::string text, std::size_t size) {
  text.resize(size, ' ');
  for (std::size_t i = 0; i + 1 < size; i += 2) std::swap(text[i], text[i + 1]);
  return text;
}

// Each real string set is stored both ways. The getters must return reading-order text in both
// cases, so the order check has to recognise every one of these models either way.
TEST_F(IdentifyTest, RealModelsReadRightInEitherStorageOrder) {
  const RealDrive drives[] = {
      {"ST1000DM003-1CH162", "Z1D5ABCD", "CC47"},
      {"ST500LM012 HN-M500MBB", "S2ZYJ9FC123456", "2AR10001"},
      {"ST3500418AS", "9VM12345", "CC38"},
      {"ST4000NM0033-9ZM170", "Z1Z12345", "SN04"},
      {"WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567", "01.01A01"},
      {"WDC WDS500G2B0A-00SM50", "181234801234", "X61130WD"},
      {"Samsung SSD 860 EVO 500GB", "S3Z2NB0K123456A", "RVT01B6Q"},
      {"SAMSUNG HD103SJ", "S246J9AB123456", "1AJ10001"},
      {"SanDisk SDSSDH3500G", "183950801234", "X61110RL"},
      {"SanDisk SDSSDA240G", "164414401234", "Z33130RL"},
      {"TOSHIBA THNSNJ256GCSU", "Y4SS1234ABCD", "JURA0101"},
      {"THNSNH128GBST", "X3MS1234T5AB", "HTRAN101"},
      {"TOSHIBA MQ01ABD100", "X3IGT123A", "AX1P5E"},
      {"HTS545050B9A300", "100101PBN40017A1BCDE", "PB4OC64G"},
      {"HGST HTS721010A9E630", "JR10004M1A2B3C", "JB0OA3J0"},
      {"HUA722020ALA330", "B9GABCDE", "JKAOA28A"},
      {"HUS724040ALE640", "PK1234P8ABCDEF", "MJAOA5E0"},
      {"Hitachi HDS721010CLA332", "JP2940HZ1ABCDE", "JKAOA3EA"},
      {"INTEL SSDSC2BW240A4", "CVDA412345672403GN", "DC32"},
      {"INTEL SSDSC2KW256G8", "BTLA81234567256BGN", "LHF002C"},
      {"Crucial_CT256MX100SSD1", "14370D123456", "MU01"},
      {"CT500MX500SSD1", "1912E1234567", "M3CR023"},
      {"CT240BX500SSD1", "1914E1234567", "M6CR013"},
      {"KINGSTON SA400S37240G", "50026B7782A1B2C3", "SBFKB1D2"},
      {"TS64GSSD370", "C123456789", "O1225G"},
      {"TS128GSSD340", "B987654321", "SVN263"},
      {"TS256GSSD370S", "D234567890", "N1114H"},
      {"TS512GSSD370S", "E345678901", "P1225CE"},
      {"TS120GMTS820S", "F456789012", "R0919A0"},
      {"TS256GMTS430S", "G567890123", "S0424A"},
  };
  for (const RealDrive& d : drives) {
    for (bool standard : {true, false}) {
      SCOPED_TRACE(std::string(d.model) + (standard ? " (standard order)" : " (reading order)"));
      CSMARTInfo engine;
      // Attaches device 2 to drive row 28, the same pair later passed to FormatIdInfo, before the
      // block is stored.
      enginetest::AttachDevice(engine, 2, 28);
      const auto raw = standard ? RawIdentify(StandardOrder(d.model, 40), StandardOrder(d.serial, 20),
                                              StandardOrder(d.firmware, 8))
                                : RawIdentify(d.model, d.serial, d.firmware);
      engine.FormatIdInfo(raw.data(), 2, 28);
      wchar_t buf[64];
      int len = 64;
      ASSERT_EQ(engine.GetDeviceModelNumber(buf, &len, 2), 0);
      // The expected text is widened one character per byte, which holds because the test strings
      // are plain ASCII.
      EXPECT_EQ(std::wstring(buf), std::wstring(d.model, d.model + std::strlen(d.model)));
      unsigned ulen = 64;
      ASSERT_EQ(engine.GetDeviceSerialNumber(buf, &ulen, 2), 0);
      EXPECT_EQ(std::wstring(buf), std::wstring(d.serial, d.serial + std::strlen(d.serial)));
      len = 64;
      ASSERT_EQ(engine.GetDeviceFirmWareRev(buf, &len, 2), 0);
      EXPECT_EQ(std::wstring(buf), std::wstring(d.firmware, d.firmware + std::strlen(d.firmware)));
    }
  }
}

// The fourth argument is a bitmap indexed by the third argument. With bit 3 set, drive 3 becomes
// SMART capable and drive 2 stays 0.
TEST_F(IdentifyTest, LegacyBitmapMarksTheDeviceSmartCapable) {
  CSMARTInfo engine;
  const auto raw = RawIdentify("WDC WD", "X");
  engine.FormatIdInfo(raw.data(), 3, 3, 1u << 3);
  EXPECT_EQ(hwscope::EngineProbe::Drives(engine)[3].smartCapable, 1);
  engine.FormatIdInfo(raw.data(), 2, 2, 1u << 3);
  EXPECT_EQ(hwscope::EngineProbe::Drives(engine)[2].smartCapable, 0);
}

// Device 100, drive 126 and NVMe device -1 are refused. Drive 0, named by the first and third
// calls, keeps the unlinked value -1.
TEST_F(IdentifyTest, OutOfRangeSlotsAreRefused) {
  CSMARTInfo engine;
  const auto raw = RawIdentify("WDC WD", "X");
  engine.FormatIdInfo(raw.data(), 100, 0);
  engine.FormatIdInfo(raw.data(), 0, 126);
  engine.FormatNVMeIdInfo(raw.data(), -1, 0);
  EXPECT_EQ(hwscope::EngineProbe::Drives(engine)[0].smartRow, -1);
}

// The captured hard-disk block holds its strings in standard order. The getters return them
// swapped and trimmed, and the length output counts characters without the terminator, as in 23
// for the model.
TEST_F(IdentifyTest, CapturedHddStringsAreSwappedIntoReadingOrder) {
  CSMARTInfo engine;
  enginetest::AttachDevice(engine, 0, 2);
  engine.FormatIdInfo(enginetest::LoadFixture("hdd_identify.bin").data(), 0, 2);
  wchar_t buf[64];
  int len = 64;
  ASSERT_EQ(engine.GetDeviceModelNumber(buf, &len, 0), 0);
  EXPECT_STREQ(buf, L"Hitachi HDS721010CLA332");
  EXPECT_EQ(len, 23);
  unsigned ulen = 64;
  ASSERT_EQ(engine.GetDeviceSerialNumber(buf, &ulen, 0), 0);
  EXPECT_STREQ(buf, L"JP2940HZ1ABCDE");
  EXPECT_EQ(ulen, 14u);
  len = 64;
  ASSERT_EQ(engine.GetDeviceFirmWareRev(buf, &len, 0), 0);
  EXPECT_STREQ(buf, L"JKAOA3EA");
}

// This captured block already holds its model in reading order, so the stored copy matches the
// file byte for byte.
TEST_F(IdentifyTest, CapturedSsdModelReadingInOrderIsKept) {
  CSMARTInfo engine;
  enginetest::AttachDevice(engine, 1, 3);
  const auto raw = enginetest::LoadFixture("ssd_identify.bin");
  engine.FormatIdInfo(raw.data(), 1, 3);
  EXPECT_EQ(std::memcmp(hwscope::EngineProbe::Devices(engine)[1].identify, raw.data(), 512), 0);
  wchar_t buf[64];
  int len = 64;
  ASSERT_EQ(engine.GetDeviceModelNumber(buf, &len, 1), 0);
  EXPECT_STREQ(buf, L"Samsung SSD 840 PRO Series");
}

// NVMe identify data goes through FormatNVMeIdInfo and is stored unchanged. The same getters then
// read the controller's strings from it.
TEST_F(IdentifyTest, NvmeStringsComeFromIdentifyController) {
  CSMARTInfo engine;
  enginetest::AttachDevice(engine, 5, 27, 17, hwscope::kBridgeStorageQuery);
  const auto raw = enginetest::LoadFixture("nvme_identify.bin");
  engine.FormatNVMeIdInfo(raw.data(), 5, 27);
  EXPECT_EQ(std::memcmp(hwscope::EngineProbe::Devices(engine)[5].identify, raw.data(), 512), 0);
  wchar_t buf[64];
  int len = 64;
  ASSERT_EQ(engine.GetDeviceModelNumber(buf, &len, 5), 0);
  EXPECT_STREQ(buf, L"Samsung SSD 970 EVO Plus 1TB");
  unsigned ulen = 64;
  ASSERT_EQ(engine.GetDeviceSerialNumber(buf, &ulen, 5), 0);
  EXPECT_STREQ(buf, L"S4EWNX0R123456A");
  len = 64;
  ASSERT_EQ(engine.GetDeviceFirmWareRev(buf, &len, 5), 0);
  EXPECT_STREQ(buf, L"2B2QEXM7");
}

TEST_F(IdentifyTest, StringQueryEdgeCases) {
  CSMARTInfo engine;
  enginetest::AttachDevice(engine, 0, 2);
  // An empty serial becomes 20 blanks. Trimming leaves nothing, so the getter returns
  // HWSCOPE_E_IDENTIFY_EMPTY.
  auto raw = RawIdentify("WDC WD10EZEX", "");  // serial: 20 blanks
  engine.FormatIdInfo(raw.data(), 0, 2);
  wchar_t buf[64];
  unsigned ulen = 64;
  EXPECT_EQ(engine.GetDeviceSerialNumber(buf, &ulen, 0), HWSCOPE_E_IDENTIFY_EMPTY);

  // The text must fit with its terminator; otherwise nothing changes.
  int len = 12;
  wcscpy(buf, L"untouched");
  // "WDC WD10EZEX" has 12 characters, so 12 slots leave no room for the terminator. The call fails
  // and neither buffer nor length changes.
  EXPECT_EQ(engine.GetDeviceModelNumber(buf, &len, 0), HWSCOPE_E_BUFFER);
  EXPECT_EQ(len, 12);
  EXPECT_STREQ(buf, L"untouched");
  len = 13;
  // With 13 slots the text fits, and len is rewritten to the text length of 12.
  EXPECT_EQ(engine.GetDeviceModelNumber(buf, &len, 0), 0);
  EXPECT_EQ(len, 12);
  EXPECT_EQ(engine.GetDeviceModelNumber(nullptr, &len, 0), HWSCOPE_E_BUFFER);
  // Slot 9 has no device attached and 100 is past the table. Both return HWSCOPE_E_BAD_DEVICE.
  EXPECT_EQ(engine.GetDeviceModelNumber(buf, &len, 9), HWSCOPE_E_BAD_DEVICE);
  EXPECT_EQ(engine.GetDeviceModelNumber(buf, &len, 100), HWSCOPE_E_BAD_DEVICE);
}

// TrimText drops leading and trailing blanks and cuts at the first NUL. WidenField maps each byte
// to the wide character of the same value, so 0xC4 becomes U+00C4 and trailing blanks stay until
// trimmed.
TEST(IdentifyText, TrimmingRemovesPaddingAndStopsAtNul) {
  EXPECT_EQ(hwscope::TrimText(L"   abc def  \0\0 "), L"abc def");
  EXPECT_EQ(hwscope::TrimText(L"      "), L"");
  const std::uint8_t raw[8] = {'A', 'B', 0, 'C', ' ', ' ', ' ', ' '};
  EXPECT_EQ(hwscope::TrimText(hwscope::WidenField(raw, 8)), L"AB");
  const std::uint8_t latin[3] = {0xC4, 'x', ' '};
  EXPECT_EQ(hwscope::WidenField(latin, 3), L"\u00C4x ");
}

}  // namespace
