// NVMe requests that do not travel as SCSI commands: the miniport
// pass-through ("NvmeMini") on the adapter and the storage property queries
// (device descriptor for every disk; NVMe protocol-specific data for disks
// on the in-box NVMe driver).
#include <algorithm>
#include <cstring>

#include "decode/requests.h"
#include "platform/wire.h"
#include "sim/sim_machine.h"

namespace platform::sim {
namespace {

namespace w = platform::wire;

// Builds the storage device descriptor for a disk. When the query only asks whether the property
// exists, it succeeds with no bytes. The reply is the fixed header (every byte before
// rawDeviceProperties, zeroed) followed by each non-empty string with a NUL after it. Each offset
// field points at its string within the reply, or is 0 when the string is empty.
IoResult DeviceDescriptor(SimDisk& disk, bool exists, std::uint8_t* out, std::uint32_t outSize) {
  if (exists) return IoOk(0);
  const DriveSpec& s = disk.spec();
  std::vector<std::uint8_t> reply(offsetof(w::StorageDeviceDescriptor, rawDeviceProperties), 0);
  w::StorageDeviceDescriptor d{};
  // Returns the offset where the text starts, so it must run before the header is copied. For a
  // header of H bytes and model "X1", productIdOffset is H and the reply grows by 3 bytes.
  auto addText = [&](const std::string& text) -> std::uint32_t {
    if (text.empty()) return 0;
    const std::uint32_t at = static_cast<std::uint32_t>(reply.size());
    reply.insert(reply.end(), text.begin(), text.end());
    reply.push_back(0);
    return at;
  };
  const bool bridged = TraitsOf(s.bridge).enclosure;
  // Disks behind an enclosure bridge that name no vendor report "USB"; other disks with no vendor
  // get offset 0.
  d.vendorIdOffset = addText(!s.vendor.empty() ? s.vendor : (bridged ? "USB" : ""));
  d.productIdOffset = addText(s.model);
  d.productRevisionOffset = addText(s.firmware);
  d.serialNumberOffset = addText(s.serial);
  d.version = sizeof(w::StorageDeviceDescriptor);
  // The size field covers the header and every appended string, so it is final only after the last
  // addText.
  d.size = static_cast<std::uint32_t>(reply.size());
  d.deviceType = 0;  // direct access
  d.removableMedia = s.removable ? 1 : 0;
  d.commandQueueing = bridged ? 0 : 1;
  d.busType = s.bus;
  // The header is copied over the zeroed start of the reply only now, once every offset and the
  // size are set.
  std::memcpy(reply.data(), &d, offsetof(w::StorageDeviceDescriptor, rawDeviceProperties));
  // Eight bytes is enough for a caller to read version and size and learn the full size. Any
  // larger buffer gets the reply cut to fit, and the byte count reports only what was copied.
  if (outSize < 8) return IoFail(kErrorInsufficientBuffer);
  const std::uint32_t n = std::min<std::uint32_t>(outSize, static_cast<std::uint32_t>(reply.size()));
  std::memcpy(out, reply.data(), n);
  return IoOk(n);
}

}  // namespace

// Decodes the query and then picks the answer. The device property gets the descriptor. Protocol
// properties run one NVMe admin command and return a header, the protocol block and the command's
// data. An adapter handle may ask only for its protocol property.
IoResult StorageQueryRequest(SimDisk& disk, bool adapter, const std::uint8_t* in,
                             std::uint32_t inSize, std::uint8_t* out, std::uint32_t outSize) {
  using Property = decode::StorageQuery::Property;
  decode::StorageQuery q;
  if (auto e = decode::DecodeStorageQuery(in, inSize, outSize, &q); e != 0) return IoFail(e);
  // An adapter answers its own protocol property; a disk the device
  // descriptor and both protocol properties.
  if (adapter && q.property != Property::kAdapterProtocol) return IoFail(kErrorNotSupported);
  if (q.property == Property::kDevice) return DeviceDescriptor(disk, q.exists, out, outSize);
  // Only the in-box NVMe driver answers protocol-specific queries.
  if (disk.spec().bridge != Bridge::kStorageQuery || disk.nvme() == nullptr)
    return IoFail(kErrorInvalidFunction);
  // An existence query on an eligible disk succeeds with no data.
  if (q.exists) return IoOk(0);
  const w::StorageProtocolSpecificData& p = q.protocol;
  NvmeAdminCommand nc;
  nc.opcode = q.admin.opcode;
  nc.nsid = q.admin.nsid;
  nc.cdw10 = q.admin.cdw10;
  nc.cdw11 = q.admin.cdw11;
  nc.cdw12 = q.admin.cdw12;
  nc.cdw13 = q.admin.cdw13;
  // The disk's namespace when the caller names none.
  if (nc.opcode == decode::kNvmeAdminIdentify && p.requestValue == 0 && nc.nsid == 0) nc.nsid = 1;
  // The buffer is the larger of the two requested lengths, so the copy of dataLength bytes below
  // never reads past it.
  std::vector<std::uint8_t> data(std::max(q.admin.length, p.dataLength), 0);
  // Any status other than success becomes an invalid-parameter error, and no reply is written.
  if (disk.nvme()->Admin(nc, data.data(), static_cast<std::uint32_t>(data.size())) != kNvmeSuccess)
    return IoFail(kErrorInvalidParameter);
  std::memset(out, 0, q.replySize);
  // The reply opens with two dwords, version and size, both 8 plus the size of the protocol block,
  // and the block follows at offset 8.
  const std::uint32_t version = 8 + sizeof p, size = 8 + sizeof p;
  std::memcpy(out, &version, 4);
  std::memcpy(out + 4, &size, 4);
  std::memcpy(out + 8, &p, sizeof p);
  // dataOffset counts from the start of the protocol block, not from the start of the reply. With
  // dataOffset equal to sizeof p, the data lands right after the block.
  std::memcpy(out + 8 + p.dataOffset, data.data(), p.dataLength);
  return IoOk(q.replySize);
}

// Answers the miniport NVMe pass-through for disks behind the Intel or Samsung miniport bridges
// that hold an NVMe drive. Any other disk gets an invalid-function error. A failed admin command
// is not an error here: its status goes into the reply.
IoResult MiniportRequest(SimDisk& disk, const std::uint8_t* in, std::uint32_t inSize,
                         std::uint8_t* out, std::uint32_t outSize) {
  const Bridge b = disk.spec().bridge;
  if ((b != Bridge::kMiniportIntel && b != Bridge::kMiniportSamsung) || disk.nvme() == nullptr)
    return IoFail(kErrorInvalidFunction);
  decode::MiniportNvme request;
  if (auto e = decode::DecodeMiniportNvme(in, inSize, outSize, &request); e != 0) return IoFail(e);
  // Offset of the data area: the request's header up to this point is echoed, and the data follows
  // it.
  constexpr std::uint32_t kData = offsetof(w::NvmePassThroughIoctl, data);
  const std::uint32_t length = request.admin.length;
  NvmeAdminCommand nc;
  nc.opcode = request.admin.opcode;
  nc.nsid = request.admin.nsid;
  nc.cdw10 = request.admin.cdw10;
  nc.cdw11 = request.admin.cdw11;
  nc.cdw12 = request.admin.cdw12;
  nc.cdw13 = request.admin.cdw13;
  // The Samsung driver returns whole log pages whatever the dword count.
  if (b == Bridge::kMiniportSamsung && nc.opcode == decode::kNvmeAdminGetLogPage)
    nc.cdw10 = (nc.cdw10 & 0xFF) | (0x7Fu << 16);
  std::vector<std::uint8_t> data(length, 0);
  const std::uint16_t status = disk.nvme()->Admin(nc, data.data(), length);
  // The reply starts as a copy of the request header, so fields the caller set come back
  // unchanged.
  std::memcpy(out, in, kData);
  auto* reply = reinterpret_cast<w::NvmePassThroughIoctl*>(out);
  // The status goes into completion dword 3 at bit 17, where the NVMe completion queue entry keeps
  // its status field.
  const std::uint32_t dw3 = static_cast<std::uint32_t>(status) << 17;
  std::memcpy(&reply->completion[3], &dw3, 4);
  const std::uint32_t rc = status == kNvmeSuccess ? 0 : 1;
  std::memcpy(&reply->srb.returnCode, &rc, 4);
  // The data area is zeroed over the full requested length, then filled only on success. The
  // returned count is header plus length either way.
  std::memset(out + kData, 0, length);
  if (status == kNvmeSuccess) std::memcpy(out + kData, data.data(), data.size());
  return IoOk(kData + length);
}

}  // namespace platform::sim
