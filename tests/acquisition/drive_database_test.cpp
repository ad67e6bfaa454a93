// The drive database as the library uses it: decoded raw values, family,
// warning and firmware bugs of a simulated drive, the database's USB
// entries after our bridge table, and no database at all.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "drivedb/drive_database.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "sim_library.h"
#include "transport/bridges.h"

namespace hwscope_test {
namespace {

using hwscope::drivedb::Database;

// DRIVEDB_FIXTURES is the fixture directory, defined at build time.
const std::string kFixtures = DRIVEDB_FIXTURES;
const char kVolumeC[] = R"({"letter": "C", "type": "fixed", "disks": [0], "size": 1000204886016})";

// The process database replaced by the fixture (or by none) for one test.
class DriveDbTest : public LibraryTest {
 protected:
  // Loads drivedb-add-fixture.h as the first path and drivedb-fixture.h in the list as the process
  // database, which replaces the one the library would use.
  void UseFixture() {
    hwscope::drivedb::ReplaceProcessDatabase(Database::Load(
        {kFixtures + "/drivedb-add-fixture.h", {kFixtures + "/drivedb-fixture.h"}}));
  }
  // An empty first path and a file that does not exist. The tests that use this expect the status
  // "not found" and raw48 for every attribute.
  void UseNone() {
    hwscope::drivedb::ReplaceProcessDatabase(Database::Load({"", {"/nonexistent/drivedb.h"}}));
  }
  // The library is torn down first and the process database reset only afterwards. This keeps the
  // fixture from leaking into the next test.
  void TearDown() override {
    LibraryTest::TearDown();
    hwscope::drivedb::ReplaceProcessDatabase(nullptr);
  }
};

// Without usb, drive 0 is native SATA. With a USB id it sits behind a sat bridge and carries
// usb_id. The four attributes have the raw values that the tests below decode.
std::string Spinner(const std::string& model, const std::string& usb = "") {
  return R"({"number": 0, "bus": ")" + std::string(usb.empty() ? "SATA" : "USB") +
         R"(", "bridge": ")" + (usb.empty() ? "native" : "sat") + R"(", )" +
         (usb.empty() ? "" : R"("usb_id": ")" + usb + R"(", )") + R"("model": ")" + model +
         R"(", "firmware": "X1", "serial": "S1", "rotation": 7200, "attributes": [
      {"id": 1, "flags": 15, "current": 80, "worst": 64, "raw": 13009696440, "threshold": 6},
      {"id": 5, "flags": 51, "current": 100, "worst": 100, "raw": 65538, "threshold": 10},
      {"id": 9, "flags": 50, "current": 60, "worst": 60, "raw": 143559281904738, "reserved": 11, "threshold": 0},
      {"id": 194, "flags": 34, "current": 36, "worst": 45, "raw": 158915166244, "threshold": 0}]})";
}

// Expects success and returns a zeroed struct when the call fails.
HwscopeRawDecoded Raw(int id, int device = 0) {
  HwscopeRawDecoded raw{};
  EXPECT_EQ(HwscopeExt_Smart_GetRawDecoded(&raw, id, device), 0) << id;
  return raw;
}

std::string Text(int what, int device = 0) {
  wchar_t text[512] = {};
  int length = 512;
  const int code = HwscopeExt_Smart_GetDriveDbText(text, &length, what, device);
  // A failing call returns "(error N)", so it never compares equal to an empty text such as the
  // empty warning.
  return code == 0 ? common::ToUtf8(text) : "(error " + std::to_string(code) + ")";
}

