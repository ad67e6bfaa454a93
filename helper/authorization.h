// Whether a peer may run an operation that changes a drive or reads raw
// sectors: a root peer may; anyone else needs a polkit authorization for
// org.spindlewatch.hwscope.change-drive or .read-sectors, asked with
// pkcheck for the peer's process (pid, start time, uid).
#pragma once

#include "client/helper_protocol.h"
#include "hwscope/hwscope.h"
#include "peer.h"

namespace helper {

inline constexpr char kActionChangeDrive[] = "org.spindlewatch.hwscope.change-drive";
inline constexpr char kActionReadSectors[] = "org.spindlewatch.hwscope.read-sectors";

// The polkit action of an access; null for reading, which is open to all.
const char* ActionFor(hwscope::helper::Access access);

// 0 when the peer may; HWSCOPE_E_NOT_AUTHORIZED when polkit says no (or
// nobody could be asked about a process that is gone);
// HWSCOPE_E_NO_AUTHORITY when polkit could not be asked at all (no polkitd
// or system bus, pkcheck missing).
int Refusal(const Peer& peer, hwscope::helper::Access access);

}  // namespace helper
