// The command line: options, exact words, and the -c path.
#include <gtest/gtest.h>

#include "core/app_state.h"
#include "core/command_line.h"
#include "core/named_settings.h"
#include "core/app_config.h"
#include "core/startup.h"
#include "test_support.h"

namespace {

// One row of the table: the arguments and the AppState flags expected after parsing. `boxes` is
// the number of entries expected in the recording sink's `shown` list.
struct Case {
  std::vector<std::string> args;
  bool debug;
  bool check;
  bool hidden;
  std::wstring configPath;
  int boxes;  // "Debug mode ON" messages
};

// The rows show the rules. `-d` counts by its second character, so `-dx` also turns on debug. `-D`
// and lower-case `debugmode` change nothing. After `-c` the next word becomes the path and is also
// parsed as an option: `-c CHECKTEC` sets check mode, and `-cfoo -m` both stores "-m" as the path
// and starts hidden. The debug box is counted after `-d CHECKTEC` but not after `CHECKTEC -d`.
TEST(CommandLine, Table) {
  const Case cases[] = {
      {{"sw"}, false, false, false, L"", 0},
      {{"sw", "-d"}, true, false, false, L"", 1},
      {{"sw", "-dx"}, true, false, false, L"", 1},
      {{"sw", "-D"}, false, false, false, L"", 0},
      {{"sw", "debugmode"}, false, false, false, L"", 0},
      {{"sw", "DEBUGMODE"}, true, false, false, L"", 1},
      {{"sw", "checktec"}, false, false, false, L"", 0},
      {{"sw", "CHECKTEC", "-d"}, true, true, false, L"", 0},
      {{"sw", "-d", "CHECKTEC"}, true, true, false, L"", 1},
      {{"sw", "-m"}, false, false, true, L"", 0},
      {{"sw", "-c", "/tmp/x.cfg"}, false, false, false, L"/tmp/x.cfg", 0},
      {{"sw", "-c"}, false, false, false, L"", 0},
      // The path is then examined in its own right.
      {{"sw", "-c", "CHECKTEC"}, false, true, false, L"CHECKTEC", 0},
      {{"sw", "-cfoo", "-m"}, false, false, true, L"-m", 0},
      {{"sw", "-"}, false, false, false, L"", 0},
      {{"sw", "-z", "other"}, false, false, false, L"", 0},
  };
  for (const Case& c : cases) {
    // Each row starts from a default AppState so flags set by an earlier row cannot leak into this
    // one; the saved state is put back once the row is checked.
    appcore::AppState saved = appcore::State();
    appcore::State() = appcore::AppState{};
    // The sink's `shown` list collects the messages the parser displays; its size is compared with
    // the row's `boxes`.
    apptest::RecordingSink sink;
    appcore::ParseCommandLine(c.args);
    std::string name;
    // The words joined with trailing spaces (for example "sw -d ") are printed with any failed
    // expectation so the row can be identified.
    for (const auto& a : c.args) name += a + " ";
    EXPECT_EQ(appcore::State().debugMode, c.debug) << name;
    EXPECT_EQ(appcore::State().checkMode, c.check) << name;
    EXPECT_EQ(appcore::State().startHidden, c.hidden) << name;
    EXPECT_EQ(appcore::State().configPath, c.configPath) << name;
    EXPECT_EQ(static_cast<int>(sink.shown.size()), c.boxes) << name;
    if (!sink.shown.empty()) {
      EXPECT_EQ(sink.shown[0].title, L"Spindlewatch Debug mode ON");
      // The check `rfind(prefix, 0) == 0` only asks whether the text starts with the fixed part;
      // the quoted log path that follows is not compared.
      EXPECT_EQ(sink.shown[0].text.rfind(L"Setting debug mode\nLog will be written to the file\n\n \"", 0), 0u);
    }
    appcore::State() = saved;
  }
}

// --no-wake and --wake override the setting "Don't wake drives in
// standby"; the last one given counts.
TEST(CommandLine, WakeOptionsOverrideTheSetting) {
  const struct {
    std::vector<std::string> args;
    bool settingOn;
    bool dontWake;
  } cases[] = {
      {{"sw"}, true, true},
      {{"sw"}, false, false},
      {{"sw", "CHECKTEC", "--wake"}, true, false},
      {{"sw", "--no-wake", "CHECKTEC"}, false, true},
      {{"sw", "--no-wake", "--wake"}, false, false},
      {{"sw", "--wake", "--no-wake"}, true, true},
      {{"sw", "--no-wakes"}, false, false},  // exact words only
      {{"sw", "--WAKE"}, true, true},
  };
  // Every row overwrites `dontWakeStandby`, so the whole live config is saved once here and
  // restored after the loop.
  appcore::AppConfig savedConfig = appcore::LiveConfig();
  for (const auto& c : cases) {
    appcore::AppState saved = appcore::State();
    appcore::State() = appcore::AppState{};
    // The setting is stored as 1 or 0. It is the starting value that the wake options may
    // override.
    appcore::LiveConfig().tail.dontWakeStandby = c.settingOn ? 1 : 0;
    appcore::ParseCommandLine(c.args);
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    // The later of `--no-wake` and `--wake` decides. `--no-wakes` and `--WAKE` are not recognized,
    // so the setting stands: `--WAKE` with the setting on still gives true.
    EXPECT_EQ(appcore::DontWakeDrives(), c.dontWake) << name << c.settingOn;
    // The wake options must never switch debug mode on as a side effect.
    EXPECT_FALSE(appcore::State().debugMode) << name;
    appcore::State() = saved;
  }
  appcore::LiveConfig() = savedConfig;
}

}  // namespace

