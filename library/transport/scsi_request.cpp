/*
 * Builds SCSI pass-through requests and provides the shared steps that ATA tunnels wrap around
 * them. SendScsi packs the header, sense area and data into one buffer at the offsets an SptForm
 * gives. SendScsiDirect instead points the header at the caller's buffer and keeps sense in a
 * fixed block. A tunnel calls StartAta first, then SendAtaCdb, which picks the direct or buffered
 * form and loads data-out bytes through LoadData. It then calls DeliverData for buffered reads and
 * copies or fills the return-register block, judging it with ReturnRegistersShowError.
 */
#include "transport/scsi_request.h"

#include <cstring>
#include <vector>

#include "frame/log.h"

namespace hwscope::transport {
namespace w = platform::wire;

namespace {

// Fills only the fields both request forms share; the sense and data locations are left for each
// caller to set.
w::ScsiPassThrough Header(std::uint8_t target, const std::uint8_t* cdb, std::uint8_t cdbLength,
                          std::uint8_t direction, std::uint32_t length, std::uint32_t timeout) {
  w::ScsiPassThrough spt{};
  spt.length = sizeof(w::ScsiPassThrough);
  spt.targetId = target;
  spt.cdbLength = cdbLength;
  spt.dataIn = direction;
  spt.dataTransferLength = length;
  spt.timeOutValue = timeout;
  std::memcpy(spt.cdb, cdb, cdbLength);
  return spt;
}

}  // namespace

ScsiExchange SendScsi(const Device& device, const SptForm& form, std::uint8_t target,
                      const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint8_t direction,
                      std::uint8_t* data, std::uint32_t length, std::uint32_t timeoutSeconds) {
  // One buffer is both input and output of the device control call, so the reply overwrites the
  // request in place; with length 512 the call size is dataOffset + 512.
  const std::uint32_t size = form.dataOffset + length;
  std::vector<std::uint8_t> buffer(size, 0);
  w::ScsiPassThrough spt = Header(target, cdb, cdbLength, direction, length, timeoutSeconds);
  spt.senseInfoLength = static_cast<std::uint8_t>(form.senseLength);
  spt.senseInfoOffset = form.senseOffset;
  spt.dataBufferOffset = form.dataOffset;
  std::memcpy(buffer.data(), &spt, sizeof spt);
  // The data area stays zeroed when length is 0 or data is null.
  if (direction == w::kScsiDataOut && length && data) std::memcpy(&buffer[form.dataOffset], data, length);
  ScsiExchange x;
  x.ok = device.os.DeviceControl(device.handle, w::kScsiPassThrough, buffer.data(), size,
                                           buffer.data(), size, &x.bytesReturned);
  // On a failed call only error is set; scsiStatus and sense remain zero.
  if (!x.ok) {
    x.error = device.os.LastError();
    return x;
  }
  // The header is read back because the driver writes the status and the transferred length into
  // it.
  std::memcpy(&spt, buffer.data(), sizeof spt);
  x.scsiStatus = spt.scsiStatus;
  x.dataTransferLength = spt.dataTransferLength;
  std::memcpy(x.sense, &buffer[form.senseOffset], form.senseLength);
  // A read copies back the full requested length, not the dataTransferLength the reply reports.
  if (direction == w::kScsiDataIn && length && data) std::memcpy(data, &buffer[form.dataOffset], length);
  return x;
}

ScsiExchange SendScsiDirect(const Device& device, std::uint8_t target, const std::uint8_t* cdb,
                            std::uint8_t cdbLength, std::uint8_t direction, void* buffer,
                            std::uint32_t length, std::uint32_t timeoutSeconds) {
  w::ScsiPassThroughDirectWithSense block{};
  w::ScsiPassThrough spt = Header(target, cdb, cdbLength, direction, length, timeoutSeconds);
  std::memcpy(&block.sptd, &spt, sizeof spt);
  block.sptd.dataBuffer = buffer;
  block.sptd.senseInfoLength = sizeof block.sense;
  // The sense offset is measured from the start of the combined block, which is also the block
  // passed to the call.
  block.sptd.senseInfoOffset = offsetof(w::ScsiPassThroughDirectWithSense, sense);
  ScsiExchange x;
  x.ok = device.os.DeviceControl(device.handle, w::kScsiPassThroughDirect, &block, sizeof block,
                                           &block, sizeof block, &x.bytesReturned);
  if (!x.ok) {
    x.error = device.os.LastError();
    return x;
  }
  x.scsiStatus = block.sptd.scsiStatus;
  x.dataTransferLength = block.sptd.dataTransferLength;
  std::memcpy(x.sense, block.sense, sizeof block.sense);
  return x;
}

bool StartAta(const char* name, const AtaCommand& command, const char* refusal,
              AtaReply* reply) {
  Logf("Enter %s", name);
  // The tunnel's own refusal takes precedence; the command's fault is only consulted when the
  // tunnel has none.
  if (refusal == nullptr) refusal = command.fault;
  if (refusal == nullptr) return true;
  Logf("Exit %s (command 0x%02X refused: %s)", name, command.Opcode(), refusal);
  if (reply) reply->refusal = refusal;
  return false;
}

void DeliverData(const AtaCommand& command, const std::uint8_t* read) {
  std::uint32_t* size = command.dataSize;
  // With length 512: a null size copies unconditionally; *size 1024 copies and sets it to 512;
  // *size 256 copies nothing and sets it to 0.
  if (command.DataIn() && command.data != nullptr && command.length > 0 &&
      (size == nullptr || *size >= command.length)) {
    std::memcpy(command.data, read, command.length);
    if (size) *size = command.length;
  } else if (size) {
    *size = 0;
  }
}

void LoadData(const AtaCommand& command, std::uint8_t* out) {
  if (command.DataOut() && command.data != nullptr)
    std::memcpy(out, command.data, command.length);
}

ScsiExchange SendAtaCdb(const Device& device, const AtaCommand& command, const std::uint8_t* cdb,
                        std::uint8_t cdbLength, std::uint8_t direction,
                        std::uint32_t timeoutSeconds, std::vector<std::uint8_t>* buffer) {
  // Direct commands bypass *buffer entirely, and the device reads into command.data.
  if (command.direct)
    return SendScsiDirect(device, 1, cdb, cdbLength, direction, command.data, command.length,
                          timeoutSeconds);
  // The buffer is sized and zeroed to command.length before any data-out bytes are loaded.
  buffer->assign(command.length, 0);
  LoadData(command, buffer->data());
  return SendScsi(device, kSptLongSense, 1, cdb, cdbLength, direction, buffer->data(),
                  command.length, timeoutSeconds);
}

bool FillReturnRegisters(void* block, std::uint32_t* size, std::uint8_t error, std::uint8_t count,
                         std::uint8_t lbaLow, std::uint8_t lbaMid, std::uint8_t lbaHigh,
                         std::uint8_t device, std::uint8_t status) {
  if (block == nullptr || size == nullptr) return false;
  if (*size < w::kReturnRegisterBlockSize) {
    *size = 0;
    return false;
  }
  // Bytes that are not assigned below keep whatever the caller's block already held.
  auto* b = static_cast<std::uint8_t*>(block);
  b[0] = w::kSenseDescriptorCurrent;
  b[1] = w::kSenseKeyRecoveredError;
  b[2] = 0x00;
  b[3] = w::kAscqAtaInformationAvailable;
  // Byte 7 counts the 14 bytes after it, up to byte 21; byte 9 gives the descriptor's 12 bytes
  // after its two-byte header.
  b[7] = 0x0E;
  b[8] = w::kAtaStatusDescriptor;
  b[9] = 0x0C;
  b[10] = 0x00;
  b[11] = error;
  b[13] = count;
  b[15] = lbaLow;
  b[17] = lbaMid;
  b[19] = lbaHigh;
  b[20] = device;
  b[21] = status;
  return true;
}

bool CopyReturnRegisters(void* block, std::uint32_t* size, const std::uint8_t* sense) {
  if (block == nullptr || size == nullptr) return false;
  if (*size < w::kReturnRegisterBlockSize) {
    *size = 0;
    return false;
  }
  // On success *size is left as given, not set to the bytes copied.
  std::memcpy(block, sense, w::kReturnRegisterBlockSize);
  return true;
}

bool ReturnRegistersShowError(const void* block) {
  const auto* b = static_cast<const std::uint8_t*>(block);
  const std::uint8_t key = b[1] & 0x0F;
  // Descriptor format (0x72/0x73) keeps the key in byte 1; fixed format (0x70/0x71, matched by the
  // 0x7E mask) keeps it in byte 2.
  if (b[0] == 0x72 || b[0] == 0x73) {
    if (key != 0x00 && key != w::kSenseKeyRecoveredError) return true;
    // Bit 0 of the returned status is ERR: 0x51 counts as an error, 0x50 does not.
    if (b[8] == w::kAtaStatusDescriptor) return (b[21] & 0x01) != 0;
    return false;
  }
  if ((b[0] & 0x7E) == 0x70) {  // fixed format
    const std::uint8_t fixedKey = b[2] & 0x0F;
    return fixedKey != 0x00 && fixedKey != w::kSenseKeyRecoveredError;
  }
  return true;  // CHECK CONDITION without usable sense
}

bool SectorCount(std::uint32_t size, std::uint32_t sectorSize, std::uint32_t maxSectors,
                 std::uint32_t* count) {
  // With size 4096, sectorSize 4096 and maxSectors 255 the count is 1; sectorSize 520 or size 0
  // returns false and leaves *count untouched.
  if (sectorSize < 512 || (sectorSize & (sectorSize - 1)) != 0) return false;
  if (size == 0 || size % sectorSize != 0 || size / sectorSize > maxSectors) return false;
  *count = size / sectorSize;
  return true;
}

}  // namespace hwscope::transport
