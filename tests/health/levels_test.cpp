// The levels and reasons of the one judgement: each reason, each level,
// the rules of drives.conf, and decoded against naive raw values.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/spindlewatch_localization.h"
#include "common/texts.h"
#include "fake_source.h"
#include "health/reason_text.h"
#include "health/verdict.h"

namespace {

using health::AttributeSnapshot;
using health::DriveSnapshot;
using health::Finding;
using health::Level;

// A fixed now passed as options.now, so predicted failure times are written as kNow plus whole
// days and the window check never depends on the real clock.
constexpr std::int64_t kNow = 1800000000;
constexpr std::int64_t kDay = 86400;

// Builds an ATA attribute; worst is set equal to current so only current against threshold can
// reach the threshold case.
AttributeSnapshot A(int id, int current, int threshold, std::uint64_t raw,
                    const wchar_t* name = L"Attribute") {
  AttributeSnapshot a;
  a.id = id;
  a.current = current;
  a.worst = current;
  a.threshold = threshold;
  a.raw = raw;
  a.name = name;
  return a;
}

// NVMe entries carry their position as the id and no current or threshold, so any finding about
// them comes from raw and, in the rules, from the name.
AttributeSnapshot N(int position, std::uint64_t raw, const wchar_t* name) {
  AttributeSnapshot a;
  a.id = position;
  a.nvme = true;
  a.raw = raw;
  a.name = name;
  return a;
}

// decodedRaw is what the judgement uses instead of raw when set; the two Decoded cases show it
// winning in both directions.
AttributeSnapshot Decoded(AttributeSnapshot a, std::uint64_t decoded) {
  a.decodedRaw = decoded;
  return a;
}

// predictedFirst is an absolute time in the same seconds as options.now, not a distance from it.
AttributeSnapshot Predicted(AttributeSnapshot a, std::int64_t when) {
  a.predictedFirst = when;
  return a;
}

DriveSnapshot Drive(std::vector<AttributeSnapshot> attributes, const wchar_t* serial = L"SER1") {
  DriveSnapshot d;
  d.device = 0;
  d.model = L"TEST DISK";
  d.serial = serial;
  d.attributes = std::move(attributes);
  return d;
}

// status is the drive's own last self-test status; the optional log lists entry statuses newest
// first, as the log cases read it: {0, 7} is a pass after an earlier failure.
DriveSnapshot WithSelfTest(DriveSnapshot d, std::optional<int> status,
                           std::optional<std::vector<int>> log = std::nullopt) {
  d.selfTestStatus = status;
  d.selfTestLog = std::move(log);
  return d;
}

// A drive whose last read got no answer within its wait: nothing was read.
DriveSnapshot Unanswered(int waitedMs) {
  // No attributes at all, so any reason can only come from smartResult and noAnswerMs; 5000 gives
  // NoAnswer while 0 gives nothing.
  DriveSnapshot d = Drive({});
  d.smartResult = -7002;
  d.noAnswerMs = waitedMs;
  return d;
}

// One table row: a drive, the drives.conf text judged with it, and the expected level and findings
// in reason order.
struct Case {
  const char* what;
  DriveSnapshot drive;
  const char* rules;  // drives.conf text
  Level level;
  std::vector<Finding> findings;
};

class LevelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sw::CreateLocalization(L"" SW_RESOURCES_DIR "/localization.txt"), -1);
  }
  // Rules are rebuilt from the text on every call, so one case's drives.conf never carries into
  // the next; the failure message reads problems[0] but is only built when the list is not empty.
  health::DriveVerdict Judge(const DriveSnapshot& d, const char* rulesText = "", int days = 30) {
    rules = health::DriveRules();
    std::vector<health::RuleProblem> problems;
    rules.Parse(rulesText, "drives.conf", &problems);
    EXPECT_TRUE(problems.empty()) << problems[0].Text();
    health::Options options;
    options.now = kNow;
    options.predictionDays = days;
    // Options keeps only a pointer, which is why the rules are a member that outlives this call
    // rather than a local.
    options.rules = &rules;
    return health::Judge(d, options, space);
  }
  health::DriveRules rules;
  // The fake volume source; tests fill its volumes to drive the LowSpace finding and clear it
  // afterwards.
  apptest::FakeSource space;
};