namespace {

// What the command line asks for before the display, the string file and
// the settings are touched.
TEST(CommandLine, ScanFindsHelpVersionSettingsAndUnknownOptions) {
  using K = appcore::CommandLineRequest;
  // `error` only needs to appear somewhere inside `request.error`. The last row shows that an
  // unknown option turns an otherwise valid help request into an error.
  const struct {
    std::vector<std::string> args;
    K::Kind kind;
    const char* error;  // part of the message for kError
  } cases[] = {
      {{"sw"}, K::kRun, ""},
      {{"sw", "CHECKTEC", "-d", "-m", "--no-wake", "-c", "/x.cfg"}, K::kRun, ""},
      {{"sw", "-dx", "-cfoo", "-m"}, K::kRun, ""},  // second character names the option
      {{"sw", "-c", "-odd.cfg", "CHECKTEC"}, K::kRun, ""},  // a path, not an option
      {{"sw", "-"}, K::kRun, ""},
      {{"sw", "--help"}, K::kHelp, ""},
      {{"sw", "-h", "CHECKTEC"}, K::kHelp, ""},
      {{"sw", "--version"}, K::kVersion, ""},
      {{"sw", "-V"}, K::kVersion, ""},
      {{"sw", "--version", "--help"}, K::kHelp, ""},
      {{"sw", "--setting", "smtp-port"}, K::kSettings, ""},
      {{"sw", "--setting=smtp-port=26"}, K::kSettings, ""},
      {{"sw", "--settings"}, K::kSettings, ""},
      {{"sw", "--setting"}, K::kError, "'--setting' needs NAME"},
      {{"sw", "-z"}, K::kError, "unknown option '-z'"},
      {{"sw", "-D"}, K::kError, "unknown option '-D'"},
      {{"sw", "--no-wakes"}, K::kError, "unknown option '--no-wakes'"},
      {{"sw", "CHECKTEC", "--verbose"}, K::kError, "unknown option '--verbose'"},
      {{"sw", "--help", "--bogus"}, K::kError, "'--bogus'"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    const K request = appcore::ScanCommandLine(c.args);
    EXPECT_EQ(request.kind, c.kind) << name;
    // The request's own error text is streamed as well, so a mismatch shows the full message.
    EXPECT_NE(request.error.find(c.error), std::string::npos) << name << request.error;
  }
  // `-c` and repeated `--setting` values are collected by the scan. Settings keep their
  // command-line order, and a bare NAME is stored without "=".
  const K request = appcore::ScanCommandLine({"sw", "-c", "/a.cfg", "--setting", "no-wake=on",
                                              "--setting", "smtp-port"});
  EXPECT_EQ(request.configPath, "/a.cfg");
  EXPECT_EQ(request.settings, (std::vector<std::string>{"no-wake=on", "smtp-port"}));
}

// The usage text names every option and every setting.
TEST(CommandLine, UsageListsEveryOptionAndSetting) {
  const std::string usage = appcore::UsageText();
  for (const char* option : {"-c FILE", "-d", "-m", "--no-wake", "--wake", "CHECKTEC",
                             "DEBUGMODE", "--setting NAME=VALUE", "--settings", "--help",
                             "--version"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  for (const auto& s : appcore::NamedSettings())
    EXPECT_NE(usage.find(std::string("  ") + s.name + "="), std::string::npos) << s.name;
}

}  // namespace
