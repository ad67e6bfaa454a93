// The spindlewatch program end to end on simulated machines, without a
// display: CHECKTEC exit codes, the alert e-mail, the debug log, and the
// start-up stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "core/app_config.h"
#include "core/app_state.h"
#include "core/texts.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode = -1;
  std::string errors;  // standard error
  std::string output;  // standard output
};

// A program directory of its own: the program, the library and the string
// files, so the debug log and settings of one test stay apart.
class ProgramDir {
 public:
  ProgramDir() {
    for (const char* name : {"spindlewatch", "libhwscope.so", "localization.txt",
                             "Hwscope_localization.txt", "SMARTdesc.csv"})
      fs::copy_file(std::string(SW_BIN_DIR) + "/" + name, dir.File(name));
  }
  std::string File(const std::string& name) const { return dir.File(name); }

  // Starts the program with a clean environment (plus extra variables),
  // standard error into a file; returns its process id.
  pid_t Start(const std::vector<std::string>& args, const std::string& machine,
              const std::vector<std::string>& extraEnv = {}) {
    std::string errFile = dir.File("stderr.txt");
    std::string outFile = dir.File("stdout.txt");
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/tmp", "LANG=C"};
      if (!machine.empty()) env.push_back("SPINDLEWATCH_MACHINE=" + machine);
      env.insert(env.end(), extraEnv.begin(), extraEnv.end());
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      std::string program = dir.File("spindlewatch");
      std::vector<std::string> all = {program};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      FILE* err = std::fopen(errFile.c_str(), "w");
      if (err) dup2(fileno(err), 2);
      FILE* out = std::fopen(outFile.c_str(), "w");
      if (out) dup2(fileno(out), 1);
      if (chdir("/") != 0) _exit(126);  // not the program directory
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  RunResult Wait(pid_t pid) {
    RunResult result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    result.errors = apptest::ReadFile(dir.File("stderr.txt"));
    result.output = apptest::ReadFile(dir.File("stdout.txt"));
    return result;
  }

  RunResult Run(const std::vector<std::string>& args, const std::string& machine,
                const std::vector<std::string>& extraEnv = {}) {
    return Wait(Start(args, machine, extraEnv));
  }

 private:
  apptest::TempDir dir;
};

std::string DemoMachine() { return SW_RESOURCES_DIR "/machines/demo.json"; }

// The demo's first drive alone, with its reallocated sectors back to health
// (healthy: its raw counts of reallocated, pending and uncorrectable
// sectors are 0 as well, else they warn).
std::string WriteMachine(const std::string& path, bool healthy, bool administrator = true) {
  std::ifstream in(DemoMachine());
  nlohmann::json demo = nlohmann::json::parse(in);
  nlohmann::json machine = demo;
  machine["administrator"] = administrator;
  machine["drives"] = nlohmann::json::array({demo["drives"][0]});
  // The demo drive's logs hold a failed self-test and logged errors.
  if (healthy) machine["drives"][0].erase("logs");
  nlohmann::json volumes = nlohmann::json::array();
  for (auto& v : demo["volumes"])
    if (v.contains("disks") && v["disks"] == nlohmann::json::array({0})) volumes.push_back(v);
  machine["volumes"] = volumes;
  for (auto& a : machine["drives"][0]["attributes"]) {
    if (a["id"] == 5) a["current"] = healthy ? 100 : 36;
    if (healthy && (a["id"] == 5 || a["id"] == 196 || a["id"] == 197 || a["id"] == 198)) a["raw"] = 0;
  }
  std::ofstream(path) << machine.dump(2);
  return path;
}

void WriteSettings(const std::string& path, const appcore::AppConfig& config) {
  appcore::AppState saved = appcore::State();
  appcore::State().configPath = common::FromUtf8(path);
  ASSERT_EQ(appcore::SaveConfig(config), 1);
  appcore::State() = saved;
}

// Settings that mail every alert to admin@example.org through port.
appcore::AppConfig MailSettings(int port) {
  appcore::AppConfig config;
  appcore::SetConfigDefaults(&config);
  config.tecAction = 2;
  appcore::CopyField(config.recipients[0], 64, "admin@example.org");
  appcore::CopyField(config.fromAddress, 64, "spindlewatch@example.org");
  appcore::CopyField(config.smtpServer, 64, "127.0.0.1");
  config.smtpPort = static_cast<uint32_t>(port);
  return config;
}

class CheckTecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::LoadStrings();
    if (!fs::exists(std::string(SW_BIN_DIR) + "/spindlewatch")) GTEST_SKIP() << "no program";
  }
  ProgramDir program;
};

