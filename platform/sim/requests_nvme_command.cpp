// The storage protocol command on a disk of the in-box NVMe driver: one
// admin command without data. The driver lets Device Self-test (14h)
// through and nothing else.
#include <cstring>

#include "platform/wire.h"
#include "sim/sim_machine.h"

namespace platform::sim {

IoResult ProtocolCommandRequest(SimDisk& disk, const std::uint8_t* in, std::uint32_t inSize,
                                std::uint8_t* out, std::uint32_t outSize) {
  namespace w = platform::wire;
  if (disk.spec().bridge != Bridge::kStorageQuery || disk.nvme() == nullptr)
    return IoFail(kErrorInvalidFunction);
  constexpr std::uint32_t kCommandEnd = offsetof(w::StorageProtocolCommand, errorInfo);
  if (inSize < kCommandEnd || outSize < kCommandEnd) return IoFail(kErrorInvalidParameter);
  w::StorageProtocolCommand c{};
  std::memcpy(&c, in, kCommandEnd);
  if (c.version != w::kProtocolCommandVersion || c.length != w::kProtocolCommandHeaderLength ||
      c.protocolType != w::kProtocolTypeNvme || c.commandLength != 64 ||
      c.commandSpecific != w::kProtocolSpecificNvmeAdmin)
    return IoFail(kErrorInvalidParameter);
  if (c.dataToDeviceTransferLength != 0 || c.dataFromDeviceTransferLength != 0)
    return IoFail(kErrorInvalidParameter);
  if (c.errorInfoLength != 0 &&
      (c.errorInfoLength < 16 || std::uint64_t{c.errorInfoOffset} + 16 > outSize ||
       c.errorInfoOffset < kCommandEnd))
    return IoFail(kErrorInvalidParameter);
  NvmeAdminCommand nc;
  nc.opcode = static_cast<std::uint8_t>(c.command[0]);
  nc.nsid = c.command[1];
  nc.cdw10 = c.command[10];
  nc.cdw11 = c.command[11];
  if (nc.opcode != 0x14) return IoFail(kErrorNotSupported);

  const std::uint16_t status = disk.nvme()->Admin(nc, nullptr, 0);
  c.returnStatus = status == kNvmeSuccess ? w::kProtocolStatusSuccess : w::kProtocolStatusError;
  c.errorCode = status;
  c.fixedProtocolReturnData = 0;
  std::memcpy(out, &c, kCommandEnd);
  if (c.errorInfoLength != 0) {
    std::uint32_t completion[4] = {0, 0, 0, static_cast<std::uint32_t>(status) << 17};
    std::memcpy(out + c.errorInfoOffset, completion, sizeof completion);
  }
  const std::uint32_t end = c.errorInfoLength != 0 ? c.errorInfoOffset + 16 : kCommandEnd;
  return IoOk(end);
}

}  // namespace platform::sim
