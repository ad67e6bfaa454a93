// The settings file: layout, defaults, scrambling and damaged files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

#include "common/text.h"
#include "core/app_config.h"
#include "core/app_state.h"
#include "core/command_line.h"
#include "test_support.h"

namespace {

using appcore::AppConfig;

// Copies sizeof(T) bytes from the given offset with memcpy, so fields can be read at unaligned
// offsets of the raw file without casting the buffer; the caller must keep offset + sizeof(T)
// within bytes.
template <typename T>
T At(const std::string& bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// Fixture for tests that touch the settings file: each test gets a fresh temporary folder, and the
// global state is pointed at settings.cfg inside it so loads and saves never reach the user's real
// file.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole global state is copied before configPath is changed, so TearDown can undo this and
    // anything a test changes, such as the command-line path.
    saved_ = appcore::State();
    appcore::State().configPath = common::FromUtf8(dir.File("settings.cfg"));
  }
  void TearDown() override { appcore::State() = saved_; }
  std::string path() const { return dir.File("settings.cfg"); }

  apptest::TempDir dir;
  appcore::AppState saved_;
};

// Compares every byte of the record with a freshly defaulted one, padding included, so
// SetConfigDefaults and any load that falls back must leave padding bytes just as the defaulting
// does.
void ExpectDefaults(const AppConfig& c) {
  AppConfig d;
  appcore::SetConfigDefaults(&d);
  // A byte compare rather than a field compare, so a stray byte anywhere in the record, including
  // in a text field after its terminator, fails the test.
  EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
  EXPECT_EQ(std::memcmp(d.magic, "KVRT", 4), 0);
  EXPECT_EQ(d.version, 2u);
  EXPECT_EQ(appcore::SecurityOf(d), appcore::SmtpSecurity::None);
  EXPECT_EQ(d.tail.smtpAllowPlainAuth, 0u);
  EXPECT_EQ(d.tail.dontWakeStandby, 1u);
  EXPECT_EQ(d.tail.desktopNotifications, 1u);
  EXPECT_EQ(d.warnLevelC, 60.0f);
  EXPECT_EQ(d.warnLevelF, 140.0f);
  EXPECT_EQ(d.autoRefreshMinutes, 10u);
  EXPECT_EQ(d.smtpPort, 25u);
  EXPECT_EQ(d.activityRefreshSeconds, 2u);
}

