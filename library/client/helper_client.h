// Client mode: the exports forwarded to hwscope-helper over its socket.
//
// Chosen once per process, on the first export that asks:
//   HWSCOPE_HELPER_SOCKET=PATH    the helper at PATH, always (root too);
//   SPINDLEWATCH_MACHINE=FILE     the simulated machine in this process;
//   administrator (root or CAP_SYS_RAWIO)   the engine in this process;
//   otherwise the helper at /run/spindlewatch/hwscope.sock when it answers,
//   else the engine in this process (whose Init then returns -7002).
// The frame's own exports (logging, version, last-error text, message boxes,
// string table) stay in the calling process.
#pragma once

#include <cstddef>
#include <vector>

#include "client/helper_protocol.h"

namespace hwscope::client {

// True when this process's device exports go to the helper.
bool Forwarding();

// One argument of a forwarded call, with the caller's memory it stands for.
struct Param {
  helper::Arg arg;
  void* target = nullptr;
};

Param Int(long long value);
Param Text(const wchar_t* text);
// The caller's buffer of `bytes` bytes, sent and given back (null: absent).
Param InOut(void* buffer, std::size_t bytes);
// A buffer the helper fills; only its size is sent.
Param Out(void* buffer, std::size_t bytes);
// A report path: the helper returns the report and it is written here.
Param ReportPath(const wchar_t* path);

// Bytes of a wide buffer whose capacity in characters is *length.
template <class L>
std::size_t WideBytes(const L* length) {
  if (length == nullptr || *length <= 0) return 0;
  const std::size_t chars = static_cast<std::size_t>(*length);
  const std::size_t cap = helper::kMaxInOutBytes / sizeof(wchar_t);
  return (chars < cap ? chars : cap) * sizeof(wchar_t);
}

// Sends the call, waits for the answer and copies it back into the caller's
// memory. A lost helper gives HWSCOPE_E_NO_ENGINE; the next call connects
// anew, to a fresh engine.
int Forward(helper::Op op, std::vector<Param> params);

// Init in client mode: connects (HWSCOPE_E_NOT_ADMIN when no helper
// answers), hands over the init timeout and forwards.
int ForwardInit(bool recordHistory, int initTimeoutMs, bool noWake);

}  // namespace hwscope::client
