// Settings by name from the command line: reading, changing with the
// dialogs' checks, and nothing saved when a request is bad.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/text.h"
#include "core/app_config.h"
#include "core/app_state.h"
#include "core/named_settings.h"
#include "test_support.h"

namespace {

struct SettingsRun {
  int status;
  std::string out, err;
};

class NamedSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = appcore::State();
    appcore::State().configPath = common::FromUtf8(Path());
  }
  void TearDown() override { appcore::State() = saved_; }
  std::string Path() const { return dir_.File("s.cfg"); }

  SettingsRun Settings(const std::vector<std::string>& requests, const std::string& input = "") {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::FILE* in = std::tmpfile();
    std::fputs(input.c_str(), in);
    std::rewind(in);
    std::FILE* oldIn = stdin;
    stdin = in;
    SettingsRun r{appcore::RunSettingRequests(requests, out, err), Read(out), Read(err)};
    stdin = oldIn;
    std::fclose(in);
    return r;
  }
  appcore::AppConfig Loaded() {
    appcore::AppConfig c;
    appcore::LoadConfig(&c);
    return c;
  }

 private:
  static std::string Read(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
  }
  apptest::TempDir dir_;
  appcore::AppState saved_;
};

// Each name reads back what it was set to, in the record's own fields.
TEST_F(NamedSettingsTest, ChangesReachTheRecord) {
  SettingsRun r = Settings({"alert-action=email", "mail-recipients=a@x.org, b@y.org",
                    "mail-from=sw@x.org", "smtp-server=mail.x.org", "smtp-security=starttls",
                    "smtp-auth=on", "smtp-user=admin", "temperature-unit=fahrenheit",
                    "warning-level-celsius=50", "record-history=on", "no-wake=off",
                    "auto-refresh-minutes=15"});
  ASSERT_EQ(r.status, 0) << r.err;
  appcore::AppConfig c = Loaded();
  EXPECT_EQ(c.tecAction, 2u);
  EXPECT_EQ(appcore::FieldText(c.recipients[0], 64), "a@x.org");
  EXPECT_EQ(appcore::FieldText(c.recipients[1], 64), "b@y.org");
  EXPECT_EQ(c.recipients[2][0], '\0');
  EXPECT_EQ(appcore::FieldText(c.smtpServer, 64), "mail.x.org");
  // The default port follows the security choice, as in the dialog.
  EXPECT_EQ(c.smtpPort, 587u);
  EXPECT_EQ(c.smtpAuth, 1);
  EXPECT_EQ(appcore::FieldText(c.smtpUser, 64), "admin");
  EXPECT_EQ(c.temperatureUnit, 1u);
  EXPECT_FLOAT_EQ(c.warnLevelC, 50.0f);
  EXPECT_FLOAT_EQ(c.warnLevelF, 122.0f);
  EXPECT_EQ(c.recordSmart, 1);
  EXPECT_EQ(c.tail.dontWakeStandby, 0);
  EXPECT_EQ(c.autoRefreshMinutes, 15u);
  EXPECT_NE(r.out.find("mail-recipients=a@x.org,b@y.org\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("warning-level-celsius=50\n"), std::string::npos) << r.out;

  // A port the user chose stays when the security changes.
  ASSERT_EQ(Settings({"smtp-port=2525", "smtp-security=tls"}).status, 0);
  EXPECT_EQ(Loaded().smtpPort, 2525u);
}

// A bad name or value changes nothing, not even the good requests before it.
TEST_F(NamedSettingsTest, BadRequestsSaveNothing) {
  const struct {
    std::string request;
    const char* message;
  } cases[] = {
      {"colour=red", "unknown setting 'colour'"},
      {"smtp-port=0", "not a value of smtp-port"},
      {"smtp-port=65536", "not a value of smtp-port"},
      {"smtp-port=25x", "not a value of smtp-port"},
      {"alert-action=mail", "not a value of alert-action"},
      {"record-history=yes", "not a value of record-history"},
      {"mail-recipients=a@x.org,nobody", "not a value of mail-recipients"},
      {"mail-recipients=a@x.org,,b@x.org", "not a value of mail-recipients"},
      {"mail-from=no-at-sign", "not a value of mail-from"},
      {"warning-level-celsius=nan", "not a value of warning-level-celsius"},
      {"warning-level-celsius=500", "not a value of warning-level-celsius"},
      {"smtp-server=" + std::string(64, 'h'), "not a value of smtp-server"},
      {"smtp-user=a\x1e" "b", "not a value of smtp-user"},
  };
  for (const auto& c : cases) {
    SettingsRun r = Settings({"smtp-server=first.example", c.request});
    EXPECT_EQ(r.status, 2) << c.request;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.request << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.request;
    EXPECT_EQ(appcore::FieldText(Loaded().smtpServer, 64), "") << c.request;
  }
}

// The password never reaches the terminal; "-" reads it from standard input.
TEST_F(NamedSettingsTest, PasswordIsReadFromInputAndNeverPrinted) {
  SettingsRun r = Settings({"smtp-password=-"}, "s3cret pass\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(appcore::FieldText(Loaded().smtpPassword, 64), "s3cret pass");
  EXPECT_EQ(r.out, "smtp-password=(set)\n");
  r = Settings({""});
  EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
  EXPECT_NE(r.out.find("smtp-password=(set)\n"), std::string::npos);
  // Every named setting is listed.
  for (const auto& s : appcore::NamedSettings())
    EXPECT_NE(r.out.find(std::string(s.name) + "="), std::string::npos) << s.name;
}

// Starting at login is this user's own autostart entry, written and removed
// with the setting.
TEST_F(NamedSettingsTest, StartAtLoginWritesTheUsersAutostartEntry) {
  apptest::TempDir home;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old != nullptr ? old : "";
  setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  const std::string entry = home.path() + "/autostart/spindlewatch-tray.desktop";
  ASSERT_EQ(Settings({"start-at-login=on"}).status, 0);
  const std::string text = apptest::ReadFile(entry);
  EXPECT_NE(text.find("\nExec=\""), std::string::npos) << text;
  EXPECT_NE(text.find("/spindlewatch\" -m\n"), std::string::npos) << text;
  EXPECT_EQ(Loaded().tail.startAtLogin, 1);
  ASSERT_EQ(Settings({"start-at-login=off"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(entry));
  if (old != nullptr)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// Reading only never writes a file.
TEST_F(NamedSettingsTest, ReadingLeavesNoFile) {
  SettingsRun r = Settings({"smtp-port", "no-wake"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "smtp-port=25\nno-wake=on\n");
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

// A file that is not our settings is read as the defaults with a message;
// a change keeps it beside before the new settings are written (0600).
TEST_F(NamedSettingsTest, AFileNotOursIsKeptAndTheChangeSaved) {
  apptest::WriteFile(Path(), std::string(7000, 'x'));
  SettingsRun r = Settings({"smtp-port"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "smtp-port=25\n");
  EXPECT_NE(r.err.find("not a settings file of this program"), std::string::npos) << r.err;
  EXPECT_EQ(apptest::ReadFile(Path()), std::string(7000, 'x'));  // reading leaves it
  const std::string kept = appcore::KeptConfigName(Path());
  EXPECT_NE(r.err.find(kept), std::string::npos) << r.err;
  r = Settings({"smtp-port=587"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Loaded().smtpPort, 587u);
  EXPECT_EQ(apptest::ReadFile(kept), std::string(7000, 'x'));
  EXPECT_EQ(std::filesystem::status(Path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A settings file in a folder that cannot be written is an error (status 1)
// naming the file.
TEST_F(NamedSettingsTest, UnwritableFileIsStatusOne) {
  appcore::State().configPath = L"/nonexistent-folder/s.cfg";
  SettingsRun r = Settings({"auto-refresh=on"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/nonexistent-folder/s.cfg"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The README, the manual and the man page name every setting.
TEST(NamedSettingsDocs, EverySettingIsDocumented) {
  const std::string root = SW_RESOURCES_DIR "/..";
  for (const char* file : {"/README.md", "/resources/manual/hid_overview.htm",
                           "/packaging/man/spindlewatch.1"}) {
    std::string text = apptest::ReadFile(root + file);
    ASSERT_FALSE(text.empty()) << file;
    // The man page escapes its hyphens.
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
    for (const auto& s : appcore::NamedSettings())
      EXPECT_NE(text.find(s.name), std::string::npos) << s.name << " in " << file;
  }
}

}  // namespace
