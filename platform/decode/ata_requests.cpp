// Native SMART send / receive and ATA pass-through blocks.
#include <algorithm>
#include <cstring>

#include "decode/requests.h"
#include "platform/platform.h"

namespace platform::decode {
namespace {

// SMART buffers move in whole 512-byte sectors, so the 255-sector cap on a receive is 130560
// bytes.
constexpr std::uint32_t kSector = 512;

// Only commands that bring data to the host pass: IDENTIFY DEVICE (ECh), IDENTIFY PACKET DEVICE
// (A1h), and SMART (B0h) with the READ DATA, READ THRESHOLDS or READ LOG feature.
bool IsReceiveCommand(const wire::AtaRegisters& r) {
  if (r.command == 0xEC || r.command == 0xA1) return true;
  return r.command == 0xB0 && (r.features == 0xD0 || r.features == 0xD1 || r.features == 0xD5);
}

// SMART subcommands a send carries: save attributes automatically, save
// attributes, offline immediate, write log, enable, disable, return status.
bool IsSendCommand(const wire::AtaRegisters& r) {
  if (r.command != 0xB0) return false;
  switch (r.features) {
    case 0xD2: case 0xD3: case 0xD4: case 0xD6: case 0xD8: case 0xD9: case 0xDA: return true;
    default: return false;
  }
}

}  // namespace

// Copies the fixed input block, then checks the registers against the direction. A receive must
// name a reading command and ask for whole sectors that fit after the output header. A send must
// carry a known SMART feature, and SMART WRITE LOG must bring whole sectors inside the input.
// request is written only on success.
std::uint32_t DecodeSmartCommand(bool receive, const std::uint8_t* in, std::uint32_t inSize,
                                 std::uint32_t outSize, SmartCommand* request) {
  if (inSize < wire::kSmartCommandInputSize || outSize < wire::kSmartOutputHeaderSize)
    return kErrorInsufficientBuffer;
  wire::SmartCommandInput input;
  std::memcpy(&input, in, wire::kSmartCommandInputSize);
  SmartCommand r;
  r.receive = receive;
  r.regs = input.regs;
  // The reserved register is cleared so that whatever the caller left there is not passed on.
  r.regs.reserved = 0;
  r.bufferSize = input.bufferSize;
  if (receive) {
    if (!IsReceiveCommand(r.regs)) return kErrorInvalidParameter;
    // For example, 512 passes, while 0, 600 (not whole sectors) or 131072 (256 sectors) is
    // refused.
    if (r.bufferSize == 0 || r.bufferSize % kSector != 0 || r.bufferSize > 255 * kSector)
      return kErrorInvalidParameter;
    // The first check guarantees that outSize is at least the header size, so this subtraction
    // cannot wrap.
    if (r.bufferSize > outSize - wire::kSmartOutputHeaderSize) return kErrorInsufficientBuffer;
  } else {
    if (!IsSendCommand(r.regs)) return kErrorInvalidParameter;
    // The log data must follow the block inside the input; inSize is at least the block size here,
    // so the subtraction cannot wrap.
    if (r.writesLog() && (r.bufferSize == 0 || r.bufferSize % kSector != 0 ||
                          r.bufferSize > inSize - wire::kSmartCommandInputSize))
      return kErrorInvalidParameter;
  }
  *request = r;
  return kErrorSuccess;
}

// The buffered and direct blocks have one size, so the header is copied as the buffered form and
// reread as the direct form only for its data pointer. request is written only on success.
std::uint32_t DecodeAtaPassThrough(bool direct, const std::uint8_t* in, std::uint32_t inSize,
                                   std::uint32_t outSize, AtaPassThrough* request) {
  static_assert(sizeof(wire::AtaPassThroughEx) == sizeof(wire::AtaPassThroughDirect));
  constexpr std::uint32_t kHeader = sizeof(wire::AtaPassThroughEx);
  if (inSize < kHeader || outSize < kHeader) return kErrorInsufficientBuffer;
  wire::AtaPassThroughEx apt;
  std::memcpy(&apt, in, kHeader);
  // A length field other than the block size means another layout, and the block is refused.
  if (apt.length != kHeader) return kErrorInvalidParameter;
  AtaPassThrough r;
  r.direct = direct;
  r.flags = apt.ataFlags;
  r.current = apt.currentTaskFile;
  r.previous = apt.previousTaskFile;
  r.current.reserved = 0;
  r.timeoutSeconds = apt.timeOutValue;
  r.length = apt.dataTransferLength;
  // A request flagged for both directions is refused.
  if (r.dataIn() && r.dataOut()) return kErrorInvalidParameter;
  // A length of 0 is allowed and skips the data-area checks below; anything else must be whole
  // sectors, up to 64 MiB.
  if (r.length % kSector != 0 || r.length > kMaxTransferBytes) return kErrorInvalidParameter;
  if (r.length > 0) {
    if (direct) {
      wire::AtaPassThroughDirect aptd;
      std::memcpy(&aptd, in, kHeader);
      // No buffer: the backend decides what a command without data means.
      r.userData = static_cast<std::uint8_t*>(aptd.dataBuffer);
    } else {
      // The data sits in the reply for data in and in the request for data out; with neither flag
      // set it must fit both, so the smaller size is used.
      const std::uint32_t room = r.dataIn() ? outSize : r.dataOut() ? inSize : std::min(inSize, outSize);
      if (!DataAreaFits(apt.dataBufferOffset, kHeader, room, r.length)) return kErrorInvalidParameter;
      r.dataOffset = static_cast<std::uint32_t>(apt.dataBufferOffset);
    }
  }
  *request = r;
  return kErrorSuccess;
}

}  // namespace platform::decode