// Keeps the findings in reason order, so the comparisons check order and count as well as kind.
std::vector<Finding> FindingsOf(const health::DriveVerdict& v) {
  std::vector<Finding> out;
  for (const health::Reason& r : v.reasons) out.push_back(r.finding);
  return out;
}

TEST_F(LevelsTest, ReasonsAndLevels) {
  // Traces: "* 197 limit 5 20" leaves 5 Ok, warns at 6 and fails at 21; in "the later line wins"
  // the later accept 10 replaces the serial's ignore, so 40 warns; a prediction 20 days out falls
  // inside the 30-day window and 40 days out does not; 61 degrees warns until the drive's level is
  // raised to 65.
  const Case cases[] = {
      {"healthy", Drive({A(5, 100, 36, 0), A(9, 90, 0, 28000), A(194, 100, 0, 35)}), "", Level::Ok, {}},
      {"threshold reached", Drive({A(5, 36, 36, 0)}), "", Level::Failing, {Finding::ThresholdReached}},
      {"pending sectors", Drive({A(197, 200, 0, 12)}), "", Level::Warning, {Finding::CountAboveZero}},
      {"each counted attribute",
       Drive({A(5, 100, 36, 1), A(10, 100, 0, 1), A(184, 100, 0, 1), A(187, 100, 0, 1),
              A(196, 100, 0, 1), A(197, 100, 0, 1), A(198, 100, 0, 1)}),
       "", Level::Warning, std::vector<Finding>(7, Finding::CountAboveZero)},
      {"packed and non-count raws are never judged",
       Drive({A(1, 100, 6, 0x00000EE2A4D8ull), A(7, 90, 30, 0x000000C1D3F2ull),
              A(188, 100, 0, 0x000100020003ull), A(195, 100, 0, 123456789)}),
       "", Level::Ok, {}},
      // The 48 bits of a packed 5 (a vendor keeps a second counter in the
      // high word) against the drive database's decoding of it.
      {"decoded zero beats a naive non-zero", Drive({Decoded(A(5, 100, 36, 0x000100000000ull), 0)}),
       "", Level::Ok, {}},
      {"decoded count beats a naive zero", Drive({Decoded(A(197, 100, 0, 0), 2)}), "",
       Level::Warning, {Finding::CountAboveZero}},
      {"accepted count", Drive({A(196, 100, 0, 211)}), "SER1 196 accept 211", Level::Ok, {}},
      {"above the accepted count", Drive({A(196, 100, 0, 212)}), "SER1 196 accept 211",
       Level::Warning, {Finding::CountAboveZero}},
      {"ignored", Drive({A(197, 100, 0, 40)}), "* 197 ignore", Level::Ok, {}},
      {"ignore on another drive", Drive({A(197, 100, 0, 40)}), "OTHER 197 ignore", Level::Warning,
       {Finding::CountAboveZero}},
      {"the later line wins", Drive({A(197, 100, 0, 40)}), "SER1 197 ignore\n* 197 accept 10",
       Level::Warning, {Finding::CountAboveZero}},
      {"under the user's limit", Drive({A(197, 100, 0, 5)}), "* 197 limit 5 20", Level::Ok, {}},
      {"over the warning limit", Drive({A(197, 100, 0, 6)}), "* 197 limit 5 20", Level::Warning,
       {Finding::OverWarnLimit}},
      {"over the failing limit", Drive({A(197, 100, 0, 21)}), "* 197 limit 5 20", Level::Failing,
       {Finding::OverFailLimit}},
      {"a limit on any attribute", Drive({A(9, 90, 0, 2000)}), "* 9 limit 1000", Level::Warning,
       {Finding::OverWarnLimit}},
      {"ignoring a threshold attribute", Drive({A(5, 30, 36, 0)}), "* 5 ignore", Level::Ok, {}},
      {"NVMe critical warning",
       Drive({N(0, 4, L"Critical Warning"), N(1, 300, L"Temperature")}), "", Level::Failing,
       {Finding::CriticalWarning}},
      {"NVMe media errors",
       Drive({N(0, 0, L"Critical Warning"), N(13, 3, L"Media and Data Integrity Errors")}), "",
       Level::Warning, {Finding::MediaErrors}},
      {"NVMe media errors accepted by name",
       Drive({N(0, 0, L"Critical Warning"), N(13, 3, L"Media and Data Integrity Errors")}),
       "* Media and Data Integrity Errors accept 3", Level::Ok, {}},
      {"NVMe life used up", Drive({N(0, 0, L"Critical Warning"), N(4, 100, L"Percentage Used")}),
       "", Level::Warning, {Finding::LifeUsed}},
      {"NVMe life nearly used", Drive({N(0, 0, L"Critical Warning"), N(4, 99, L"Percentage Used")}),
       "", Level::Ok, {}},
      {"too hot", Drive({A(194, 100, 0, 61)}), "", Level::Warning, {Finding::TooHot}},
      {"the drive's own level", Drive({A(194, 100, 0, 61)}), "SER1 temperature level 65", Level::Ok, {}},
      {"temperature ignored", Drive({N(0, 0, L"Critical Warning"), N(1, 273 + 80, L"Temperature")}),
       "* temperature ignore", Level::Ok, {}},
      {"last self-test failed", WithSelfTest(Drive({A(5, 100, 36, 0)}), 7), "", Level::Failing,
       {Finding::LastSelfTestFailed}},
      {"aborted self-test", WithSelfTest(Drive({A(5, 100, 36, 0)}), 1), "", Level::Ok, {}},
      {"log: newest completed failed", WithSelfTest(Drive({}), 0, std::vector<int>{15, 1, 5, 0}),
       "", Level::Failing, {Finding::LastSelfTestFailed}},
      {"log: an earlier one failed", WithSelfTest(Drive({}), 0, std::vector<int>{0, 7}), "",
       Level::Warning, {Finding::EarlierSelfTestFailed}},
      {"predicted within 30 days", Drive({Predicted(A(1, 60, 51, 0), kNow + 20 * kDay)}), "",
       Level::Warning, {Finding::PredictedSoon}},
      {"predicted in 40 days", Drive({Predicted(A(1, 60, 51, 0), kNow + 40 * kDay)}), "",
       Level::Ok, {}},
      {"not answering", Unanswered(5000), "", Level::Warning, {Finding::NoAnswer}},
      {"not asked is not a reason", Unanswered(0), "", Level::Ok, {}},
  };
  // Each case uses the default 30-day window, and every reason must have non-empty text, so each
  // finding that can occur has words in the string file.
  for (const Case& c : cases) {
    const health::DriveVerdict v = Judge(c.drive, c.rules);
    EXPECT_EQ(v.level, c.level) << c.what;
    EXPECT_EQ(FindingsOf(v), c.findings) << c.what;
    for (const health::Reason& r : v.reasons) EXPECT_FALSE(health::ReasonText(r).empty()) << c.what;
  }
}

