// The storage protocol command on a disk of the in-box NVMe driver: one
// admin command without data. The driver lets Device Self-test (14h)
// through and nothing else.
#include <cstddef>
#include <cstring>

#include "decode/requests.h"

#include "platform/wire.h"
#include "sim/sim_machine.h"

namespace platform::sim {

IoResult ProtocolCommandRequest(SimDisk& disk, const std::uint8_t* in, std::uint32_t inSize,
                                std::uint8_t* out, std::uint32_t outSize) {
  namespace w = platform::wire;
  if (disk.spec().bridge != Bridge::kStorageQuery || disk.nvme() == nullptr)
    return IoFail(kErrorInvalidFunction);
  decode::ProtocolCommand p;
  if (std::uint32_t e = decode::DecodeProtocolCommand(in, inSize, outSize, &p); e != 0)
    return IoFail(e);
  if (p.admin.opcode != 0x14) return IoFail(kErrorNotSupported);
  NvmeAdminCommand nc;
  nc.opcode = p.admin.opcode;
  nc.nsid = p.admin.nsid;
  nc.cdw10 = p.admin.cdw10;
  nc.cdw11 = p.admin.cdw11;

  const std::uint16_t status = disk.nvme()->Admin(nc, nullptr, 0);
  w::StorageProtocolCommand& c = p.block;
  c.returnStatus = status == kNvmeSuccess ? w::kProtocolStatusSuccess : w::kProtocolStatusError;
  c.errorCode = status;
  c.fixedProtocolReturnData = 0;
  std::memcpy(out, &c, offsetof(w::StorageProtocolCommand, errorInfo));
  if (p.errorInfo) {
    std::uint32_t completion[4] = {0, 0, 0, static_cast<std::uint32_t>(status) << 17};
    std::memcpy(out + c.errorInfoOffset, completion, sizeof completion);
  }
  return IoOk(p.replySize);
}

}  // namespace platform::sim
