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
#include <tuple>
#include <utility>
#include <vector>

#include "client/helper_protocol.h"
#include "frame/operations.h"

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

// Entries of a caller array whose capacity is *count.
template <class C>
std::size_t Entries(const C* count) {
  if (count == nullptr || *count <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(*count);
  const std::size_t cap = helper::kMaxInOutBytes / 8;
  return n < cap ? n : cap;
}

// The caller's buffer of GetSmartAttributeByID: a name has its length in
// characters; a raw value takes 8 bytes, every other value 4.
std::size_t AttributeBytes(int valueKind, const int* outLen);

// The caller's buffer of ReadSectors: sectorCount sectors of the drive's
// size, as the helper reports it.
std::size_t SectorBytes(int device, int sectorCount);

// Sends the call, waits for the answer and copies it back into the caller's
// memory. A lost helper gives HWSCOPE_E_NO_ENGINE, a full one
// HWSCOPE_E_HELPER_BUSY; the next call connects anew. A connection the helper
// closed for being idle is replaced first, its engine started as Init did.
int Forward(helper::Op op, std::vector<Param> params);

// The caller's arguments of an export as the shapes of its row say.
namespace encode {

template <std::size_t I, class T>
void Add(ops::Int, const T& t, std::vector<Param>* out) {
  out->push_back(Int(static_cast<long long>(std::get<I>(t))));
}
template <std::size_t I, class T>
void Add(ops::Zero, const T&, std::vector<Param>* out) {
  out->push_back(Int(0));
}
template <std::size_t I, class T>
void Add(ops::Absent, const T&, std::vector<Param>*) {}
template <std::size_t I, class T>
void Add(ops::Text, const T& t, std::vector<Param>* out) {
  out->push_back(Text(std::get<I>(t)));
}
template <std::size_t I, int N, class T>
void Add(ops::Cells<N>, const T& t, std::vector<Param>* out) {
  auto* p = std::get<I>(t);
  out->push_back(InOut(p, sizeof *p * N));
}
template <std::size_t I, int L, class T>
void Add(ops::Wide<L>, const T& t, std::vector<Param>* out) {
  out->push_back(InOut(std::get<I>(t), WideBytes(std::get<L>(t))));
}
template <std::size_t I, int C, class T>
void Add(ops::Array<C>, const T& t, std::vector<Param>* out) {
  auto* p = std::get<I>(t);
  out->push_back(InOut(p, Entries(std::get<C>(t)) * sizeof *p));
}
template <std::size_t I, int L, int K, class T>
void Add(ops::AttrValue<L, K>, const T& t, std::vector<Param>* out) {
  out->push_back(InOut(std::get<I>(t), AttributeBytes(std::get<K>(t), std::get<L>(t))));
}
template <std::size_t I, int D, int C, class T>
void Add(ops::Sectors<D, C>, const T& t, std::vector<Param>* out) {
  out->push_back(Out(std::get<I>(t), SectorBytes(std::get<D>(t), std::get<C>(t))));
}
template <std::size_t I, class T>
void Add(ops::Report, const T& t, std::vector<Param>* out) {
  out->push_back(ReportPath(std::get<I>(t)));
}

template <class... S, class T, std::size_t... I>
std::vector<Param> All(ops::ShapeList<S...>, const T& t, std::index_sequence<I...>) {
  std::vector<Param> out;
  (Add<I>(S{}, t, &out), ...);
  return out;
}

}  // namespace encode

// The arguments of operation `op` as its row sends them.
template <helper::Op op, class... A>
std::vector<Param> Encode(A... args) {
  using Row = ops::Row<op>;
  const typename Row::Params values{args...};
  return encode::All(typename Row::Shapes{}, values,
                     std::make_index_sequence<Row::Shapes::kSize>{});
}

// Forwards operation `op` with the export's own arguments.
template <helper::Op op, class... A>
int Call(A... args) {
  return Forward(op, Encode<op>(args...));
}

// Init in client mode: connects (HWSCOPE_E_NOT_ADMIN when no helper
// answers, HWSCOPE_E_HELPER_BUSY when it turns the connection away), hands
// over the init timeout and forwards.
int ForwardInit(bool recordHistory, int initTimeoutMs, bool noWake);

}  // namespace hwscope::client
