// The rows of frame/operations.def as types: for each forwarded operation its
// export, its argument shapes and its access rule. The client's forwarding
// and the helper's dispatch are both written once over these rows.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>

#include "client/helper_protocol.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace hwscope::ops {

using helper::Access;
using helper::ArgKind;
using helper::Op;

// Argument shapes (see operations.def). A template argument names another
// parameter of the same export by its position, from 0.
template <ArgKind kind, bool onWire = true>
struct Shape {
  static constexpr ArgKind kKind = kind;
  static constexpr bool kOnWire = onWire;
};
struct Int : Shape<ArgKind::kInt> {};
struct Zero : Shape<ArgKind::kInt> {};
struct Absent : Shape<ArgKind::kInt, false> {};
struct Text : Shape<ArgKind::kString> {};
template <int N>
struct Cells : Shape<ArgKind::kInOut> {
  static constexpr int kCount = N;
};
using Cell = Cells<1>;
template <int Length>
struct Wide : Shape<ArgKind::kInOut> {
  static constexpr int kLength = Length;
};
template <int Count>
struct Array : Shape<ArgKind::kInOut> {
  static constexpr int kCountAt = Count;
};
template <int Length, int Kind>
struct AttrValue : Shape<ArgKind::kInOut> {
  static constexpr int kLength = Length;
  static constexpr int kKindAt = Kind;
};
template <int Device, int Count>
struct Sectors : Shape<ArgKind::kOut> {
  static constexpr int kDevice = Device;
  static constexpr int kCountAt = Count;
};
struct Report : Shape<ArgKind::kReport> {};

template <class... S>
struct ShapeList {
  static constexpr std::size_t kSize = sizeof...(S);
};

template <class... S, class F>
constexpr void ForEachShape(ShapeList<S...>, F&& f) {
  (f(S{}), ...);
}

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R(P...)> {
  using Result = R;
  using Params = std::tuple<P...>;
};

// Row<op>::Shapes, ::Function (the export's type), ::Params, ::kAccess, ::kName.
template <Op op>
struct Row;

#define HWSCOPE_OP(op, fn, access, ...)                                               \
  template <>                                                                         \
  struct Row<Op::op> {                                                                \
    using Shapes = ShapeList<__VA_ARGS__>;                                            \
    using Function = decltype(fn);                                                    \
    using Params = Signature<Function>::Params;                                       \
    static constexpr Access kAccess = Access::k##access;                              \
    static constexpr const char* kName = #fn;                                         \
    static_assert(std::tuple_size_v<Params> == Shapes::kSize, #fn ": one shape per parameter"); \
  };
#define HWSCOPE_LOCAL(fn) static_assert(std::is_function_v<decltype(fn)>);
#include "frame/operations.def"
#undef HWSCOPE_OP
#undef HWSCOPE_LOCAL

// Every export's name, forwarded ones first.
inline constexpr const char* kExportNames[] = {
#define HWSCOPE_OP(op, fn, ...) #fn,
#define HWSCOPE_LOCAL(fn) #fn,
#include "frame/operations.def"
#undef HWSCOPE_OP
#undef HWSCOPE_LOCAL
};

}  // namespace hwscope::ops
