// The helper started the way systemd starts it: systemd-socket-activate
// holds the socket and hands it over on the first connection (LISTEN_FDS).
// The unit files themselves are checked with systemd-analyze where it runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "helper_process.h"

namespace helper_test {
namespace {

TEST(SocketActivation, ActivatedHelperServesTheSurvey) {
  if (access("/usr/bin/systemd-socket-activate", X_OK) != 0)
    GTEST_SKIP() << "systemd-socket-activate is not installed";
  TempFolder folder;
  const std::string socket = folder.path() + "/hwscope.sock";
  const pid_t activator =
      Spawn({"systemd-socket-activate", "--listen=" + socket,
             "--setenv=SPINDLEWATCH_MACHINE=" + DemoMachine(), ProgramPath("hwscope-helper")},
            {}, {"HWSCOPE_HELPER_SOCKET"});
  ASSERT_TRUE(WaitForSocket(socket));
  const ProgramRun local =
      RunProgram({ProgramPath("hwscope-info"), "--json"}, {"SPINDLEWATCH_MACHINE=" + DemoMachine()},
                 {"HWSCOPE_HELPER_SOCKET"});
  const ProgramRun remote =
      RunProgram({ProgramPath("hwscope-info"), "--json"}, {"HWSCOPE_HELPER_SOCKET=" + socket},
                 {"SPINDLEWATCH_MACHINE"});
  Stop(activator);
  ASSERT_EQ(remote.status, 0);
  // The same survey, read at two moments.
  const std::regex readTime("\"read_time\": [0-9]+");
  EXPECT_EQ(std::regex_replace(remote.out, readTime, "\"read_time\": T"),
            std::regex_replace(local.out, readTime, "\"read_time\": T"));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(SocketActivation, UnitsVerify) {
  if (access("/usr/bin/systemd-analyze", X_OK) != 0)
    GTEST_SKIP() << "systemd-analyze is not installed";
  TempFolder folder;
  // The service names the installed helper; here it is the built one.
  for (const char* unit : {"spindlewatch-helper.socket", "spindlewatch-helper.service"}) {
    std::string text = ReadFile(std::string(SW_PACKAGING_DIR) + "/" + unit);
    text = std::regex_replace(text, std::regex("/usr/lib/spindlewatch/hwscope-helper"),
                              ProgramPath("hwscope-helper"));
    std::ofstream(folder.path() + "/" + unit) << text;
  }
  const ProgramRun run = RunProgram(
      {"sh", "-c",
       "systemd-analyze verify --man=no " + folder.path() + "/spindlewatch-helper.socket " +
           folder.path() + "/spindlewatch-helper.service 2>&1"},
      {"SYSTEMD_LOG_LEVEL=warning"});
  if (run.out.find("Failed to initialize manager") != std::string::npos ||
      run.out.find("System has not been booted with systemd") != std::string::npos)
    GTEST_SKIP() << "systemd-analyze cannot run here: " << run.out;
  EXPECT_EQ(run.status, 0) << run.out;
}

}  // namespace
}  // namespace helper_test
