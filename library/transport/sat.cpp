// SCSI/ATA translation: ATA PASS-THROUGH (12), and (16) for 48-bit commands.
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "transport/scsi_request.h"

namespace hwscope {
namespace {
using namespace transport;
namespace w = platform::wire;

constexpr const char* kName = "DoScsiPassthroughCmd";
constexpr const char* kDirectName = "DoScsiPassthroughDirectCmd";

int Protocol(const AtaCommand& c) {
  switch (c.protocol) {
    case AtaProtocol::kPioIn: return 4;
    case AtaProtocol::kPioOut: return 5;
    case AtaProtocol::kDma: return 6;
    case AtaProtocol::kNonData: break;
  }
  return 3;
}

const char* Refusal(const AtaCommand& c) {
  if (c.direct && !c.DataIn()) return "direct transfers are reads";
  std::uint32_t sectors = 0;
  if (c.direct) {
    if (!SectorCount(c.length, c.blockSize, c.ext ? 65535u : 255u, &sectors))
      return "more sectors than the count register holds";
  } else if (c.length % 512 != 0 || c.length / 512 > (c.ext ? 65535u : 255u)) {
    return "transfer not a count of 512-byte blocks";
  }
  return nullptr;
}

// The end of a SAT command: the sense bytes go to the return-register
// block; a CHECK CONDITION whose sense shows an ATA error fails even then.
int Finish(const char* name, const ScsiExchange& x, AtaReply* reply) {
  if (reply) CopyReturnRegisters(reply->registers, reply->registersSize, x.sense);
  if (x.scsiStatus != 0 && ReturnRegistersShowError(x.sense)) {
    Logf("Exit %s (3)", name);
    return 0;
  }
  Logf("Exit %s", name);
  return 1;
}

int Send(const Device& device, const AtaCommand& c, AtaReply* reply) {
  const char* name = c.direct ? kDirectName : kName;
  if (!StartAta(name, c, Refusal(c), reply)) return 0;
  const bool checkCondition = reply != nullptr && reply->registers != nullptr;
  w::AtaRegisters cur = c.current;
  w::AtaRegisters prev = c.previous;
  // The transfer length field points at the count register: a data command
  // that names no count there carries its length in 512-byte blocks.
  if (c.length > 0 && cur.count == 0 && prev.count == 0) {
    cur.count = static_cast<std::uint8_t>(c.length / 512);
    prev.count = static_cast<std::uint8_t>(c.length / 512 >> 8);
  }
  // T_TYPE: the count is of the device's logical sectors when they are not 512 bytes.
  const int tType = c.blockSize != 512 ? 16 : 0;
  const int tLength = c.length > 0 ? 2 : 0;
  const std::uint8_t byte2 = static_cast<std::uint8_t>(
      (checkCondition ? 32 : 0) + tType + (c.DataOut() ? 0 : 8) + 4 + tLength);
  std::uint8_t cdb[16] = {};
  std::uint8_t cdbLength = 12;
  if (c.ext) {
    cdbLength = 16;
    const std::uint8_t regs[16] = {0x85, static_cast<std::uint8_t>(Protocol(c) * 2 + 1), byte2,
                                   prev.features, cur.features, prev.count, cur.count,
                                   prev.lbaLow, cur.lbaLow, prev.lbaMid, cur.lbaMid,
                                   prev.lbaHigh, cur.lbaHigh, cur.device, cur.command, 0};
    std::memcpy(cdb, regs, 16);
  } else {
    const std::uint8_t regs[12] = {0xA1, static_cast<std::uint8_t>(Protocol(c) * 2), byte2,
                                   cur.features, cur.count, cur.lbaLow, cur.lbaMid, cur.lbaHigh,
                                   cur.device, cur.command, 0, 0};
    std::memcpy(cdb, regs, 12);
  }
  const bool out = c.DataOut() || c.nominal == AtaNominal::kOut;
  const std::uint8_t direction = out ? w::kScsiDataOut : w::kScsiDataIn;
  std::vector<std::uint8_t> buffer;
  const ScsiExchange x = SendAtaCdb(device, c, cdb, cdbLength, direction, 1, &buffer);
  if (!x.ok) {
    Logf("Exit %s (1) (Err=%d)", name, static_cast<int>(x.error));
    return 0;
  }
  if (!checkCondition && x.scsiStatus != 0) {
    Logf("Exit %s (2)", name);
    return 0;
  }
  if (!c.direct) DeliverData(c, buffer.data());
  return Finish(name, x, reply);
}

}  // namespace

const AtaTunnel kSatTunnel{kName, Refusal, Send};

}  // namespace hwscope
