// Scheduled self-tests: the schedule file, and hwscope-info's runner on
// simulated machines whose drives note when each test starts and ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "self_test_schedule.h"
#include "sim_library.h"

// Tests the self-test schedule parser and file loader, then drive the hwscope-info runner as a
// child process against a simulated machine kept in a JSON file. The runner fixture writes a
// machine whose drives append start and end events to a journal file; Events parses that journal,
// and MostAtOnce sweeps its start and end edges to find the peak number of tests running together.
// Info spawns the tool with pipes on its standard output and error and a two-variable environment
// naming the machine file, and can send SIGTERM once a chosen text appears. A last test checks the
// packaged systemd service and timer units with systemd-analyze.
extern char** environ;

namespace hwscope_test {
namespace {

namespace fs = std::filesystem;
using hwscope_info::SelfTestKind;

// ---- The schedule file ----

TEST(SelfTestSchedule, LinesChooseDrivesTestsAndLimits) {
  std::vector<std::string> problems;
  // In this schedule "*" sets the tests for every drive, a serial line sets them for that drive,
  // "concurrent" lines set per-kind limits, and "#" starts a comment, also after fields.
  const auto s = hwscope_info::ParseSelfTestSchedule(
      "# every drive a short test, one drive more\n"
      "*        short\n"
      "WD-1234  short,extended,conveyance  # the backup disk\n"
      "S3Z9     none\n"
      "concurrent short 2\n"
      "concurrent extended 3\n"
      "standby skip\n",
      "selftest.conf", &problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(s.Wants("ANY", SelfTestKind::kShort));
  EXPECT_FALSE(s.Wants("ANY", SelfTestKind::kExtended));
  EXPECT_TRUE(s.Wants("WD-1234", SelfTestKind::kExtended));
  EXPECT_TRUE(s.Wants("WD-1234", SelfTestKind::kConveyance));
  EXPECT_FALSE(s.Wants("S3Z9", SelfTestKind::kShort));
  EXPECT_EQ(s.Concurrent(SelfTestKind::kShort), 2);
  // Conveyance tests get the short limit of 2; a "concurrent conveyance" line of its own is
  // rejected in the cases below.
  EXPECT_EQ(s.Concurrent(SelfTestKind::kConveyance), 2);
  EXPECT_EQ(s.Concurrent(SelfTestKind::kExtended), 3);
  EXPECT_FALSE(s.testInStandby);

  // Empty text gives the defaults: short and extended tests on every drive, no conveyance, 4 short
  // tests at once, 1 extended, and standby drives tested; a null problem list is accepted.
  const auto defaults = hwscope_info::ParseSelfTestSchedule("", "x", nullptr);
  EXPECT_TRUE(defaults.Wants("ANY", SelfTestKind::kShort));
  EXPECT_TRUE(defaults.Wants("ANY", SelfTestKind::kExtended));
  EXPECT_FALSE(defaults.Wants("ANY", SelfTestKind::kConveyance));
  EXPECT_EQ(defaults.Concurrent(SelfTestKind::kShort), 4);
  EXPECT_EQ(defaults.Concurrent(SelfTestKind::kExtended), 1);
  EXPECT_TRUE(defaults.testInStandby);

  // The last line naming a drive wins, also over a later "*".
  const auto later = hwscope_info::ParseSelfTestSchedule("A none\n* extended\n", "x", nullptr);
  EXPECT_TRUE(later.Wants("A", SelfTestKind::kExtended));
}

TEST(SelfTestSchedule, BadLinesAreNamedAndSkipped) {
  // Each case is one bad line and a text its message must contain.
  const struct {
    const char* line;
    const char* reason;
  } kCases[] = {
      {"*  short,weekly", "unknown test \"weekly\""},
      {"*  short,", "unknown test \"\""},
      {"concurrent short 0", "1 to 64"},
      {"concurrent short 99999999999", "1 to 64"},
      {"concurrent conveyance 2", "expected \"concurrent short|extended N\""},
      {"concurrent short", "expected \"concurrent short|extended N\""},
      {"standby maybe", "expected \"standby test\" or \"standby skip\""},
      {"A B C", "expected \"SERIAL TESTS\""},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> problems;
    const auto s = hwscope_info::ParseSelfTestSchedule(std::string("\n") + c.line + "\n* extended\n",
                                                       "/etc/x.conf", &problems);
    ASSERT_EQ(problems.size(), 1u) << c.line;
    // rfind with position 0 returning 0 is a starts-with test.
    EXPECT_EQ(problems[0].rfind("/etc/x.conf:2: ", 0), 0u) << problems[0];
    EXPECT_NE(problems[0].find(c.reason), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("line ignored."), std::string::npos);
    EXPECT_TRUE(s.Wants("X", SelfTestKind::kExtended)) << "the rest of the file still counts";
    // The short limit stays at its default of 4: a rejected "concurrent" line, even one far past
    // int range such as 99999999999, changes nothing.
    EXPECT_EQ(s.Concurrent(SelfTestKind::kShort), 4);
  }
}

// A selftest.conf that is /dev/zero, a folder, a FIFO with no writer or too
// large gives the default schedule at once, and a message naming it and why.
TEST(SelfTestSchedule, FilesThatAreNotRegularGiveTheDefaultsAndSaySo) {
  std::vector<std::string> problems;
  // A missing file adds no problem, unlike the unreadable kinds below.
  hwscope_info::LoadSelfTestSchedule("/nonexistent/selftest.conf", &problems);
  EXPECT_TRUE(problems.empty()) << "no file is the default schedule";
  char pattern[] = "/tmp/selftest-conf-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  // No writer ever opens this FIFO, so a loader that opened it for reading before checking its
  // type would block; the two-second bound below catches that.
  ASSERT_EQ(mkfifo((folder + "/fifo.conf").c_str(), 0600), 0);
  { std::ofstream(folder + "/big.conf") << "X short\n" << std::string(1 << 20, '#'); }
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {"/dev/zero", "is a character device, not a regular file"},
      {folder, "is a folder, not a regular file"},
      {folder + "/fifo.conf", "is a FIFO, not a regular file"},
      {folder + "/big.conf", "is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    problems.clear();
    const auto start = std::chrono::steady_clock::now();
    const auto s = hwscope_info::LoadSelfTestSchedule(c.path, &problems);
    // Each refusal must come quickly; reading /dev/zero without end or waiting on the FIFO would
    // break this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
    ASSERT_EQ(problems.size(), 1u) << c.path;
    // The message starts with the path, then the reason.
    EXPECT_EQ(problems[0].rfind(c.path + ": " + c.why, 0), 0u) << problems[0];
    EXPECT_NE(problems[0].find("the default schedule is used."), std::string::npos) << problems[0];
    EXPECT_EQ(s.Concurrent(SelfTestKind::kShort), 4);
    EXPECT_TRUE(s.Wants("X", SelfTestKind::kExtended)) << "the default schedule";
  }
  std::filesystem::remove_all(folder);
}

// ---- The runner ----

struct ToolResult {
  // Stays -1 unless the child exits normally.
  int status = -1;
  std::string out, err;
};

class SelfTestRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/selftest-runner-XXXXXX";
    // mkdtemp fills in the XXXXXX of name in place, so name then holds the created folder.
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Six drives (four ATA, two NVMe) with short tests of `shortMs`; `extra`
  // replaces drive fields by number.
  std::string SixDrives(int shortMs, int extendedMs, std::map<int, std::string> extra = {}) {
    // Drives 0 to 3 get ATA attributes and 4 and 5 are NVMe with a health block; each has model
    // "Disk n" and serial "SERn". extra[n] is appended after these fields, and operator[] gives an
    // empty string for drives not listed.
    std::string drives;
    for (int n = 0; n < 6; ++n) {
      const bool nvme = n >= 4;
      drives += std::string(n ? "," : "") + "{\"number\": " + std::to_string(n) +
                (nvme ? ", \"kind\": \"nvme\", \"nvme_health\": {\"temperature\": 310}" : ", " + AtaAttributes()) +
                ", \"model\": \"Disk " + std::to_string(n) + "\", \"serial\": \"SER" + std::to_string(n) +
                "\", \"sectors\": 1000000, \"self_test\": {\"short_ms\": " + std::to_string(shortMs) +
                ", \"extended_ms\": " + std::to_string(extendedMs) + "}" + extra[n] + "}";
    }
    const std::string path = (folder_ / "machine.json").string();
    // The machine file also names the journal, so the simulated drives write their events where
    // Events reads them.
    std::ofstream(path) << Machine(drives, "", "\"self_test_journal\": \"" + Journal() + "\"");
    return path;
  }
  std::string Schedule(const std::string& text) {
    const std::string path = (folder_ / "selftest.conf").string();
    std::ofstream(path) << text;
    return path;
  }
  std::string Journal() const { return (folder_ / "journal").string(); }

  // Journal lines: time, drive, event, subcommand, result.
  struct Event {
    unsigned long long ms;
    int drive;
    std::string what;
    int sub, result;
  };
  std::vector<Event> Events() const {
    std::vector<Event> events;
    std::ifstream in(Journal());
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      Event e{0, 0, "", 0, -1};
      words >> e.ms >> e.drive >> e.what >> e.sub >> e.result;
      events.push_back(e);
    }
    return events;
  }
  // The most tests of subcommand `sub` that ran at the same time.
  int MostAtOnce(int sub) const {
    // Each start adds 1 and each end subtracts 1 at its time in milliseconds.
    std::vector<std::pair<unsigned long long, int>> edges;
    for (const Event& e : Events())
      if (e.sub == sub) edges.emplace_back(e.ms, e.what == "start" ? 1 : -1);
    // Pairs sort by time, then by step, and -1 sorts before 1; example: edges (100,+1), (100,+1),
    // (300,-1), (300,+1) give running counts 1, 2, 1, 2, so most is 2.
    std::sort(edges.begin(), edges.end());  // an end before a start at the same time
    int now = 0, most = 0;
    for (const auto& [ms, step] : edges) most = std::max(most, now += step);
    return most;
  }

