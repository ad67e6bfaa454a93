#include "client/helper_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <string_view>

#include "common/program_path.h"
#include "common/text.h"
#include "frame/log.h"
#include "hwscope/hwscope.h"
#include "platform/platform.h"

static_assert(std::string_view(hwscope::helper::kDefaultSocketPath) == common::kHelperSocketPath,
              "the helper hint names the socket clients look for");

namespace hwscope::client {

namespace {

struct ClientState {
  std::mutex lock;
  bool decided = false;
  bool forwarding = false;
  std::string path;
  int fd = -1;
};

ClientState& State() {
  static ClientState state;
  return state;
}

const char* EnvText(const char* name) {
  const char* v = std::getenv(name);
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

// Connects and checks that the helper speaks this protocol.
bool Connect(ClientState& s) {
  if (s.fd >= 0) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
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
  if (!Exchange(fd, &hello, &version) ||
      version != static_cast<std::int32_t>(helper::kProtocolVersion)) {
    close(fd);
    return false;
  }
  s.fd = fd;
  return true;
}

void Decide(ClientState& s) {
  if (s.decided) return;
  s.decided = true;
  if (const char* path = EnvText("HWSCOPE_HELPER_SOCKET")) {
    s.forwarding = true;
    s.path = path;
    return;
  }
  if (EnvText("SPINDLEWATCH_MACHINE") != nullptr || platform::Current().IsAdministrator()) return;
  s.path = helper::kDefaultSocketPath;
  s.forwarding = Connect(s);
}

// The report as the export writes it: the file open error when it cannot be
// made, the write error when it is cut short.
int WriteReport(const wchar_t* path, const std::vector<std::uint8_t>& bytes) {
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
  p.target = const_cast<wchar_t*>(path);
  return p;
}

std::size_t AttributeBytes(int valueKind, const int* outLen) {
  if (valueKind == HWSCOPE_VALUE_NAME) return WideBytes(outLen);
  return valueKind == HWSCOPE_VALUE_RAW ? 8 : 4;
}

std::size_t SectorBytes(int device, int sectorCount) {
  if (sectorCount <= 0) return 0;
  HwscopeDeviceInfo info{};
  std::size_t sector = 512;
  if (Call<helper::Op::kGetDeviceInfo>(&info, device) == 0 && info.bytesPerSector != 0)
    sector = info.bytesPerSector;
  const std::size_t bytes = sector * static_cast<std::size_t>(sectorCount);
  return bytes <= helper::kMaxOutBytes ? bytes : 0;
}

int Forward(helper::Op op, std::vector<Param> params) {
  ClientState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!Connect(s)) return HWSCOPE_E_NO_ENGINE;
  helper::Request request;
  request.op = op;
  for (Param& p : params) request.args.push_back(p.arg);
  std::int32_t result = 0;
  if (!Exchange(s.fd, &request, &result)) {
    Logf("%s error.  Error: \"%s\"", helper::FindOp(static_cast<std::uint16_t>(op))->name,
         "the helper closed the connection");
    Disconnect(s);
    return HWSCOPE_E_NO_ENGINE;
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    const helper::Arg& a = request.args[i];
    if (!a.present || params[i].target == nullptr) continue;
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

int ForwardInit(bool recordHistory, int initTimeoutMs, bool noWake) {
  {
    ClientState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!Connect(s)) {
      Logf("%s error.  Error: \"%s %s\"", "HwscopeDll_Smart_Init", "no helper answers at",
           s.path.c_str());
      return HWSCOPE_E_NOT_ADMIN;
    }
  }
  Call<helper::Op::kSetInitTimeout>(initTimeoutMs);
  Call<helper::Op::kExtSetNoWake>(noWake ? 1 : 0);
  // The helper's engine logs nowhere; this process keeps its own log.
  return Call<helper::Op::kInit>(false, nullptr, recordHistory);
}

}  // namespace hwscope::client