TEST_F(CheckTecTest, DemoMachineExitsOneHealthyMachineZero) {
  EXPECT_EQ(program.Run({"CHECKTEC"}, DemoMachine()).exitCode, 1);
  std::string healthy = WriteMachine(program.File("healthy.json"), true);
  RunResult r = program.Run({"CHECKTEC"}, healthy);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  std::string sick = WriteMachine(program.File("sick.json"), false);
  EXPECT_EQ(program.Run({"CHECKTEC"}, sick).exitCode, 1);
  // No settings file was written by any of these runs.
  EXPECT_FALSE(fs::exists(program.File("Spindlewatch.cfg")));
}

// A settings file of another program on a healthy machine: the defaults
// hold, the check passes and says why on standard error; the file stays.
TEST_F(CheckTecTest, ForeignSettingsFileGivesDefaultsAndAMessage) {
  std::string foreign(6712, '\0');
  std::memcpy(foreign.data(), "ABCD", 4);
  const float minus = -17.8f;  // as a warning level it would alarm every drive
  std::memcpy(foreign.data() + 12, &minus, 4);
  apptest::WriteFile(program.File("Spindlewatch.cfg"), foreign);
  RunResult r = program.Run({"-c", program.File("Spindlewatch.cfg"), "CHECKTEC"},
                            WriteMachine(program.File("healthy.json"), true));
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Spindlewatch.cfg"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("default settings"), std::string::npos) << r.errors;
  EXPECT_EQ(apptest::ReadFile(program.File("Spindlewatch.cfg")), foreign);
}

TEST_F(CheckTecTest, MessageActionWithoutDisplayGoesToStandardError) {
  appcore::AppConfig config;
  appcore::SetConfigDefaults(&config);
  config.tecAction = 1;
  WriteSettings(program.File("msg.cfg"), config);
  RunResult r = program.Run({"-c", program.File("msg.cfg"), "CHECKTEC"},
                            WriteMachine(program.File("sick.json"), false));
  EXPECT_EQ(r.exitCode, 1);
  std::string title = common::ToUtf8(appcore::LocText(sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL));
  EXPECT_NE(r.errors.find(title), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("Reallocated Sector Count"), std::string::npos) << r.errors;
}

TEST_F(CheckTecTest, AlertMailArrives) {
  std::string out = program.File("mail.jsonl");
  apptest::SmtpServer server("aiosmtpd", out);
  appcore::AppConfig config = MailSettings(server.port());
  WriteSettings(program.File("mail.cfg"), config);

  RunResult r = program.Run({"CHECKTEC", "-c", program.File("mail.cfg")},
                            WriteMachine(program.File("sick.json"), false));
  EXPECT_EQ(r.exitCode, 1) << r.errors;
  std::string mail = apptest::ReadFile(out);
  ASSERT_FALSE(mail.empty()) << r.errors;
  nlohmann::json received = nlohmann::json::parse(mail.substr(0, mail.find('\n')));
  EXPECT_EQ(received["rcpt_tos"], nlohmann::json::array({"admin@example.org"}));
  std::string data = received["data"];
  EXPECT_NE(data.find("Subject: "), std::string::npos);
  EXPECT_NE(data.find("Reallocated Sector Count"), std::string::npos) << data;
  EXPECT_NE(data.find("Hyperion HD2000-7K DT"), std::string::npos) << data;
  EXPECT_NE(data.find("Spindlewatch V3.5"), std::string::npos) << data;
}

