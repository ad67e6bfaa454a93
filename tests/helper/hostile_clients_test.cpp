// Hostile clients of hwscope-helper: each case gets an error answer or its
// own connection closed, and a well-behaved client connected all along is
// still served, as is a new one afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/helper_protocol.h"
#include "helper_process.h"
#include "hwscope/hwscope.h"

namespace helper_test {
namespace {

namespace hp = hwscope::helper;
using Bytes = std::vector<std::uint8_t>;

// Little-endian, low byte first: 0x01020304 is sent as 04 03 02 01.
void PutU32(Bytes* b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The declared length may differ from the payload size, which is how the tests build frames that
// lie about their length.
Bytes Frame(const Bytes& payload, std::uint32_t declared) {
  Bytes out;
  PutU32(&out, declared);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}
Bytes Frame(const Bytes& payload) {
  return Frame(payload, static_cast<std::uint32_t>(payload.size()));
}

// Two bytes: the operation's low byte, then a zero.
Bytes Op(hp::Op op) { return {static_cast<std::uint8_t>(op), 0}; }

bool SendAll(int fd, const Bytes& b) {
  // MSG_NOSIGNAL makes a send on a closed connection return an error instead of raising SIGPIPE in
  // the test; a partial send counts as failure.
  return send(fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
}

// A well-behaved client speaking the protocol directly.
class GoodClient {
 public:
  // fd_ is -1 when the connect failed, which ok() reports.
  explicit GoodClient(const std::string& socket) : fd_(ConnectTo(socket)) {}
  ~GoodClient() {
    if (fd_ >= 0) close(fd_);
  }
  int Call(hp::Request request) {
    // Any failed exchange returns 1, which is never taken for the success code 0.
    std::int32_t result = 1;
    Bytes answer;
    if (!hp::WriteFrame(fd_, hp::EncodeRequest(request)) ||
        !hp::ReadFrame(fd_, hp::kMaxResponseFrame, &answer) ||
        !hp::DecodeResponse(answer.data(), answer.size(), &request, &result))
      return 1;
    return result;
  }
  int Init() {
    // Two default-constructed arguments.
    hp::Request r{hp::Op::kInit, {}};
    r.args.resize(2);
    return Call(r);
  }
  int Drives() { return Call(hp::Request{hp::Op::kGetNumDetectedDrives, {}}); }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// True when the helper closed the connection within a while: end of stream,
// or a reset when it left bytes of ours unread.
bool ClosedByHelper(int fd) {
  // Waits up to 10 s for the connection to become readable.
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 10000) <= 0) return false;
  char c;
  const ssize_t n = recv(fd, &c, 1, 0);
  // A byte of data means the connection is still open, so it does not count as closed.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

class HostileClientsTest : public ::testing::Test {
 protected:
  // Before every case a well-behaved client is connected and initialised, and its drive count is
  // recorded for later comparison.
  void SetUp() override {
    ASSERT_TRUE(helper_.ok());
    good_ = std::make_unique<GoodClient>(helper_.socket());
    ASSERT_EQ(good_->Init(), 0);
    drives_ = good_->Drives();
    ASSERT_GT(drives_, 0);
  }
  // The client connected all along, and a new one, are served.
  void ExpectStillServing() {
    EXPECT_EQ(good_->Drives(), drives_);
    GoodClient fresh(helper_.socket());
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh.Init(), 0);
    EXPECT_EQ(fresh.Drives(), drives_);
  }
  RunningHelper helper_;
  std::unique_ptr<GoodClient> good_;
  int drives_ = 0;
};

// Requests that must close the connection that sent them.
struct MalformedCase {
  const char* name;
  Bytes bytes;
};

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each payload is built byte by byte, and the case names say what each one breaks.
// AbsurdFrameLength declares 0xFFFFFFFF bytes for a 6-byte payload, FrameAboveBound declares one
// byte over kMaxRequestFrame, and TrailingBytes is a valid hello with one extra zero byte.
std::vector<MalformedCase> MalformedCases() {
  Bytes hello = Op(hp::Op::kHello);
  PutU32(&hello, 1);
  Bytes longString = Op(hp::Op::kExportReport);
  longString.push_back(0);
  PutU32(&longString, 0);
  longString.push_back(1);
  PutU32(&longString, 0x40000000);  // characters of the header
  Bytes hugeBuffer = Op(hp::Op::kGetDeviceInfo);
  hugeBuffer.push_back(1);
  PutU32(&hugeBuffer, 0x7FFFFFFF);
  Bytes hugeOut = Op(hp::Op::kReadSectors);
  for (int i = 0; i < 4; ++i) PutU32(&hugeOut, 1);
  hugeOut.push_back(1);
  PutU32(&hugeOut, 0xFFFFFFF0);
  Bytes badFlag = Op(hp::Op::kGetDeviceInfo);
  badFlag.push_back(7);
  Bytes nulInString = Op(hp::Op::kExportReport);
  nulInString.push_back(0);
  PutU32(&nulInString, 0);
  nulInString.push_back(1);
  PutU32(&nulInString, 1);
  PutU32(&nulInString, 0);
  for (int i = 0; i < 3; ++i) PutU32(&nulInString, 0);
  return {
      {"UnknownOperation", Frame({0xFF, 0xFF})},
      {"EmptyPayload", Frame({})},
      {"OneByteOperation", Frame({0x01})},
      {"AbsurdFrameLength", Frame(hello, 0xFFFFFFFFu)},
      {"FrameAboveBound", Frame(hello, hp::kMaxRequestFrame + 1)},
      {"TrailingBytes", Frame(Concat(hello, {0}))},
      {"MissingArgument", Frame(Op(hp::Op::kExecuteSelfTest))},
      {"StringLongerThanBound", Frame(longString)},
      {"BufferLongerThanBound", Frame(hugeBuffer)},
      {"OutBufferLongerThanBound", Frame(hugeOut)},
      {"PresenceFlagNotBoolean", Frame(badFlag)},
      {"TerminatorInsideString", Frame(nulInString)},
  };
}

class MalformedRequestTest : public HostileClientsTest,
                             public ::testing::WithParamInterface<MalformedCase> {};

// Each malformed frame goes on a fresh connection while good_ stays connected, and the check that
// follows covers both good_ and a new client.
TEST_P(MalformedRequestTest, ClosesOnlyThatConnection) {
  const int fd = ConnectTo(helper_.socket());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, GetParam().bytes));
  EXPECT_TRUE(ClosedByHelper(fd));
  close(fd);
  ExpectStillServing();
}

// Instance names come from the case names, for example Helper/MalformedRequestTest.EmptyPayload.
INSTANTIATE_TEST_SUITE_P(Helper, MalformedRequestTest, ::testing::ValuesIn(MalformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Well-formed requests whose buffers do not fit what the export writes:
// answered with the buffer error, never written past.
TEST_F(HostileClientsTest, BuffersThatDoNotFitAreRefused) {
  const int fd = ConnectTo(helper_.socket());
  ASSERT_GE(fd, 0);
  GoodClient self(helper_.socket());
  ASSERT_EQ(self.Init(), 0);
  hp::Request info{hp::Op::kGetDeviceInfo, {}};
  info.args.resize(2);
  info.args[0].kind = hp::ArgKind::kInOut;
  info.args[0].present = true;
  info.args[0].length = 4;  // the record is 192 bytes
  info.args[0].bytes.assign(4, 0);
  info.args[1].kind = hp::ArgKind::kInt;
  // The in/out buffer is only 4 bytes long, and the answer must be HWSCOPE_E_BUFFER.
  EXPECT_EQ(self.Call(info), HWSCOPE_E_BUFFER);
  // A serial number buffer of 2 characters that claims 1000.
  hp::Request serial{hp::Op::kGetDeviceSerialNumber, {}};
  serial.args.resize(3);
  serial.args[0].kind = hp::ArgKind::kInOut;
  serial.args[0].present = true;
  serial.args[0].length = 8;
  serial.args[0].bytes.assign(8, 0);
  serial.args[1].kind = hp::ArgKind::kInOut;
  serial.args[1].present = true;
  serial.args[1].length = 4;
  // 0x03E8 read little-endian is 1000 characters, claimed for an 8-byte buffer.
  serial.args[1].bytes = {0xE8, 0x03, 0, 0};
  serial.args[2].kind = hp::ArgKind::kInt;
  EXPECT_EQ(self.Call(serial), HWSCOPE_E_BUFFER);
  close(fd);
  ExpectStillServing();
}

TEST_F(HostileClientsTest, ClientClosingInTheMiddleOfACall) {
  // Sends Init and Refresh, then closes without reading the answers, so the helper finds the
  // client gone when it answers.
  for (hp::Op op : {hp::Op::kInit, hp::Op::kRefresh}) {
    const int fd = ConnectTo(helper_.socket());
    ASSERT_GE(fd, 0);
    hp::Request r{op, {}};
    r.args.resize(op == hp::Op::kInit ? 2 : 1);
    ASSERT_TRUE(hp::WriteFrame(fd, hp::EncodeRequest(r)));
    close(fd);
  }
  // And half a frame, then gone.
  const int fd = ConnectTo(helper_.socket());
  ASSERT_GE(fd, 0);
  // The header declares 100 bytes, but only 3 payload bytes follow before the close.
  ASSERT_TRUE(SendAll(fd, {100, 0, 0, 0, 1, 2, 3}));
  close(fd);
  ExpectStillServing();
}

TEST_F(HostileClientsTest, ClientThatNeverReadsItsAnswers) {
  const int fd = ConnectTo(helper_.socket());
  ASSERT_GE(fd, 0);
  hp::Request r{hp::Op::kGetDeviceInfo, {}};
  r.args.resize(2);
  r.args[0].kind = hp::ArgKind::kInOut;
  r.args[0].present = true;
  r.args[0].length = sizeof(HwscopeDeviceInfo);
  r.args[0].bytes.assign(sizeof(HwscopeDeviceInfo), 0);
  const Bytes frame = Frame(hp::EncodeRequest(r));
  // Send until both socket buffers are full: the helper is then blocked
  // writing answers to this client only.
  int sent = 0;
  // Non-blocking sends, each after up to 2 s of waiting for room; the loop stops once the buffers
  // stay full, and 100000 frames is the cap.
  while (sent < 100000) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) <= 0) break;
    ++sent;
  }
  EXPECT_GT(sent, 10);
  // Checked while the helper is stuck on this client, then again after it is gone.
  ExpectStillServing();
  close(fd);
  ExpectStillServing();
}

