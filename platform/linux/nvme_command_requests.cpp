// The storage protocol command on an NVMe disk as an NVMe admin command
// through the kernel's NVMe ioctl. Only Device Self-test (14h) is let
// through: it moves no data and leaves the stored data alone.
#include <cstddef>
#include <cstring>

#include "linux/kernel_device.h"
#include "linux/request_handlers.h"
#include "linux/system_errors.h"
#include "platform/platform.h"
#include "platform/wire.h"

namespace platform::linux_backend {

std::uint32_t NvmeProtocolCommand(ControlRequest& r) {
  if (r.target.disk.nvmeController.empty() || r.target.io == nullptr) return kErrorNotSupported;
  constexpr std::uint32_t kCommandEnd = offsetof(wire::StorageProtocolCommand, errorInfo);
  if (r.inSize < kCommandEnd || r.outSize < kCommandEnd) return kErrorInvalidParameter;
  wire::StorageProtocolCommand c;
  std::memcpy(&c, r.buffer, kCommandEnd);
  if (c.version != wire::kProtocolCommandVersion || c.length != wire::kProtocolCommandHeaderLength ||
      c.commandLength != sizeof c.command || c.commandSpecific != wire::kProtocolSpecificNvmeAdmin)
    return kErrorInvalidParameter;
  if (c.protocolType != wire::kProtocolTypeNvme) return kErrorNotSupported;
  if (c.dataToDeviceTransferLength != 0 || c.dataFromDeviceTransferLength != 0)
    return kErrorNotSupported;
  const bool errorInfo = c.errorInfoLength != 0;
  if (errorInfo && (c.errorInfoLength < 16 || c.errorInfoOffset < kCommandEnd ||
                    std::uint64_t{c.errorInfoOffset} + 16 > r.outSize))
    return kErrorInvalidParameter;
  constexpr std::uint8_t kDeviceSelfTest = 0x14;
  if ((c.command[0] & 0xFF) != kDeviceSelfTest) return kErrorNotSupported;

  NvmeAdminCommand cmd;
  cmd.opcode = kDeviceSelfTest;
  cmd.nsid = c.command[1];
  cmd.cdw10 = c.command[10];
  cmd.cdw11 = c.command[11];
  cmd.timeoutMs = DeviceCommandTimeoutMs(c.timeOutValue);
  if (int rc = r.target.io->NvmeAdmin(&cmd); rc != 0) return IoErrorFromErrno(rc);

  // The kernel's status field: code in bits 7-0, type in 10-8, then the
  // retry and do-not-retry bits, which the reply leaves out.
  const std::uint32_t status = cmd.status & 0x7FF;
  c.returnStatus = status == 0 ? wire::kProtocolStatusSuccess : wire::kProtocolStatusError;
  c.errorCode = status;
  c.fixedProtocolReturnData = cmd.result;
  std::memcpy(r.buffer, &c, kCommandEnd);
  std::uint32_t end = kCommandEnd;
  if (errorInfo) {
    const std::uint32_t completion[4] = {cmd.result, 0, 0, status << 17};
    std::memcpy(r.buffer + c.errorInfoOffset, completion, sizeof completion);
    end = c.errorInfoOffset + 16;
  }
  *r.returned = end;
  return kErrorSuccess;
}

}  // namespace platform::linux_backend
