/*
 * Encodes and decodes the helper's request and response payloads, and moves them over a stream
 * socket as length-prefixed frames. The per-operation table kOps is built at compile time from the
 * operation list. It tells DecodeRequest how many arguments of which kinds follow the operation
 * number, so the peer never supplies an argument count. Reader is the bounds-checked cursor used
 * by both decoders, and each decoder fails if any byte is left over. The frame functions come in
 * blocking and deadline-bound pairs; the bound ones combine poll with non-blocking send and recv,
 * so a slow peer cannot hold a call past its deadline.
 */
#include "client/helper_protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "frame/operations.h"

namespace hwscope::helper {

namespace {

// The argument kinds of an operation: one per shape that travels.
template <Op op>
constexpr OpInfo InfoOf() {
  using Row = ops::Row<op>;
  // Starts with no arguments; the lambda appends one kind for each shape that travels on the wire,
  // so shapes that stay local are not counted in argCount.
  OpInfo info{Row::kName, Row::kAccess, 0, {}};
  ops::ForEachShape(typename Row::Shapes{}, [&info](auto shape) {
    using S = decltype(shape);
    // This runs in constant evaluation for kOps, so an operation with more than kMaxArgs wire
    // shapes writes past args and is rejected at compile time.
    if (S::kOnWire) info.args[info.argCount++] = S::kKind;
  });
  return info;
}

// In the order of Op.
constexpr OpInfo kOps[] = {
#define HWSCOPE_OP(op, ...) InfoOf<Op::op>(),
#define HWSCOPE_LOCAL(fn)
#include "frame/operations.def"
#undef HWSCOPE_OP
#undef HWSCOPE_LOCAL
};
// FindOp indexes kOps by operation number, so a missing or extra entry would shift every later
// operation onto the wrong row.
static_assert(sizeof kOps / sizeof kOps[0] == static_cast<std::size_t>(Op::kCount));

// Least significant byte first: 0x01020304 is appended as 04 03 02 01.
void PutU32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The inverse of PutU32; the caller must ensure that four bytes are readable.
std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A bounds-checked cursor over a payload.
class Reader {
 public:
  // left_ counts the unread bytes; each read checks it before touching p_, and a failed read
  // leaves the cursor where it was.
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}
  bool U8(std::uint8_t* v) {
    if (left_ < 1) return false;
    *v = *p_++;
    --left_;
    return true;
  }
  bool U16(std::uint16_t* v) {
    if (left_ < 2) return false;
    *v = static_cast<std::uint16_t>(p_[0] | p_[1] << 8);
    p_ += 2;
    left_ -= 2;
    return true;
  }
  bool U32(std::uint32_t* v) {
    if (left_ < 4) return false;
    *v = GetU32(p_);
    p_ += 4;
    left_ -= 4;
    return true;
  }
  // Checks the length against what is left before anything is allocated.
  bool Bytes(std::uint32_t n, std::vector<std::uint8_t>* out) {
    // Comparing against left_ before assign means a claimed length larger than the rest of the
    // payload fails without allocating.
    if (left_ < n) return false;
    out->assign(p_, p_ + n);
    p_ += n;
    left_ -= n;
    return true;
  }
  bool Present(bool* present) {
    std::uint8_t flag = 0;
    // Only 0 and 1 are accepted; any other flag byte fails the whole decode rather than counting
    // as present.
    if (!U8(&flag) || flag > 1) return false;
    *present = flag == 1;
    return true;
  }
  // Both decoders return this last, which makes trailing bytes an error.
  bool AtEnd() const { return left_ == 0; }

 private:
  const std::uint8_t* p_;
  std::size_t left_;
};

// The kinds whose bytes come back in a response; ints and strings travel only in the request.
bool IsPointer(ArgKind k) {
  return k == ArgKind::kInOut || k == ArgKind::kOut || k == ArgKind::kReport;
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    // A send of zero bytes also counts as failure, so the loop cannot spin without progress.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    // r == 0 is end of stream, so a peer that closes mid-frame makes the read fail instead of
    // leaving a short buffer.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events`; false once `deadline` has passed.
// What is ready counts even when the deadline passed while this process
// was not running.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
  // The remaining time is recomputed on each pass, so EINTR retries do not stretch the deadline.
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline that has passed still gets one poll with timeout 0. For example, 2000 ms overdue
    // gives left = -2000, which is clamped to 0, and data already waiting is still reported ready.
    if (left < 0) left = 0;
    pollfd p{fd, events, 0};
    // poll takes an int timeout, so a far deadline is capped at INT_MAX ms and the loop polls
    // again afterwards.
    const int r = poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    if (r > 0) return true;
    // A poll that times out while time remained loops to recompute; only a real error or a
    // zero-timeout poll ends with false.
    if ((r < 0 && errno != EINTR) || left == 0) return false;
  }
}