TEST_F(LevelsTest, LogsFirmwareSpaceAndPredictionSetting) {
  DriveSnapshot d = Drive({A(5, 100, 36, 0)});
  // Two error log entries warn; accepting two for any drive, or ignoring them for SER1, brings the
  // level back to Ok.
  d.errorLogCount = 2;
  EXPECT_EQ(FindingsOf(Judge(d)), std::vector<Finding>{Finding::ErrorLogEntries});
  EXPECT_EQ(Judge(d, "* error_log accept 2").level, Level::Ok);
  EXPECT_EQ(Judge(d, "SER1 error_log ignore").level, Level::Ok);
  // Each source of findings is cleared before the next is set, so every judgement below sees
  // exactly one.
  d.errorLogCount.reset();
  d.firmwareWarning = L"This firmware loses data on power loss; update it.";
  const health::DriveVerdict firmware = Judge(d);
  ASSERT_EQ(FindingsOf(firmware), std::vector<Finding>{Finding::FirmwareWarning});
  EXPECT_NE(health::ReasonText(firmware.reasons[0]).find(L"loses data"), std::wstring::npos);
  d.firmwareWarning.reset();
  // Volume 2 is drive letter C, and the fake reports numbers for C that the judgement takes as low
  // space.
  d.volumes = {{2, L'C'}};
  space.volumes[L'C'] = {1000, 50};
  EXPECT_EQ(FindingsOf(Judge(d)), std::vector<Finding>{Finding::LowSpace});
  space.volumes.clear();
  // The prediction window is a setting; 0 turns it off.
  const DriveSnapshot soon = Drive({Predicted(A(1, 60, 51, 0), kNow + 20 * kDay)});
  EXPECT_EQ(Judge(soon, "", 10).level, Level::Ok);
  EXPECT_EQ(Judge(soon, "", 0).level, Level::Ok);
  EXPECT_EQ(Judge(soon, "", 21).level, Level::Warning);
  // Not answering says for how long it was waited for, in the string file's words.
  const health::DriveVerdict hung = Judge(Unanswered(5000));
  ASSERT_EQ(hung.reasons.size(), 1u);
  // The reason's text is the localized not-responding message filled with the 5000 milliseconds
  // waited.
  EXPECT_EQ(health::ReasonText(hung.reasons[0]), common::LocFormat(sw::MISC_NOT_RESPONDING, 5000));
  EXPECT_STREQ(health::ReasonKindName(hung.reasons[0].kind), "no_answer");
  // Without a model or serial number its line names it by number alone.
  DriveSnapshot nameless = Unanswered(5000);
  // With both names gone the line falls back to the localized disk-number label for device 2,
  // followed by the given text.
  nameless.model.reset();
  nameless.serial.reset();
  nameless.device = 2;
  EXPECT_EQ(health::DriveLine(Judge(nameless), L"x"),
            common::LocFormat(sw::LABEL_DEVICES_DISK_NUMBER, 2) + L": x");
}

