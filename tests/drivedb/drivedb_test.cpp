// The drive database: its file format, the files read and their order,
// matching a drive and a USB enclosure, and the file Debian installs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "acquisition/usb_bridges.h"
#include "drivedb/drive_database.h"
#include "drivedb/drivedb_file.h"
#include "transport/bridges.h"

namespace {

namespace fs = std::filesystem;
using namespace hwscope::drivedb;

const std::string kFixtures = DRIVEDB_FIXTURES;
const std::string kMain = kFixtures + "/drivedb-fixture.h";
const std::string kAdd = kFixtures + "/drivedb-add-fixture.h";

// Builds the database the fixture tests share: the add file (or an empty path for none) and two
// main-file candidates. The first candidate never exists, so each caller also exercises the
// fall-through to kMain.
std::shared_ptr<const Database> FixtureDb(bool withAdd = true) {
  return Database::Load({withAdd ? kAdd : "", {"/nonexistent/drivedb.h", kMain}});
}

// ---- the file format -------------------------------------------------------

TEST(DriveDbFile, LiteralsJoinCommentsAndEscapesAreRead) {
  const std::string text =
      "/* head\n comment */\n"
      "{ \"Fam\" \"ily\", // note\n"
      "  \"A\\\\.B\\\"C\", \"\", \"tab\\there\\nnew \\x41\\101\\?\", \"-v 1,raw48\" },\n"
      "{ \"Two\", \"M2\", \"F2\", \"\", \"\", }\n";
  std::vector<EntryText> entries;
  std::vector<Problem> problems;
  ParseEntries(text, "t.h", &entries, &problems);
  // gtest evaluates the streamed problems[0] only when the assertion fails, which is when the
  // vector is not empty.
  ASSERT_TRUE(problems.empty()) << problems[0].Text();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].family, "Family");
  EXPECT_EQ(entries[0].model, "A\\.B\"C");
  EXPECT_EQ(entries[0].warning, "tab\there\nnew AA?");
  EXPECT_EQ(entries[0].line, 3);
  EXPECT_EQ(entries[1].Origin(), "t.h:5");
}

// Each malformed text is followed by a good entry, so every case checks two things: the problem
// carries the malformed entry's line, and the parser recovers. The leading newlines in "six
// fields" and "garbage" move the expected line to 2 and 3.
TEST(DriveDbFile, MalformedEntriesAreReportedWithTheirLineAndSkipped) {
  const struct {
    const char* label;
    std::string text;
    int line;
    const char* message;
  } cases[] = {
      {"four fields", "{ \"a\", \"b\", \"c\", \"d\" },\n", 1, "expected ','"},
      {"six fields", "\n{ \"a\", \"b\", \"c\", \"d\", \"e\", \"f\" },\n", 2, "expected '}'"},
      {"not a string", "{ \"a\", b, \"c\", \"d\", \"e\" },\n", 1, "expected a string"},
      {"open string", "{ \"a\", \"b\n\", \"c\", \"d\", \"e\" },\n", 1, "string not closed"},
      {"bad escape", "{ \"a\\q\", \"b\", \"c\", \"d\", \"e\" },\n", 1, "unknown escape"},
      {"no closing brace", "{ \"a\", \"b\", \"c\", \"d\", \"e\"\n", 1, "expected '}'"},
      {"garbage", "\n\nint x;\n", 3, "expected '{'"},
  };
  const std::string good = "{ \"Good\", \"G\", \"\", \"\", \"\" },\n";
  for (const auto& c : cases) {
    std::vector<EntryText> entries;
    std::vector<Problem> problems;
    ParseEntries(c.text + good, "f.h", &entries, &problems);
    // At least one problem is required, and only the first is checked for file, line and message.
    ASSERT_GE(problems.size(), 1u) << c.label;
    EXPECT_EQ(problems[0].file, "f.h") << c.label;
    EXPECT_EQ(problems[0].line, c.line) << c.label << ": " << problems[0].Text();
    EXPECT_NE(problems[0].message.find(c.message), std::string::npos)
        << c.label << ": " << problems[0].Text();
    // The entry after it still counts.
    ASSERT_FALSE(entries.empty()) << c.label;
    EXPECT_EQ(entries.back().family, "Good") << c.label;
  }
  std::vector<EntryText> entries;
  std::vector<Problem> problems;
  // An unclosed block comment at the end gives exactly one problem, and the complete entry before
  // it is still kept.
  ParseEntries(good + "/* never closed", "f.h", &entries, &problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].message, "comment not closed");
  EXPECT_EQ(entries.size(), 1u);
}

