// The control codes' input blocks decoded once, into typed requests that
// both backends serve. Each decoder checks the envelope: block sizes,
// length fields, data and sense areas against the buffers they travel in,
// and the limits of a transfer. What a device makes of a well-formed request
// (which commands it knows, how much data a command moves) stays with the
// backend. A decoder returns 0 or the Windows error code of the refusal:
//   a block shorter than its fixed part           kErrorInsufficientBuffer
//   a reply too small for the data asked for      kErrorInsufficientBuffer
//   a field out of range, an area outside its buffer   kErrorInvalidParameter
//   a property, protocol or data kind not served  kErrorNotSupported
#pragma once

#include <cstdint>

#include "platform/wire.h"

namespace platform::decode {

// Largest data area of an ATA or SCSI pass-through request.
inline constexpr std::uint32_t kMaxTransferBytes = 64u << 20;
// Largest NVMe data of a protocol-specific query or a miniport request: the
// data area of their blocks.
inline constexpr std::uint32_t kMaxNvmeDataBytes = 4096;

// A buffered request's data area: after the block's header and, with its
// length, inside the room the buffer it travels in gives it.
inline bool DataAreaFits(std::uint64_t offset, std::uint32_t header, std::uint32_t room,
                         std::uint32_t length) {
  return offset >= header && offset <= room && length <= room - offset;
}

// ---- native SMART send / receive ------------------------------------------
struct SmartCommand {
  bool receive = false;          // receive drive data, else send drive command
  wire::AtaRegisters regs{};
  std::uint32_t bufferSize = 0;  // receive: bytes asked for; send: data bytes that follow
  // Send with data (SMART WRITE LOG): the data follows the block in the input.
  std::uint32_t dataOffset = wire::kSmartCommandInputSize;
  bool returnStatus() const { return !receive && regs.features == 0xDA; }
  bool writesLog() const { return !receive && regs.features == 0xD6; }
};
// Receive: IDENTIFY (ECh), IDENTIFY PACKET (A1h), SMART READ DATA, READ
// THRESHOLDS, READ LOG (B0h D0h/D1h/D5h) with 1 to 255 whole sectors that fit
// the reply. Send: SMART B0h with a feature that moves no data to the host.
std::uint32_t DecodeSmartCommand(bool receive, const std::uint8_t* in, std::uint32_t inSize,
                                 std::uint32_t outSize, SmartCommand* request);

// ---- ATA pass-through ------------------------------------------------------
struct AtaPassThrough {
  bool direct = false;
  std::uint16_t flags = 0;
  wire::AtaRegisters current{};
  wire::AtaRegisters previous{};
  std::uint32_t timeoutSeconds = 0;
  std::uint32_t length = 0;      // data transfer length, whole sectors
  std::uint32_t dataOffset = 0;  // buffered form: the data area in the buffers
  std::uint8_t* userData = nullptr;  // direct form: the caller's data, or none
  bool dataIn() const { return (flags & wire::kAtaFlagDataIn) != 0; }
  bool dataOut() const { return (flags & wire::kAtaFlagDataOut) != 0; }
  bool ext48() const { return (flags & wire::kAtaFlag48Bit) != 0; }
};
// The data area of the buffered form lies after the block, inside the reply
// for data in, inside the request for data out, and inside both when no
// direction is flagged.
std::uint32_t DecodeAtaPassThrough(bool direct, const std::uint8_t* in, std::uint32_t inSize,
                                   std::uint32_t outSize, AtaPassThrough* request);

// ---- SCSI pass-through -----------------------------------------------------
struct ScsiPassThrough {
  bool direct = false;
  std::uint8_t cdb[16] = {};
  std::uint8_t cdbLength = 0;
  bool dataIn = false;           // from the device (when length > 0)
  std::uint32_t length = 0;
  std::uint32_t dataOffset = 0;  // buffered form
  std::uint8_t* userData = nullptr;  // direct form
  std::uint32_t senseOffset = 0;  // inside the reply
  std::uint8_t senseLength = 0;
  std::uint32_t timeoutSeconds = 0;
};
// A transfer needs a direction: data with "unspecified" is refused.
std::uint32_t DecodeScsiPassThrough(bool direct, const std::uint8_t* in, std::uint32_t inSize,
                                    std::uint32_t outSize, ScsiPassThrough* request);

// ---- NVMe admin commands ---------------------------------------------------
// One admin command as a query or a miniport request carries it.
struct NvmeAdmin {
  std::uint8_t opcode = 0;
  std::uint32_t nsid = 0;
  std::uint32_t cdw10 = 0, cdw11 = 0, cdw12 = 0, cdw13 = 0, cdw14 = 0, cdw15 = 0;
  std::uint32_t length = 0;  // data bytes from the controller
};
inline constexpr std::uint8_t kNvmeAdminGetLogPage = 0x02;
inline constexpr std::uint8_t kNvmeAdminIdentify = 0x06;
inline constexpr std::uint32_t kNvmeAllNamespaces = 0xFFFFFFFF;

// ---- storage property query ------------------------------------------------
struct StorageQuery {
  enum class Property { kDevice, kAdapterProtocol, kDeviceProtocol };
  Property property = Property::kDevice;
  bool exists = false;  // "is the property there" rather than "give it"
  // Protocol-specific (NVMe) standard queries:
  wire::StorageProtocolSpecificData protocol{};  // as asked, echoed in the reply
  // The admin command that fetches the data. The namespace of an identify
  // of a namespace (CNS 0) is requestSubValue, 0 when the caller left it
  // to the disk.
  NvmeAdmin admin;
  std::uint32_t replySize = 0;  // bytes of the reply up to the end of the data
};
std::uint32_t DecodeStorageQuery(const std::uint8_t* in, std::uint32_t inSize,
                                 std::uint32_t outSize, StorageQuery* request);

// ---- SCSI miniport: NVMe pass-through ("NvmeMini") ---------------------------
struct MiniportNvme {
  NvmeAdmin admin;  // length: the data buffer length
};
// A control block that is not the NVMe pass-through is kErrorInvalidFunction,
// as a miniport answers a request that is not its own.
std::uint32_t DecodeMiniportNvme(const std::uint8_t* in, std::uint32_t inSize,
                                 std::uint32_t outSize, MiniportNvme* request);

// ---- storage protocol command: one NVMe admin command without data -----------
struct ProtocolCommand {
  wire::StorageProtocolCommand block{};  // up to the error information, echoed in the reply
  NvmeAdmin admin;                       // no data moves
  bool errorInfo = false;                // the completion goes to block.errorInfoOffset
  std::uint32_t replySize = 0;           // bytes of the reply
};
// A block of another version or layout, or error information outside the
// reply, is kErrorInvalidParameter; a protocol other than NVMe, or data in
// either direction, is kErrorNotSupported.
std::uint32_t DecodeProtocolCommand(const std::uint8_t* in, std::uint32_t inSize,
                                    std::uint32_t outSize, ProtocolCommand* request);

}  // namespace platform::decode