// Fills every field with a value other than its default, saves, and checks each one at its byte
// offset in the file, then loads it back and compares the whole record.
TEST_F(ConfigTest, SavedFileHasEveryFieldAtItsOffset) {
  AppConfig c;
  appcore::SetConfigDefaults(&c);
  c.temperatureUnit = 1;
  c.warnLevelC = 55.0f;
  // 55 °C converts to 55 × 9/5 + 32 = 131 °F, which the check on offset 16 expects.
  c.warnLevelF = appcore::CelsiusToFahrenheit(55.0f);
  c.tecAction = 2;
  c.autoRefresh = 1;
  c.autoRefreshMinutes = 15;
  c.recordSmart = 1;
  appcore::CopyField(c.recipients[0], 64, "one@example.org");
  appcore::CopyField(c.recipients[99], 64, "last@example.org");
  appcore::CopyField(c.fromAddress, 64, "from@example.org");
  appcore::CopyField(c.smtpServer, 64, "mail.example.org");
  c.smtpPort = 587;
  c.smtpAuth = 1;
  appcore::CopyField(c.smtpUser, 64, "operator");
  appcore::CopyField(c.smtpPassword, 64, "hunter2");
  c.minimizeToTray = 1;
  c.activityRefreshSeconds = 7;
  c.tail.smtpSecurity = static_cast<uint8_t>(appcore::SmtpSecurity::StartTls);
  c.tail.smtpAllowPlainAuth = 1;
  c.tail.dontWakeStandby = 0;
  c.tail.desktopNotifications = 0;
  ASSERT_EQ(appcore::SaveConfig(c), 1);

  // Version 2: the 6704 bytes, then the tail's length and the tail.
  std::string b = apptest::ReadFile(path());
  // Base record of 6704 bytes, a 4-byte tail length, then the tail itself; the tail length field
  // sits at 6704 and the tail starts at 6708.
  ASSERT_EQ(b.size(), 6704u + 4 + sizeof(appcore::ConfigTail));
  EXPECT_EQ(b.substr(0, 4), "KVRT");
  EXPECT_EQ(At<uint32_t>(b, 4), 2u);
  EXPECT_EQ(At<uint32_t>(b, 6704), sizeof(appcore::ConfigTail));
  // The tail starts with smtpSecurity (StartTls, stored as 1) and smtpAllowPlainAuth.
  EXPECT_EQ(At<uint8_t>(b, 6708), 1u);
  EXPECT_EQ(At<uint8_t>(b, 6709), 1u);
  EXPECT_EQ(At<uint8_t>(b, 6710), 0u);  // dontWakeStandby
  EXPECT_EQ(At<uint8_t>(b, 6711), 0u);  // desktopNotifications
  EXPECT_EQ(At<uint8_t>(b, 6712), 0u);  // startAtLogin
  EXPECT_EQ(At<uint32_t>(b, 8), 1u);
  EXPECT_EQ(At<float>(b, 12), 55.0f);
  // EXPECT_FLOAT_EQ because the Celsius-to-Fahrenheit conversion need not give exactly 131.
  EXPECT_FLOAT_EQ(At<float>(b, 16), 131.0f);
  EXPECT_EQ(At<uint32_t>(b, 20), 2u);
  EXPECT_EQ(At<uint8_t>(b, 24), 1u);
  EXPECT_EQ(At<uint32_t>(b, 28), 15u);
  EXPECT_EQ(At<uint8_t>(b, 32), 1u);
  EXPECT_EQ(std::string(b.c_str() + 33), "one@example.org");
  // Recipients are 100 fields of 64 bytes from offset 33, so the last one starts at 33 + 99 × 64 =
  // 6369.
  EXPECT_EQ(std::string(b.c_str() + 33 + 99 * 64), "last@example.org");
  EXPECT_EQ(std::string(b.c_str() + 6433), "from@example.org");
  EXPECT_EQ(std::string(b.c_str() + 6497), "mail.example.org");
  EXPECT_EQ(At<uint32_t>(b, 6564), 587u);
  EXPECT_EQ(At<uint8_t>(b, 6568), 1u);
  EXPECT_EQ(At<uint8_t>(b, 6697), 1u);
  EXPECT_EQ(At<uint32_t>(b, 6700), 7u);
  // Alignment gaps: three bytes after autoRefresh, three after smtpServer before the 4-byte port
  // at 6564, and two after minimizeToTray before the field at 6700; all must be written as zero.
  for (size_t pad : {25u, 26u, 27u, 6561u, 6562u, 6563u, 6698u, 6699u})
    EXPECT_EQ(b[pad], 0) << pad;
  // Credentials only in scrambled form.
  EXPECT_EQ(b.find("operator"), std::string::npos);
  EXPECT_EQ(b.find("hunter2"), std::string::npos);
  // Each stored credential byte is the clear byte XORed with a key, one key for the user name and
  // another for the password.
  EXPECT_EQ(static_cast<uint8_t>(b[6569]), 'o' ^ appcore::kUserScrambleKey);
  EXPECT_EQ(static_cast<uint8_t>(b[6633]), 'h' ^ appcore::kPasswordScrambleKey);

  AppConfig back;
  EXPECT_EQ(appcore::LoadConfig(&back), 1);
  EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
}

// A byte equal to the user key would scramble to zero and end the name early on load, so saving
// stores only what comes before it: here "ab" and then zeros to the end of the 64-byte field.
TEST_F(ConfigTest, UserNameWithItsKeyByteIsCutThere) {
  AppConfig c;
  appcore::SetConfigDefaults(&c);
  std::string user = "ab";
  user += static_cast<char>(appcore::kUserScrambleKey);
  user += "cd";
  appcore::CopyField(c.smtpUser, 64, user);
  ASSERT_EQ(appcore::SaveConfig(c), 1);
  AppConfig back;
  EXPECT_EQ(appcore::LoadConfig(&back), 1);
  EXPECT_EQ(appcore::FieldText(back.smtpUser, 64), "ab");
  // The part after the cut does not stay in the file in clear.
  std::string b = apptest::ReadFile(path());
  ASSERT_EQ(b.size(), appcore::kBaseRecordSize + 4 + sizeof(appcore::ConfigTail));
  EXPECT_EQ(b.find("cd"), std::string::npos);
  // From the third byte of smtpUser (6571) up to the start of smtpPassword (6633), every byte must
  // be zero.
  for (size_t i = 6569 + 2; i < 6633; ++i) EXPECT_EQ(b[i], 0) << i;
}

