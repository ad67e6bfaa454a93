// Arbitrary bytes as ATA log contents: the first byte picks the decoder (or
// the reader, which then answers every log read from the rest of the input
// as one drive would), the rest is the log.
#include <cstdint>
#include <cstring>
#include <vector>

#include "logs/drive_logs.h"
#include "logs/log_reader.h"

namespace {

using namespace hwscope::logs;

// Every read answers with the input from the sector the address and page
// name, wrapping; address bit 0 of the selector makes reads fail.
class FuzzPort : public AtaLogPort {
 public:
  FuzzPort(const std::uint8_t* data, std::size_t size, std::uint8_t failMask)
      : data_(data), size_(size), failMask_(failMask) {}
  PortRead SmartReadLog(std::uint8_t address, std::uint8_t sectors, std::uint8_t* out) override {
    return Fill(address, 0, sectors, out);
  }
  PortRead ReadLogExt(std::uint8_t address, std::uint16_t page, std::uint16_t sectors,
                  std::uint8_t* out) override {
    return Fill(address, page, sectors, out);
  }

 private:
  PortRead Fill(std::uint8_t address, std::uint32_t page, std::uint32_t sectors, std::uint8_t* out) {
    if ((address & failMask_) != 0 || size_ == 0) return PortRead::kFailed;
    for (std::size_t i = 0; i < sectors * kSector; ++i)
      out[i] = data_[(address * 7 + page * kSector + i) % size_];
    return PortRead::kOk;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint8_t failMask_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  const Bytes log(data + 1, size - 1);
  Failure f;
  switch (selector % 8) {
    case 0: DecodeLogDirectory(log, &f); break;
    case 1: DecodeAtaSelfTestLog(log, &f); break;
    case 2: DecodeExtendedSelfTestLog(log, &f); break;
    case 3: DecodeSummaryErrorLog(log, &f); break;
    case 4: DecodeExtendedErrorLog(log, &f); break;
    case 5: {
      std::vector<Statistic> stats;
      if (DecodeStatisticsPageList(log, &f) && log.size() >= 2 * kSector)
        DecodeStatisticsPage(log.subspan(kSector), log[kSector + 2], &stats, &f);
      break;
    }
    case 6: DecodeSctStatus(log, &f); break;
    case 7: {
      std::uint8_t identify[512] = {};
      std::memcpy(identify, log.data(), std::min<std::size_t>(log.size(), sizeof identify));
      FuzzPort port(log.data(), log.size(), static_cast<std::uint8_t>(selector >> 3));
      AtaLogReader reader(port, AbilitiesOf(identify, selector, selector));
      reader.SelfTest();
      reader.Errors();
      reader.Statistics();
      reader.Sct();
      break;
    }
  }
  (void)FailureText(f);
  return 0;
}
