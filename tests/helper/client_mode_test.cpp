// The library's client mode against a real hwscope-helper on the simulated
// machine: an unprivileged client sees what an in-process root run sees, and
// changing a drive is refused to it unless authorized.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "helper_process.h"

namespace helper_test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// In-process: the simulated machine in the client itself.
ProgramRun InProcess(const std::vector<std::string>& argv) {
  return RunProgram(argv, {"SPINDLEWATCH_MACHINE=" + DemoMachine()}, {"HWSCOPE_HELPER_SOCKET"});
}

ProgramRun ThroughHelper(const RunningHelper& helper, const std::vector<std::string>& argv,
                         bool nobody) {
  return RunProgram(nobody ? AsNobody(argv) : argv, {"HWSCOPE_HELPER_SOCKET=" + helper.socket()},
                    {"SPINDLEWATCH_MACHINE"});
}

class ClientModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << "needs root: the client is run as nobody with setpriv";
    ASSERT_TRUE(helper_.ok()) << "hwscope-helper did not start";
  }
  RunningHelper helper_;
};

// A survey without when each run read the drives (a second apart, maybe).
nlohmann::json WithoutReadTimes(const std::string& text) {
  nlohmann::json survey = nlohmann::json::parse(text, nullptr, false);
  if (survey.is_object())
    for (auto& device : survey["devices"]) device.erase("read_time");
  return survey;
}

TEST_F(ClientModeTest, UnprivilegedSurveyMatchesInProcessRun) {
  const ProgramRun local = InProcess({ProgramPath("hwscope-info"), "--json"});
  const ProgramRun remote = ThroughHelper(helper_, {ProgramPath("hwscope-info"), "--json"}, true);
  ASSERT_EQ(local.status, 0);
  ASSERT_EQ(remote.status, 0);
  EXPECT_NE(local.out.find("HY7K2T0A83F1"), std::string::npos);
  EXPECT_EQ(WithoutReadTimes(remote.out), WithoutReadTimes(local.out));
  // The mount points are the helper's machine's.
  EXPECT_NE(remote.out.find("\"/home\""), std::string::npos);
}

// A report without its "Time of Export" line: the two runs may fall on
// either side of a second.
std::string WithoutExportTime(std::string report) {
  const std::size_t at = report.find("Time of Export:");
  if (at != std::string::npos) report.erase(at, report.find('\n', at) - at);
  return report;
}

// Every read-only export, drive by drive, with the same answers; the
// reports the client writes itself are byte for byte the same.
TEST_F(ClientModeTest, UnprivilegedClientGetsEveryExportsAnswer) {
  TempFolder localReports;
  TempFolder remoteReports;
  chmod(remoteReports.path().c_str(), 0777);
  const ProgramRun local = InProcess({ProgramPath("helper_probe"), "dump", localReports.path()});
  const ProgramRun remote =
      ThroughHelper(helper_, {ProgramPath("helper_probe"), "dump", remoteReports.path()}, true);
  ASSERT_EQ(local.status, 0) << local.out;
  ASSERT_EQ(remote.status, 0) << remote.out;
  EXPECT_NE(local.out.find("attr 194"), std::string::npos);
  EXPECT_EQ(remote.out, local.out);
  for (int device = 0; device < 8; ++device) {
    const std::string name = "/report-" + std::to_string(device) + ".txt";
    EXPECT_EQ(WithoutExportTime(ReadFile(remoteReports.path() + name)),
              WithoutExportTime(ReadFile(localReports.path() + name)))
        << name;
  }
}