// An 8-byte field holds at most 7 bytes of text and a terminator, and a UTF-8 sequence that would
// not fit whole is dropped entirely.
TEST(ConfigFields, LongTextIsCutBeforeAWholeCharacter) {
  char field[8];
  const struct {
    std::string text;
    std::string stored;
  } cases[] = {
      {"abcdefg", "abcdefg"},                    // fits
      {"abcdefgh", "abcdefg"},                   // ASCII cut at 7 bytes
      {"abcdef\xc3\xa9", "abcdef"},              // é would be split
      {"abcd\xe2\x82\xac" "x", "abcd\xe2\x82\xac"},  // € fits whole
      {"abcde\xe2\x82\xac", "abcde"},           // € would be split
  };
  for (const auto& c : cases) {
    appcore::CopyField(field, sizeof field, c.text);
    EXPECT_EQ(appcore::FieldText(field, sizeof field), c.stored) << c.text;
    // The last byte is always the terminator, whether or not the text was cut.
    EXPECT_EQ(field[7], '\0');
  }
}

// Texts that users can type round-trip through scrambling unchanged, including bytes 0x7f, 0xff
// and 0xfe and multibyte UTF-8.
TEST_F(ConfigTest, TypedCredentialsSurviveSaving) {
  // Letters, digits, punctuation and UTF-8 text hold no key character.
  const char* texts[] = {"Zoe.Zimmermann@example.org", "ZZ top \xc2\xa7 \xc3\xa7" "a va", "Ab9!\x7f~ \xff\xfe"};
  for (const char* text : texts) {
    AppConfig c;
    appcore::SetConfigDefaults(&c);
    appcore::CopyField(c.smtpUser, 64, text);
    appcore::CopyField(c.smtpPassword, 64, text);
    ASSERT_EQ(appcore::SaveConfig(c), 1);
    AppConfig back;
    ASSERT_EQ(appcore::LoadConfig(&back), 1);
    EXPECT_EQ(appcore::FieldText(back.smtpUser, 64), text);
    EXPECT_EQ(appcore::FieldText(back.smtpPassword, 64), text);
  }
}

// The load return of 0 tells a missing file apart from a file that was read (1) and one that is
// not ours.
TEST_F(ConfigTest, MissingFileGivesDefaultsAndWritesNothing) {
  AppConfig c;
  // Pre-fills with 0x55 so that ExpectDefaults proves the load wrote every byte, padding included.
  std::memset(&c, 0x55, sizeof c);
  EXPECT_EQ(appcore::LoadConfig(&c), 0);
  ExpectDefaults(c);
  // Loading must not create the file; only a save does.
  EXPECT_FALSE(std::filesystem::exists(path()));
}

// Bytes of a record that carry the signature and version 2 and are
// otherwise `fill`.
std::string SignedRecord(std::string bytes) {
  // Writes the signature and version 2 over the first eight bytes; the caller's string must hold
  // at least 8 bytes.
  std::memcpy(bytes.data(), "KVRT", 4);
  const std::uint32_t version = 2;
  std::memcpy(bytes.data() + 4, &version, 4);
  return bytes;
}

