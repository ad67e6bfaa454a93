// History recorded for unprivileged clients. Reading is open to every local
// user, and Init, Refresh and RecordTECData may record a data set; without a
// bound any user could fill the machine's history files with sets no one
// asked for. A request from a non-root peer adds at most one set per drive
// in kUnprivilegedRecordSeconds, counted from the drive's newest set, and
// still succeeds when it writes nothing. Root is not limited.
#pragma once

#include <cstdint>

#include "client/helper_protocol.h"
#include "peer.h"

namespace helper {

inline constexpr long long kUnprivilegedRecordSeconds = 600;

// Called by the listener before the first connection process is made: the
// state the connection processes share (a lock, so that two connections do
// not both record, and the time of the last log line).
void PrepareRecordingLimit();

// Runs `request`, keeping to the limit when the peer is not root.
std::int32_t DispatchWithinLimit(hwscope::helper::Request* request, const Peer& peer);

}  // namespace helper