// The window judges the drives as soon as it is up: with the e-mail action
// set, the alert of a failing drive goes out without any refresh (the
// auto-refresh is off).
TEST_F(CheckTecTest, WindowAlertsAtStartUpWithoutARefresh) {
  std::string out = program.File("mail.jsonl");
  apptest::SmtpServer server("aiosmtpd", out);
  appcore::AppConfig config = MailSettings(server.port());
  config.autoRefresh = 0;
  WriteSettings(program.File("mail.cfg"), config);

  pid_t pid = program.Start({"-c", program.File("mail.cfg")},
                            WriteMachine(program.File("sick.json"), false),
                            {"QT_QPA_PLATFORM=offscreen"});
  std::string mail;
  for (int i = 0; i < 600 && mail.empty(); ++i) {
    usleep(100 * 1000);
    mail = apptest::ReadFile(out);
  }
  kill(pid, SIGTERM);
  RunResult r = program.Wait(pid);
  ASSERT_FALSE(mail.empty()) << r.errors;
  EXPECT_NE(mail.find("Reallocated Sector Count"), std::string::npos) << mail;
}

TEST_F(CheckTecTest, DebugLogHoldsProgramAndLibraryLines) {
  RunResult r = program.Run({"CHECKTEC", "-d"}, DemoMachine());
  EXPECT_EQ(r.exitCode, 1);
  std::string log = apptest::ReadFile(program.File("SpindlewatchLog.txt"));
  // One encoding in the whole file: UTF-16LE after its mark, the program's
  // lines and the library's alike.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(log.size() % 2, 0u);
  for (const wchar_t* line : {L"Spindlewatch: ",
                              L"CheckSMARTStatus[1]: Checking SMART status for all drives",
                              L"ParseCommandLine[2]: \"-d\" is a command line argument",
                              L" - Hwscope: HwscopeDll: "})
    EXPECT_NE(log.find(common::ToUtf16Le(line)), std::string::npos)
        << common::ToUtf8(line);
  EXPECT_EQ(log.find("Spindlewatch: "), std::string::npos);  // no 8-bit line

  // Without -d nothing is written.
  ProgramDir quiet;
  quiet.Run({"CHECKTEC"}, DemoMachine());
  EXPECT_FALSE(fs::exists(quiet.File("SpindlewatchLog.txt")));
}

TEST_F(CheckTecTest, StartUpStopsExitTwoWithTheReason) {
  // A broken or missing string file: nothing was checked, the line is named.
  apptest::WriteFile(program.File("localization.txt"), "\xEF\xBB\xBFMISC_OK,\"OK\",\nBROKEN LINE\n");
  RunResult r = program.Run({"CHECKTEC"}, DemoMachine());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.errors.find("Failed to load/parse program string file on line "), std::string::npos)
      << r.errors;
  fs::remove(program.File("localization.txt"));
  r = program.Run({"CHECKTEC"}, DemoMachine());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.errors.find("on line 0"), std::string::npos) << r.errors;

  // No administrator rights: 2, with the library's code on standard error.
  ProgramDir other;
  r = other.Run({"CHECKTEC"}, WriteMachine(other.File("user.json"), true, false));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.errors.find(common::ToUtf8(appcore::LocText(sw::ERROR_GATHERING_SMART_INFO))),
            std::string::npos)
      << r.errors;
  EXPECT_NE(r.errors.find("-7002"), std::string::npos) << r.errors;

  // Settings of random bytes: the run goes on.
  std::string junk;
  for (int i = 0; i < 6704; ++i) junk += static_cast<char>((i * 131 + 7) & 0xFF);
  apptest::WriteFile(other.File("junk.cfg"), junk);
  r = other.Run({"-c", other.File("junk.cfg"), "CHECKTEC"}, DemoMachine());
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << r.errors;
}

