// The helper's limits against one local user, with the real helper: silent
// connections lose their places, an answer nobody takes is dropped on time,
// a refusal says "busy", a flood of refusals writes few log lines, and
// unprivileged clients record at most one history set per drive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "client/helper_protocol.h"
#include "helper_process.h"
#include "hwscope/hwscope.h"

namespace helper_test {
namespace {

namespace hp = hwscope::helper;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr uid_t kNobody = 65534;

// The helper run from a copy in a folder of its own: its history files
// (kept beside the program in a build tree) and its log are the test's.
class IsolatedHelper {
 public:
  IsolatedHelper() {
    const std::string program = folder_.path() + "/hwscope-helper";
    std::filesystem::copy_file(ProgramPath("hwscope-helper"), program);
    socket_ = folder_.path() + "/hwscope.sock";
    log_ = folder_.path() + "/helper.log";
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || dup2(fd, 2) < 0) _exit(127);
      setenv("SPINDLEWATCH_MACHINE", DemoMachine().c_str(), 1);
      setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
      setenv("LD_LIBRARY_PATH", SW_BIN_DIR, 1);
      unsetenv("HWSCOPE_HELPER_SOCKET");
      execl(program.c_str(), program.c_str(), "--listen", socket_.c_str(), nullptr);
      _exit(127);
    }
    ok_ = pid_ > 0 && WaitForSocket(socket_);
  }
  ~IsolatedHelper() { Stop(pid_); }
  bool ok() const { return ok_; }
  const std::string& socket() const { return socket_; }
  const std::string& folder() const { return folder_.path(); }
  // Lines of the helper's log that hold `text`.
  int LogLines(const std::string& text) const {
    std::ifstream in(log_);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  TempFolder folder_;
  std::string socket_;
  std::string log_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

// What Call gives when the exchange itself failed (no result is this).
constexpr int kNoAnswer = INT32_MIN;

// One request and its answer; the result, or kNoAnswer.
int Call(int fd, hp::Request request) {
  std::int32_t result = 0;
  Bytes answer;
  if (!hp::WriteFrame(fd, hp::EncodeRequest(request)) ||
      !hp::ReadFrame(fd, hp::kMaxResponseFrame, &answer) ||
      !hp::DecodeResponse(answer.data(), answer.size(), &request, &result))
    return kNoAnswer;
  return result;
}

hp::Request IntRequest(hp::Op op, std::vector<int> values) {
  hp::Request r{op, {}};
  for (int v : values) {
    hp::Arg a;
    a.kind = hp::ArgKind::kInt;
    a.value = v;
    r.args.push_back(a);
  }
  return r;
}

int Hello(int fd) { return Call(fd, IntRequest(hp::Op::kHello, {1})); }

int SetCount(int fd, int device) {
  hp::Request r{hp::Op::kGetTECDataSetCount, {}};
  r.args.resize(2);
  r.args[0].kind = hp::ArgKind::kInOut;
  r.args[0].present = true;
  r.args[0].length = 4;
  r.args[0].bytes.assign(4, 0);
  r.args[1].kind = hp::ArgKind::kInt;
  r.args[1].value = device;
  std::int32_t result = 1;
  Bytes answer;
  if (!hp::WriteFrame(fd, hp::EncodeRequest(r)) ||
      !hp::ReadFrame(fd, hp::kMaxResponseFrame, &answer) ||
      !hp::DecodeResponse(answer.data(), answer.size(), &r, &result))
    return -1;
  if (result != 0) return 0;  // no history yet
  int count = 0;
  std::memcpy(&count, r.args[0].bytes.data(), 4);
  return count;
}

// The smart devices of an initialised connection.
std::vector<int> Devices(int fd) {
  std::vector<int> devices;
  for (int d = Call(fd, IntRequest(hp::Op::kGetSmartDeviceIDFirst, {})); d >= 0 && d < 100;
       d = Call(fd, IntRequest(hp::Op::kGetSmartDeviceIDNext, {})))
    devices.push_back(d);
  return devices;
}

// Runs `body` as nobody in a child process; its exit status (0: all held).
int AsNobodyChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The answer a refused connection gets before it is closed: the busy code.
int RefusalCode(int fd) {
  Bytes answer;
  hp::Request hello = IntRequest(hp::Op::kHello, {1});
  std::int32_t result = kNoAnswer;
  hp::WriteFrame(fd, hp::EncodeRequest(hello));
  if (!hp::ReadFrame(fd, hp::kMaxResponseFrame, &answer) ||
      !hp::DecodeResponse(answer.data(), answer.size(), &hello, &result))
    return kNoAnswer;
  return result;
}

class HelperLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << "needs root: the clients run as nobody";
    ASSERT_TRUE(helper_.ok()) << helper_.Log();
  }
  IsolatedHelper helper_;
};

