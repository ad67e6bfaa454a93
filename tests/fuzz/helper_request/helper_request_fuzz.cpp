// Feeds arbitrary bytes to the helper's request decoder. A payload it takes
// must respect the bounds, encode back to the same bytes, and give a
// response that decodes against it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client/helper_protocol.h"

namespace hp = hwscope::helper;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hp::Request request;
  if (!hp::DecodeRequest(data, size, &request)) return 0;
  const hp::OpInfo* info = hp::FindOp(static_cast<std::uint16_t>(request.op));
  if (info == nullptr || static_cast<int>(request.args.size()) != info->argCount) std::abort();
  for (const hp::Arg& a : request.args) {
    if (a.bytes.size() > hp::kMaxInOutBytes || a.text.size() > hp::kMaxStringChars) std::abort();
    if (a.kind == hp::ArgKind::kOut && a.length > hp::kMaxOutBytes) std::abort();
  }
  const std::vector<std::uint8_t> again = hp::EncodeRequest(request);
  if (again != std::vector<std::uint8_t>(data, data + size)) std::abort();
  const std::vector<std::uint8_t> answer = hp::EncodeResponse(request, -2001);
  hp::Request back = request;
  std::int32_t result = 0;
  if (!hp::DecodeResponse(answer.data(), answer.size(), &back, &result) || result != -2001)
    std::abort();
  return 0;
}