// Damaged files, from top to bottom: one byte short of the base record, a valid file with extra
// bytes after it, random bytes under a valid header, and a folder in the file's place.
TEST_F(ConfigTest, DamagedFilesLoadWithFallbacks) {
  // Short: defaults.
  apptest::WriteFile(path(), std::string(6703, '\x7f'));
  AppConfig c;
  EXPECT_EQ(appcore::LoadConfig(&c), appcore::kConfigNotOurs);
  ExpectDefaults(c);

  // Long: only the first 6704 bytes count.
  AppConfig good;
  appcore::SetConfigDefaults(&good);
  good.smtpPort = 2525;
  ASSERT_EQ(appcore::SaveConfig(good), 1);
  // 5000 bytes of 'Z' are appended after the whole version 2 file, tail included.
  std::string bytes = apptest::ReadFile(path()) + std::string(5000, 'Z');
  apptest::WriteFile(path(), bytes);
  EXPECT_EQ(appcore::LoadConfig(&c), 1);
  EXPECT_EQ(c.smtpPort, 2525u);

  // Random bytes under a valid signature: taken as they stand, but every
  // text stays inside its field.
  std::mt19937 rng(7);
  std::string garbage(6704, '\0');
  // OR with 1 makes every byte odd and so nonzero, so no text field has a terminator in the file
  // and the load must supply one at byte 63.
  for (char& ch : garbage) ch = static_cast<char>(rng() | 1);  // no zero bytes at all
  apptest::WriteFile(path(), SignedRecord(garbage));
  EXPECT_EQ(appcore::LoadConfig(&c), 1);
  EXPECT_EQ(std::strlen(c.smtpServer), 63u);
  EXPECT_EQ(std::strlen(c.recipients[99]), 63u);
  // Only at most 63 for the password: a byte equal to the key unscrambles to zero and can end it
  // earlier.
  EXPECT_LE(std::strlen(c.smtpPassword), 63u);
  // Every one of the 100 recipient fields is non-empty, so all of them count.
  EXPECT_EQ(appcore::RecipientCount(c), 100);

  // A folder where the file should be cannot be read: defaults.
  std::filesystem::remove(path());
  std::filesystem::create_directory(path());
  // The return value is not checked here; only the fallback to defaults is.
  appcore::LoadConfig(&c);
  ExpectDefaults(c);
}

// Files of other versions: the base record is read as ever; the tail takes
// what it knows and keeps defaults for the rest.
TEST_F(ConfigTest, TailOfOtherVersions) {
  AppConfig saved;
  appcore::SetConfigDefaults(&saved);
  saved.smtpPort = 465;
  saved.tail.smtpSecurity = static_cast<uint8_t>(appcore::SmtpSecurity::Tls);
  ASSERT_EQ(appcore::SaveConfig(saved), 1);
  const std::string v2 = apptest::ReadFile(path());
  // The base record alone stands for a version 1 file, which ends after 6704 bytes.
  const std::string base = v2.substr(0, 6704);
  // Sets the smtpAuth byte at 6568 to 1.
  auto withAuth = [](std::string bytes) {
    bytes[6568] = 1;
    return bytes;
  };
  // Builds a tail as its 4-byte length in native byte order followed by the given bytes; the
  // length need not match the bytes that follow, which the cut-short cases rely on.
  auto tail = [](uint32_t length, const std::string& bytes) {
    std::string out(4, '\0');
    std::memcpy(out.data(), &length, 4);
    return out + bytes;
  };
  // A whole tail of this version with notifications off.
  std::string off(sizeof(appcore::ConfigTail), '\0');
  // Byte 0 is smtpSecurity; 2 is Tls here, as the expectations below show.
  off[0] = 2;
  // dontWakeStandby is set to 1 explicitly so that only desktopNotifications differs from the
  // defaults.
  off[offsetof(appcore::ConfigTail, dontWakeStandby)] = 1;
  const struct {
    const char* what;
    std::string file;
    appcore::SmtpSecurity security;
    uint8_t allowPlain;
    uint8_t dontWake;
    uint8_t notifications;
  } cases[] = {
      {"version 1", base, appcore::SmtpSecurity::None, 0, 1, 1},
      // Version 1 sent its login unencrypted: that keeps working.
      {"version 1 with login", withAuth(base), appcore::SmtpSecurity::None, 1, 1, 1},
      {"version 2", v2, appcore::SmtpSecurity::Tls, 0, 1, 1},
      // A byte that is neither on nor off reads as the default (on).
      {"a later, longer tail", base + tail(9, std::string("\x01\x01\x00zzzzzz", 9)),
       appcore::SmtpSecurity::StartTls, 1, 0, 1},
      {"a shorter tail", base + tail(1, "\x02"), appcore::SmtpSecurity::Tls, 0, 1, 1},
      {"a tail before the wake setting", base + tail(2, "\x02\x01"), appcore::SmtpSecurity::Tls,
       1, 1, 1},
      {"a tail from before notifications", base + tail(3, std::string("\x02\x00\x00", 3)),
       appcore::SmtpSecurity::Tls, 0, 0, 1},
      {"notifications off", base + tail(static_cast<uint32_t>(off.size()), off),
       appcore::SmtpSecurity::Tls, 0, 1, 0},
      {"a tail cut short", base + tail(2, "\x02"), appcore::SmtpSecurity::None, 0, 1, 1},
      {"half a length field", base + "\x02\x00", appcore::SmtpSecurity::None, 0, 1, 1},
      {"an unknown security", base + tail(2, "\x09\x07"), appcore::SmtpSecurity::None, 0, 1, 1},
      {"an unknown wake setting", base + tail(3, std::string("\x00\x00\x05", 3)),
       appcore::SmtpSecurity::None, 0, 1, 1},
      {"waking allowed", base + tail(3, std::string("\x00\x00\x00", 3)),
       appcore::SmtpSecurity::None, 0, 0, 1},
  };
  for (const auto& k : cases) {
    apptest::WriteFile(path(), k.file);
    AppConfig c;
    EXPECT_EQ(appcore::LoadConfig(&c), 1) << k.what;
    // Every case keeps the base record's port 465, whatever happens to the tail.
    EXPECT_EQ(c.smtpPort, 465u) << k.what;
    EXPECT_EQ(c.tail.smtpSecurity, static_cast<uint8_t>(k.security)) << k.what;
    EXPECT_EQ(c.tail.smtpAllowPlainAuth, k.allowPlain) << k.what;
    EXPECT_EQ(c.tail.dontWakeStandby, k.dontWake) << k.what;
    EXPECT_EQ(c.tail.desktopNotifications, k.notifications) << k.what;
  }
}

