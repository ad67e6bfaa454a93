// The disk driver's own ATA requests: native SMART version / send /
// receive and ATA pass-through (buffered and direct). Only drives on the
// native driver answer them; bridged disks reject them as their drivers do.
#include <cstring>

#include "decode/requests.h"
#include "platform/wire.h"
#include "sim/sim_machine.h"

namespace platform::sim {
namespace {

namespace w = platform::wire;

// Only a directly attached ATA drive answers these requests; bridged or NVMe disks get an
// invalid-function failure.
bool NativeAta(const SimDisk& disk) {
  return disk.spec().bridge == Bridge::kNative && disk.spec().kind == DriveKind::kAta;
}

// With prev (48-bit form) the previous registers supply the high bytes of features and count and
// LBA bits 24-47. Without it, LBA bits 24-27 come from the device register's low nibble: device
// 0xE5 with LBA registers 0x10, 0x20, 0x30 gives 0x05302010.
AtaTaskFile FromRegisters(const w::AtaRegisters& cur, const w::AtaRegisters* prev) {
  AtaTaskFile tf;
  tf.features = cur.features;
  tf.count = cur.count;
  tf.device = cur.device;
  tf.command = cur.command;
  tf.lba = cur.lbaLow | (cur.lbaMid << 8) | (cur.lbaHigh << 16);
  if (prev) {
    tf.ext = true;
    tf.features = static_cast<std::uint16_t>(tf.features | (prev->features << 8));
    tf.count = static_cast<std::uint16_t>(tf.count | (prev->count << 8));
    tf.lba |= (static_cast<std::uint64_t>(prev->lbaLow) << 24) |
              (static_cast<std::uint64_t>(prev->lbaMid) << 32) |
              (static_cast<std::uint64_t>(prev->lbaHigh) << 40);
  } else {
    tf.lba |= static_cast<std::uint64_t>(cur.device & 0x0F) << 24;
  }
  return tf;
}

}  // namespace

IoResult NativeSmartRequest(SimDisk& disk, std::uint32_t code, const std::uint8_t* in,
                            std::uint32_t inSize, std::uint8_t* out, std::uint32_t outSize) {
  if (!NativeAta(disk)) return IoFail(kErrorInvalidFunction);
  if (code == w::kSmartGetVersion) {
    if (outSize < sizeof(w::SmartVersionBlock)) return IoFail(kErrorInsufficientBuffer);
    w::SmartVersionBlock v{};
    v.version = 1;
    v.revision = 1;
    // The device map has one bit, picked by the drive number's low two bits: drive 5 gives 0x02.
    v.ideDeviceMap = static_cast<std::uint8_t>(1u << (disk.spec().number & 3));
    v.capabilities = 1 | 4;
    std::memcpy(out, &v, sizeof v);
    return IoOk(sizeof v);
  }
  // Only the receive code reads data back; every other code that reaches the decoder is treated as
  // a send.
  const bool receive = code == w::kSmartRcvDriveData;
  decode::SmartCommand request;
  if (auto e = decode::DecodeSmartCommand(receive, in, inSize, outSize, &request); e != 0)
    return IoFail(e);
  const w::AtaRegisters& r = request.regs;
  const std::uint8_t feature = r.features;
  const bool dataIn = receive;
  AtaTaskFile tf = FromRegisters(r, nullptr);
  // The drive's own idea of how many bytes the command moves sizes both the buffer check and the
  // data buffer.
  const AtaTransfer t = disk.ata()->TransferOf(tf);
  // The drive moves what its command moves: the caller's buffer must hold it.
  if (dataIn && request.bufferSize < t.bytes) return IoFail(kErrorInvalidParameter);
  std::vector<std::uint8_t> data(t.bytes, 0);
  // A log-writing send takes its payload from the input right after the request's header, at
  // dataOffset.
  if (request.writesLog() && t.bytes != 0) {
    if (request.bufferSize < t.bytes) return IoFail(kErrorInvalidParameter);
    std::memcpy(data.data(), in + request.dataOffset, t.bytes);
  }
  const AtaResult res = disk.RunAta(tf, data.data());
  if (!res.answered) return IoFail(kErrorSemTimeout);  // the driver's timeout
  // The output header is cleared before either the error path or the success path fills it.
  std::memset(out, 0, w::kSmartOutputHeaderSize);
  w::SmartDriverStatus status{};
  std::uint32_t bufferSize = 0;
  // On a device error, only the status block (driver error plus the drive's error register) is
  // written; the buffer size at offset 0 stays zero.
  if (!res.ok()) {
    status.driverError = w::kSmartIdeError;
    status.ideError = res.error;
    std::memcpy(out + 4, &status, sizeof status);
    return IoFail(kErrorIoDevice);
  }
  std::uint32_t bytes = w::kSmartOutputHeaderSize;
  if (dataIn) {
    std::memcpy(out + w::kSmartOutputHeaderSize, data.data(), t.bytes);
    bufferSize = t.bytes;
    bytes += t.bytes;
  } else if (feature == 0xDA && outSize >= w::kSmartOutputHeaderSize + 8) {
    // RETURN STATUS: the registers the drive returned follow the status.
    const w::AtaRegisters regs{res.error,
                               static_cast<std::uint8_t>(res.count),
                               static_cast<std::uint8_t>(res.lba),
                               static_cast<std::uint8_t>(res.lba >> 8),
                               static_cast<std::uint8_t>(res.lba >> 16),
                               res.device,
                               res.status,
                               0};
    std::memcpy(out + w::kSmartOutputHeaderSize, &regs, sizeof regs);
    // For RETURN STATUS the eight register bytes count as the returned buffer.
    bufferSize = 8;
    bytes += 8;
  }
  // The nativeBufferSize fault changes only the reported buffer size of data reads; the copied
  // bytes and returned length stay as they were.
  if (disk.spec().faults.nativeBufferSize && dataIn) bufferSize = *disk.spec().faults.nativeBufferSize;
  // The output starts with the buffer size, followed directly by the driver status.
  std::memcpy(out, &bufferSize, 4);
  std::memcpy(out + 4, &status, sizeof status);
  return IoOk(bytes);
}

IoResult AtaPassThroughRequest(SimDisk& disk, bool direct, const std::uint8_t* in,
                               std::uint32_t inSize, std::uint8_t* out, std::uint32_t outSize) {
  if (!NativeAta(disk)) return IoFail(kErrorInvalidFunction);
  constexpr std::uint32_t kHeader = sizeof(w::AtaPassThroughEx);
  decode::AtaPassThrough apt;
  if (auto e = decode::DecodeAtaPassThrough(direct, in, inSize, outSize, &apt); e != 0)
    return IoFail(e);
  const bool flagIn = apt.dataIn();
  const bool flagOut = apt.dataOut();
  const std::uint32_t length = apt.length;
  std::uint8_t* userBuffer = apt.userData;  // direct form: the caller's data
  const bool ext = apt.ext48();
  AtaTaskFile tf = FromRegisters(apt.current, ext ? &apt.previous : nullptr);
  const AtaTransfer t = disk.ata()->TransferOf(tf);
  // Direction comes from the command's protocol, not from the caller's flags, which are then
  // checked against it.
  const bool cmdIn = t.protocol == AtaProtocol::kPioIn || t.protocol == AtaProtocol::kDmaIn;
  std::vector<std::uint8_t> data(t.bytes, 0);
  // Non-data commands skip every direction, length and DMA check.
  if (t.protocol != AtaProtocol::kNonData) {
    // A data command needs a matching direction and room for all its data.
    if ((cmdIn && !flagIn) || (!cmdIn && !flagOut) || length < t.bytes)
      return IoFail(kErrorInvalidParameter);
    // The DMA flag must match how the command moves its data.
    const bool dma = t.protocol == AtaProtocol::kDmaIn;
    // Only the DMA-in protocol counts as DMA here, so every other data command must come without
    // the DMA flag.
    if (dma != ((apt.flags & w::kAtaFlagUseDma) != 0)) return IoFail(kErrorInvalidParameter);
    if (direct && userBuffer == nullptr) return IoFail(kErrorInvalidParameter);
    // A data-out payload comes from the caller's own buffer in the direct form, or from the input
    // at dataOffset in the buffered form.
    if (!cmdIn) std::memcpy(data.data(), direct ? userBuffer : in + apt.dataOffset, t.bytes);
  }
  const AtaResult res = disk.RunAta(tf, data.data());
  if (!res.answered) return IoFail(kErrorSemTimeout);  // the driver's timeout
  std::uint32_t moved = 0;
  // Data goes back only when the command succeeds; otherwise the reported transfer length stays 0.
  if (cmdIn && res.ok()) {
    std::memcpy(direct ? userBuffer : out + apt.dataOffset, data.data(), t.bytes);
    moved = t.bytes;
  }
  // The reply starts as a copy of the caller's header; the task files and transfer length are then
  // overwritten with what the drive returned.
  std::memcpy(out, in, kHeader);
  auto* reply = reinterpret_cast<w::AtaPassThroughEx*>(out);
  w::AtaRegisters cur{res.error,
                      static_cast<std::uint8_t>(res.count),
                      static_cast<std::uint8_t>(res.lba),
                      static_cast<std::uint8_t>(res.lba >> 8),
                      static_cast<std::uint8_t>(res.lba >> 16),
                      res.device,
                      res.status,
                      0};
  w::AtaRegisters prev{};
  // For 48-bit commands the previous task file carries the high bytes of count and LBA, with the
  // status in its command field.
  if (ext) {
    prev.count = static_cast<std::uint8_t>(res.count >> 8);
    prev.lbaLow = static_cast<std::uint8_t>(res.lba >> 24);
    prev.lbaMid = static_cast<std::uint8_t>(res.lba >> 32);
    prev.lbaHigh = static_cast<std::uint8_t>(res.lba >> 40);
    prev.device = res.device;
    prev.command = res.status;
  }
  std::memcpy(&reply->currentTaskFile, &cur, sizeof cur);
  std::memcpy(&reply->previousTaskFile, &prev, sizeof prev);
  std::memcpy(&reply->dataTransferLength, &moved, sizeof moved);
  // The buffered form returns the header plus the data up to its end; the direct form, or any
  // request that moved nothing, returns only the header.
  const std::uint32_t bytes =
      (!direct && moved) ? apt.dataOffset + moved : kHeader;
  return IoOk(bytes);
}

}  // namespace platform::sim