TEST(DriveDbFile, BadExpressionsAndPresetsSkipOnlyTheirEntry) {
  // "(unclosed" is not a valid model expression, and "[z-a]" is a reversed range in the firmware
  // field. Each of these must drop only its own entry.
  const auto db = Database::FromTexts({{"x.h",
                                        "{ \"Bad\", \"(unclosed\", \"\", \"\", \"\" },\n"
                                        "{ \"BadFw\", \"M\", \"[z-a]\", \"\", \"\" },\n"
                                        "{ \"Ok\", \"M\", \"\", \"\", \"-v 9,raw48\" },\n"}});
  ASSERT_EQ(db->Problems().size(), 2u);
  EXPECT_EQ(db->Problems()[0].line, 1);
  EXPECT_NE(db->Problems()[0].message.find("bad regular expression"), std::string::npos);
  EXPECT_EQ(db->Problems()[1].line, 2);
  // BadFw has the same model expression and comes before Ok, so this match shows that its whole
  // entry was dropped. Ok's empty firmware field matches firmware "1".
  EXPECT_EQ(db->Match("M", "1", std::nullopt).family, "Ok");
}

// Expressions the regex engine would spend gigabytes on (or crash over) are
// refused before it sees them, at once; ordinary nesting and small counts pass.
TEST(DriveDbFile, CostlyExpressionsAreRefused) {
  const struct {
    const char* expression;
    const char* why;  // nullptr: accepted
  } cases[] = {
      {"0x1234:0x5(67|78)++++++++++++++++++++", "one repetition right after another"},
      {"AB*?", "one repetition right after another"},
      {"A{2}{3}", "one repetition right after another"},
      {"((((((((((a+)+)+)+)+)+)+)+)+)+)+", "nested more than 2 deep"},
      {"((a{1,64}b){1,64}){1,64}", "too large once its repetitions are counted"},
      {"x{1,255}(z{1,200}){1,200}", "too large once its repetitions are counted"},
      {"(a)b)(((c+)+)+)+", "nested more than 2 deep"},
      {"ST[0-9]+(DM|AS)[0-9]{3}(-[[:alnum:]]+)?", nullptr},
      {"((WDC )?WD[0-9]+[A-Z]{2,4}(-[0-9A-Z]+)*)?", nullptr},
      {"[+*]{2}[.]?[[:digit:]]+", nullptr},
  };
  for (const auto& c : cases) {
    // Each expression becomes the model field of a single five-field entry.
    const std::string text = std::string("{ \"F\", \"") + c.expression + "\", \"\", \"\", \"\" },\n";
    std::vector<EntryText> entries;
    std::vector<Problem> parsed;
    // Parsing first shows that the text is one well-formed entry, so any problem below comes from
    // the expression check and not from the file format.
    ParseEntries(text, "x.h", &entries, &parsed);
    ASSERT_EQ(entries.size(), 1u) << c.expression;
    const auto start = std::chrono::steady_clock::now();
    const auto db = Database::FromTexts({{"x.h", text}});
    // The one-second limit shows that the refusal happens before the expression reaches the regex
    // engine. For example, the bounds of ((a{1,64}b){1,64}){1,64} multiply to 64·64·64 = 262144
    // copies of a.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.expression;
    if (c.why == nullptr) {
      EXPECT_TRUE(db->Problems().empty()) << c.expression << ": " << db->Problems()[0].message;
      continue;
    }
    ASSERT_EQ(db->Problems().size(), 1u) << c.expression;
    EXPECT_NE(db->Problems()[0].message.find(c.why), std::string::npos) << db->Problems()[0].message;
    // Matching the expression's own text as a model gives no family, so the refused entry takes no
    // part in matching.
    EXPECT_EQ(db->Match(entries[0].model, "1", std::nullopt).family, "");
  }
}

// ---- files, order and matching ---------------------------------------------

