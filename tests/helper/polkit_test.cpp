// Authorization by the real polkit: a private system bus (dbus-daemon) and
// polkitd run in a private mount namespace, in which the project's policy
// and a test rules folder are bound over polkit's folders. An unprivileged
// client is refused a self-test, and the drive does not change; once a rule
// allows it, the same client starts one. Raw sectors stay refused.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "helper_process.h"

namespace helper_test {
namespace {

constexpr char kPolkitd[] = "/usr/lib/polkit-1/polkitd";
constexpr char kActions[] = "/usr/share/polkit-1/actions";
constexpr char kRules[] = "/etc/polkit-1/rules.d";

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

class PolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << "needs root: unshare -m, bind mounts and setpriv";
    for (const char* tool : {kPolkitd, "/usr/bin/dbus-daemon", "/usr/bin/pkcheck"})
      if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    // Only this test's processes see the bound folders.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const std::string actions = folder_.path() + "/actions";
    rules_ = folder_.path() + "/rules";
    std::filesystem::create_directories(actions);
    std::filesystem::create_directories(rules_);
    std::filesystem::copy_file(std::string(SW_PACKAGING_DIR) + "/org.spindlewatch.hwscope.policy",
                               actions + "/org.spindlewatch.hwscope.policy");
    ASSERT_EQ(mount(actions.c_str(), kActions, nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(rules_.c_str(), kRules, nullptr, MS_BIND, nullptr), 0);

    const std::string busSocket = folder_.path() + "/system_bus_socket";
    bus_ = "unix:path=" + busSocket;
    WriteFile(folder_.path() + "/bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>system</type><listen>" +
                  bus_ +
                  "</listen><auth>EXTERNAL</auth>\n"
                  "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                  "<allow receive_sender=\"*\"/></policy></busconfig>\n");
    busPid_ =
        Spawn({"dbus-daemon", "--nofork", "--config-file=" + folder_.path() + "/bus.conf"}, {});
    ASSERT_TRUE(WaitForSocket(busSocket)) << "dbus-daemon did not start";
    polkitPid_ = Spawn({kPolkitd, "--no-debug"}, {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_});
    ASSERT_TRUE(WaitFor([&] {
      return RunProgram({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                         "string:org.freedesktop.PolicyKit1"},
                        {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_})
                 .out.find("boolean true") != std::string::npos;
    })) << "polkitd did not come up";
    helper_ = std::make_unique<RunningHelper>(bus_);
    ASSERT_TRUE(helper_->ok());
  }

  void TearDown() override {
    helper_.reset();
    Stop(polkitPid_);
    Stop(busPid_);
  }

  // Polls a condition that an outside daemon makes true (bounded).
  static bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 100; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  ProgramRun Probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ProgramPath("helper_probe")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(AsNobody(argv), {"HWSCOPE_HELPER_SOCKET=" + helper_->socket()},
                      {"SPINDLEWATCH_MACHINE"});
  }

  // Allows nobody to change drives, and waits until polkitd has read it
  // (it watches its rules folder), asking about a process of nobody's.
  void AllowNobodyToChangeDrives() {
    WriteFile(rules_ + "/50-spindlewatch-test.rules",
              "polkit.addRule(function(action, subject) {\n"
              "  if (action.id == \"org.spindlewatch.hwscope.change-drive\" &&\n"
              "      subject.user == \"nobody\")\n"
              "    return polkit.Result.YES;\n"
              "});\n");
    const pid_t sleeper = Spawn(AsNobody({"sleep", "60"}), {});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    const std::string subject = std::to_string(sleeper) + "," + field + ",65534";
    const bool loaded = WaitFor([&] {
      return RunProgram({"pkcheck", "--action-id", "org.spindlewatch.hwscope.change-drive",
                         "--process", subject},
                        {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_})
                 .status == 0;
    });
    Stop(sleeper);
    ASSERT_TRUE(loaded) << "polkitd never applied the test rule";
  }

  TempFolder folder_;
  std::string rules_;
  std::string bus_;
  pid_t busPid_ = -1;
  pid_t polkitPid_ = -1;
  std::unique_ptr<RunningHelper> helper_;
};

TEST_F(PolkitTest, SelfTestNeedsAnAuthorization) {
  const ProgramRun refused = Probe({"selftest", "0", "2"});
  EXPECT_NE(refused.out.find("selftest rc=-7003 before=0/0 after=0/0"), std::string::npos)
      << refused.out;

  AllowNobodyToChangeDrives();
  const ProgramRun allowed = Probe({"selftest", "0", "2"});
  EXPECT_NE(allowed.out.find("selftest rc=0 before=0/0 after=0/15"), std::string::npos)
      << allowed.out;
  // The rule is for changing drives only: raw sectors stay closed.
  const ProgramRun read = Probe({"read", "0"});
  EXPECT_NE(read.out.find("read rc=-7003"), std::string::npos) << read.out;
}

// With polkitd gone, the refusal is "no authority", not "not authorized".
TEST_F(PolkitTest, NoAuthorityIsItsOwnRefusal) {
  Stop(polkitPid_);
  polkitPid_ = -1;
  const ProgramRun refused = Probe({"selftest", "0", "2"});
  EXPECT_NE(refused.out.find("selftest rc=-7005 before=0/0 after=0/0"), std::string::npos)
      << refused.out;
}

}  // namespace
}  // namespace helper_test