bool ReadAllBy(int fd, std::uint8_t* p, std::size_t n, Clock::time_point deadline) {
  while (n > 0) {
    if (!WaitReady(fd, POLLIN, deadline)) return false;
    // MSG_DONTWAIT keeps recv from blocking past the deadline if the readiness was spurious;
    // EAGAIN goes back to WaitReady.
    const ssize_t r = recv(fd, p, n, MSG_DONTWAIT);
    if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteAllBy(int fd, const std::uint8_t* p, std::size_t n, Clock::time_point deadline) {
  while (n > 0) {
    if (!WaitReady(fd, POLLOUT, deadline)) return false;
    // Each partial send goes back through WaitReady with the same deadline, so a peer that drains
    // slowly cannot extend the total time.
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

// The client's version is ignored; the answer is always kProtocolVersion.
int Hello(int) { return static_cast<int>(kProtocolVersion); }

const OpInfo* FindOp(std::uint16_t op) {
  // Numbers at or above Op::kCount give nullptr, which DecodeRequest treats as malformed.
  return op < static_cast<std::uint16_t>(Op::kCount) ? &kOps[op] : nullptr;
}

std::vector<std::uint8_t> EncodeRequest(const Request& request) {
  std::vector<std::uint8_t> out;
  const auto op = static_cast<std::uint16_t>(request.op);
  out.push_back(static_cast<std::uint8_t>(op));
  out.push_back(static_cast<std::uint8_t>(op >> 8));
  // No argument count is written; the decoder takes the number and kinds of arguments from the
  // table, so request.args must follow that entry.
  for (const Arg& a : request.args) {
    switch (a.kind) {
      case ArgKind::kInt:
        PutU32(&out, static_cast<std::uint32_t>(a.value));
        break;
      case ArgKind::kString:
        out.push_back(a.present ? 1 : 0);
        if (!a.present) break;
        PutU32(&out, static_cast<std::uint32_t>(a.text.size()));
        // Each wchar_t is sent as 32 bits whatever its width, after the count, with no terminator.
        for (wchar_t c : a.text) PutU32(&out, static_cast<std::uint32_t>(c));
        break;
      case ArgKind::kInOut:
        out.push_back(a.present ? 1 : 0);
        if (!a.present) break;
        PutU32(&out, a.length);
        out.insert(out.end(), a.bytes.begin(), a.bytes.begin() + a.length);
        break;
      case ArgKind::kOut:
        out.push_back(a.present ? 1 : 0);
        // An out buffer sends only its size; its contents come back in the response.
        if (a.present) PutU32(&out, a.length);
        break;
      case ArgKind::kReport:
        out.push_back(a.present ? 1 : 0);
        break;
    }
  }
  return out;
}

bool DecodeRequest(const std::uint8_t* data, std::size_t size, Request* request) {
  // The size bound is checked before any field is read.
  if (size > kMaxRequestFrame) return false;
  Reader in(data, size);
  std::uint16_t op = 0;
  if (!in.U16(&op)) return false;
  const OpInfo* info = FindOp(op);
  if (info == nullptr) return false;
  request->op = static_cast<Op>(op);
  // The arguments are rebuilt from the table, replacing whatever request->args held.
  request->args.assign(static_cast<std::size_t>(info->argCount), Arg{});
  for (int i = 0; i < info->argCount; ++i) {
    Arg& a = request->args[static_cast<std::size_t>(i)];
    a.kind = info->args[i];
    std::uint32_t v = 0;
    switch (a.kind) {
      case ArgKind::kInt:
        if (!in.U32(&v)) return false;
        a.value = static_cast<std::int32_t>(v);
        break;
      case ArgKind::kString: {
        if (!in.Present(&a.present)) return false;
        if (!a.present) break;
        // Since v is at most kMaxStringChars (4096), v * 4 is at most 16384 and cannot overflow.
        if (!in.U32(&v) || v > kMaxStringChars) return false;
        std::vector<std::uint8_t> raw;
        if (!in.Bytes(v * 4, &raw)) return false;
        a.text.resize(v);
        for (std::uint32_t k = 0; k < v; ++k) {
          const std::uint32_t c = GetU32(raw.data() + 4 * k);
          // No terminator inside, and only Unicode scalar values.
          if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
          a.text[k] = static_cast<wchar_t>(c);
        }
        break;
      }
      case ArgKind::kInOut:
        if (!in.Present(&a.present)) return false;
        if (!a.present) break;
        if (!in.U32(&a.length) || a.length > kMaxInOutBytes) return false;
        if (!in.Bytes(a.length, &a.bytes)) return false;
        break;
      case ArgKind::kOut:
        // Only the length travels; the buffer is made after authorization.
        if (!in.Present(&a.present)) return false;
        // A present out buffer must be followed by its length, capped at kMaxOutBytes; an absent
        // one carries nothing more.
        if (a.present && (!in.U32(&a.length) || a.length > kMaxOutBytes)) return false;
        break;
      case ArgKind::kReport:
        if (!in.Present(&a.present)) return false;
        break;
    }
  }
  return in.AtEnd();
}

std::vector<std::uint8_t> EncodeResponse(const Request& request, std::int32_t result) {
  std::vector<std::uint8_t> out;
  PutU32(&out, static_cast<std::uint32_t>(result));
  for (const Arg& a : request.args) {
    // Absent pointers and non-pointer kinds add nothing; DecodeResponse skips the same arguments
    // of the same request, so the two stay aligned.
    if (!IsPointer(a.kind) || !a.present) continue;
    // A buffer goes back at the size it came (an out buffer that was never
    // filled as zeros); a report at its own size.
    const std::size_t n = a.kind == ArgKind::kReport ? a.bytes.size() : a.length;
    PutU32(&out, static_cast<std::uint32_t>(n));
    // An out buffer of length 512 with empty bytes writes 512, copies nothing, then writes 512
    // zeros; bytes longer than length are cut to length.
    const std::size_t have = a.bytes.size() < n ? a.bytes.size() : n;
    out.insert(out.end(), a.bytes.begin(), a.bytes.begin() + static_cast<std::ptrdiff_t>(have));
    out.insert(out.end(), n - have, 0);
  }
  return out;
}

bool DecodeResponse(const std::uint8_t* data, std::size_t size, Request* request,
                    std::int32_t* result) {
  Reader in(data, size);
  std::uint32_t v = 0;
  if (!in.U32(&v)) return false;
  *result = static_cast<std::int32_t>(v);
  for (Arg& a : request->args) {
    if (!IsPointer(a.kind) || !a.present) continue;
    std::uint32_t n = 0;
    if (!in.U32(&n)) return false;
    // A buffer comes back at the size it went; a report at any size in bounds.
    if (a.kind == ArgKind::kReport ? n > kMaxReportBytes : n != a.length) return false;
    if (!in.Bytes(n, &a.bytes)) return false;
  }
  return in.AtEnd();
}

bool WriteFrame(int fd, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> head;
  PutU32(&head, static_cast<std::uint32_t>(payload.size()));
  return WriteAll(fd, head.data(), head.size()) && WriteAll(fd, payload.data(), payload.size());
}

bool ReadFrame(int fd, std::uint32_t maxPayload, std::vector<std::uint8_t>* payload) {
  std::uint8_t head[4];
  if (!ReadAll(fd, head, sizeof head)) return false;
  const std::uint32_t n = GetU32(head);
  // The length is checked before resize, so an oversized header never causes an allocation.
  if (n > maxPayload) return false;
  payload->resize(n);
  return ReadAll(fd, payload->data(), n);
}

bool ReadFrameWithin(int fd, std::uint32_t maxPayload, std::vector<std::uint8_t>* payload,
                     int waitMs, int completeMs) {
  // waitMs bounds only the wait for the frame to begin; the completeMs deadline starts once data
  // is ready.
  if (!WaitReady(fd, POLLIN, Clock::now() + std::chrono::milliseconds(waitMs))) return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(completeMs);
  std::uint8_t head[4];
  if (!ReadAllBy(fd, head, sizeof head, deadline)) return false;
  const std::uint32_t n = GetU32(head);
  if (n > maxPayload) return false;
  payload->resize(n);
  return ReadAllBy(fd, payload->data(), n, deadline);
}

bool WriteFrameWithin(int fd, const std::vector<std::uint8_t>& payload, int totalMs) {
  // A single deadline covers the header and the payload together.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(totalMs);
  std::uint8_t head[4];
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) head[i] = static_cast<std::uint8_t>(n >> (8 * i));
  return WriteAllBy(fd, head, sizeof head, deadline) &&
         WriteAllBy(fd, payload.data(), payload.size(), deadline);
}

}  // namespace hwscope::helper
