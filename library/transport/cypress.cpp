// Cypress USB-to-ATA bridges: the ATACB vendor command (0x24 0x24) and its
// task-file read.
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "transport/bridge_common.h"

namespace hwscope {
namespace {
using namespace transport;
namespace w = platform::wire;

constexpr const char* kName = "DoScsiPassthroughCmd_cypress";
constexpr const char* kDirectName = "DoScsiPassthroughDirectCmd_cypress";
// Byte 2 flags: IDENTIFY (PACKET) DEVICE, and a UDMA data phase.
constexpr std::uint8_t kIdentifyCommand = 0x80;
constexpr std::uint8_t kUdmaCommand = 0x40;

const char* Refusal(const AtaCommand& c) {
  if (c.ext) return "the ATACB command carries no 48-bit registers";
  if (c.direct && !c.DataIn()) return "direct transfers are reads";
  std::uint32_t sectors = 0;
  if (c.direct && !SectorCount(c.length, c.blockSize, 256, &sectors))
    return "more sectors than the count register holds";
  if (!c.direct && c.length / 512 > 256) return "more sectors than the count register holds";
  return nullptr;
}

int Send(const Device& device, const AtaCommand& c, AtaReply* reply) {
  const char* name = c.direct ? kDirectName : kName;
  if (!StartAta(name, c, Refusal(c), reply)) return 0;
  void* regs = reply ? reply->registers : nullptr;
  std::uint32_t* regsSize = reply ? reply->registersSize : nullptr;
  const w::AtaRegisters& r = c.current;
  std::uint8_t cdb[16] = {0x24, 0x24};
  cdb[2] = static_cast<std::uint8_t>((r.command == 0xEC ? kIdentifyCommand : 0) |
                                     (c.protocol == AtaProtocol::kDma ? kUdmaCommand : 0));
  cdb[3] = 0xFE;  // registers to write
  cdb[4] = 0x01;  // transfer block count
  const std::uint8_t regBytes[7] = {r.features, r.count, r.lbaLow, r.lbaMid, r.lbaHigh, r.device, r.command};
  std::memcpy(cdb + 6, regBytes, 7);
  const bool out = c.DataOut() || c.nominal == AtaNominal::kOut;
  const std::uint8_t direction = out ? w::kScsiDataOut : w::kScsiDataIn;
  std::vector<std::uint8_t> buffer;
  const ScsiExchange x = SendAtaCdb(device, c, cdb, 16, direction, 1, &buffer);
  if (!x.ok) {
    Logf("Exit %s (1)", name);
    return 0;
  }
  if (regs == nullptr && x.scsiStatus != 0) {
    Logf("Exit %s (2)", name);
    return 0;
  }
  if (!c.direct) DeliverData(c, buffer.data());
  // The task file when a return-register block is wanted: the same CDB with action 0x01.
  cdb[2] = 0x01;
  return FinishBridgeCommand(device, name, cdb, 16, 8, TaskFileLayout::kEightBytes, x.scsiStatus,
                             regs, regsSize);
}

}  // namespace

const AtaTunnel kCypressTunnel{kName, Refusal, Send};

}  // namespace hwscope
