// Sunplus USB-to-ATA bridges: 0xF8 vendor commands (0x22 run a command,
// 0x23 load the upper register bytes, 0x21 read the task file).
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "transport/bridge_common.h"

namespace hwscope {
namespace {
using namespace transport;
namespace w = platform::wire;

constexpr const char* kName = "DoScsiPassthroughCmd_sunplus";
constexpr const char* kDirectName = "DoScsiPassthroughDirectCmd_sunplus";

// Byte 4 gives the length in 512-byte blocks; the count register counts
// logical sectors.
const char* Refusal(const AtaCommand& c) {
  if (c.length % 512 != 0 || c.length / 512 > 255) return "transfer longer than 255 blocks";
  if (c.direct && !c.DataIn()) return "direct transfers are reads";
  std::uint32_t sectors = 0;
  if (c.direct && !SectorCount(c.length, c.blockSize, 255, &sectors))
    return "more sectors than the count register holds";
  return nullptr;
}

// Loads the previous half (features, count, address bytes a3-a5) of the
// next 48-bit command.
bool LoadHighRegisters(const Device& device, const char* name, const w::AtaRegisters& prev,
                       void* returnRegs) {
  const std::uint8_t cdb[12] = {0xF8, 0x00, 0x23, 0x00, 0x00, prev.features, prev.count,
                                prev.lbaLow, prev.lbaMid, prev.lbaHigh, 0x00, 0x00};
  const ScsiExchange x = SendScsi(device, kSptLongSense, 1, cdb, 12, w::kScsiDataIn, nullptr, 0, 1);
  if (!x.ok) {
    Logf("Exit %s (1)", name);
    return false;
  }
  if (returnRegs == nullptr && x.scsiStatus != 0) {
    Logf("Exit %s (2)", name);
    return false;
  }
  return true;
}

int Send(const Device& device, const AtaCommand& c, AtaReply* reply) {
  const char* name = c.direct ? kDirectName : kName;
  if (!StartAta(name, c, Refusal(c), reply)) return 0;
  void* regs = reply ? reply->registers : nullptr;
  std::uint32_t* regsSize = reply ? reply->registersSize : nullptr;
  if (c.ext && !LoadHighRegisters(device, name, c.previous, regs)) return 0;
  const w::AtaRegisters& r = c.current;
  const std::uint8_t dev = static_cast<std::uint8_t>(0xA0 | r.device);
  std::uint8_t cdb[12] = {0xF8, 0x00, 0x22};
  cdb[3] = c.DataIn() ? 0x10 : c.DataOut() ? 0x11 : 0x00;
  cdb[4] = static_cast<std::uint8_t>(c.length / 512);
  const std::uint8_t regBytes[7] = {r.features, r.count, r.lbaLow, r.lbaMid, r.lbaHigh, dev, r.command};
  std::memcpy(cdb + 5, regBytes, 7);
  const std::uint8_t direction = c.DataOut() ? w::kScsiDataOut : w::kScsiDataIn;
  std::vector<std::uint8_t> buffer;
  // PIO sector reads get a longer time-out.
  const std::uint32_t timeout = c.direct && c.protocol == AtaProtocol::kPioIn ? 2 : 1;
  const ScsiExchange x = SendAtaCdb(device, c, cdb, 12, direction, timeout, &buffer);
  if (!x.ok) {
    Logf("Exit %s (1)", name);
    return 0;
  }
  if (regs == nullptr && x.scsiStatus != 0) {
    Logf("Exit %s (2)", name);
    return 0;
  }
  if (!c.direct) DeliverData(c, buffer.data());
  const std::uint8_t taskFile[12] = {0xF8, 0x00, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return FinishBridgeCommand(device, name, taskFile, 12, 8, TaskFileLayout::kEightBytes,
                             x.scsiStatus, regs, regsSize);
}

}  // namespace

const AtaTunnel kSunplusTunnel{kName, Refusal, Send};

}  // namespace hwscope
