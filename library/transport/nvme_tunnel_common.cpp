/*
 * Brackets each tunnel's NVMe exchange: StartNvme runs first and decides whether anything is sent,
 * then a delivery function copies a finished read into the caller's area and sets its size.
 */
#include "transport/nvme_tunnel_common.h"

#include <cstring>

#include "frame/log.h"

namespace hwscope::transport {

bool StartNvme(const char* name, const NvmeAdminCommand& command, const char* refusal,
               NvmeReply* reply) {
  Logf("Enter %s", name);
  // A builder fault overrides the tunnel's reason, refusing a malformed command even where the
  // wire could carry it.
  if (command.fault) refusal = command.fault;
  if (refusal == nullptr) return true;
  Logf("Exit %s (command 0x%02X refused: %s)", name, command.opcode, refusal);
  if (reply) reply->refusal = refusal;
  return false;
}

int DeliverBridgeRead(const char* name, const NvmeAdminCommand& command,
                      std::uint32_t bytesReturned, const std::uint8_t* read) {
  const std::uint32_t length = command.length;
  Logf("%s returned %d bytes (sb.spt.DataTransferLength = %d)", name,
       static_cast<int>(bytesReturned), static_cast<int>(length));
  bool zero = true;
  // A zero-length read counts as all zeros, so it returns 0 and sets the size to 0.
  for (std::uint32_t i = 0; i < length && zero; ++i) zero = read[i] == 0;
  std::uint32_t* size = command.dataSize;
  if (zero) {
    if (size) *size = 0;
    Logf("Exit %s (3)", name);
    return 0;
  }
  if (size) {
    // Capacity 256 with a 512-byte read copies and reports 256; a null data pointer reports 0.
    const std::uint32_t n = *size < length ? *size : length;
    if (command.data && n) std::memcpy(command.data, read, n);
    *size = command.data ? n : 0;
  } else if (command.data) {
    std::memcpy(command.data, read, length);
  }
  Logf("Exit %s", name);
  return 1;
}

void DeliverHostRead(const NvmeAdminCommand& command, const std::uint8_t* read) {
  const std::uint32_t length = command.length;
  // A 564-byte log needs a capacity of at least 512; a 100-byte read needs all 100.
  const std::uint32_t least = length < 512 ? length : 512;
  std::uint32_t* size = command.dataSize;
  if (size == nullptr) {
    if (command.data) std::memcpy(command.data, read, length);
    return;
  }
  if (command.data && *size >= least) {
    const std::uint32_t n = *size < length ? *size : length;
    std::memcpy(command.data, read, n);
    *size = n;
  } else {
    *size = 0;
  }
}

}  // namespace hwscope::transport
