// One client connection, served by a process of its own with an engine of
// its own: read a request, check who may run it, call the export, answer.
#pragma once

#include "peer.h"

namespace helper {

// Serves requests until the client closes, sends something malformed, keeps
// silent too long or does not take its answers in time (the times are in
// client/helper_protocol.h). Returns when the connection is over.
void ServeConnection(int fd, const Peer& peer);

}  // namespace helper
