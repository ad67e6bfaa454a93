// SCSI pass-through, buffered and direct, as SG_IO with the same CDB,
// direction, length and sense buffer.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "decode/requests.h"
#include "linux/request_handlers.h"
#include "linux/system_errors.h"
#include "platform/platform.h"
#include "platform/wire.h"

namespace platform::linux_backend {

// Decodes the request and points the data either at the caller's own memory (direct) or inside the
// shared buffer (buffered). It then sends the CDB through SG_IO and writes status, sense length
// and transferred count back into the request header.
std::uint32_t ScsiPassThrough(ControlRequest& r, bool direct) {
  if (r.target.io == nullptr) return kErrorInvalidFunction;
  decode::ScsiPassThrough spt;
  if (auto e = decode::DecodeScsiPassThrough(direct, r.buffer, r.inSize, r.outSize, &spt); e != 0)
    return e;
  const std::uint32_t length = spt.length;
  const std::uint32_t senseLength = spt.senseLength;
  const bool fromDevice = spt.dataIn;
  void* data = nullptr;
  if (length > 0) data = direct ? static_cast<void*>(spt.userData) : r.buffer + spt.dataOffset;

  SgCommand sg;
  std::memcpy(sg.cdb, spt.cdb, spt.cdbLength);
  sg.cdbLength = spt.cdbLength;
  // A zero length means no transfer, whatever the data-in flag says.
  sg.direction = length == 0 ? SgDirection::kNone : fromDevice ? SgDirection::kFromDevice : SgDirection::kToDevice;
  sg.data = data;
  sg.dataLength = length;
  std::uint8_t sense[252] = {};
  sg.sense = sense;
  // The caller's sense length is capped at the 252-byte local buffer.
  sg.senseCapacity = static_cast<std::uint8_t>(std::min<std::uint32_t>(senseLength, sizeof sense));
  sg.timeoutMs = DeviceCommandTimeoutMs(spt.timeoutSeconds);
  if (int rc = r.target.io->SgIo(&sg); rc != 0) return IoErrorFromErrno(rc);
  if (sg.timedOut) return kErrorSemTimeout;
  if (sg.hostStatus != 0) return kErrorIoDevice;

  std::uint32_t transferred = length;
  // A residual within the length shortens the count; e.g. length 512 and resid 12 give 500. A
  // residual outside that range is ignored.
  if (sg.resid > 0 && static_cast<std::uint32_t>(sg.resid) <= length) transferred = length - sg.resid;
  std::uint8_t senseWritten = std::min<std::uint8_t>(sg.senseLength, sg.senseCapacity);
  if (senseWritten > 0) std::memcpy(r.buffer + spt.senseOffset, sense, senseWritten);

  r.buffer[offsetof(wire::ScsiPassThrough, scsiStatus)] = sg.status;
  r.buffer[offsetof(wire::ScsiPassThrough, senseInfoLength)] = senseWritten;
  std::memcpy(r.buffer + offsetof(wire::ScsiPassThrough, dataTransferLength), &transferred, 4);

  std::uint32_t returned = sizeof(wire::ScsiPassThrough);
  // The reply covers the header, the sense area when one was asked for, and, for buffered reads,
  // the data actually received; it is then clipped to outSize.
  if (senseLength > 0) returned = std::max(returned, spt.senseOffset + senseLength);
  if (!direct && length > 0 && fromDevice)
    returned = std::max(returned, spt.dataOffset + transferred);
  *r.returned = std::min(returned, r.outSize);
  return kErrorSuccess;
}

}  // namespace platform::linux_backend