// What a scheduler reads: 0 all fine, 1 a limit exceeded, 2 nothing checked.
TEST_F(CheckTecTest, ExitCodesOfMachines) {
  std::ifstream in(DemoMachine());
  nlohmann::json demo = nlohmann::json::parse(in);

  // The only attribute at fault sits at 0, under its threshold.
  nlohmann::json zero = nlohmann::json::parse(std::ifstream(WriteMachine(program.File("z.json"), true)));
  for (auto& a : zero["drives"][0]["attributes"])
    if (a["id"] == 5) a["current"] = 0;
  std::ofstream(program.File("zero.json")) << zero.dump();

  // Only disks that do not answer SMART: a flash key and a card reader.
  nlohmann::json plain = demo;
  plain["drives"] = nlohmann::json::array({demo["drives"][6], demo["drives"][7]});
  plain["volumes"] = nlohmann::json::array();
  std::ofstream(program.File("plain.json")) << plain.dump();

  // An NVMe drive whose health log comes back zeroed (as some USB bridges
  // return it): no temperature to judge, nothing exceeded.
  std::ofstream(program.File("zeroed.json"))
      << R"({"drives": [{"number": 0, "kind": "nvme", "bus": "NVMe", "bridge": "storage-query",
                         "port": 3, "model": "Zeroed Log", "serial": "Z1"}]})";

  // A healthy machine read with a settings file of all 0xFF bytes.
  apptest::WriteFile(program.File("ff.cfg"), std::string(6704, '\xFF'));

  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string machine;
    int exitCode;
    const char* onStandardError;
  } cases[] = {
      {"current 0 at or below its threshold", {"CHECKTEC"}, program.File("zero.json"), 1, ""},
      {"only non-SMART disks", {"CHECKTEC"}, program.File("plain.json"), 2,
       "no drive could be checked"},
      {"a zeroed NVMe health log", {"CHECKTEC"}, program.File("zeroed.json"), 0, ""},
      {"healthy with all-0xFF settings", {"-c", program.File("ff.cfg"), "CHECKTEC"},
       WriteMachine(program.File("healthy.json"), true), 0, ""},
  };
  for (const auto& c : cases) {
    RunResult r = program.Run(c.args, c.machine);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.errors;
    EXPECT_NE(r.errors.find(c.onStandardError), std::string::npos) << c.what << "\n" << r.errors;
  }
}

// A failing drive in standby is not read by default: nothing read, nothing
// exceeded, no alert. Reading it (--wake, or the setting off) finds it
// failing; --no-wake overrides the setting.
TEST_F(CheckTecTest, DrivesInStandbyStayAsleep) {
  auto machine = [&](const std::string& name, const std::string& mode, bool healthyActive) {
    nlohmann::json m = nlohmann::json::parse(std::ifstream(WriteMachine(program.File(name), false)));
    m["drives"][0]["power_mode"] = mode;
    if (healthyActive) {
      nlohmann::json other = nlohmann::json::parse(std::ifstream(WriteMachine(program.File("h.json"), true)))["drives"][0];
      other["number"] = 1;
      other["serial"] = "HEALTHY0001";
      m["drives"].push_back(other);
    }
    std::ofstream(program.File(name)) << m.dump();
    return program.File(name);
  };
  appcore::AppConfig wake;
  appcore::SetConfigDefaults(&wake);
  wake.tail.dontWakeStandby = 0;
  WriteSettings(program.File("wake.cfg"), wake);

  const std::string standby = machine("standby.json", "standby", false);
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string machine;
    int exitCode;
  } cases[] = {
      {"standby", {"CHECKTEC"}, standby, 0},
      {"sleep", {"CHECKTEC"}, machine("sleep.json", "sleep", false), 0},
      {"standby beside a healthy drive", {"CHECKTEC"}, machine("two.json", "standby", true), 0},
      {"idle is read", {"CHECKTEC"}, machine("idle.json", "idle", false), 1},
      {"--wake", {"CHECKTEC", "--wake"}, standby, 1},
      {"setting off", {"-c", program.File("wake.cfg"), "CHECKTEC"}, standby, 1},
      {"setting off, --no-wake", {"-c", program.File("wake.cfg"), "CHECKTEC", "--no-wake"}, standby, 0},
  };
  for (const auto& c : cases) {
    RunResult r = program.Run(c.args, c.machine);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.errors;
  }
  // The library says why it read nothing.
  RunResult r = program.Run({"CHECKTEC", "-d"}, standby);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("left asleep"), std::string::npos) << r.errors;
  std::string log = apptest::ReadFile(program.File("SpindlewatchLog.txt"));
  EXPECT_NE(log.find(common::ToUtf16Le(L"Device #0 is in standby: not read.")), std::string::npos);
}