// Nothing set in the environment: a process without rights finds the helper
// at its default socket. /run is a fresh tmpfs in a private mount namespace.
TEST(ClientModeDefaultSocket, UnprivilegedClientFindsTheHelper) {
  if (!IsRoot()) GTEST_SKIP() << "needs root: unshare -m, a tmpfs on /run and setpriv";
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  ASSERT_EQ(mount("tmpfs", "/run", "tmpfs", 0, "mode=0755"), 0);
  // The helper makes its socket folder itself, open to every user.
  RunningHelper helper("unix:path=/nonexistent/bus", "/run/spindlewatch/hwscope.sock");
  ASSERT_TRUE(helper.ok());
  struct stat folder {};
  ASSERT_EQ(stat("/run/spindlewatch", &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0755u);
  const ProgramRun local = InProcess({ProgramPath("hwscope-info"), "--json"});
  const ProgramRun remote = RunProgram(AsNobody({ProgramPath("hwscope-info"), "--json"}), {},
                                       {"SPINDLEWATCH_MACHINE", "HWSCOPE_HELPER_SOCKET"});
  ASSERT_EQ(remote.status, 0);
  EXPECT_EQ(WithoutReadTimes(remote.out), WithoutReadTimes(local.out));
}

// The no-wake setting reaches the helper's engine, and asking the power mode
// at the end of the run goes through it: a drive in standby stays so.
TEST(ClientModeNoWake, StandbyDriveStaysAsleepThroughTheHelper) {
  if (!IsRoot()) GTEST_SKIP() << "needs root: the client is run as nobody with setpriv";
  TempFolder folder;
  const std::string machine = folder.path() + "/standby.json";
  std::ofstream(machine) << R"({"drives": [
      {"number": 0, "serial": "ASLEEP01", "power_mode": "standby"},
      {"number": 1, "bus": "USB", "bridge": "sat", "serial": "AWAKE001"}], "volumes": []})";
  chmod(folder.path().c_str(), 0755);
  chmod(machine.c_str(), 0644);
  const auto modes = [&](const std::vector<std::string>& extra) {
    RunningHelper helper("unix:path=/nonexistent/bus", "", machine);
    EXPECT_TRUE(helper.ok());
    std::vector<std::string> argv = {ProgramPath("hwscope-info"), "--json"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const ProgramRun run = ThroughHelper(helper, argv, true);
    EXPECT_EQ(run.status, 0) << run.out;
    std::string found;
    for (const char* key : {"\"left_asleep\": true", "\"power_mode\": \"standby\"",
                            "\"power_mode\": \"active\""})
      if (run.out.find(key) != std::string::npos) found += std::string(key) + ";";
    return found;
  };
  EXPECT_EQ(modes({"--no-wake"}),
            "\"left_asleep\": true;\"power_mode\": \"standby\";\"power_mode\": \"active\";");
  EXPECT_EQ(modes({}), "\"power_mode\": \"active\";");
}

TEST(ClientModeWithoutHelper, InitSaysNoRights) {
  TempFolder empty;
  const ProgramRun run = RunProgram({ProgramPath("helper_probe"), "read", "0"},
                                    {"HWSCOPE_HELPER_SOCKET=" + empty.path() + "/none.sock"},
                                    {"SPINDLEWATCH_MACHINE"});
  EXPECT_NE(run.out.find("init rc=-7002"), std::string::npos) << run.out;
}

// Without a polkit authority (no polkit on the helper's bus here) only a
// root client may change a drive or read raw sectors; the refusal says
// that nobody could be asked (-7005), not that polkit said no.
struct AccessCase {
  const char* name;
  bool nobody;
  std::vector<std::string> args;
  const char* expected;
};

class AccessTest : public ClientModeTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessTest, Result) {
  std::vector<std::string> argv = {ProgramPath("helper_probe")};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  const ProgramRun run = ThroughHelper(helper_, argv, GetParam().nobody);
  EXPECT_NE(run.out.find(GetParam().expected), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Helper, AccessTest,
    ::testing::Values(AccessCase{"RootStartsSelfTest",
                                 false,
                                 {"selftest", "0", "2"},
                                 "selftest rc=0 before=0/0 after=0/15"},
                      AccessCase{"NobodyRefusedSelfTest",
                                 true,
                                 {"selftest", "0", "2"},
                                 "selftest rc=-7005 before=0/0 after=0/0"},
                      AccessCase{"RootReadsSectors", false, {"read", "0"}, "read rc=0"},
                      AccessCase{"NobodyRefusedSectors", true, {"read", "0"}, "read rc=-7005"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace helper_test
