// Runs the fuzz target without libFuzzer over a corpus made here: a request
// of every operation, every cut of it, and every single-byte change of it.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "client/helper_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace hp = hwscope::helper;

int main() {
  std::size_t inputs = 0;
  for (std::uint16_t n = 0; n < static_cast<std::uint16_t>(hp::Op::kCount); ++n) {
    const hp::OpInfo* info = hp::FindOp(n);
    hp::Request r{static_cast<hp::Op>(n), {}};
    for (int i = 0; i < info->argCount; ++i) {
      hp::Arg a;
      a.kind = info->args[i];
      a.present = true;
      a.value = 0x01020304 * (i + 1);
      a.length = 8;
      a.bytes.assign(8, 0x5A);
      a.text = L"ab";
      r.args.push_back(a);
    }
    std::vector<std::uint8_t> seed = hp::EncodeRequest(r);
    for (std::size_t cut = 0; cut <= seed.size(); ++cut, ++inputs)
      LLVMFuzzerTestOneInput(seed.data(), cut);
    for (std::size_t i = 0; i < seed.size(); ++i) {
      for (std::uint8_t value : {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF}) {
        std::vector<std::uint8_t> changed = seed;
        changed[i] = value;
        LLVMFuzzerTestOneInput(changed.data(), changed.size());
        ++inputs;
      }
    }
  }
  std::printf("replayed %zu inputs\n", inputs);
  return 0;
}