// The demo's first drive, healthy but for its pending sectors.
std::string PendingMachine(const std::string& path, int pending) {
  nlohmann::json m = nlohmann::json::parse(std::ifstream(WriteMachine(path, true)));
  for (auto& a : m["drives"][0]["attributes"])
    if (a["id"] == 197) a["raw"] = pending;
  std::ofstream(path) << m.dump();
  return path;
}

// Warnings only exit 3, with one line per drive with a problem on standard
// output whatever the alert setting; a healthy machine prints nothing.
TEST_F(CheckTecTest, WarningsOnlyExitThreeWithOneLinePerDrive) {
  const std::vector<std::string> home = {"XDG_CONFIG_HOME=" + program.File("config")};
  RunResult r = program.Run({"CHECKTEC"}, PendingMachine(program.File("p.json"), 12), home);
  EXPECT_EQ(r.exitCode, 3) << r.errors;
  EXPECT_EQ(r.output,
            "Disk 0 (Hyperion HD2000-7K DT, serial number HY7K2T0A83F1): Warning: Current Pending "
            "Sector Count is 12\n");
  r = program.Run({"CHECKTEC"}, WriteMachine(program.File("sick.json"), false), home);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output.rfind("Disk 0 (Hyperion HD2000-7K DT, serial number HY7K2T0A83F1): Failing: ", 0), 0u)
      << r.output;
  // One line for the drive; the counts that grew since the run before
  // (reallocated, uncorrectable) have lines of their own.
  std::istringstream lines(r.output);
  int driveLines = 0;
  for (std::string line; std::getline(lines, line);)
    driveLines += line.find(" grew from ") == std::string::npos;
  EXPECT_EQ(driveLines, 1) << r.output;
  EXPECT_NE(r.output.find("Reallocated Sector Count grew from 0 to 1423"), std::string::npos) << r.output;
  r = program.Run({"CHECKTEC"}, WriteMachine(program.File("healthy.json"), true), home);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "");
}

// Growth is news across runs: the second run, whose pending count grew,
// alerts with both numbers; a third, unchanged, does not.
TEST_F(CheckTecTest, GrowthAlertsOnceAcrossRuns) {
  appcore::AppConfig config;
  appcore::SetConfigDefaults(&config);
  config.tecAction = 1;  // message: on standard error without a display
  WriteSettings(program.File("msg.cfg"), config);
  const std::vector<std::string> args = {"-c", program.File("msg.cfg"), "CHECKTEC"};
  const std::vector<std::string> home = {"XDG_CONFIG_HOME=" + program.File("config")};
  const std::string grew = "Current Pending Sector Count grew from 2 to 5";
  RunResult first = program.Run(args, PendingMachine(program.File("m.json"), 2), home);
  EXPECT_EQ(first.exitCode, 3) << first.errors;
  EXPECT_EQ(first.errors.find(" grew "), std::string::npos) << first.errors;
  RunResult second = program.Run(args, PendingMachine(program.File("m.json"), 5), home);
  EXPECT_NE(second.errors.find(grew), std::string::npos) << second.errors;
  EXPECT_NE(second.output.find("Disk 0 (Hyperion HD2000-7K DT, serial number HY7K2T0A83F1): " + grew),
            std::string::npos)
      << second.output;
  RunResult third = program.Run(args, PendingMachine(program.File("m.json"), 5), home);
  EXPECT_EQ(third.exitCode, 3);
  EXPECT_EQ(third.errors.find(" grew "), std::string::npos) << third.errors;
  EXPECT_EQ(third.output.find(" grew "), std::string::npos) << third.output;
}