  // hwscope-info with the arguments; a stop signal once `stopAfter` shows
  // on its standard output.
  ToolResult Info(const std::string& machine, std::vector<std::string> args,
           const std::string& stopAfter = "") {
    int outPipe[2], errPipe[2];
    // One pipe for the child's standard output, one for its standard error.
    EXPECT_EQ(::pipe(outPipe), 0);
    EXPECT_EQ(::pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The child closes the read ends it inherits, leaving them to the parent alone.
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    // argv[0] is the tool's own path.
    args.insert(args.begin(), HWSCOPE_INFO_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child sees only these two variables; SPINDLEWATCH_MACHINE names the simulated machine
    // file.
    std::vector<std::string> env{"SPINDLEWATCH_MACHINE=" + machine, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, HWSCOPE_INFO_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ToolResult run;
    bool signalled = false;
    char buffer[4096];
    // With the parent's write ends closed, read returns 0 once the child's copies close, normally
    // when it exits.
    for (ssize_t n; (n = ::read(outPipe[0], buffer, sizeof buffer)) > 0;) {
      run.out.append(buffer, static_cast<std::size_t>(n));
      // The whole collected output is searched, so a marker split across two reads is still found,
      // and SIGTERM goes out only once.
      if (!signalled && !stopAfter.empty() && run.out.find(stopAfter) != std::string::npos) {
        ::kill(pid, SIGTERM);
        signalled = true;
      }
    }
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;)
      run.err.append(buffer, static_cast<std::size_t>(n));
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    // A child ended by a signal, not by exit, reports -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
  }
  ToolResult RunTests(const std::string& machine, const std::string& kind, const std::string& schedule,
               const std::string& stopAfter = "") {
    // A 0.05-second poll keeps the runner's waits short in these tests.
    return Info(machine, {"--run-self-tests", kind, "--schedule", schedule, "--poll-seconds", "0.05"},
                stopAfter);
  }

  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character past each hit, so overlapping matches are counted too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  fs::path folder_;
};

TEST_F(SelfTestRunner, EveryDriveIsTestedNeverMoreAtOnceThanAllowed) {
  const std::string machine = SixDrives(300, 600);
  // Six short tests of 300 ms each, at most 2 at once.
  ToolResult run = RunTests(machine, "short", Schedule("concurrent short 2\n"));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "short self-test started"), 6) << run.out;
  EXPECT_EQ(Count(run.out, "short self-test passed"), 6) << run.out;
  EXPECT_NE(run.out.find("PhysicalDrive4 (Disk 4, SER4): short self-test passed"), std::string::npos);
  // The journal's subcommand 1 is checked after short runs and 2 after extended runs.
  EXPECT_EQ(MostAtOnce(1), 2);
  int started = 0;
  for (const Event& e : Events()) started += e.what == "start";
  EXPECT_EQ(started, 6);