// A record from elsewhere: levels that cannot be compared and actions
// that do not exist fall back; everything else is kept as it stands.
TEST_F(ConfigTest, ForeignLevelsAndActionsFallBack) {
  // Each case sets both levels and the action, runs SanitizeConfig, and checks the result; a valid
  // level rebuilds the other by conversion, and when neither is valid both go back to 60 °C and
  // 140 °F.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    float c, f;
    std::uint32_t action;
    float wantC, wantF;
    std::uint32_t wantAction;
  } cases[] = {
      {"sane record stays", 55.5f, 131.9f, 2, 55.5f, 131.9f, 2},
      // The level that once alarmed every drive of a healthy machine.
      {"below 0 C follows Fahrenheit", -17.8f, 140.0f, 0, 60.0f, 140.0f, 0},
      {"above 100 C: defaults", 150.0f, 302.0f, 0, 60.0f, 140.0f, 0},
      {"the ends of the range stay", 0.0f, 212.0f, 0, 0.0f, 212.0f, 0},
      {"NaN Celsius follows Fahrenheit", nan, 140.0f, 1, 60.0f, 140.0f, 1},
      {"infinite Fahrenheit follows Celsius", 50.0f, inf, 0, 50.0f, 122.0f, 0},
      {"both absurd: defaults", 1e30f, -1e30f, 0, 60.0f, 140.0f, 0},
      {"unknown action: do nothing", 60.0f, 140.0f, 0xFFFFFFFFu, 60.0f, 140.0f, 0},
      {"action 3: do nothing", 60.0f, 140.0f, 3, 60.0f, 140.0f, 0},
  };
  for (const auto& k : cases) {
    AppConfig c;
    appcore::SetConfigDefaults(&c);
    c.warnLevelC = k.c;
    c.warnLevelF = k.f;
    c.tecAction = k.action;
    c.smtpPort = 587;
    appcore::SanitizeConfig(&c);
    EXPECT_FLOAT_EQ(c.warnLevelC, k.wantC) << k.what;
    EXPECT_FLOAT_EQ(c.warnLevelF, k.wantF) << k.what;
    EXPECT_EQ(c.tecAction, k.wantAction) << k.what;
    // SanitizeConfig leaves fields other than the levels and the action alone.
    EXPECT_EQ(c.smtpPort, 587u) << k.what;
  }

  // All 0xFF bytes after the signature: NaN levels and action 0xFFFFFFFF
  // come back usable.
  apptest::WriteFile(path(), SignedRecord(std::string(6704, '\xFF')));
  AppConfig c;
  EXPECT_EQ(appcore::LoadConfig(&c), 1);
  EXPECT_FLOAT_EQ(c.warnLevelC, 60.0f);
  EXPECT_FLOAT_EQ(c.warnLevelF, 140.0f);
  EXPECT_EQ(c.tecAction, 0u);
  EXPECT_EQ(c.smtpPort, 0xFFFFFFFFu);  // the rest as it stands
}

