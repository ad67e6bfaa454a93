// Storage property queries, the miniport's NVMe pass-through and the storage
// protocol command: all carry NVMe admin commands, decoded here into one form.
#include <cstddef>
#include <cstring>

#include "decode/requests.h"
#include "platform/platform.h"

namespace platform::decode {
namespace {

// The admin command behind a protocol-specific query's data type; false for
// a data type no driver serves here.
bool QueryCommand(const wire::StorageProtocolSpecificData& p, NvmeAdmin* admin) {
  // The caller has already bounded dataLength to 4..4096 and requestValue to one byte before this
  // mapping runs.
  switch (p.dataType) {
    case wire::kNvmeDataTypeIdentify:
      admin->opcode = kNvmeAdminIdentify;
      admin->cdw10 = p.requestValue;  // CNS: 1 controller, 0 namespace
      // Only a namespace identify (CNS 0) carries a namespace, taken from requestSubValue; any
      // other CNS gets nsid 0.
      admin->nsid = p.requestValue == 0 ? p.requestSubValue : 0;
      // Identify always asks for the full 4096 bytes, whatever dataLength the query gave.
      admin->length = kMaxNvmeDataBytes;
      return true;
    case wire::kNvmeDataTypeLogPage: {
      admin->opcode = kNvmeAdminGetLogPage;
      admin->length = p.dataLength & ~3u;  // whole dwords
      // The dword count is zero-based. dataLength 512 gives 127, and dataLength 6 rounds down to 4
      // and gives 0. The caller's dataLength >= 4 check keeps this from wrapping.
      const std::uint32_t dwords = admin->length / 4 - 1;
      admin->nsid = kNvmeAllNamespaces;
      // The low 16 bits of the count go in the upper half of CDW10, beside the log identifier; the
      // high bits go into CDW11. For 4096 bytes the count is 1023, so cdw10 is 0x03FF0000 | id and
      // cdw11 is 0.
      admin->cdw10 = (dwords & 0xFFFF) << 16 | p.requestValue;
      admin->cdw11 = dwords >> 16;
      admin->cdw12 = p.requestSubValue;   // offset, low half
      admin->cdw13 = p.requestSubValue2;  // offset, high half
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Reads the property id and query type from the first 8 bytes. A device property, or any exists
// query, is accepted at that point without reading further. A standard protocol-specific query
// also decodes the NVMe descriptor and derives the admin command that fetches its data.
std::uint32_t DecodeStorageQuery(const std::uint8_t* in, std::uint32_t inSize,
                                 std::uint32_t outSize, StorageQuery* request) {
  // Input too short for these two fields is reported as a parameter error, not as an insufficient
  // buffer.
  if (inSize < 8) return kErrorInvalidParameter;
  std::uint32_t propertyId = 0, queryType = 0;
  std::memcpy(&propertyId, in, 4);
  std::memcpy(&queryType, in + 4, 4);
  StorageQuery r;
  switch (propertyId) {
    case wire::kStorageDeviceProperty: r.property = StorageQuery::Property::kDevice; break;
    case wire::kStorageAdapterProtocolSpecificProperty:
      r.property = StorageQuery::Property::kAdapterProtocol;
      break;
    case wire::kStorageDeviceProtocolSpecificProperty:
      r.property = StorageQuery::Property::kDeviceProtocol;
      break;
    default: return kErrorNotSupported;
  }
  if (queryType != wire::kPropertyStandardQuery && queryType != wire::kPropertyExistsQuery)
    return kErrorInvalidParameter;
  r.exists = queryType == wire::kPropertyExistsQuery;
  // For these, protocol, admin and replySize keep their defaults.
  if (r.property == StorageQuery::Property::kDevice || r.exists) {
    *request = r;
    return kErrorSuccess;
  }

  // dataOffset counts from the start of the descriptor, so the data ends at kSpecific + dataOffset
  // + dataLength in the reply.
  constexpr std::uint32_t kSpecific = offsetof(wire::StorageProtocolQuery, specific);
  constexpr std::uint32_t kHeader = kSpecific + sizeof(wire::StorageProtocolSpecificData);
  if (inSize < kHeader) return kErrorInvalidParameter;
  wire::StorageProtocolSpecificData& p = r.protocol;
  std::memcpy(&p, in + kSpecific, sizeof p);
  if (p.protocolType != wire::kProtocolTypeNvme) return kErrorNotSupported;
  // The offset must clear the descriptor itself so the data cannot overlap it; the length must be
  // 4 to 4096 bytes, and the log identifier must fit one byte.
  if (p.dataOffset < sizeof p || p.dataLength < 4 || p.dataLength > kMaxNvmeDataBytes ||
      p.requestValue > 0xFF)
    return kErrorInvalidParameter;
  // Summed in 64 bits so that a huge dataOffset cannot wrap below outSize.
  const std::uint64_t end = std::uint64_t{kSpecific} + p.dataOffset + p.dataLength;
  if (end > outSize) return kErrorInsufficientBuffer;
  if (!QueryCommand(p, &r.admin)) return kErrorNotSupported;
  // end is no larger than outSize here, so narrowing it is exact.
  r.replySize = static_cast<std::uint32_t>(end);
  *request = r;
  return kErrorSuccess;
}

// Checks the control header's length, signature and control code, then reads the 16 command
// dwords, direction, queue id and buffer length at their offsets in the pass-through block. It
// accepts only admin-queue reads whose data fits both buffers after the block's data offset.
std::uint32_t DecodeMiniportNvme(const std::uint8_t* in, std::uint32_t inSize,
                                 std::uint32_t outSize, MiniportNvme* request) {
  if (inSize < sizeof(wire::SrbIoControl)) return kErrorInvalidParameter;
  wire::SrbIoControl srb;
  std::memcpy(&srb, in, sizeof srb);
  if (srb.headerLength != sizeof srb || std::memcmp(srb.signature, wire::kNvmeMiniportSignature, 8) != 0 ||
      srb.controlCode != wire::kNvmePassThroughControlCode)
    return kErrorInvalidFunction;
  constexpr std::uint32_t kData = offsetof(wire::NvmePassThroughIoctl, data);
  // The control header's length field counts the bytes after the header, so it must reach at least
  // the start of the data area.
  if (inSize < kData || outSize < kData || srb.length < kData - sizeof srb) return kErrorInvalidParameter;
  std::uint32_t command[16], direction = 0, queueId = 0, dataLength = 0;
  std::memcpy(command, in + offsetof(wire::NvmePassThroughIoctl, command), sizeof command);
  std::memcpy(&direction, in + offsetof(wire::NvmePassThroughIoctl, direction), 4);
  std::memcpy(&queueId, in + offsetof(wire::NvmePassThroughIoctl, queueId), 4);
  std::memcpy(&dataLength, in + offsetof(wire::NvmePassThroughIoctl, dataBufferLength), 4);
  // Admin commands that read from the controller.
  if (queueId != 0 || direction != wire::kNvmeFromDevice || dataLength > kMaxNvmeDataBytes ||
      kData + std::uint64_t{dataLength} > (inSize < outSize ? inSize : outSize))
    return kErrorInvalidParameter;
  MiniportNvme r;
  // The opcode is the low byte of dword 0; dwords 2 to 9 are not copied.
  r.admin.opcode = static_cast<std::uint8_t>(command[0]);
  r.admin.nsid = command[1];
  r.admin.cdw10 = command[10];
  r.admin.cdw11 = command[11];
  r.admin.cdw12 = command[12];
  r.admin.cdw13 = command[13];
  r.admin.cdw14 = command[14];
  r.admin.cdw15 = command[15];
  r.admin.length = dataLength;
  *request = r;
  return kErrorSuccess;
}

// Copies the block up to its error information and checks version, header length, command size and
// the NVMe admin kind, then refuses any data transfer. When error information is asked for, it
// needs 16 bytes of it at or after the fixed part, inside the reply.
std::uint32_t DecodeProtocolCommand(const std::uint8_t* in, std::uint32_t inSize,
                                    std::uint32_t outSize, ProtocolCommand* request) {
  constexpr std::uint32_t kCommandEnd = offsetof(wire::StorageProtocolCommand, errorInfo);
  if (inSize < kCommandEnd || outSize < kCommandEnd) return kErrorInvalidParameter;
  ProtocolCommand r;
  wire::StorageProtocolCommand& c = r.block;
  std::memcpy(&c, in, kCommandEnd);
  if (c.version != wire::kProtocolCommandVersion || c.length != wire::kProtocolCommandHeaderLength ||
      c.commandLength != sizeof c.command || c.commandSpecific != wire::kProtocolSpecificNvmeAdmin)
    return kErrorInvalidParameter;
  if (c.protocolType != wire::kProtocolTypeNvme) return kErrorNotSupported;
  if (c.dataToDeviceTransferLength != 0 || c.dataFromDeviceTransferLength != 0)
    return kErrorNotSupported;
  // A nonzero errorInfoLength asks for the completion to be written back.
  r.errorInfo = c.errorInfoLength != 0;
  if (r.errorInfo && (c.errorInfoLength < 16 || c.errorInfoOffset < kCommandEnd ||
                      std::uint64_t{c.errorInfoOffset} + 16 > outSize))
    return kErrorInvalidParameter;
  r.admin.opcode = static_cast<std::uint8_t>(c.command[0]);
  r.admin.nsid = c.command[1];
  r.admin.cdw10 = c.command[10];
  r.admin.cdw11 = c.command[11];
  r.admin.cdw12 = c.command[12];
  r.admin.cdw13 = c.command[13];
  r.admin.cdw14 = c.command[14];
  r.admin.cdw15 = c.command[15];
  // With error information the reply runs to errorInfoOffset + 16; without it the reply ends where
  // the command block does.
  r.replySize = r.errorInfo ? c.errorInfoOffset + 16 : kCommandEnd;
  *request = r;
  return kErrorSuccess;
}

}  // namespace platform::decode
