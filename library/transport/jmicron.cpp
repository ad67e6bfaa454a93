// JMicron USB-to-ATA bridges: the 0xDF vendor command, the port register
// 0x720F that tells which of the two ports holds the drive, and the task
// file in bridge memory (page 0x80 or 0x90).
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "transport/bridge_common.h"

namespace hwscope {
namespace {
using namespace transport;
namespace w = platform::wire;

constexpr const char* kName = "DoScsiPassthroughCmd_jmicron";
constexpr const char* kDirectName = "DoScsiPassthroughDirectCmd_jmicron";

// 48-bit commands without data travel in 28-bit form (only the current
// registers: address bytes a0-a2); a 48-bit transfer cannot be framed.
const char* Refusal(const AtaCommand& c) {
  if (c.ext && c.length > 0) return "the DFh command carries one register set";
  if (c.length > 0xFFFF) return "transfer longer than the 16-bit length field";
  if (c.direct && !c.DataIn()) return "direct transfers are reads";
  std::uint32_t sectors = 0;
  if (c.direct && !SectorCount(c.length, c.blockSize, 256, &sectors))
    return "more sectors than the count register holds";
  return nullptr;
}

int Send(const Device& device, const AtaCommand& c, AtaReply* reply) {
  const char* name = c.direct ? kDirectName : kName;
  if (!StartAta(name, c, Refusal(c), reply)) return 0;
  void* regs = reply ? reply->registers : nullptr;
  std::uint32_t* regsSize = reply ? reply->registersSize : nullptr;
  bool second = false;
  if (!ProbeJMicronPort(device, name, &second)) return 0;
  const std::uint8_t select = second ? 0xB0 : 0xA0;
  const std::uint8_t page = second ? 0x90 : 0x80;
  // The port's device select, with the LBA bit and address bits 27-24.
  const w::AtaRegisters& r = c.current;
  const std::uint8_t dev = static_cast<std::uint8_t>(select | (r.device & 0x4F));
  std::uint8_t cdb[12] = {0xDF};
  cdb[1] = c.DataIn() ? 0x10 : 0x00;
  cdb[3] = static_cast<std::uint8_t>(c.length >> 8);
  cdb[4] = static_cast<std::uint8_t>(c.length);
  const std::uint8_t regBytes[7] = {r.features, r.count, r.lbaLow, r.lbaMid, r.lbaHigh, dev, r.command};
  std::memcpy(cdb + 5, regBytes, 7);
  const std::uint8_t direction = c.DataOut() ? w::kScsiDataOut : w::kScsiDataIn;
  std::vector<std::uint8_t> buffer;
  const ScsiExchange x = SendAtaCdb(device, c, cdb, 12, direction, 1, &buffer);
  if (!x.ok || (regs == nullptr && x.scsiStatus != 0)) return 0;
  if (!c.direct) DeliverData(c, buffer.data());
  const std::uint8_t taskFile[12] = {0xDF, 0x10, 0x00, 0x00, 0x10, 0x00, page, 0x00, 0x00, 0x00, 0x00, 0xFD};
  return FinishBridgeCommand(device, name, taskFile, 12, 16, TaskFileLayout::kJMicronMemory,
                             x.scsiStatus, regs, regsSize);
}

}  // namespace

const AtaTunnel kJMicronTunnel{kName, Refusal, Send};

}  // namespace hwscope
