// SCSI pass-through blocks, buffered and direct.
#include <cstring>

#include "decode/requests.h"
#include "platform/platform.h"

namespace platform::decode {

// The buffered and direct blocks share one size, so the header is validated as the buffered form
// and reread as the direct form only for its data pointer. request is written only on success.
std::uint32_t DecodeScsiPassThrough(bool direct, const std::uint8_t* in, std::uint32_t inSize,
                                    std::uint32_t outSize, ScsiPassThrough* request) {
  static_assert(sizeof(wire::ScsiPassThrough) == sizeof(wire::ScsiPassThroughDirect));
  constexpr std::uint32_t kHeader = sizeof(wire::ScsiPassThrough);
  if (inSize < kHeader || outSize < kHeader) return kErrorInsufficientBuffer;
  wire::ScsiPassThrough spt;
  std::memcpy(&spt, in, kHeader);
  // The CDB must be 1 to 16 bytes, and the direction must be out, in or unspecified.
  if (spt.length != kHeader || spt.cdbLength == 0 || spt.cdbLength > 16 ||
      spt.dataIn > wire::kScsiDataUnspecified)
    return kErrorInvalidParameter;
  ScsiPassThrough r;
  r.direct = direct;
  // All 16 CDB bytes are copied; cdbLength says how many of them count.
  std::memcpy(r.cdb, spt.cdb, sizeof r.cdb);
  r.cdbLength = spt.cdbLength;
  r.dataIn = spt.dataIn == wire::kScsiDataIn;
  r.length = spt.dataTransferLength;
  r.timeoutSeconds = spt.timeOutValue;
  // Sense comes back inside the reply, after the block.
  r.senseLength = spt.senseInfoLength;
  r.senseOffset = spt.senseInfoOffset;
  // Sense must lie after the block and inside the reply; the 64-bit sum keeps a large offset from
  // wrapping past outSize.
  if (r.senseLength > 0 &&
      (r.senseOffset < kHeader || std::uint64_t{r.senseOffset} + r.senseLength > outSize))
    return kErrorInvalidParameter;
  if (r.length > 0) {
    // Unlike the ATA form, a transfer here must name its direction.
    if (spt.dataIn == wire::kScsiDataUnspecified || r.length > kMaxTransferBytes)
      return kErrorInvalidParameter;
    if (direct) {
      wire::ScsiPassThroughDirect sptd;
      std::memcpy(&sptd, in, kHeader);
      r.userData = static_cast<std::uint8_t*>(sptd.dataBuffer);
      // The direct form refuses a missing buffer when data is to move.
      if (r.userData == nullptr) return kErrorInvalidParameter;
    } else {
      // The buffered data lies in the reply for data in and in the request for data out.
      const std::uint32_t room = r.dataIn ? outSize : inSize;
      if (!DataAreaFits(spt.dataBufferOffset, kHeader, room, r.length)) return kErrorInvalidParameter;
      r.dataOffset = static_cast<std::uint32_t>(spt.dataBufferOffset);
    }
  }
  *request = r;
  return kErrorSuccess;
}

}  // namespace platform::decode