// The same drives.conf gives the same verdict to CHECKTEC and to
// hwscope-info; a bad line is reported with its file and line.
TEST_F(CheckTecTest, RulesFileHonouredByCheckTecAndHwscopeInfo) {
  fs::create_directories(program.File("config/spindlewatch"));
  const std::string rules = program.File("config/spindlewatch/drives.conf");
  std::ofstream(rules) << "HY7K2T0A83F1 197 accept 12  # known\nnonsense line\n";
  const std::vector<std::string> home = {"XDG_CONFIG_HOME=" + program.File("config")};
  const std::string machine = PendingMachine(program.File("m.json"), 12);
  RunResult r = program.Run({"CHECKTEC"}, machine, home);
  EXPECT_EQ(r.exitCode, 0) << r.output << r.errors;
  EXPECT_NE(r.errors.find(rules + ":2: "), std::string::npos) << r.errors;

  fs::copy_file(std::string(SW_BIN_DIR) + "/hwscope-info", program.File("hwscope-info"));
  const std::string command = "env -i HOME=/tmp XDG_CONFIG_HOME=" + program.File("config") +
                              " SPINDLEWATCH_MACHINE=" + machine + " " + program.File("hwscope-info") +
                              " --json 2>" + program.File("info.err");
  auto json = [&] {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; p && (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    if (p) pclose(p);
    return nlohmann::json::parse(out, nullptr, false);
  };
  nlohmann::json info = json();
  ASSERT_FALSE(info.is_discarded());
  EXPECT_EQ(info["devices"][0]["verdict"]["level"], "ok") << info["devices"][0]["verdict"].dump();
  EXPECT_NE(apptest::ReadFile(program.File("info.err")).find(rules + ":2: "), std::string::npos);

  std::ofstream(rules) << "* 197 limit 5 10\n";
  r = program.Run({"CHECKTEC"}, machine, home);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  info = json();
  EXPECT_EQ(info["devices"][0]["verdict"]["level"], "failing");
  const nlohmann::json reason = info["devices"][0]["verdict"]["reasons"][0];
  EXPECT_EQ(reason["kind"], "attribute");
  EXPECT_EQ(reason["id"], 197);
  EXPECT_EQ(reason["text"], "Current Pending Sector Count is 12, over your failing limit of 10");
}

}  // namespace