// 16 connections that never send a byte take all of nobody's places; they
// are closed after the first-request time, and nobody is served again.
TEST_F(HelperLimitsTest, SilentConnectionsLoseTheirPlaces) {
  const std::string socket = helper_.socket();
  const int status = AsNobodyChild([&socket] {
    std::vector<int> silent;
    for (int i = 0; i < 16; ++i) silent.push_back(ConnectTo(socket));
    usleep(700000);  // the listener has forked for each of them
    const int refused = ConnectTo(socket);
    if (RefusalCode(refused) != HWSCOPE_E_HELPER_BUSY) return 1;
    close(refused);
    const auto start = Clock::now();
    // Served again within the first-request time and a little.
    while (Clock::now() - start < std::chrono::milliseconds(hp::kRequestMs + 4000)) {
      const int fd = ConnectTo(socket);
      const bool served = Hello(fd) == static_cast<int>(hp::kProtocolVersion);
      close(fd);
      if (served) return Clock::now() - start >= std::chrono::milliseconds(hp::kRequestMs - 1500)
                             ? 0
                             : 3;  // served before the silent ones were closed: no limit held
      usleep(200000);
    }
    return 2;
  });
  EXPECT_EQ(status, 0) << "1: not refused as busy, 2: never served again, 3: never refused\n"
                        << helper_.Log();
}

// Through the library's client mode: the refusal is the busy code, not
// "no rights" (-7002).
TEST_F(HelperLimitsTest, BusyRefusalHasItsOwnCode) {
  const std::string socket = helper_.socket();
  const int status = AsNobodyChild([&socket] {
    std::vector<int> held;
    for (int i = 0; i < 16; ++i) {
      const int fd = ConnectTo(socket);
      if (Hello(fd) != static_cast<int>(hp::kProtocolVersion)) return 10;
      held.push_back(fd);
    }
    setenv("HWSCOPE_HELPER_SOCKET", socket.c_str(), 1);
    unsetenv("SPINDLEWATCH_MACHINE");
    const int rc = HwscopeDll_Smart_Init(false, nullptr, false);
    return rc == HWSCOPE_E_HELPER_BUSY ? 0 : (rc == HWSCOPE_E_NOT_ADMIN ? 2 : 3);
  });
  EXPECT_EQ(status, 0) << "2: reported as no rights, 3: another code";
}

// The answer to one request is larger than both socket buffers and the
// client takes none of it: dropped once the answer time is over, however
// the writes were split.
TEST_F(HelperLimitsTest, UntakenAnswerIsDroppedOnTime) {
  const int fd = ConnectTo(helper_.socket());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Hello(fd), static_cast<int>(hp::kProtocolVersion));
  hp::Request r{hp::Op::kExportTECData, {}};
  r.args.resize(7);
  // Three buffers at the bound: the answer carries them back (768 KiB).
  for (int i = 0; i < 5; ++i) {
    r.args[i].kind = hp::ArgKind::kInOut;
    r.args[i].present = true;
    r.args[i].length = i < 3 ? hp::kMaxInOutBytes : (i == 3 ? 8 : 4);
    r.args[i].bytes.assign(r.args[i].length, 0);
  }
  r.args[5].kind = r.args[6].kind = hp::ArgKind::kInt;
  ASSERT_TRUE(hp::WriteFrame(fd, hp::EncodeRequest(r)));
  const auto start = Clock::now();
  pollfd p{fd, POLLRDHUP, 0};
  ASSERT_EQ(poll(&p, 1, hp::kAnswerMs + 20000), 1) << "still open after 50 s";
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
  EXPECT_GE(seconds, hp::kAnswerMs / 1000 - 2);
  EXPECT_LE(seconds, hp::kAnswerMs / 1000 + 3);
  close(fd);
}