  // The defaults: one extended test at a time.
  fs::remove(Journal());
  run = RunTests(machine, "extended", Schedule(""));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "extended self-test passed"), 6) << run.out;
  EXPECT_EQ(MostAtOnce(2), 1);
}

TEST_F(SelfTestRunner, ChosenDrivesOnlyAndAFailureIsExitOne) {
  const std::string machine =
      SixDrives(200, 400, {{1, ", \"self_test\": {\"short_ms\": 200, \"result\": 7}"},
                           {5, ", \"self_test\": {\"short_ms\": 200, \"result\": 7}"}});
  // "* none" turns off every drive; three serials then ask for a short test each.
  const ToolResult run = RunTests(machine, "short", Schedule("* none\nSER1 short\nSER5 short\nSER2 short\n"));
  // One failed test makes the exit status 1.
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "started"), 3) << run.out;
  EXPECT_NE(run.out.find("PhysicalDrive1 (Disk 1, SER1): short self-test FAILED: the read element failed"),
            std::string::npos) << run.out;
  // NVMe result 7 (segment failed) is reported in the same ATA status terms.
  EXPECT_NE(run.out.find("PhysicalDrive5 (Disk 5, SER5): short self-test FAILED"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("PhysicalDrive2 (Disk 2, SER2): short self-test passed"), std::string::npos);
  bool loggedFailure = false;
  // The journal records result 7 at the end of drive 1's test.
  for (const Event& e : Events()) loggedFailure |= e.drive == 1 && e.what == "end" && e.result == 7;
  EXPECT_TRUE(loggedFailure);
}

