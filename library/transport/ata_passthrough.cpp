// The disk driver's ATA pass-through: the buffered form for commands that
// move data through the request, the direct form for the sector reads and
// for commands without data.
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "transport/scsi_request.h"

namespace hwscope {
namespace {
using namespace transport;
namespace w = platform::wire;

constexpr const char* kName = "DoAtaPassThrough";

// The names its log lines have always carried, by command.
const char* NameOf(const AtaCommand& c) {
  switch (c.Opcode()) {
    case ata::kConfigurationOverlay:
      return c.Feature() == 0xC2 ? "DoAtaDcoIdentify" : c.Feature() == 0xC3 ? "DoAtaDcoSet" : "DoAtaDcoRestore";
    case 0xF8: return "DoAtaReadNativeMax";
    case 0x27: return "DoAtaReadNativeMaxExt";
    case 0xF9: return "DoAtaSetMax";
    case 0x37: return "DoAtaSetMaxExt";
    case 0xE5: return "DoAtaCheckPowerMode";
    case 0x25: return "DoAtaReadDmaExt";
    default: return kName;
  }
}

const char* Refusal(const AtaCommand& c) {
  std::uint32_t sectors = 0;
  // The count registers name at most 65536 sectors (0 stands for 65536); a
  // longer read would come back short and look complete.
  if (c.direct && !SectorCount(c.length, c.blockSize, c.ext ? 65536u : 256u, &sectors))
    return "more sectors than the count registers hold";
  if (c.direct && !c.DataIn()) return "direct transfers are reads";
  return nullptr;
}

// The driver path's register habits, kept byte for byte: commands without
// an address go with the obsolete device bits set (A0h), the overlay's SET
// and RESTORE with E0h and its IDENTIFY with LBA low 1; SET MAX with the
// LBA bit alone.
w::AtaRegisters DriverRegisters(const AtaCommand& c) {
  w::AtaRegisters r = c.current;
  if (c.Opcode() == ata::kConfigurationOverlay) {
    if (c.Feature() == 0xC2) {
      r.lbaLow = 1;
      r.device = 0xA0;
    } else {
      r.device = 0xE0;
    }
  } else if (c.Opcode() == 0xF9) {
    r.device = static_cast<std::uint8_t>(0x40 | (r.device & 0x0F));
  } else if (r.device == 0) {
    r.device = 0xA0;
  }
  r.reserved = 0;
  return r;
}

std::uint16_t Flags(const AtaCommand& c) {
  const bool in = c.DataIn() || c.nominal == AtaNominal::kIn;
  const bool out = c.DataOut() || c.nominal == AtaNominal::kOut;
  return static_cast<std::uint16_t>(w::kAtaFlagDrdyRequired | (in ? w::kAtaFlagDataIn : 0) |
                                    (out ? w::kAtaFlagDataOut : 0) | (c.ext ? w::kAtaFlag48Bit : 0) |
                                    (c.protocol == AtaProtocol::kDma ? w::kAtaFlagUseDma : 0));
}

w::AtaPassThroughEx Header(const AtaCommand& c, std::uint32_t length) {
  w::AtaPassThroughEx apt;
  std::memset(&apt, 0, sizeof apt);
  apt.length = sizeof(w::AtaPassThroughEx);
  apt.ataFlags = Flags(c);
  apt.dataTransferLength = length;
  apt.timeOutValue = 1;
  apt.previousTaskFile = c.ext ? c.previous : w::AtaRegisters{};
  apt.currentTaskFile = DriverRegisters(c);
  return apt;
}

int Done(const char* name, const w::AtaRegisters& previous, const w::AtaRegisters& current,
         AtaReply* reply) {
  if (reply) reply->taskFiles = {previous, current};
  if (current.features != 0) {  // the error register
    Logf("Exit %s (2) (error 0x%02X)", name, current.features);
    return 0;
  }
  Logf("Exit %s", name);
  return 1;
}

// Commands without data, the sector reads: the direct form. A command
// announced with a direction moves a nominal sector into scratch space.
int Direct(const Device& device, const char* name, const AtaCommand& c, AtaReply* reply) {
  std::uint8_t scratch[512] = {};
  const bool nominal = c.nominal != AtaNominal::kNone && c.length == 0;
  const std::uint32_t length = nominal ? sizeof scratch : c.length;
  const w::AtaPassThroughEx h = Header(c, length);
  w::AtaPassThroughDirect apt;
  std::memcpy(&apt, &h, sizeof apt);
  apt.dataBuffer = nominal ? scratch : c.data;
  std::uint32_t returned = 0;
  if (!device.os.DeviceControl(device.handle, w::kAtaPassThroughDirect, &apt, sizeof apt, &apt,
                               sizeof apt, &returned)) {
    Logf("Exit %s (1) (Err=%d)", name, static_cast<int>(device.os.LastError()));
    return 0;
  }
  return Done(name, apt.previousTaskFile, apt.currentTaskFile, reply);
}

// Commands that move data through the request: the buffered form, data
// after the header at an 8-byte boundary.
int Buffered(const Device& device, const char* name, const AtaCommand& c, AtaReply* reply) {
  constexpr std::size_t kDataOffset = offsetof(w::AtaPassThroughWithBuffer, data);
  std::vector<std::uint8_t> block((kDataOffset + c.length + 7) & ~std::size_t{7}, 0);
  w::AtaPassThroughEx apt = Header(c, c.length);
  apt.dataBufferOffset = kDataOffset;
  std::memcpy(block.data(), &apt, sizeof apt);
  LoadData(c, &block[kDataOffset]);
  const auto size = static_cast<std::uint32_t>(block.size());
  std::uint32_t returned = 0;
  if (!device.os.DeviceControl(device.handle, w::kAtaPassThrough, block.data(), size, block.data(),
                               size, &returned)) {
    Logf("Exit %s (1) (Err=%d)", name, static_cast<int>(device.os.LastError()));
    return 0;
  }
  std::memcpy(&apt, block.data(), sizeof apt);
  if (!Done(name, apt.previousTaskFile, apt.currentTaskFile, reply)) return 0;
  DeliverData(c, &block[kDataOffset]);
  return 1;
}

int Send(const Device& device, const AtaCommand& c, AtaReply* reply) {
  const char* name = NameOf(c);
  if (!StartAta(name, c, Refusal(c), reply)) return 0;
  if (c.length > 0 && !c.direct) return Buffered(device, name, c, reply);
  return Direct(device, name, c, reply);
}

}  // namespace

const AtaTunnel kAtaPassThroughTunnel{kName, Refusal, Send};

}  // namespace hwscope