// What the Configuration dialog accepts as a warning level.
TEST(WarningLevel, TypedTexts) {
  // Each case gives the typed text, the decimal separator, whether the level is in Fahrenheit,
  // whether it is accepted, and the parsed value; Celsius accepts 0 to 100 and Fahrenheit up to
  // 212, with 31 below its range.
  const struct {
    const char* text;
    char separator;
    // A leading space and '+' are accepted, as is a trailing " C"; a '.' is accepted even when ','
    // is the separator.
    bool fahrenheit;
    bool ok;
    float level;
  } cases[] = {
      {"55.5", '.', false, true, 55.5f},   {" +60", '.', false, true, 60.0f},
      {"55,5", ',', false, true, 55.5f},   {"55.5", ',', false, true, 55.5f},
      {"55.5 C", '.', false, true, 55.5f}, {"-10", '.', false, false, 0},
      {"0", '.', false, true, 0.0f},       {"100", '.', false, true, 100.0f},
      {"100.5", '.', false, false, 0},     {"212", '.', true, true, 212.0f},
      {"31", '.', true, false, 0},
      {"nan", '.', false, false, 0},       {"inf", '.', false, false, 0},
      {"1e30", '.', false, false, 0},      {"55x", '.', false, false, 0},
      {"", '.', false, false, 0},          {"500", '.', false, false, 0},
      {"392", '.', true, false, 0},        {"900", '.', true, false, 0},
  };
  for (const auto& k : cases) {
    // Starts at -1 so a success that left the level unwritten would show; the value is checked
    // only on success.
    float level = -1.0f;
    EXPECT_EQ(appcore::ParseWarningLevel(k.text, k.separator, k.fahrenheit, &level), k.ok)
        << k.text;
    if (k.ok) {
      EXPECT_FLOAT_EQ(level, k.level) << k.text;
    }
  }
}

TEST_F(ConfigTest, CommandLinePathIsUsedForLoadAndSave) {
  std::string other = dir.File("other.cfg");
  // Clears the path the fixture set, so the path can only come from the -c option.
  appcore::State().configPath.clear();
  appcore::ParseCommandLine({"spindlewatch", "-c", other});
  EXPECT_EQ(appcore::ConfigFilePath(), common::FromUtf8(other));
  AppConfig c;
  appcore::SetConfigDefaults(&c);
  c.tecAction = 1;
  ASSERT_EQ(appcore::SaveConfig(c), 1);
  // The save went to the -c path, with the full base record, length field and tail.
  EXPECT_EQ(apptest::ReadFile(other).size(), 6704u + 4 + sizeof(appcore::ConfigTail));
  AppConfig back;
  EXPECT_EQ(appcore::LoadConfig(&back), 1);
  EXPECT_EQ(back.tecAction, 1u);
}

TEST(Temperature, Conversions) {
  // 45 × 9/5 + 32 = 113, and (140 − 32) × 5/9 = 60.
  EXPECT_FLOAT_EQ(appcore::CelsiusToFahrenheit(45.0f), 113.0f);
  EXPECT_FLOAT_EQ(appcore::FahrenheitToCelsius(140.0f), 60.0f);
}

// Files that are not settings of this program: defaults, and the file is
// left as it is; the first save keeps it beside the new settings.
TEST_F(ConfigTest, FilesNotOursFallBackAndAreKeptAtTheFirstSave) {
  AppConfig good;
  appcore::SetConfigDefaults(&good);
  ASSERT_EQ(appcore::SaveConfig(good), 1);
  const std::string ours = apptest::ReadFile(path());
  std::string otherVersion = ours;
  // Changes the first byte of the version field, so the signature still matches but the version
  // does not.
  otherVersion[4] = 3;
  std::string otherMagic = ours;
  std::memcpy(otherMagic.data(), "ABCD", 4);
  std::mt19937 rng(11);
  std::string garbage(ours.size(), '\0');
  for (char& ch : garbage) ch = static_cast<char>(rng());
  // The first byte is forced to 'X' so the random bytes can never start with the right signature.
  garbage[0] = 'X';
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage of the right size", garbage},
      {"an unknown version", otherVersion},
      {"another signature", otherMagic},
      {"a version 0", std::string(ours.size(), '\0')},
  };
  for (const auto& k : cases) {
    // Removes any earlier copy so each case checks a copy of its own bytes.
    std::filesystem::remove(path() + ".old");
    apptest::WriteFile(path(), k.bytes);
    AppConfig c;
    EXPECT_EQ(appcore::LoadConfig(&c), appcore::kConfigNotOurs) << k.what;
    ExpectDefaults(c);
    EXPECT_FALSE(appcore::ConfigNotOursReason().empty()) << k.what;
    // The foreign file must be left exactly as it was until a save.
    EXPECT_EQ(apptest::ReadFile(path()), k.bytes) << k.what;
    c.smtpPort = 2525;
    ASSERT_EQ(appcore::SaveConfig(c), 1) << k.what;
    // The first save keeps the foreign bytes in settings.cfg.old before writing the new settings.
    EXPECT_EQ(apptest::ReadFile(path() + ".old"), k.bytes) << k.what;
    AppConfig back;
    EXPECT_EQ(appcore::LoadConfig(&back), 1) << k.what;
    EXPECT_EQ(back.smtpPort, 2525u) << k.what;
    // Saving again keeps no further copy.
    ASSERT_EQ(appcore::SaveConfig(back), 1);
    // Once the file is ours again, a further save makes no .old.1.
    EXPECT_FALSE(std::filesystem::exists(path() + ".old.1")) << k.what;
  }
}