TEST_F(HostileClientsTest, ThousandsOfConnections) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t wanted = 2100;
  // Raises the soft limit to 2100 when the hard limit allows it. Otherwise it uses the soft limit
  // minus 100 to leave room for other descriptors, so soft and hard limits of 1024 give 924
  // connections.
  if (limit.rlim_cur < wanted && limit.rlim_max >= wanted) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  const int count = limit.rlim_cur >= wanted ? 2000 : static_cast<int>(limit.rlim_cur) - 100;
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    const int fd = ConnectTo(helper_.socket());
    if (fd < 0) break;
    fds.push_back(fd);
  }
  // At least half the wanted connections must be accepted.
  EXPECT_GE(static_cast<int>(fds.size()), count / 2);
  EXPECT_EQ(good_->Drives(), drives_);
  for (int fd : fds) close(fd);
  // Closed connections free their places: a new client is served again.
  bool served = false;
  // Up to 100 tries 100 ms apart, giving the helper about 10 s to notice the closed connections.
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    GoodClient fresh(helper_.socket());
    served = fresh.ok() && fresh.Init() == 0 && fresh.Drives() == drives_;
    if (!served) usleep(100000);
  }
  EXPECT_TRUE(served);
  ExpectStillServing();
}

// One user's flood takes only that user's share of connection processes:
// another user connecting during it is served.
TEST_F(HostileClientsTest, OneUsersFloodLeavesRoomForOthers) {
  if (!IsRoot()) GTEST_SKIP() << "needs root: the flood comes from nobody";
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  // The child opens up to 500 connections as nobody, reports 'y' when it holds at least 400, and
  // keeps them open until the parent closes done.
  const pid_t flood = fork();
  if (flood == 0) {
    // Each side closes the pipe ends it does not use; read on done sees end of stream only once
    // every write end is closed, including the child's own copy.
    close(ready[0]);
    close(done[1]);
    // The group is set first, because after setuid the process can no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    std::vector<int> fds;
    for (int i = 0; i < 500; ++i) {
      const int fd = ConnectTo(helper_.socket());
      if (fd >= 0) fds.push_back(fd);
    }
    const char n = fds.size() >= 400 ? 'y' : 'n';
    if (write(ready[1], &n, 1) != 1) _exit(1);
    char c;
    while (read(done[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  char flooded = 0;
  ASSERT_EQ(read(ready[0], &flooded, 1), 1);
  EXPECT_EQ(flooded, 'y');
  // A client of another user, root here, is served while the flood holds its connections.
  ExpectStillServing();
  // Closing done ends the child's wait; it exits and its connections close with it.
  close(done[1]);
  waitpid(flood, nullptr, 0);
  close(ready[0]);
  ExpectStillServing();
}

}  // namespace
}  // namespace helper_test