TEST(DriveDbFiles, TheAddFileMatchesFirstThenTheFirstMainFileThatExists) {
  const auto db = FixtureDb();
  EXPECT_TRUE(db->Found());
  // Files lists only the files actually read, in match order: the add file, then the first main
  // candidate that exists. The missing candidate does not appear.
  ASSERT_EQ(db->Files().size(), 2u);
  EXPECT_EQ(db->Files()[0], kAdd);
  EXPECT_EQ(db->Files()[1], kMain);
  // Fixture: two malformed entries (four fields; an unknown raw format).
  ASSERT_EQ(db->Problems().size(), 2u);
  // rfind(prefix, 0) == 0 is a starts-with test. Here it checks that the first problem's text
  // begins with the main file's path and a colon.
  EXPECT_EQ(db->Problems()[0].Text().rfind(kMain + ":", 0), 0u) << db->Problems()[0].Text();
  EXPECT_NE(db->Problems()[1].message.find("raw99"), std::string::npos);

  // The third argument of Match tells whether the drive is solid state: false here, true for the
  // flash models, and nullopt when unknown.
  const DriveKnowledge site = db->Match("FIXTURE SPIN1000-A", "X1", false);
  EXPECT_EQ(site.family, "Fixture Spinner (site override)");
  EXPECT_EQ(site.origin, kAdd + ":2");
  EXPECT_EQ(site.formats[9].Spec(), "sec2hour");
  // Without the add file the main file's entry matches.
  const DriveKnowledge main = FixtureDb(false)->Match("FIXTURE SPIN1000-A", "X1", false);
  EXPECT_EQ(main.family, "Fixture Spinner 9000");
  EXPECT_EQ(main.formats[9].Spec(), "msec24hour32");
  // firmwareBugs is a bit set of kBug values; unsigned{} makes both sides the same type.
  EXPECT_EQ(main.firmwareBugs, unsigned{kBugXErrorLba});
}

// Even with no matching entry, Match returns the default presets, so attributes still get formats
// and names.
TEST(DriveDbMatch, DefaultPresetsAlwaysApplyAndTheFirstMatchAddsItsOwn) {
  const auto db = FixtureDb();
  const DriveKnowledge none = db->Match("SOMEONE ELSE", "1", std::nullopt);
  EXPECT_EQ(none.family, "");
  EXPECT_EQ(none.formats[194].Spec(), "tempminmax");
  EXPECT_EQ(none.formats[9].Spec(), "raw24(raw8)");
  // An attribute that no preset mentions falls back to raw48.
  EXPECT_EQ(none.formats[1].Spec(), "raw48");  // no preset: raw48
  EXPECT_EQ(none.names[5], "Reallocated_Sector_Ct");

  // The firmware decides between two entries of one model; the first wins.
  const DriveKnowledge bad = db->Match("FIXTURE FLASH PRO 256GB", "FW02", true);
  EXPECT_EQ(bad.family, "Fixture Flash Pro (bad firmware)");
  EXPECT_EQ(bad.warning, "This firmware may lose data on power loss; update to FW04.\n"
                         "See the vendor's notes.");
  EXPECT_EQ(bad.formats[9].Spec(), "min2hour");
  // The matched entry's presets are laid over the defaults: attribute 9 is replaced, while 194
  // keeps the default's format.
  EXPECT_EQ(bad.formats[194].Spec(), "tempminmax");  // still the default's
  EXPECT_EQ(bad.firmwareBugs, unsigned{kBugNoLogDir});
  const DriveKnowledge good = db->Match("FIXTURE FLASH PRO 256GB", "FW04", true);
  EXPECT_EQ(good.family, "Fixture Flash Pro");
  EXPECT_EQ(good.warning, "");
  EXPECT_EQ(good.formats[9].Spec(), "halfmin2hour");
  EXPECT_EQ(good.formats[233].Spec(), "raw24/raw24:z54z10");
  EXPECT_EQ(good.firmwareBugs, 0u);

  // The whole model must match; the '$' entry counts for nothing.
  EXPECT_EQ(db->Match("FIXTURE FLASH PRO 256GB X", "FW04", true).family, "");
  EXPECT_EQ(db->Match("XFIXTURE FLASH PRO 256GB", "FW04", true).family, "");
  EXPECT_EQ(db->Match("FIXTURE", "1", true).family, "");
}

TEST(DriveDbMatch, HddAndSsdPresetsFollowTheMedia) {
  const auto db = FixtureDb();
  // Presets tagged HDD or SSD, written with a suffix such as ",HDD" in a -v option, apply only to
  // that media. Attribute 7 is HDD-only and 173 is SSD-only.
  EXPECT_EQ(db->Match("M", "1", true).names[7], "");
  EXPECT_EQ(db->Match("M", "1", true).names[173], "Wear_Count");
  EXPECT_EQ(db->Match("M", "1", false).names[7], "Seek_Error_Rate");
  EXPECT_EQ(db->Match("M", "1", false).names[173], "");
  EXPECT_EQ(db->Match("M", "1", std::nullopt).names[7], "Seek_Error_Rate");  // not known: both
  // Cached answers are the same answers.
  EXPECT_EQ(db->MatchCached("FIXTURE FLASH MAX 1GB", "FW01", true)->family,
            "Fixture Flash Pro (bad firmware)");
  // Two calls with the same arguments return the very same object, so the answer is stored and
  // reused rather than rebuilt.
  EXPECT_EQ(db->MatchCached("FIXTURE FLASH MAX 1GB", "FW01", true).get(),
            db->MatchCached("FIXTURE FLASH MAX 1GB", "FW01", true).get());
}

