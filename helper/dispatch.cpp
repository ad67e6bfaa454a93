#include "dispatch.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "frame/operations.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace helper {

namespace {

namespace ops = hwscope::ops;
using hwscope::helper::Arg;
using hwscope::helper::Op;
using hwscope::helper::Request;

// The request's arguments by the export's parameter positions, and what
// their checks found: a buffer that does not fit (`bad`), or an answer
// given without calling the export (`early`).
class CallArgs {
 public:
  template <std::size_t N>
  CallArgs(Request* r, const std::array<int, N>& wire) : r_(r), wire_(wire.data()) {}
  Arg& At(int param) const { return r_->args[static_cast<std::size_t>(wire_[param])]; }
  int Value(int param) const { return At(param).value; }
  // A buffer of exactly `count` T at `param`; null when absent or (bad) of
  // another size.
  template <class T>
  T* Cells(int param, std::size_t count) {
    Arg& a = At(param);
    if (!a.present) return nullptr;
    if (a.bytes.size() != sizeof(T) * count) {
      bad = true;
      return nullptr;
    }
    return reinterpret_cast<T*>(a.bytes.data());
  }
  // A buffer of whole T at `param`, and the number of T it holds.
  template <class T>
  T* Entries(int param, std::size_t* entries) {
    Arg& a = At(param);
    if (a.bytes.size() % sizeof(T) != 0) bad = true;
    *entries = a.bytes.size() / sizeof(T);
    return a.present ? reinterpret_cast<T*>(a.bytes.data()) : nullptr;
  }
  bool bad = false;
  int early = 0;

