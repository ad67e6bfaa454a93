// Arbitrary bytes as they arrive on a helper connection, read by both frame
// readers (the client's blocking one and the helper's timed one), and every
// frame read as a response to a request chosen by the first byte. A frame
// never exceeds its bound, both readers agree, and a response that decodes
// fits its request.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client/helper_protocol.h"

namespace {

namespace hp = hwscope::helper;

void Check(bool condition) {
  if (!condition) std::abort();
}

// A request of the operation `op` whose pointer arguments have the lengths
// the following bytes give.
hp::Request RequestFor(const std::uint8_t* data, std::size_t size) {
  hp::Request r{hp::Op::kHello, {}};
  if (size == 0) return r;
  const auto op = static_cast<std::uint16_t>(data[0] % static_cast<std::uint16_t>(hp::Op::kCount));
  const hp::OpInfo* info = hp::FindOp(op);
  r.op = static_cast<hp::Op>(op);
  for (int i = 0; i < info->argCount; ++i) {
    hp::Arg a;
    a.kind = info->args[i];
    const std::uint8_t b = static_cast<std::size_t>(i + 1) < size ? data[i + 1] : 0;
    a.present = (b & 0x80) == 0;
    a.length = b & 0x3F;
    r.args.push_back(a);
  }
  return r;
}

// The frames of `bytes` read with one of the readers.
std::vector<std::vector<std::uint8_t>> Frames(const std::uint8_t* data, std::size_t size,
                                              bool timed, std::uint32_t bound) {
  int fds[2];
  Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
  // A fuzz input is far below a socket buffer: all of it goes in at once.
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(fds[1], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  close(fds[1]);
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint8_t> payload;
  while (timed ? hp::ReadFrameWithin(fds[0], bound, &payload, 50, 50)
               : hp::ReadFrame(fds[0], bound, &payload)) {
    Check(payload.size() <= bound);
    frames.push_back(payload);
  }
  close(fds[0]);
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint32_t bound = size > 0 ? data[0] * 16u : 0;
  const auto blocking = Frames(data, size, false, bound);
  const auto timed = Frames(data, size, true, bound);
  Check(blocking == timed);
  for (const auto& frame : blocking) {
    hp::Request request = RequestFor(frame.data(), frame.size());
    std::int32_t result = 0;
    if (!hp::DecodeResponse(frame.data(), frame.size(), &request, &result)) continue;
    for (const hp::Arg& a : request.args) {
      if (!a.present) continue;
      if (a.kind == hp::ArgKind::kInOut || a.kind == hp::ArgKind::kOut)
        Check(a.bytes.size() == a.length);
      if (a.kind == hp::ArgKind::kReport) Check(a.bytes.size() <= hp::kMaxReportBytes);
    }
    // What decoded encodes back to the same bytes.
    Check(hp::EncodeResponse(request, result) == frame);
  }
  // The bytes straight as a response payload.
  hp::Request request = RequestFor(data, size);
  std::int32_t result = 0;
  if (hp::DecodeResponse(data, size, &request, &result))
    Check(hp::EncodeResponse(request, result) == std::vector<std::uint8_t>(data, data + size));
  return 0;
}