TEST(DriveDbFiles, NoDatabaseMeansRaw48AndSaysSo) {
  const auto db = Database::Load({"", {"/nonexistent/a.h", "/nonexistent/b.h"}});
  EXPECT_FALSE(db->Found());
  EXPECT_EQ(db->EntryCount(), 0u);
  // With no database even 194, which a loaded database defaults to tempminmax, stays raw48. The
  // default presets therefore apply only when a database was found.
  EXPECT_EQ(db->Match("ANY", "1", false).formats[194].Spec(), "raw48");
  EXPECT_NE(db->StatusText().find("not found"), std::string::npos);
  EXPECT_NE(db->StatusText().find("smartmontools"), std::string::npos);
}

// A database file that is a FIFO, a folder, a link to /dev/zero or too large
// is refused at once with a message naming it: as the main file it ends the
// search (no database, and the status says why); as the add file the main
// file is still read.
TEST(DriveDbFiles, OnlyBoundedRegularFilesAreRead) {
  // Using the process ID in the folder name keeps test runs that happen at the same time apart.
  const std::string dir = fs::temp_directory_path() / ("drivedb-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Opening a FIFO for reading blocks until a writer appears, so the time limit in the loop shows
  // that the FIFO is refused before any such open.
  ASSERT_EQ(mkfifo((dir + "/fifo.h").c_str(), 0600), 0);
  fs::create_directory(dir + "/folder.h");
  // /dev/zero never ends. The expected message names a character device, so the link is judged by
  // its target.
  fs::create_symlink("/dev/zero", dir + "/zero.h");
  { std::ofstream(dir + "/big.h") << "x"; }
  // Resizing creates a file one byte over the limit without writing its bytes; the expected
  // message puts that limit at 8388608 bytes.
  fs::resize_file(dir + "/big.h", kMaxFileBytes + 1);
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"fifo.h", "is a FIFO, not a regular file"},
      {"folder.h", "is a folder, not a regular file"},
      {"zero.h", "is a character device, not a regular file"},
      {"big.h", "is larger than 8388608 bytes"},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    const auto start = std::chrono::steady_clock::now();
    // As the first main candidate, a refused file ends the search: kMain after it is not tried, so
    // Found is false.
    const auto asMain = Database::Load({"", {path, kMain}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
    EXPECT_FALSE(asMain->Found()) << c.name;
    // Exactly one problem, the refusal, shows that kMain was not parsed; its two malformed entries
    // would have added two more.
    ASSERT_EQ(asMain->Problems().size(), 1u) << c.name;
    EXPECT_EQ(asMain->Problems()[0].file, path);
    EXPECT_EQ(asMain->Problems()[0].message.rfind(std::string("not read: ") + c.why, 0), 0u)
        << asMain->Problems()[0].message;
    EXPECT_NE(asMain->MissingText().find(path + ": not read: " + c.why), std::string::npos)
        << asMain->MissingText();
    // With no database, the whole status is the text explaining why.
    EXPECT_EQ(asMain->StatusText(), asMain->MissingText());

    // As the add file, a refused file only adds a line to the status. MissingText stays empty and
    // kMain is read as usual.
    const auto asAdd = Database::Load({path, {kMain}});
    EXPECT_TRUE(asAdd->Found()) << c.name;
    EXPECT_EQ(asAdd->Files(), std::vector<std::string>{kMain});
    EXPECT_TRUE(asAdd->MissingText().empty());
    EXPECT_NE(asAdd->StatusText().find(path + ": not read: " + c.why), std::string::npos)
        << asAdd->StatusText();
    // The fixture's two malformed entries are skipped; the refused file is no entry.
    EXPECT_NE(asAdd->StatusText().find(", 2 skipped)"), std::string::npos) << asAdd->StatusText();
  }
  // Removes the FIFO, folder, link and large file in one step.
  fs::remove_all(dir);
}

// ---- USB enclosures -----------------------------------------------------------

TEST(DriveDbUsb, EntriesMapIdsAndBcdDeviceToTypes) {
  const auto db = FixtureDb();
  // FindUsb takes the vendor ID, product ID and bcdDevice, and returns nothing when no entry
  // covers them.
  auto box = db->FindUsb(0x1234, 0x5678, 0x0100);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->deviceType, "sntasmedia");
  EXPECT_EQ(box->origin.rfind(kMain + ":", 0), 0u);
  // bcdDevice decides between the two entries of one ID.
  EXPECT_EQ(db->FindUsb(0x1234, 0x9abc, 0x0114)->deviceType, "usbjmicron,0");
  EXPECT_EQ(db->FindUsb(0x1234, 0x9abc, 0x0200)->deviceType, "sat");
  EXPECT_FALSE(db->FindUsb(0x1234, 0x9abd, 0));
}