// CHECKTEC on a failing machine sends its alert to all three channels: a
// webhook and a push topic on a real HTTP server, and a command. A channel
// that fails is named on standard error; the others still get the alert.
TEST_F(CheckTecTest, FailingMachineAlertsEveryChannel) {
  std::string out = program.File("requests.jsonl");
  apptest::HttpServer server("record", out);
  std::string script = program.File("hook.sh");
  apptest::WriteFile(script,
                     "#!/bin/sh\n"
                     "{ echo \"$SPINDLEWATCH_LEVEL $SPINDLEWATCH_DEVICE $SPINDLEWATCH_SERIAL\"; cat; }"
                     " > \"$0.out\"\n");
  chmod(script.c_str(), 0755);
  appcore::AppConfig config;
  appcore::SetConfigDefaults(&config);
  config.tail.webhookOn = 1;
  config.tail.pushOn = 1;
  config.tail.commandOn = 1;
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  appcore::CopyField(config.tail.webhookUrl, appcore::kChannelUrlSize, base + "/hook");
  appcore::CopyField(config.tail.pushUrl, appcore::kChannelUrlSize, base + "/topic");
  appcore::CopyField(config.tail.alertCommand, appcore::kChannelCommandSize, script);
  WriteSettings(program.File("channels.cfg"), config);

  RunResult r = program.Run({"CHECKTEC", "-c", program.File("channels.cfg")},
                            WriteMachine(program.File("sick.json"), false));
  EXPECT_EQ(r.exitCode, 1) << r.errors;
  std::map<std::string, nlohmann::json> byPath;
  std::string all = apptest::ReadFile(out);
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\n', start);
    nlohmann::json request = nlohmann::json::parse(all.substr(start, end - start));
    byPath[request["path"]] = request;
    start = end == std::string::npos ? all.size() : end + 1;
  }
  ASSERT_EQ(byPath.size(), 2u) << all << r.errors;
  nlohmann::json hook = nlohmann::json::parse(std::string(byPath["/hook"]["body"]));
  EXPECT_EQ(hook["disk"], 0);
  EXPECT_EQ(hook["model"], "Hyperion HD2000-7K DT");
  EXPECT_EQ(hook["serial"], "HY7K2T0A83F1");
  EXPECT_EQ(hook["level"], "failing");
  ASSERT_FALSE(hook["reasons"].empty());
  EXPECT_NE(std::string(hook["reasons"][0]).find("Reallocated Sector Count"), std::string::npos);
  std::string push = byPath["/topic"]["body"];
  EXPECT_NE(push.find("Disk 0: Hyperion HD2000-7K DT, serial number HY7K2T0A83F1"),
            std::string::npos) << push;
  std::string command = apptest::ReadFile(script + ".out");
  ASSERT_EQ(command.rfind("failing 0 HY7K2T0A83F1\n", 0), 0u) << command;
  EXPECT_EQ(nlohmann::json::parse(command.substr(command.find('\n') + 1)), hook);

  // The webhook's server is gone: it is named, the others still deliver.
  {
    apptest::HttpServer gone("close", program.File("unused"));
    appcore::CopyField(config.tail.webhookUrl, appcore::kChannelUrlSize,
                       "http://127.0.0.1:" + std::to_string(gone.port()) + "/hook");
  }
  WriteSettings(program.File("channels.cfg"), config);
  fs::remove(script + ".out");
  r = program.Run({"CHECKTEC", "-c", program.File("channels.cfg")},
                  WriteMachine(program.File("sick.json"), false));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.errors.find("spindlewatch: Webhook: Could not connect to"), std::string::npos)
      << r.errors;
  EXPECT_TRUE(fs::exists(script + ".out"));
}

namespace {

// Help, version, a bad option and the settings need no display and never
// start the window; an unknown option is exit 2 with the usage.
TEST_F(CheckTecTest, CommandLineWithoutDisplay) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* onStandardError;
  } cases[] = {
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      {{"CHECKTEC", "-x"}, 2, "Usage: spindlewatch"},
      {{"--setting", "colour=red"}, 2, "unknown setting 'colour'"},
      {{}, 2, "no display"},
  };
  for (const auto& c : cases) {
    RunResult r = program.Run(c.args, DemoMachine());
    std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.exitCode, c.exitCode) << name << "\n" << r.errors;
    EXPECT_NE(r.errors.find(c.onStandardError), std::string::npos) << name << "\n" << r.errors;
    EXPECT_EQ(r.errors.find("Qt"), std::string::npos) << name << "\n" << r.errors;
  }
  EXPECT_FALSE(fs::exists(program.File("Spindlewatch.cfg")));

  // A setting changed here is what CHECKTEC then uses.
  RunResult set = program.Run({"-c", program.File("mine.cfg"), "--setting", "alert-action=message"},
                              DemoMachine());
  ASSERT_EQ(set.exitCode, 0) << set.errors;
  RunResult check = program.Run({"-c", program.File("mine.cfg"), "CHECKTEC"}, DemoMachine());
  EXPECT_EQ(check.exitCode, 1);
  std::string title = common::ToUtf8(appcore::LocText(sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL));
  EXPECT_NE(check.errors.find(title), std::string::npos) << check.errors;
}

}  // namespace
