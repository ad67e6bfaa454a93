#include "logs/log_ports.h"

#include "acquisition/bridge_dispatch.h"
#include "transport/transport.h"

namespace hwscope::logs {
namespace {

// The disk driver's own requests: SMART READ LOG as a SMART receive, READ
// LOG EXT as ATA pass-through.
class NativeAtaPort : public AtaLogPort {
 public:
  explicit NativeAtaPort(const CommandTarget& t) : t_(t) {}
  bool SmartReadLog(std::uint8_t address, std::uint8_t sectors, std::uint8_t* out) override {
    return transport::DoReadSmartLogNative(t_.Drive(), static_cast<std::uint8_t>(t_.device),
                                           address, sectors, out) != 0;
  }
  bool ReadLogExt(std::uint8_t address, std::uint16_t page, std::uint16_t sectors,
                  std::uint8_t* out) override {
    return transport::DoAtaReadLogExt(t_.Drive(), address, page, sectors, out) != 0;
  }

 private:
  CommandTarget t_;
};

}  // namespace

std::unique_ptr<AtaLogPort> AtaPortFor(const CommandTarget& target) {
  if (!IsBridgedBus(target.busType)) return std::make_unique<NativeAtaPort>(target);
  return nullptr;
}

std::unique_ptr<NvmeLogPort> NvmePortFor(const CommandTarget&) { return nullptr; }

}  // namespace hwscope::logs