TEST_F(DriveDbTest, AMatchingDriveGetsItsFormatsFamilyWarningAndBugs) {
  UseFixture();
  ASSERT_EQ(LoadAndInit(Machine(Spinner("FIXTURE SPIN2000-B"), kVolumeC)), 0);
  // 3 errors in 124794552 operations; 35938 h and 754321 ms; 36 C of 21..37.
  const HwscopeRawDecoded e = Raw(1);
  EXPECT_EQ(common::ToUtf8(e.format), "raw24/raw32");
  EXPECT_EQ(common::ToUtf8(e.text), "3 / 124794552");
  EXPECT_EQ(e.value, 3);
  EXPECT_EQ(common::ToUtf8(e.name), "Raw_Read_Error_Rate");
  const HwscopeRawDecoded hours = Raw(9);
  EXPECT_EQ(common::ToUtf8(hours.text), "35938 h 12 min 34.321 s");
  EXPECT_EQ(hours.value, 35938);
  const HwscopeRawDecoded t = Raw(194);
  EXPECT_EQ(common::ToUtf8(t.text), "36 \u00b0C (min 21, max 37)");
  EXPECT_EQ(t.value, 36);
  const HwscopeRawDecoded r = Raw(5);  // the default entry's raw16(raw16)
  EXPECT_EQ(common::ToUtf8(r.text), "2 (0 1)");
  EXPECT_EQ(r.value, 2);

  EXPECT_EQ(Text(HWSCOPE_DRIVEDB_FAMILY), "Fixture Spinner 9000");
  EXPECT_EQ(Text(HWSCOPE_DRIVEDB_WARNING), "");
  // rfind(..., 0) == 0 holds only when the origin starts with the fixture path followed by a
  // colon.
  EXPECT_EQ(Text(HWSCOPE_DRIVEDB_ORIGIN).rfind(kFixtures + "/drivedb-fixture.h:", 0), 0u);
  EXPECT_EQ(HwscopeExt_Smart_GetFirmwareBugs(0), HWSCOPE_FWBUG_XERRORLBA);
  EXPECT_NE(Text(HWSCOPE_DRIVEDB_STATUS).find("drivedb-fixture.h"), std::string::npos);

  // The 48-bit number stays what the standard export gives.
  unsigned char raw[8] = {};
  int length = sizeof raw;
  ASSERT_EQ(HwscopeDll_Smart_GetSmartAttributeByID(raw, &length, 194, HWSCOPE_VALUE_RAW, 0), 0);
  EXPECT_EQ(raw[0], 0x24);
  EXPECT_EQ(raw[2], 0x15);

  // Buffers and unknown attributes.
  EXPECT_EQ(HwscopeExt_Smart_GetRawDecoded(nullptr, 194, 0), HWSCOPE_E_BUFFER);
  HwscopeRawDecoded none{};
  EXPECT_EQ(HwscopeExt_Smart_GetRawDecoded(&none, 77, 0), HWSCOPE_E_ATTRIBUTE_NOT_FOUND);
  wchar_t small[4];
  int smallLen = 4;
  EXPECT_EQ(HwscopeExt_Smart_GetDriveDbText(small, &smallLen, HWSCOPE_DRIVEDB_FAMILY, 0),
            HWSCOPE_E_BUFFER);
  EXPECT_EQ(smallLen, 20);  // the length it needs
  EXPECT_EQ(HwscopeExt_Smart_GetDriveDbText(small, &smallLen, 99, 0), HWSCOPE_E_BUFFER);
}

TEST_F(DriveDbTest, AWarningReachesTheCaller) {
  UseFixture();
  std::string drive = Spinner("FIXTURE FLASH PRO 256GB");
  // Swaps the quoted firmware "X1", 4 characters with its quotes, for "FW02". The fixture's
  // firmware-specific entry then matches, with its warning and bug flags.
  drive.replace(drive.find("\"X1\""), 4, "\"FW02\"");
  ASSERT_EQ(LoadAndInit(Machine(drive, kVolumeC)), 0);
  EXPECT_EQ(Text(HWSCOPE_DRIVEDB_FAMILY), "Fixture Flash Pro (bad firmware)");
  EXPECT_NE(Text(HWSCOPE_DRIVEDB_WARNING).find("may lose data"), std::string::npos);
  EXPECT_EQ(HwscopeExt_Smart_GetFirmwareBugs(0), HWSCOPE_FWBUG_NOLOGDIR);
  EXPECT_EQ(common::ToUtf8(Raw(9).format), "min2hour");
}

TEST_F(DriveDbTest, WithoutADatabaseEverythingIsRaw48AndSaysSo) {
  // Nothing is read from the fixtures, so formats fall back to raw48 and the raw value is returned
  // whole.
  UseNone();
  ASSERT_EQ(LoadAndInit(Machine(Spinner("FIXTURE SPIN2000-B"), kVolumeC)), 0);
  const HwscopeRawDecoded t = Raw(194);
  EXPECT_EQ(common::ToUtf8(t.format), "raw48");
  EXPECT_EQ(common::ToUtf8(t.text), "158915166244");
  EXPECT_EQ(t.value, 158915166244);
  EXPECT_EQ(Text(HWSCOPE_DRIVEDB_FAMILY), "");
  EXPECT_EQ(HwscopeExt_Smart_GetFirmwareBugs(0), 0);
  EXPECT_NE(Text(HWSCOPE_DRIVEDB_STATUS).find("not found"), std::string::npos);
}

