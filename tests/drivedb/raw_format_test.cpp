// Raw values of every format and byte order the drive database uses: the
// bytes of an attribute entry to the value and the text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "drivedb/presets.h"
#include "drivedb/raw_format.h"

namespace {

using hwscope::drivedb::AttributeFormat;
using hwscope::drivedb::DecodeRaw;

// A 12-byte attribute entry: normalized 0x64, worst 0x63, the raw bytes
// (raw48 little-endian) and the reserved byte.
struct Entry {
  // Byte 0 is the attribute ID, 3 the normalized value, 4 the worst value, 5 to 10 the raw bytes 0
  // to 5, and 11 the reserved byte; bytes 1 and 2 stay zero.
  std::uint8_t bytes[12] = {};
  Entry(std::uint64_t raw48, std::uint8_t reserved = 0) {
    // ID 194 is the same ID that every preset in these tests names, so the parsed format applies
    // to this entry.
    bytes[0] = 194;
    bytes[3] = 0x64;
    bytes[4] = 0x63;
    // The least significant byte comes first: 0x665544332211 puts 0x11 in bytes[5] and 0x66 in
    // bytes[10].
    for (int i = 0; i < 6; ++i) bytes[5 + i] = static_cast<std::uint8_t>(raw48 >> (8 * i));
    bytes[11] = reserved;
  }
};

struct Case {
  const char* spec;  // FORMAT[:BYTEORDER] as in a -v preset
  std::uint64_t raw48;
  std::uint8_t reserved;
  // value is the number DecodeRaw returns; text is what it prints for that number.
  std::int64_t value;
  const char* text;
};

// b0..b5 = 11 22 33 44 55 66 (raw48 0x665544332211) unless said otherwise.
constexpr std::uint64_t kBytes = 0x665544332211ull;

// The digits of a byte order list raw bytes from most to least significant. For example,
// raw48:54321 drops byte 0 and gives 0x6655443322 = 439517197090. w is the worst value, v the
// normalized value, z a zero byte and r the reserved byte, so hex48:w01234 gives 0x631122334455.
// In raw24/raw32, the reserved byte is the top byte of the first part: reserved 1 gives 0x010003 =
// 65539. The time formats divide down to hours: 2156293 min = 35938 h 13 min, and 4312561 half
// minutes = 35938 h with the odd half minute dropped. The msec24hour32 milliseconds 754321 = 12
// min 34.321 s. tempminmax reads 0xFB as the signed byte -5, and temp10x keeps 36 as the value for
// 365.
const Case kCases[] = {
    {"raw48", 123456789, 0, 123456789, "123456789"},
    {"raw48", kBytes, 0x77, 112516402455057, "112516402455057"},
    {"raw48:54321", kBytes, 0, 439517197090, "439517197090"},
    {"hex48", kBytes, 0, 112516402455057, "0x665544332211"},
    {"hex48:w01234", kBytes, 0, 0x631122334455, "0x631122334455"},
    {"raw56", kBytes, 0x77, 33608038631023121, "33608038631023121"},
    {"hex56", kBytes, 0x77, 0x77665544332211, "0x77665544332211"},
    {"raw64", kBytes, 0x77, 7373874951294640996, "7373874951294640996"},
    {"hex64", kBytes, 0, 0x6655443322116364, "0x6655443322116364"},
    {"hex64:w012345r", kBytes, 0x77, 0x6311223344556677, "0x6311223344556677"},
    {"raw8", kBytes, 0, 102, "102 85 68 51 34 17"},
    {"raw16", kBytes, 0, 26197, "26197 17459 8721"},
    {"raw16(raw16)", 5, 0, 5, "5"},
    {"raw16(raw16)", 0x000200010005, 0, 5, "5 (2 1)"},
    {"raw16(avg16)", 3000, 0, 3000, "3000"},
    {"raw16(avg16)", 0x01F40BB8, 0, 3000, "3000 (average 500)"},
    {"raw24(raw8)", 35938, 0, 35938, "35938"},
    {"raw24(raw8)", 0x030201008C62, 0, 35938, "35938 (3 2 1)"},
    {"raw24/raw24", (100ull << 24) | 90, 0, 100, "100 / 90"},
    {"raw24/raw24:z54z10", 0x753000002710, 0, 30000, "30000 / 10000"},
    {"raw24/raw24:w01z23", kBytes, 0, 6492450, "6492450 / 13124"},
    {"raw24/raw24:w01234", kBytes, 0, 6492450, "6492450 / 3359829"},
    {"raw24/raw32", (3ull << 32) | 124794552, 0, 3, "3 / 124794552"},
    {"raw24/raw32", (3ull << 32) | 124794552, 1, 65539, "65539 / 124794552"},
    {"raw24/raw32:04321", kBytes, 0, 17, "17 / 1430532898"},
    {"raw24/raw32:zvzzzw", kBytes, 0, 100, "100 / 99"},
    {"raw24/raw32:210zr54", kBytes, 0x77, 3351057, "3351057 / 7824981"},
    {"min2hour", 2156293, 0, 35938, "35938 h 13 min"},
    {"sec2hour", 129376805, 0, 35938, "35938 h 00 min 05 s"},
    {"halfmin2hour", 4312561, 0, 35938, "35938 h 00 min"},
    // 35938 hours; 754321 ms (0x0B8291) in the reserved byte and bytes 5, 4.
    {"msec24hour32", 0x829100008C62, 0x0B, 35938, "35938 h 12 min 34.321 s"},
    {"tempminmax", 0x24, 0, 36, "36 \u00b0C"},
    {"tempminmax", 0x002500150024, 0, 36, "36 \u00b0C (min 21, max 37)"},
    {"tempminmax", 0x001500250024, 0, 36, "36 \u00b0C (min 21, max 37)"},  // max first
    {"tempminmax", 0x000025150024, 0, 36, "36 \u00b0C (min 21, max 37)"},  // as bytes
    {"tempminmax", 193274970148, 0, 36, "36 \u00b0C (min 22, max 45)"},
    {"tempminmax", 0x003200280024, 0, 36, "36 \u00b0C"},  // 40..50 does not hold 36
    {"tempminmax", 0x0000000000FB, 0, -5, "-5 \u00b0C"},
    {"temp10x", 365, 0, 36, "36.5 \u00b0C"},
};

TEST(RawFormats, EveryFormatAndByteOrderDecodes) {
  for (const Case& c : kCases) {
    hwscope::drivedb::Presets presets;
    std::string error;
    ASSERT_TRUE(hwscope::drivedb::ParsePresets(std::string("-v 194,") + c.spec, &presets, &error))
        << c.spec << ": " << error;
    // Each spec names one attribute, so the parsed format is the first and only entry.
    const AttributeFormat& format = presets.attributes.at(0).format;
    // Spec must give back the spelling it was parsed from, byte order included.
    EXPECT_EQ(format.Spec(), c.spec);
    const auto decoded = DecodeRaw(format, Entry(c.raw48, c.reserved).bytes);
    EXPECT_EQ(decoded.value, c.value) << c.spec << " " << std::hex << c.raw48;
    EXPECT_EQ(decoded.text, c.text) << c.spec << " " << std::hex << c.raw48;
  }
}

// Old format names stand for a current format and also give the attribute its name; "unknown" and
// "increasing" both decode as raw48.
TEST(RawFormats, OldSpellingsStandForTheirFormats) {
  const struct {
    const char* preset;
    const char* spec;
    const char* name;
  } cases[] = {
      {"-v 9,minutes", "min2hour", "Power_On_Minutes"},
      {"-v 9,seconds", "sec2hour", "Power_On_Seconds"},
      {"-v 9,halfminutes", "halfmin2hour", "Power_On_Half_Minutes"},
      {"-v 193,loadunload", "raw24/raw24", "Load_Cycle_Count"},
      {"-v 194,10xCelsius", "temp10x", "Temperature_Celsius_x10"},
      {"-v 194,unknown", "raw48", "Unknown_Attribute"},
      {"-v 220,temp", "tempminmax", "Temperature_Celsius"},
      {"-v 197,increasing", "raw48", "Total_Pending_Sectors"},
  };
  for (const auto& c : cases) {
    hwscope::drivedb::Presets presets;
    std::string error;
    ASSERT_TRUE(hwscope::drivedb::ParsePresets(c.preset, &presets, &error)) << c.preset << error;
    EXPECT_EQ(presets.attributes[0].format.Spec(), c.spec) << c.preset;
    EXPECT_EQ(presets.attributes[0].name, c.name) << c.preset;
  }
}

TEST(Presets, OptionsAndTheirErrors) {
  hwscope::drivedb::Presets p;
  std::string error;
  ASSERT_TRUE(hwscope::drivedb::ParsePresets(
      "  -v 7,raw48,Seek_Error_Rate,HDD -v N,raw16 -F nologdir -F xerrorlba -F none ", &p, &error));
  ASSERT_EQ(p.attributes.size(), 2u);
  EXPECT_EQ(p.attributes[0].media, hwscope::drivedb::Media::kHdd);
  EXPECT_EQ(p.attributes[1].id, 0);
  EXPECT_EQ(p.firmwareBugs, hwscope::drivedb::kBugNoLogDir | hwscope::drivedb::kBugXErrorLba);
  // FirmwareBugNames lists the set bits by name, joined with ", ".
  EXPECT_EQ(hwscope::drivedb::FirmwareBugNames(p.firmwareBugs), "nologdir, xerrorlba");

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"-v 9,raw99", "unknown raw format"},
      {"-v 256,raw48", "bad attribute ID"},
      {"-v 0,raw48", "bad attribute ID"},
      {"-v x,raw48", "bad attribute ID"},
      {"-v 9", "expected -v ID,FORMAT"},
      {"-v 9,raw48:0123456789", "bad byte order"},
      {"-v 9,raw48:abc", "bad byte order"},
      {"-v 9,raw48,Name,TAPE", "expected HDD or SSD"},
      {"-F nosuchbug", "unknown firmware bug"},
      {"-P showall", "unknown option"},
      {"-v", "without its argument"},
  };
  // The same Presets object is reused for every case. Each case checks only that parsing fails and
  // that the error text contains the expected words.
  for (const auto& c : bad) {
    error.clear();
    EXPECT_FALSE(hwscope::drivedb::ParsePresets(c.text, &p, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