// Per attribute as well as per drive, and the counts kept for growth.
TEST_F(LevelsTest, AttributeLevelsRulesAndCounts) {
  // Three attributes with one rule line, which applies only to attribute 9.
  const health::DriveVerdict v =
      Judge(Drive({A(5, 36, 36, 3), A(197, 100, 0, 12, L"Current Pending Sector Count"), A(9, 90, 0, 5)}),
            "* 9 limit 10");
  ASSERT_EQ(v.attributes.size(), 3u);
  // Per attribute: 5 at its threshold fails, 197 with 12 pending warns, and 9 at 5 stays under the
  // limit of 10.
  EXPECT_EQ(v.attributes[0].level, Level::Failing);
  EXPECT_EQ(v.attributes[1].level, Level::Warning);
  EXPECT_EQ(v.attributes[2].level, Level::Ok);
  // Only an attribute matched by a rule carries one, with the line number it came from in the
  // rules text.
  EXPECT_FALSE(v.attributes[0].rule.has_value());
  ASSERT_TRUE(v.attributes[2].rule.has_value());
  EXPECT_EQ(v.attributes[2].rule->line, 1);
  // Attribute 9 is not among the counts kept for growth; two counts remain and 197 is the second.
  ASSERT_EQ(v.counts.size(), 2u);
  EXPECT_EQ(v.counts[1].what, "197");
  EXPECT_EQ(v.counts[1].value, 12u);
  // The third reason is 197's count, worded from the attribute's own name and raw value.
  EXPECT_EQ(health::ReasonText(v.reasons[2]), L"Current Pending Sector Count is 12");
  // The drive's summary starts with its worst level, here Failing.
  EXPECT_EQ(health::HealthSummary(v).rfind(L"Failing: ", 0), 0u);
}

}  // namespace