// Lines "Enter NAME" of the log, NAME exactly.
bool Entered(const std::string& log, const char* name) {
  // The trailing newline keeps "Enter X" from matching "Enter XY". A null name, which a bridge
  // without a direct form has, counts as never entered.
  return name != nullptr && log.find(std::string("Enter ") + name + "\n") != std::string::npos;
}

// An NVMe drive in a USB enclosure with the given USB id and bridge. Only the temperature is set
// in its health data.
std::string NvmeBox(const std::string& usb, const std::string& bridge) {
  return R"({"number": 0, "kind": "nvme", "bus": "USB", "bridge": ")" + bridge +
         R"(", "usb_id": ")" + usb +
         R"(", "model": "NVME BOX", "serial": "N1", "nvme_health": {"temperature": 310}})";
}

// 1234:5678 is known only to the fixture database. Its entry picks asm2362, and no other bridged
// probe may appear in the log.
TEST_F(DriveDbTest, AnEnclosureOnlyTheDatabaseKnowsGetsThatBridgeAlone) {
  UseFixture();
  LogCapture log;
  ASSERT_EQ(LoadAndInit(Machine(NvmeBox("1234:5678", "asm2362"), kVolumeC)), 0);
  wchar_t name[32] = {};
  int length = 32;
  ASSERT_EQ(HwscopeExt_Smart_GetBridgeName(name, &length, 0), 0);
  EXPECT_EQ(common::ToUtf8(name), "asm2362");
  wchar_t choice[512] = {};
  int choiceLen = 512;
  ASSERT_EQ(HwscopeExt_Smart_GetBridgeChoice(choice, &choiceLen, 0), 0);
  EXPECT_NE(common::ToUtf8(choice).find("chosen by drive database, " + kFixtures +
                                        "/drivedb-fixture.h:"),
            std::string::npos)
      << common::ToUtf8(choice);
  const std::string text = log.Text();
  // Goes through every bridged probe except asm2362 and checks that neither its log name nor its
  // direct log name was entered.
  for (const hwscope::BridgeTraits* b : hwscope::ProbeOrder(hwscope::ProbeBus::kBridged)) {
    if (b->type == hwscope::kBridgeAsm2362) continue;
    EXPECT_FALSE(Entered(text, b->logName)) << b->logName;
    EXPECT_FALSE(Entered(text, b->directLogName)) << b->directLogName;
  }
}

TEST_F(DriveDbTest, AnEnclosureInBothGetsOurs) {
  UseFixture();  // the fixture says sat for 152d:0583; usb_bridges.conf says jms583
  ASSERT_EQ(LoadAndInit(Machine(NvmeBox("152d:0583", "jms583"), kVolumeC)), 0);
  wchar_t name[32] = {};
  int length = 32;
  ASSERT_EQ(HwscopeExt_Smart_GetBridgeName(name, &length, 0), 0);
  EXPECT_EQ(common::ToUtf8(name), "jms583");
  wchar_t choice[512] = {};
  int choiceLen = 512;
  ASSERT_EQ(HwscopeExt_Smart_GetBridgeChoice(choice, &choiceLen, 0), 0);
  EXPECT_NE(common::ToUtf8(choice).find("chosen by table"), std::string::npos)
      << common::ToUtf8(choice);
}

// hwscope-info on a machine file with the database files given by the
// environment; its standard output.
std::string RunInfo(const std::string& machineJson, const std::string& driveDb,
                    const std::string& arguments) {
  // mkstemp creates a unique file and its descriptor is closed at once. The file is then filled
  // through ofstream and unlinked after the run.
  char name[] = "/tmp/drivedb-machine-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  std::ofstream(name) << machineJson;
  // The environment points the tool at the machine file and the given database, and sets the add
  // file to a path that does not exist. Standard error is discarded, so only standard output is
  // parsed.
  const std::string command = "SPINDLEWATCH_MACHINE='" + std::string(name) +
                              "' SPINDLEWATCH_DRIVEDB='" + driveDb +
                              "' SPINDLEWATCH_DRIVEDB_ADD=/nonexistent '" HWSCOPE_INFO_PATH "' " +
                              arguments + " 2>/dev/null";
  std::string out;
  // Reads the pipe to its end. If popen fails the output stays empty, and the JSON parse below is
  // then discarded.
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  ::unlink(name);
  return out;
}