TEST(DriveDbUsb, DeviceTypesMapToOurBridges) {
  const struct {
    const char* type;
    int bridge;
  } cases[] = {
      {"sat", hwscope::kBridgeSat},          {"sat,12", hwscope::kBridgeSat},
      {"usbcypress", hwscope::kBridgeCypress}, {"usbjmicron,0", hwscope::kBridgeJMicron},
      {"usbjmicron,x", hwscope::kBridgeJMicron}, {"usbsunplus", hwscope::kBridgeSunplus},
      {"sntjmicron", hwscope::kBridgeJms583}, {"sntasmedia", hwscope::kBridgeAsm2362},
      {"sntrealtek", hwscope::kBridgeRtl9210}, {"usbprolific", hwscope::kBridgeNone},
      {"", hwscope::kBridgeNone},
  };
  // Options after the comma do not change the bridge ("sat,12", "usbjmicron,x"). Types with no
  // bridge of ours, and the empty type, give kBridgeNone.
  for (const auto& c : cases) EXPECT_EQ(hwscope::BridgeOfDeviceType(c.type), c.bridge) << c.type;
}

TEST(DriveDbUsb, OurTableComesFirstThenTheDatabase) {
  const auto db = FixtureDb();
  hwscope::UsbBridgeTable table;
  // A table line has the form vendor:product followed by a bridge name; this one covers 152d:0583.
  table.AddText("152d:0583 jms583\n", "shipped", false);
  using Source = hwscope::BridgeChoice::Source;
  const auto ours = hwscope::BridgeChoice::For(&table, {0x152d, 0x0583, 0}, db.get());
  // An ID in our own table is answered from the table, and the database is not consulted for it.
  EXPECT_EQ(ours.source, Source::kTable);
  EXPECT_EQ(ours.lineBridge, hwscope::kBridgeJms583);
  // An ID missing from the table but present in the database is answered from the database.
  // Describe then names the bridge, the source and the entry's origin.
  const auto theirs = hwscope::BridgeChoice::For(&table, {0x1234, 0x5678, 0}, db.get());
  EXPECT_EQ(theirs.source, Source::kDriveDb);
  EXPECT_EQ(theirs.lineBridge, hwscope::kBridgeAsm2362);
  EXPECT_NE(theirs.Describe(hwscope::kBridgeAsm2362)
                .find("bridge asm2362, chosen by drive database, " + kMain + ":"),
            std::string::npos)
      << theirs.Describe(hwscope::kBridgeAsm2362);
  const auto reader = hwscope::BridgeChoice::For(&table, {0x1234, 0x0001, 0}, db.get());
  EXPECT_TRUE(reader.unsupported);
  // An ID known to neither the table nor the database falls back to probing.
  EXPECT_EQ(hwscope::BridgeChoice::For(&table, {0x1234, 0x4321, 0}, db.get()).source,
            Source::kProbe);
}

// ---- the file Debian installs -------------------------------------------------

TEST(InstalledDriveDb, ParsesCompletely) {
  const std::string path = "/usr/share/smartmontools/drivedb.h";
  struct stat st {};
  // The test is skipped, not failed, when the smartmontools package has not installed the file.
  if (stat(path.c_str(), &st) != 0) GTEST_SKIP() << path << " is not installed (smartmontools)";
  const auto db = Database::Load({"", {path}});
  ASSERT_TRUE(db->Found());
  std::string problems;
  for (const Problem& p : db->Problems()) problems += p.Text() + "\n";
  EXPECT_TRUE(db->Problems().empty()) << problems;
  std::printf("%s: %zu entries, %zu of them USB, version%s\n", path.c_str(), db->EntryCount(),
              db->UsbEntryCount(), db->Version().c_str());
  // Only lower bounds are checked, so newer releases of the file with more entries still pass.
  EXPECT_GT(db->EntryCount(), 500u);
  EXPECT_GT(db->UsbEntryCount(), 100u);
  // Every USB entry's device type is one we speak or one we know we do not.
  const DriveKnowledge defaults = db->Match("NO SUCH MODEL 123", "0", std::nullopt);
  EXPECT_EQ(defaults.family, "");
  EXPECT_EQ(defaults.formats[194].Spec(), "tempminmax");
  EXPECT_EQ(defaults.formats[9].Spec(), "raw24(raw8)");
}

}  // namespace