TEST_F(SelfTestRunner, ADriveInStandbyIsSkippedOrTestedAsConfigured) {
  // Drive 2 starts in standby.
  const std::string machine = SixDrives(100, 200, {{2, ", \"power_mode\": \"standby\""}});
  ToolResult run = RunTests(machine, "short", Schedule("standby skip\n"));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("PhysicalDrive2 (Disk 2, SER2): skipped: in standby"), std::string::npos) << run.out;
  EXPECT_EQ(Count(run.out, "started"), 5);
  for (const Event& e : Events()) EXPECT_NE(e.drive, 2) << "the sleeping drive was tested";

  fs::remove(Journal());
  run = RunTests(machine, "short", Schedule("standby test\n"));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "started"), 6) << run.out;
}

TEST_F(SelfTestRunner, NothingToRunIsExitTwo) {
  const std::string machine = SixDrives(100, 200);
  // Only SER4, an NVMe drive, wants a conveyance test; it is skipped, so nothing runs and the
  // status is 2.
  const ToolResult run = RunTests(machine, "conveyance", Schedule("* none\nSER4 conveyance\n"));
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_NE(run.out.find("PhysicalDrive4 (Disk 4, SER4): skipped: NVMe drives have no conveyance"),
            std::string::npos) << run.out;
}

