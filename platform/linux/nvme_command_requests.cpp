// The storage protocol command on an NVMe disk as an NVMe admin command
// through the kernel's NVMe ioctl. Only Device Self-test (14h) is let
// through: it moves no data and leaves the stored data alone.
#include <cstddef>
#include <cstring>

#include "decode/requests.h"
#include "linux/kernel_device.h"
#include "linux/request_handlers.h"
#include "linux/system_errors.h"
#include "platform/platform.h"
#include "platform/wire.h"

namespace platform::linux_backend {

std::uint32_t NvmeProtocolCommand(ControlRequest& r) {
  // As a disk off the NVMe driver answers a request that is not its own.
  if (r.target.disk.nvmeController.empty() || r.target.io == nullptr) return kErrorInvalidFunction;
  decode::ProtocolCommand p;
  if (std::uint32_t e = decode::DecodeProtocolCommand(r.buffer, r.inSize, r.outSize, &p); e != 0)
    return e;
  constexpr std::uint8_t kDeviceSelfTest = 0x14;
  if (p.admin.opcode != kDeviceSelfTest) return kErrorNotSupported;

  NvmeAdminCommand cmd;
  cmd.opcode = kDeviceSelfTest;
  cmd.nsid = p.admin.nsid;
  cmd.cdw10 = p.admin.cdw10;
  cmd.cdw11 = p.admin.cdw11;
  cmd.timeoutMs = DeviceCommandTimeoutMs(p.block.timeOutValue);
  if (int rc = r.target.io->NvmeAdmin(&cmd); rc != 0) return IoErrorFromErrno(rc);

  // The kernel's status field: code in bits 7-0, type in 10-8, then the
  // retry and do-not-retry bits, which the reply leaves out.
  const std::uint32_t status = cmd.status & 0x7FF;
  wire::StorageProtocolCommand& c = p.block;
  c.returnStatus = status == 0 ? wire::kProtocolStatusSuccess : wire::kProtocolStatusError;
  c.errorCode = status;
  c.fixedProtocolReturnData = cmd.result;
  std::memcpy(r.buffer, &c, offsetof(wire::StorageProtocolCommand, errorInfo));
  if (p.errorInfo) {
    const std::uint32_t completion[4] = {cmd.result, 0, 0, status << 17};
    std::memcpy(r.buffer + c.errorInfoOffset, completion, sizeof completion);
  }
  *r.returned = p.replySize;
  return kErrorSuccess;
}

}  // namespace platform::linux_backend