// What stands in the settings file's place is read only if it is a regular
// file of sane size: a FIFO, /dev/zero or a folder give the defaults at
// once.
TEST_F(ConfigTest, OnlyRegularFilesOfSaneSizeAreRead) {
  // A FIFO in the file's place must be rejected without reading from it, and the reason must name
  // the kind of file.
  ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
  AppConfig c;
  EXPECT_EQ(appcore::LoadConfig(&c), appcore::kConfigNotOurs);
  ExpectDefaults(c);
  EXPECT_NE(appcore::ConfigNotOursReason().find("FIFO"), std::string::npos);
  std::filesystem::remove(path());
  // A symlink to /dev/zero must be rejected at once rather than read.
  std::filesystem::create_symlink("/dev/zero", path());
  EXPECT_EQ(appcore::LoadConfig(&c), appcore::kConfigNotOurs);
  ExpectDefaults(c);
  std::filesystem::remove(path());
  // 2u << 20 is a 2 MiB record with a valid header; it is rejected as too large, and the reason
  // says so.
  apptest::WriteFile(path(), SignedRecord(std::string(2u << 20, '\0')));
  EXPECT_EQ(appcore::LoadConfig(&c), appcore::kConfigNotOurs);
  EXPECT_NE(appcore::ConfigNotOursReason().find("larger"), std::string::npos);
}

// A save that cannot complete (here a file size limit below the record)
// leaves the old settings whole and no temporary file behind.
TEST_F(ConfigTest, FailedSaveKeepsTheOldFileWhole) {
  AppConfig old;
  appcore::SetConfigDefaults(&old);
  appcore::CopyField(old.smtpServer, 64, "mail.example.org");
  ASSERT_EQ(appcore::SaveConfig(old), 1);
  const std::string before = apptest::ReadFile(path());
  // The save runs in a child process because the file size limit and the ignored signal would
  // otherwise stay in force for the rest of the test run.
  const pid_t pid = fork();
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process, so SaveConfig can return -1.
    signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes is below the 6704-byte base record, so the save cannot complete.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    AppConfig changed = old;
    appcore::CopyField(changed.smtpServer, 64, "other.example.org");
    // Exits with 0 only if the save reported failure (-1).
    _exit(appcore::SaveConfig(changed) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not report failure";
  EXPECT_EQ(apptest::ReadFile(path()), before);
  int files = 0;
  // Counts the folder's entries whose names contain "settings"; only settings.cfg itself may
  // remain.
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("")))
    files += entry.path().filename().string().find("settings") != std::string::npos ? 1 : 0;
  EXPECT_EQ(files, 1) << "a temporary file was left";
}

// The file holds the login: only its owner may read it.
TEST_F(ConfigTest, SettingsFileIsPrivate) {
  AppConfig c;
  appcore::SetConfigDefaults(&c);
  ASSERT_EQ(appcore::SaveConfig(c), 1);
  struct stat info {};
  ASSERT_EQ(stat(path().c_str(), &info), 0);
  // Only the owner may read or write a new file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Loosens the mode to 0644 by hand; the next save must set it back to 0600.
  ASSERT_EQ(chmod(path().c_str(), 0644), 0);
  ASSERT_EQ(appcore::SaveConfig(c), 1);
  ASSERT_EQ(stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