TEST(DriveDbInfo, JsonTextAndMetricsCarryDecodedValuesFamilyAndWarning) {
  std::string drive = Spinner("FIXTURE FLASH PRO 256GB");
  drive.replace(drive.find("\"X1\""), 4, "\"FW02\"");
  const std::string machine = Machine(drive, kVolumeC);
  const std::string fixture = kFixtures + "/drivedb-fixture.h";

  // Parsing with exceptions off turns bad output into a discarded value, which the next line
  // asserts against.
  const auto json = nlohmann::json::parse(RunInfo(machine, fixture, "--json"), nullptr, false);
  ASSERT_FALSE(json.is_discarded());
  const auto& d = json["devices"][0];
  EXPECT_EQ(d["model_family"], "Fixture Flash Pro (bad firmware)");
  EXPECT_NE(d["warning"].get<std::string>().find("may lose data"), std::string::npos);
  bool sawTemperature = false;
  for (const auto& a : d["attributes"]) {
    if (a["id"] != 194) continue;
    sawTemperature = true;
    EXPECT_EQ(a["raw"], 158915166244u);
    EXPECT_EQ(a["raw_value"], 36);
    EXPECT_EQ(a["raw_format"], "tempminmax");
    EXPECT_EQ(a["raw_text"], "36 \u00b0C (min 21, max 37)");
  }
  EXPECT_TRUE(sawTemperature);

  const std::string text = RunInfo(machine, fixture, "");
  EXPECT_NE(text.find("Family:      Fixture Flash Pro (bad firmware)"), std::string::npos) << text;
  EXPECT_NE(text.find("WARNING:     This firmware may lose data"), std::string::npos) << text;
  EXPECT_NE(text.find("36 \u00b0C (min 21, max 37)"), std::string::npos) << text;

  // The decoded value of 194 is exported with its attribute name, and the raw metric is exported
  // too.
  const std::string metrics = RunInfo(machine, fixture, "--prometheus");
  EXPECT_NE(metrics.find("spindlewatch_attribute_raw{device=\"0\",attribute_id=\"194\""),
            std::string::npos);
  EXPECT_NE(metrics.find("spindlewatch_attribute_raw_value{device=\"0\",attribute_id=\"194\","
                         "attribute_name=\"Temperature\"} 36\n"),
            std::string::npos)
      << metrics;
}

TEST(DriveDbInfo, WithoutADatabaseItSaysSoOnceAndReadsRaw48) {
  const std::string machine =
      Machine(Spinner("FIXTURE SPIN2000-B") + "," + Spinner("FIXTURE SPIN2000-C").replace(11, 1, "1"),
              kVolumeC);
  const std::string text = RunInfo(machine, "/nonexistent/drivedb.h", "");
  const std::string note = "The drive database was not found";
  ASSERT_NE(text.find(note), std::string::npos) << text;
  // Two drives lack a database, yet the note must appear only once.
  EXPECT_EQ(text.find(note, text.find(note) + 1), std::string::npos) << "said more than once";
  // Passes when either capitalization of the installing hint is present.
  EXPECT_NE(text.find("installing smartmontools") == std::string::npos &&
                text.find("Installing smartmontools") == std::string::npos,
            true);
  EXPECT_NE(text.find("158915166244"), std::string::npos) << text;
  const auto json = nlohmann::json::parse(RunInfo(machine, "/nonexistent/drivedb.h", "--json"),
                                          nullptr, false);
  ASSERT_FALSE(json.is_discarded());
  // Without a database the family is null and every attribute's format is raw48.
  EXPECT_TRUE(json["devices"][0]["model_family"].is_null());
  for (const auto& a : json["devices"][0]["attributes"]) EXPECT_EQ(a["raw_format"], "raw48");
}

}  // namespace
}  // namespace hwscope_test
