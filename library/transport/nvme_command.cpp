/*
 * Builds NvmeAdminCommand values that tunnels later frame or refuse; only GetLogPage validates its
 * arguments, recording a bad length or offset in fault so StartNvme refuses it before anything is
 * sent.
 */
#include "transport/nvme_command.h"

namespace hwscope::nvme {

NvmeAdminCommand IdentifyController(void* data, std::uint32_t* dataSize) {
  NvmeAdminCommand c;
  c.opcode = 0x06;
  c.cdw[0] = 0x01;  // CNS: controller
  c.direction = NvmeDirection::kFromDevice;
  c.length = kIdentifySize;
  c.data = data;
  c.dataSize = dataSize;
  return c;
}

NvmeAdminCommand GetLogPage(std::uint8_t logId, std::uint64_t offset, std::uint32_t length,
                            void* data, std::uint32_t* dataSize, std::uint32_t nsid) {
  NvmeAdminCommand c;
  c.opcode = 0x02;
  c.nsid = nsid;
  // Length 512 gives numd 127, so CDW10 for log 02h becomes 0x007F0002 and CDW11 is 0.
  const std::uint32_t numd = length / 4 - 1;  // 0's based dword count
  c.cdw[0] = ((numd & 0xFFFF) << 16) | logId;
  c.cdw[1] = numd >> 16;
  c.cdw[2] = static_cast<std::uint32_t>(offset);
  c.cdw[3] = static_cast<std::uint32_t>(offset >> 32);
  c.direction = NvmeDirection::kFromDevice;
  c.length = length;
  c.data = data;
  c.dataSize = dataSize;
  if (length == 0 || length % 4 != 0)
    c.fault = "log length not a whole number of dwords";
  else if (offset % 4 != 0)
    c.fault = "log offset not a whole number of dwords";
  return c;
}

NvmeAdminCommand DeviceSelfTest(std::uint8_t code) {
  NvmeAdminCommand c;
  c.opcode = 0x14;
  c.nsid = kAllNamespaces;
  // Code 0x1F keeps only 0x0F; direction stays kNone and length 0, so the command goes out without
  // data.
  c.cdw[0] = code & 0x0F;
  return c;
}

}  // namespace hwscope::nvme
