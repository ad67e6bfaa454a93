/*
 * Carries this process's device exports to a helper over a Unix stream socket and copies the
 * answers back into the caller's memory. One process-wide ClientState, guarded by its mutex, holds
 * the forwarding decision, the socket path, the open connection and the Init settings to repeat.
 * Decide runs once and may connect. Forward and ForwardInit go through Ready, which replaces a
 * stale or closed connection and, once Init has succeeded, repeats the timeout, no-wake and Init
 * calls on the new one. Transact encodes one request, exchanges frames and writes the in-out, out
 * and report arguments back.
 */
#include "client/helper_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "common/program_path.h"
#include "common/text.h"
#include "frame/log.h"
#include "hwscope/hwscope.h"
#include "platform/platform.h"

// A compile-time check that the helper's default socket path and the path named in the common code
// are the same text.
static_assert(std::string_view(hwscope::helper::kDefaultSocketPath) == common::kHelperSocketPath,
              "the helper hint names the socket clients look for");

namespace hwscope::client {

namespace {

// What Init set up in the helper's engine, given again to a new connection.
struct InitParams {
  // Set only after Init succeeds through ForwardInit; until then Ready does not repeat Init on a
  // new connection.
  bool done = false;
  int timeoutMs = 0;
  bool noWake = false;
};

struct ClientState {
  std::mutex lock;
  // Decide runs its checks only once per process, and later callers get the first outcome.
  bool decided = false;
  bool forwarding = false;
  std::string path;
  int fd = -1;
  bool busy = false;  // the last connection was turned away as busy
  // When the connection last finished an exchange; Ready drops it once kClientIdleMs has passed
  // since then.
  std::chrono::steady_clock::time_point lastUse;
  InitParams init;
};

ClientState& State() {
  // Constructed on first use, and C++ runs that initialization once even with concurrent callers.
  static ClientState state;
  return state;
}

const char* EnvText(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset.
  return v != nullptr && *v != '\0' ? v : nullptr;
}

void Disconnect(ClientState& s) {
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
}

bool Exchange(int fd, helper::Request* request, std::int32_t* result) {
  std::vector<std::uint8_t> answer;
  return helper::WriteFrame(fd, helper::EncodeRequest(*request)) &&
         helper::ReadFrame(fd, helper::kMaxResponseFrame, &answer) &&
         helper::DecodeResponse(answer.data(), answer.size(), request, result);
}

// True when the helper has closed the connection (it closes idle ones).
bool ClosedByPeer(int fd) {
  // A zero timeout only asks whether the socket is readable now. If it is, a one-byte peek
  // returning zero or an error means the peer has closed; waiting data means the connection is
  // still open.
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char c;
  return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// Connects and checks that the helper speaks this protocol. A busy helper
// answers the hello with its code before reading it, and closes; that
// answer is read even when the hello could not be sent.
bool Connect(ClientState& s) {
  if (s.fd >= 0) return true;
  s.busy = false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path, so a longer path is refused before any
  // socket is made.
  if (s.path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, s.path.c_str(), s.path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return false;
  }
  helper::Request hello;
  hello.op = helper::Op::kHello;
  hello.args.push_back(Int(helper::kProtocolVersion).arg);
  std::int32_t version = 0;
  helper::WriteFrame(fd, helper::EncodeRequest(hello));
  std::vector<std::uint8_t> answer;
  const bool answered = helper::ReadFrame(fd, helper::kMaxResponseFrame, &answer) &&
                        helper::DecodeResponse(answer.data(), answer.size(), &hello, &version);
  // Any answer but the matching version, including no answer, closes the socket. busy is set only
  // for an explicit HWSCOPE_E_HELPER_BUSY answer, which Unreachable and ForwardInit then report.
  if (!answered || version != static_cast<std::int32_t>(helper::kProtocolVersion)) {
    s.busy = answered && version == HWSCOPE_E_HELPER_BUSY;
    if (s.busy) Logf("%s error.  Error: \"%s\"", "HwscopeDll_Smart_Init", "the helper is busy");
    close(fd);
    return false;
  }
  s.fd = fd;
  s.lastUse = std::chrono::steady_clock::now();
  return true;
}

int Transact(ClientState& s, helper::Op op, std::vector<Param> params);

// Makes sure a connection is there. One the helper closed for being idle, or
// that is about to be, is replaced; the new connection's engine is started
// as Init started the old one (without recording: that was done).
bool Ready(ClientState& s) {
  // A connection idle longer than kClientIdleMs is dropped even if it is still open, and so is one
  // whose peer has already closed.
  if (s.fd >= 0 && (std::chrono::steady_clock::now() - s.lastUse >
                        std::chrono::milliseconds(helper::kClientIdleMs) ||
                    ClosedByPeer(s.fd)))
    Disconnect(s);
  if (s.fd >= 0) return true;
  if (!Connect(s)) return false;
  // Before Init has succeeded there is nothing to repeat on the new connection.
  if (!s.init.done) return true;
  using helper::Op;
  // These calls go straight to Transact because the caller already holds s.lock; going through
  // Call and Forward would lock the std::mutex a second time. Their results are ignored.
  Transact(s, Op::kSetInitTimeout, Encode<Op::kSetInitTimeout>(s.init.timeoutMs));
  Transact(s, Op::kExtSetNoWake, Encode<Op::kExtSetNoWake>(s.init.noWake ? 1 : 0));
  // Init is repeated with recording off. Ready succeeds when this exchange went through and the
  // socket stayed open, even if Init returned an error code.
  return Transact(s, Op::kInit, Encode<Op::kInit>(false, nullptr, false)) != HWSCOPE_E_NO_ENGINE &&
         s.fd >= 0;
}

int Unreachable(const ClientState& s) {
  return s.busy ? HWSCOPE_E_HELPER_BUSY : HWSCOPE_E_NO_ENGINE;
}

void Decide(ClientState& s) {
  if (s.decided) return;
  s.decided = true;
  // An explicit socket path means forwarding without a test connection; the first forwarded call
  // connects.
  if (const char* path = EnvText("HWSCOPE_HELPER_SOCKET")) {
    s.forwarding = true;
    s.path = path;
    return;
  }
  // The simulated machine and administrators keep the engine in this process. Otherwise forwarding
  // happens only if the default socket answers the hello right now.
  if (EnvText("SPINDLEWATCH_MACHINE") != nullptr || platform::Current().IsAdministrator()) return;
  s.path = helper::kDefaultSocketPath;
  s.forwarding = Connect(s);
}

// The report as the export writes it: the file open error when it cannot be
// made, the write error when it is cut short.
int WriteReport(const wchar_t* path, const std::vector<std::uint8_t>& bytes) {
  // fclose is checked as well as fwrite, because buffered bytes may fail to reach the file only
  // when it is closed.
  std::FILE* file = std::fopen(common::ToUtf8(path).c_str(), "wb");
  if (file == nullptr) return HWSCOPE_E_FILE_OPEN;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written ? 0 : HWSCOPE_E_FILE_WRITE;
}

}  // namespace

bool Forwarding() {
  ClientState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  Decide(s);
  return s.forwarding;
}

Param Int(long long value) {
  Param p;
  p.arg.kind = helper::ArgKind::kInt;
  p.arg.value = static_cast<std::int32_t>(value);
  return p;
}

Param Text(const wchar_t* text) {
  Param p;
  p.arg.kind = helper::ArgKind::kString;
  p.arg.present = text != nullptr;
  // Longer texts than the protocol carries are cut (a report header).
  if (text != nullptr) p.arg.text.assign(text, wcsnlen(text, helper::kMaxStringChars));
  return p;
}

Param InOut(void* buffer, std::size_t bytes) {
  Param p;
  p.arg.kind = helper::ArgKind::kInOut;
  p.arg.present = buffer != nullptr;
  p.target = buffer;
  if (buffer != nullptr) {
    // The buffer's current contents are sent, so the helper sees what the caller put there before
    // the call.
    p.arg.length = static_cast<std::uint32_t>(bytes);
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    p.arg.bytes.assign(b, b + bytes);
  }
  return p;
}

Param Out(void* buffer, std::size_t bytes) {
  Param p;
  p.arg.kind = helper::ArgKind::kOut;
  p.arg.present = buffer != nullptr;
  p.arg.length = static_cast<std::uint32_t>(bytes);
  p.target = buffer;
  return p;
}

Param ReportPath(const wchar_t* path) {
  Param p;
  p.arg.kind = helper::ArgKind::kReport;
  p.arg.present = path != nullptr;
  // The path is kept only as the target; Transact writes the returned bytes to it when the call
  // returns 0.
  p.target = const_cast<wchar_t*>(path);
  return p;
}

std::size_t AttributeBytes(int valueKind, const int* outLen) {
  // Only a name uses the caller's length, through WideBytes, which caps it at kMaxInOutBytes; raw
  // values get 8 bytes and every other kind 4.
  if (valueKind == HWSCOPE_VALUE_NAME) return WideBytes(outLen);
  return valueKind == HWSCOPE_VALUE_RAW ? 8 : 4;
}

std::size_t SectorBytes(int device, int sectorCount) {
  // This runs while the arguments are encoded, before Forward takes the lock, so the nested Call
  // can lock. A failed query or a zero size falls back to 512 bytes per sector. For example, 8
  // sectors of 4096 bytes give 32768, and any total above kMaxOutBytes gives 0.
  if (sectorCount <= 0) return 0;
  HwscopeDeviceInfo info{};
  std::size_t sector = 512;
  if (Call<helper::Op::kGetDeviceInfo>(&info, device) == 0 && info.bytesPerSector != 0)
    sector = info.bytesPerSector;
  const std::size_t bytes = sector * static_cast<std::size_t>(sectorCount);
  return bytes <= helper::kMaxOutBytes ? bytes : 0;
}

namespace {

// One exchange on the connection there is.
int Transact(ClientState& s, helper::Op op, std::vector<Param> params) {
  helper::Request request;
  request.op = op;
  // The request carries copies of the args, and DecodeResponse refills request.args with the
  // answer, which the loop below reads by index.
  for (Param& p : params) request.args.push_back(p.arg);
  std::int32_t result = 0;
  // A failed exchange closes the socket, so the next call connects anew through Ready.
  if (!Exchange(s.fd, &request, &result)) {
    Logf("%s error.  Error: \"%s\"", helper::FindOp(static_cast<std::uint16_t>(op))->name,
         "the helper closed the connection");
    Disconnect(s);
    return HWSCOPE_E_NO_ENGINE;
  }
  s.lastUse = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < params.size(); ++i) {
    const helper::Arg& a = request.args[i];
    if (!a.present || params[i].target == nullptr) continue;
    // In-out buffers are copied back whatever the result; out buffers and reports are written only
    // when the result is 0, and a failed report write replaces it.
    if (a.kind == helper::ArgKind::kInOut) {
      std::memcpy(params[i].target, a.bytes.data(), a.bytes.size());
    } else if (a.kind == helper::ArgKind::kOut && result == 0) {
      std::memcpy(params[i].target, a.bytes.data(), a.bytes.size());
    } else if (a.kind == helper::ArgKind::kReport && result == 0) {
      result = WriteReport(static_cast<const wchar_t*>(params[i].target), a.bytes);
    }
  }
  return result;
}

}  // namespace

int Forward(helper::Op op, std::vector<Param> params) {
  ClientState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!Ready(s)) return Unreachable(s);
  return Transact(s, op, std::move(params));
}

int ForwardInit(bool recordHistory, int initTimeoutMs, bool noWake) {
  {
    ClientState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Earlier Init settings are cleared first, so a reconnect during this Init does not repeat an
    // older one.
    s.init = InitParams{};
    if (!Ready(s)) {
      if (s.busy) return HWSCOPE_E_HELPER_BUSY;
      Logf("%s error.  Error: \"%s %s\"", "HwscopeDll_Smart_Init", "no helper answers at",
           s.path.c_str());
      return HWSCOPE_E_NOT_ADMIN;
    }
  }
  // The lock was released above because each Call takes it again inside Forward.
  Call<helper::Op::kSetInitTimeout>(initTimeoutMs);
  Call<helper::Op::kExtSetNoWake>(noWake ? 1 : 0);
  // The helper's engine logs nowhere; this process keeps its own log.
  const int rc = Call<helper::Op::kInit>(false, nullptr, recordHistory);
  ClientState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Settings are kept only on success, for Ready to repeat on a later connection. recordHistory is
  // not kept, so repeats pass false.
  if (rc == 0) s.init = InitParams{true, initTimeoutMs, noWake};
  return rc;
}

}  // namespace hwscope::client
