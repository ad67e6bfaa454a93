// Steps the NVMe tunnels share: their opening and the delivery of the data
// a read returned.
#pragma once

#include <cstdint>

#include "transport/tunnels.h"

namespace hwscope::transport {

// Logs "Enter <name>"; when `refusal` (the tunnel's reason, or the
// command's fault) is set, logs "Exit <name> (command 0x.. refused: ..)",
// records it and returns false.
bool StartNvme(const char* name, const NvmeAdminCommand& command, const char* refusal,
               NvmeReply* reply);

// The USB bridges and the Samsung pass-through: the returned-bytes line,
// the all-zero test (exit line "(3)": a drive that answers zeros did not
// answer) and the copy of as many of the `length` bytes as the data area
// holds. Returns 1 or 0 and logs the exit line.
int DeliverBridgeRead(const char* name, const NvmeAdminCommand& command,
                      std::uint32_t bytesReturned, const std::uint8_t* read);

// The miniport and the storage query: the data area gets the bytes read
// (up to its capacity) when it holds at least the first 512 of them (or the
// whole read, when shorter), else its size is set to 0.
void DeliverHostRead(const NvmeAdminCommand& command, const std::uint8_t* read);

}  // namespace hwscope::transport
