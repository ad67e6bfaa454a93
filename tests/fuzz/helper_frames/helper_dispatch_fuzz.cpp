// Requests that decode, run through the helper's dispatch against the
// simulated demo machine: every buffer check must hold against the real
// exports (no write past a buffer the client sent, caught by the
// sanitizers), and the answer must decode against its request. Operations
// that change drives or files, or that start the engine again, are left out.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client/helper_protocol.h"
#include "dispatch.h"
#include "hwscope/hwscope.h"

namespace {

namespace hp = hwscope::helper;

bool Runs(hp::Op op) {
  switch (op) {
    case hp::Op::kCleanup:
    case hp::Op::kInit:
    case hp::Op::kRefresh:
    case hp::Op::kExecuteSelfTest:
    case hp::Op::kRecordTECData:
    case hp::Op::kRestoreDCO:
    case hp::Op::kSetDCOMaxLBA:
    case hp::Op::kSetMaxLBA:
    case hp::Op::kSetInitTimeout:
    case hp::Op::kExtSetNoWake:
      return false;
    default:
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SPINDLEWATCH_MACHINE", SW_DEMO_MACHINE, 1);
  unsetenv("HWSCOPE_HELPER_SOCKET");
  if (HwscopeDll_Smart_Init(false, nullptr, false) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hp::Request request;
  if (!hp::DecodeRequest(data, size, &request) || !Runs(request.op)) return 0;
  hp::Request sent = request;
  const std::int32_t result = helper::Dispatch(&request);
  const std::vector<std::uint8_t> answer = hp::EncodeResponse(request, result);
  std::int32_t back = 0;
  if (!hp::DecodeResponse(answer.data(), answer.size(), &sent, &back) || back != result)
    std::abort();
  return 0;
}
