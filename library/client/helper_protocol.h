// The wire protocol between the library's client mode and hwscope-helper.
//
// A frame is a 32-bit little-endian payload length followed by the payload.
// A request payload is a 16-bit operation number and the operation's
// arguments in the order of the export; a response payload is the 32-bit
// result followed by the bytes of every pointer argument the request carried.
// Argument encodings (all integers little-endian):
//   int     4 bytes (int, unsigned and bool alike)
//   string  u8 present, then u32 count and count 32-bit characters
//   inout   u8 present, then u32 length and that many bytes (the caller's
//           buffer); the response gives the buffer back after the call
//   out     u8 present, then u32 length; the response gives the bytes
//   report  u8 present (a report path was given); the response gives the
//           report's bytes, which the client writes itself
// Decoding is strict: unknown operations, lengths above the bounds below,
// and bytes left over are errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hwscope::helper {

inline constexpr std::uint32_t kProtocolVersion = 1;
// The same path as common::kHelperSocketPath (the hint names it).
inline constexpr char kDefaultSocketPath[] = "/run/spindlewatch/hwscope.sock";

// Bounds. A request never needs more than a few kilobytes; the largest
// response carries raw sectors.
inline constexpr std::uint32_t kMaxRequestFrame = 1u << 20;
inline constexpr std::uint32_t kMaxResponseFrame = 9u << 20;
inline constexpr std::uint32_t kMaxInOutBytes = 256u << 10;
inline constexpr std::uint32_t kMaxOutBytes = 8u << 20;
inline constexpr std::uint32_t kMaxStringChars = 4096;
inline constexpr std::uint32_t kMaxReportBytes = 4u << 20;

// Times of the helper's side of a connection. A request must arrive whole
// within kRequestMs of its first byte, and a new connection must begin its
// first one within kRequestMs; between requests a connection may stay idle
// for kIdleMs. An answer must be taken whole within kAnswerMs. The client
// opens a new connection itself once its own has been idle for kClientIdleMs,
// before the helper would close it.
inline constexpr int kRequestMs = 5000;
inline constexpr int kIdleMs = 300000;
inline constexpr int kAnswerMs = 30000;
inline constexpr int kClientIdleMs = 240000;

enum class ArgKind : std::uint8_t { kInt, kString, kInOut, kOut, kReport };

// What a successful call may do to a drive, and so whom the helper asks.
enum class Access : std::uint8_t { kRead, kChangeDrive, kReadSectors };

// The operations, numbered in the order of frame/operations.def.
enum class Op : std::uint16_t {
#define HWSCOPE_OP(op, ...) op,
#define HWSCOPE_LOCAL(fn)
#include "frame/operations.def"
#undef HWSCOPE_OP
#undef HWSCOPE_LOCAL
  kCount
};

inline constexpr int kMaxArgs = 7;

struct OpInfo {
  const char* name;  // the export it forwards
  Access access;
  int argCount;
  ArgKind args[kMaxArgs];
};

// The table entry of an operation; null for a number that is none.
const OpInfo* FindOp(std::uint16_t op);

// Operation 0, the greeting: the helper answers with kProtocolVersion.
int Hello(int clientVersion);

// One decoded argument. For pointer kinds `present` tells null from a
// buffer; `bytes` holds the buffer (inout, and out once filled), and
// `length` its size. Strings keep their characters in `text`.
struct Arg {
  ArgKind kind = ArgKind::kInt;
  std::int32_t value = 0;
  bool present = false;
  std::uint32_t length = 0;
  std::vector<std::uint8_t> bytes;
  std::wstring text;
};

struct Request {
  Op op = Op::kHello;
  std::vector<Arg> args;
};

// Encodes a request; the arguments must match the operation's table entry.
std::vector<std::uint8_t> EncodeRequest(const Request& request);
// Decodes a request payload; false on anything malformed or out of bounds.
// Never allocates more than the payload's own bounds allow.
bool DecodeRequest(const std::uint8_t* data, std::size_t size, Request* request);

// The response to `request` after the call: the result and each present
// pointer argument's bytes.
std::vector<std::uint8_t> EncodeResponse(const Request& request, std::int32_t result);
// Reads a response into `request`'s pointer arguments; false when it does
// not fit the request.
bool DecodeResponse(const std::uint8_t* data, std::size_t size, Request* request,
                    std::int32_t* result);

// Frames over a stream socket. ReadFrame gives false on end of stream, on an
// error and on a length above `maxPayload`.
bool WriteFrame(int fd, const std::vector<std::uint8_t>& payload);
bool ReadFrame(int fd, std::uint32_t maxPayload, std::vector<std::uint8_t>* payload);

// The same with time limits in milliseconds. ReadFrameWithin waits at most
// `waitMs` for a frame to begin; from its first byte the whole frame must be
// in within `completeMs`. WriteFrameWithin gives the whole frame `totalMs`:
// a peer that takes a little at a time does not extend it.
bool ReadFrameWithin(int fd, std::uint32_t maxPayload, std::vector<std::uint8_t>* payload,
                     int waitMs, int completeMs);
bool WriteFrameWithin(int fd, const std::vector<std::uint8_t>& payload, int totalMs);

}  // namespace hwscope::helper
