// Arbitrary bytes as NVMe log pages: the first byte picks the error
// information log, the self-test log, or the reader over a port that
// answers every Get Log Page from the rest of the input.
#include <cstdint>
#include <cstring>

#include "logs/drive_logs.h"
#include "logs/log_reader.h"

namespace {

using namespace hwscope::logs;

class FuzzPort : public NvmeLogPort {
 public:
  FuzzPort(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  PortRead GetLogPage(std::uint8_t logId, std::uint32_t offset, std::uint32_t length,
                  std::uint8_t* out) override {
    if (size_ == 0) return PortRead::kFailed;
    for (std::uint32_t i = 0; i < length; ++i) out[i] = data_[(logId + offset + i) % size_];
    return PortRead::kOk;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Bytes log(data + 1, size - 1);
  Failure f;
  switch (data[0] % 3) {
    case 0: {
      std::uint64_t count = 0;
      if (log.size() >= 8) std::memcpy(&count, log.data(), 8);
      DecodeNvmeErrorLog(log.size() > 8 ? log.subspan(8) : log, count, &f);
      break;
    }
    case 1: DecodeNvmeSelfTestLog(log, &f); break;
    case 2: {
      std::uint8_t identify[512] = {};
      std::memcpy(identify, log.data(), std::min<std::size_t>(log.size(), sizeof identify));
      FuzzPort port(log.data(), log.size());
      ReadNvmeErrorLog(port, identify);
      ReadNvmeSelfTestLog(port, identify);
      break;
    }
  }
  (void)FailureText(f);
  return 0;
}