// Nobody holds all of its places and makes refused connections for 5 s:
// the log gets a count, not a line per refusal.
TEST_F(HelperLimitsTest, RefusalFloodWritesFewLogLines) {
  const std::string socket = helper_.socket();
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const int status = AsNobodyChild([&socket, &report] {
    std::vector<int> held;
    for (int i = 0; i < 16; ++i) {
      const int fd = ConnectTo(socket);
      if (Hello(fd) != static_cast<int>(hp::kProtocolVersion)) return 10;
      held.push_back(fd);
    }
    long refused = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(5)) {
      const int fd = ConnectTo(socket);
      if (fd >= 0) {
        ++refused;
        close(fd);
      }
    }
    return write(report[1], &refused, sizeof refused) == sizeof refused ? 0 : 11;
  });
  ASSERT_EQ(status, 0);
  long refused = 0;
  ASSERT_EQ(read(report[0], &refused, sizeof refused), static_cast<ssize_t>(sizeof refused));
  close(report[0]);
  close(report[1]);
  EXPECT_GT(refused, 200);
  // The count of the interval follows once it is over.
  sleep(7);
  const int lines = helper_.LogLines("refus");
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 3) << helper_.Log();
  EXPECT_EQ(helper_.LogLines("more connections refused"), 1) << helper_.Log();
}

// 40 recording requests from nobody (RecordTECData, and Init and Refresh
// with recording on) add at most one set per drive and one log line; root
// records every time it asks.
TEST_F(HelperLimitsTest, UnprivilegedRecordingIsBounded) {
  const int root = ConnectTo(helper_.socket());
  ASSERT_GE(root, 0);
  ASSERT_EQ(Call(root, IntRequest(hp::Op::kInit, {0, 0})), 0);
  const std::vector<int> devices = Devices(root);
  ASSERT_FALSE(devices.empty());
  std::vector<int> before;
  for (int d : devices) before.push_back(SetCount(root, d));

  const std::string socket = helper_.socket();
  const int status = AsNobodyChild([&socket, &devices] {
    for (int i = 0; i < 40; ++i) {
      const int fd = ConnectTo(socket);
      int rc = 0;
      if (i % 4 == 0) {
        rc = Call(fd, IntRequest(hp::Op::kInit, {0, 1}));
      } else {
        rc = Call(fd, IntRequest(hp::Op::kInit, {0, 0}));
        if (rc == 0 && i % 4 == 1) rc = Call(fd, IntRequest(hp::Op::kRefresh, {1}));
        for (int d : devices)
          if (rc == 0 && i % 4 >= 2) rc = Call(fd, IntRequest(hp::Op::kRecordTECData, {d}));
      }
      close(fd);
      if (rc != 0) return 1;  // a request over the limit still succeeds
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const int added = SetCount(root, devices[i]) - before[i];
    EXPECT_LE(added, 1) << "device " << devices[i];
    EXPECT_GE(added, 0) << "device " << devices[i];
  }
  EXPECT_EQ(helper_.LogLines("not recorded"), 1) << helper_.Log();

  // Root is not limited.
  const int device = devices.front();
  const int rootBefore = SetCount(root, device);
  EXPECT_EQ(Call(root, IntRequest(hp::Op::kRecordTECData, {device})), 0);
  EXPECT_EQ(Call(root, IntRequest(hp::Op::kRecordTECData, {device})), 0);
  EXPECT_EQ(SetCount(root, device), rootBefore + 2);
  close(root);
}

}  // namespace
}  // namespace helper_test
