// NVMe protocol-specific storage queries (identify, log pages) as NVMe admin
// commands through the kernel's NVMe ioctl.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "decode/requests.h"
#include "linux/request_handlers.h"
#include "linux/system_errors.h"
#include "platform/platform.h"
#include "platform/wire.h"

namespace platform::linux_backend {
namespace {

constexpr std::uint32_t kSpecific = offsetof(wire::StorageProtocolQuery, specific);

// Bytes of a log page the controller defines; larger reads are cut to it.
std::uint32_t LogPageLength(std::uint32_t logId, std::uint32_t wanted) {
  if (logId == 0x02 || logId == 0x03) return std::min<std::uint32_t>(wanted, 512);  // SMART/health, firmware slots
  return wanted;
}

}  // namespace

std::uint32_t NvmeProtocolQuery(ControlRequest& r, const decode::StorageQuery& q) {
  bool nvmeDisk = r.target.kind == RequestTarget::Kind::kDisk && !r.target.disk.nvmeController.empty();
  bool adapter = r.target.kind == RequestTarget::Kind::kAdapter;
  // A disk off the NVMe driver has no NVMe protocol data: its driver does
  // not take the request at all.
  if ((!nvmeDisk && !adapter) || r.target.io == nullptr) return kErrorInvalidFunction;
  if (q.exists) return kErrorSuccess;

  NvmeAdminCommand cmd;
  cmd.opcode = q.admin.opcode;
  cmd.nsid = q.admin.nsid;
  cmd.cdw10 = q.admin.cdw10;
  cmd.cdw11 = q.admin.cdw11;
  cmd.cdw12 = q.admin.cdw12;
  cmd.cdw13 = q.admin.cdw13;
  std::uint32_t length = q.admin.length;
  if (cmd.opcode == decode::kNvmeAdminIdentify && q.protocol.requestValue == 0 && cmd.nsid == 0)
    cmd.nsid = r.target.disk.nvmeNamespace;
  if (cmd.opcode == decode::kNvmeAdminGetLogPage) {
    length = LogPageLength(q.protocol.requestValue, length) & ~3u;
    const std::uint32_t dwords = length / 4 - 1;
    cmd.cdw10 = (dwords & 0xFFFF) << 16 | (cmd.cdw10 & 0xFFFF);
    cmd.cdw11 = dwords >> 16;
  }
  std::vector<std::uint8_t> data(length, 0);
  cmd.data = data.data();
  cmd.dataLength = length;
  if (int rc = r.target.io->NvmeAdmin(&cmd); rc != 0) return IoErrorFromErrno(rc);
  if (cmd.status != 0) return kErrorIoDevice;

  // Reply: descriptor version and size, the echoed request, then the data.
  wire::StorageProtocolSpecificData protocol = q.protocol;
  std::uint32_t copied = std::min<std::uint32_t>(protocol.dataLength, length);
  std::uint8_t* out = r.buffer + kSpecific + protocol.dataOffset;
  std::memset(out, 0, protocol.dataLength);
  std::memcpy(out, data.data(), copied);
  std::uint32_t descriptorSize = kSpecific + sizeof(wire::StorageProtocolSpecificData);
  std::memcpy(r.buffer, &descriptorSize, 4);
  std::memcpy(r.buffer + 4, &descriptorSize, 4);
  protocol.dataLength = copied;
  protocol.fixedProtocolReturnData = cmd.result;
  std::memcpy(r.buffer + kSpecific, &protocol, sizeof protocol);
  *r.returned = q.replySize;
  return kErrorSuccess;
}

}  // namespace platform::linux_backend