 private:
  Request* r_;
  const int* wire_;
};

// A capacity the export trusts, cut to what the client's buffer holds.
template <class L>
void Clamp(L* value, std::size_t limit) {
  if (value != nullptr && *value > 0 && static_cast<std::size_t>(*value) > limit)
    *value = static_cast<L>(limit);
}

// Position on the wire of each parameter (the shapes that travel).
template <class... S>
constexpr std::array<int, sizeof...(S)> WirePositions(ops::ShapeList<S...>) {
  std::array<int, sizeof...(S)> at{};
  [[maybe_unused]] int next = 0;
  [[maybe_unused]] std::size_t i = 0;
  ((at[i++] = S::kOnWire ? next++ : -1), ...);
  return at;
}

template <std::size_t I, class Params>
using ParamAt = std::tuple_element_t<I, Params>;
template <std::size_t I, class Params>
using PointeeAt = std::remove_pointer_t<ParamAt<I, Params>>;

// The export's argument from the request, one decoder per shape. Finish
// runs after the call, with its result.
template <class Shape, std::size_t I, class Params>
struct Decoder;

template <class Shape>
struct NoFinish {
  void Finish(CallArgs&, int*) {}
};

template <std::size_t I, class Params>
struct Decoder<ops::Int, I, Params> : NoFinish<ops::Int> {
  ParamAt<I, Params> Get(CallArgs& a) { return static_cast<ParamAt<I, Params>>(a.Value(I)); }
};

// Zero and Absent: the helper's own value, whatever the client sent.
template <std::size_t I, class Params>
struct Decoder<ops::Zero, I, Params> : NoFinish<ops::Zero> {
  ParamAt<I, Params> Get(CallArgs&) { return {}; }
};
template <std::size_t I, class Params>
struct Decoder<ops::Absent, I, Params> : NoFinish<ops::Absent> {
  ParamAt<I, Params> Get(CallArgs&) { return {}; }
};

template <std::size_t I, class Params>
struct Decoder<ops::Text, I, Params> : NoFinish<ops::Text> {
  const wchar_t* Get(CallArgs& a) {
    const Arg& arg = a.At(I);
    return arg.present ? arg.text.c_str() : nullptr;
  }
};

template <int N, std::size_t I, class Params>
struct Decoder<ops::Cells<N>, I, Params> : NoFinish<ops::Cells<N>> {
  using T = PointeeAt<I, Params>;
  T* Get(CallArgs& a) {
    T* p = a.Cells<T>(I, N);
    // A bool is one byte holding 0 or 1.
    if constexpr (std::is_same_v<T, bool>)
      if (p != nullptr) *reinterpret_cast<unsigned char*>(p) &= 1;
    return p;
  }
};

// A wide buffer: the capacity in characters at L is cut to what it holds.
template <int L, std::size_t I, class Params>
struct Decoder<ops::Wide<L>, I, Params> : NoFinish<ops::Wide<L>> {
  wchar_t* Get(CallArgs& a) {
    auto* length = a.Cells<PointeeAt<L, Params>>(L, 1);
    std::size_t chars = 0;
    wchar_t* buffer = a.Entries<wchar_t>(I, &chars);
    Clamp(length, chars);
    return buffer;
  }
};

// An array: the entry count at C is cut to what the array holds.
template <int C, std::size_t I, class Params>
struct Decoder<ops::Array<C>, I, Params> : NoFinish<ops::Array<C>> {
  using T = PointeeAt<I, Params>;
  T* Get(CallArgs& a) {
    auto* count = a.Cells<PointeeAt<C, Params>>(C, 1);
    std::size_t entries = 0;
    T* array = a.Entries<T>(I, &entries);
    if (array != nullptr) Clamp(count, entries);
    return array;
  }
};

// An attribute value: a name with its capacity at L, or the 4 or 8 bytes
// of the value kind at K.
template <int L, int K, std::size_t I, class Params>
struct Decoder<ops::AttrValue<L, K>, I, Params> : NoFinish<ops::AttrValue<L, K>> {
  void* Get(CallArgs& a) {
    const int kind = a.Value(K);
    if (kind == HWSCOPE_VALUE_NAME) {
      // Without a capacity the export writes nothing.
      if (a.Cells<PointeeAt<L, Params>>(L, 1) == nullptr) return nullptr;
      return Decoder<ops::Wide<L>, I, Params>().Get(a);
    }
    Arg& out = a.At(I);
    if (!out.present) return nullptr;
    if (out.bytes.size() < (kind == HWSCOPE_VALUE_RAW ? 8u : 4u)) a.bad = true;
    return out.bytes.data();
  }
};

// Raw sectors: the buffer is made here, at the drive's sector size times the
// count, and must be the size the client expects.
template <int D, int C, std::size_t I, class Params>
struct Decoder<ops::Sectors<D, C>, I, Params> : NoFinish<ops::Sectors<D, C>> {
  void* Get(CallArgs& a) {
    Arg& out = a.At(I);
    const int count = a.Value(C);
    HwscopeDeviceInfo info{};
    if (!out.present || count <= 0 || HwscopeDll_Smart_GetDeviceInfo(&info, a.Value(D)) != 0)
      return nullptr;
    const unsigned long long need =
        static_cast<unsigned long long>(info.bytesPerSector) * static_cast<unsigned>(count);
    if (info.bytesPerSector == 0 || need != out.length ||
        need > hwscope::helper::kMaxOutBytes) {
      a.early = HWSCOPE_E_BUFFER;
      return nullptr;
    }
    out.bytes.assign(out.length, 0);
    return out.bytes.data();
  }
};

// A report goes to a memory file; its bytes travel back and the client
// writes them where its user chose.
template <std::size_t I, class Params>
struct Decoder<ops::Report, I, Params> {
  const wchar_t* Get(CallArgs& a) {
    if (!a.At(I).present) return nullptr;
    fd_ = memfd_create("hwscope-report", MFD_CLOEXEC);
    if (fd_ < 0) {
      a.early = HWSCOPE_E_FILE_OPEN;
      return nullptr;
    }
    path_ = L"/proc/self/fd/" + std::to_wstring(fd_);
    return path_.c_str();
  }
  void Finish(CallArgs& a, int* rc) {
    if (fd_ < 0) return;
    Arg& report = a.At(I);
    if (*rc == 0) {
      const off_t size = lseek(fd_, 0, SEEK_END);
      if (size < 0 || size > static_cast<off_t>(hwscope::helper::kMaxReportBytes)) {
        *rc = HWSCOPE_E_FILE_OPEN;
      } else {
        report.bytes.resize(static_cast<std::size_t>(size));
        if (pread(fd_, report.bytes.data(), report.bytes.size(), 0) != size)
          *rc = HWSCOPE_E_FILE_OPEN;
      }
    }
    if (*rc != 0) report.bytes.clear();
  }
  ~Decoder() {
    if (fd_ >= 0) close(fd_);
  }
  int fd_ = -1;
  std::wstring path_;
};

template <class Row, class R, class... P, class... S, std::size_t... I>
int Invoke(R (*fn)(P...), Request* request, ops::ShapeList<S...>,
           std::index_sequence<I...>) {
  static constexpr auto kWire = WirePositions(ops::ShapeList<S...>{});
  CallArgs args(request, kWire);
  std::tuple<Decoder<S, I, typename Row::Params>...> decoders;
  // Braced: the decoders run in parameter order.
  const std::tuple<P...> values{std::get<I>(decoders).Get(args)...};
  if (args.early != 0) return args.early;
  if (args.bad) return HWSCOPE_E_BUFFER;
  int rc = 0;
  if constexpr (std::is_void_v<R>)
    fn(std::get<I>(values)...);
  else
    rc = fn(std::get<I>(values)...);
  (std::get<I>(decoders).Finish(args, &rc), ...);
  return rc;
}

template <Op op, class Fn>
int Invoke(Fn* fn, Request* request) {
  using Row = ops::Row<op>;
  return Invoke<Row>(fn, request, typename Row::Shapes{},
                     std::make_index_sequence<Row::Shapes::kSize>{});
}

}  // namespace

std::int32_t Dispatch(Request* request) {
  switch (request->op) {
#define HWSCOPE_OP(op, fn, ...) \
  case Op::op:                  \
    return Invoke<Op::op>(&fn, request);
#define HWSCOPE_LOCAL(fn)
#include "frame/operations.def"
#undef HWSCOPE_OP
#undef HWSCOPE_LOCAL
    case Op::kCount:
      break;
  }
  return HWSCOPE_E_BUFFER;
}

}  // namespace helper