TEST_F(SelfTestRunner, StopSignalLeavesTheRunningTestOnTheDrive) {
  // Extended tests last 60 seconds, so the first one is still running when SIGTERM follows its
  // "started" line.
  const std::string machine = SixDrives(100, 60000);
  const ToolResult run = RunTests(machine, "extended", Schedule(""), "extended self-test started");
  // A run stopped by the signal exits with 3.
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_NE(run.out.find("PhysicalDrive0 (Disk 0, SER0): extended self-test left running on the drive"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("PhysicalDrive1 (Disk 1, SER1): extended self-test not started: the run was stopped"),
            std::string::npos) << run.out;
  const std::vector<Event> events = Events();
  // With the default limit of one extended test, only drive 0 had started, and no abort event
  // follows it.
  ASSERT_EQ(events.size(), 1u) << "one test started, and none was aborted";
  EXPECT_EQ(events[0].what, "start");
}

TEST_F(SelfTestRunner, OneDriveStartsOrAborts) {
  const std::string machine = SixDrives(100, 60000);
  // A drive can be named by number, as here, or as "PhysicalDrive4" below.
  ToolResult run = Info(machine, {"--self-test", "extended", "3"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PhysicalDrive3 (Disk 3, SER3): extended self-test started\n");
  run = Info(machine, {"--self-test", "abort", "3"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PhysicalDrive3 (Disk 3, SER3): self-test aborted\n");
  // A second abort, with no test left running, still reports aborted with status 0.
  run = Info(machine, {"--self-test", "abort", "3"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PhysicalDrive3 (Disk 3, SER3): self-test aborted\n");
  run = Info(machine, {"--self-test", "conveyance", "PhysicalDrive4"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("PhysicalDrive4 (Disk 4, SER4): conveyance self-test refused"), std::string::npos)
      << run.err;
  // An unknown kind, a drive number out of range, a missing drive and --json with --run-self-tests
  // each end with status 2.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--self-test", "weekly", "1"}, {"--self-test", "short", "100"},
        {"--self-test", "short"}, {"--run-self-tests", "short", "--json"}})
    EXPECT_EQ(Info(machine, bad).status, 2) << bad[0] << " " << bad[1];
}

TEST(SelfTestUnits, VerifyAndRunTheRunner) {
  const std::string analyze = "/usr/bin/systemd-analyze";
  // The test is skipped where systemd-analyze is not at this path.
  if (::access(analyze.c_str(), X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  char name[] = "/tmp/selftest-units-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const fs::path folder = name;
  for (const std::string kind : {"short", "extended"}) {
    const std::string unit = "spindlewatch-selftest-" + kind;
    std::ifstream in(fs::path(SW_PACKAGING_BUILD_DIR) / (unit + ".service"));
    std::stringstream text;
    text << in.rdbuf();
    std::string service = text.str();
    const std::string exec = "\nExecStart=";
    // The program path runs from after "ExecStart=" to the first space.
    const std::size_t at = service.find(exec);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = service.find(' ', at);
    // What follows the program must be exactly " --run-self-tests" and the kind, up to the end of
    // the line.
    EXPECT_EQ(service.substr(end, service.find('\n', end) - end), " --run-self-tests " + kind);
    // The packaged program path is swapped for the built tool, so verify finds an executable.
    service.replace(at + exec.size(), end - at - exec.size(), HWSCOPE_INFO_PATH);
    std::ofstream(folder / (unit + ".service")) << service;
    fs::copy_file(fs::path(SW_PACKAGING_SOURCE_DIR) / "systemd" / (unit + ".timer"),
                  folder / (unit + ".timer"));
    // Verify runs inside the temporary folder on both unit files, with man page checks off and
    // standard error merged into the output.
    const std::string command = "cd '" + folder.string() + "' && " + analyze + " verify --man=no ./" +
                                unit + ".service ./" + unit + ".timer 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string remarks;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) remarks.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << remarks;
    // Any output at all counts as a remark and fails the test.
    EXPECT_EQ(remarks, "") << unit;
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace hwscope_test
