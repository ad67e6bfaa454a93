// Who is at the other end of a connection, from the kernel (SO_PEERCRED),
// never from anything the client sends.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace helper {

struct Peer {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  // The process's start time in clock ticks since boot (field 22 of
  // /proc/PID/stat): with the pid it names one process, not a reused pid.
  std::uint64_t startTime = 0;
};

// The kernel's credentials of the socket's peer; false when it has none.
// The start time is left 0: it costs a file read, made only for a
// connection that is served.
bool ReadPeer(int fd, Peer* peer);
// Fills in the start time from /proc/PID/stat (0 when the process is gone).
void ReadStartTime(Peer* peer);

// Field 22 of a /proc/PID/stat line; false when the line is not one.
bool ParseStartTime(const char* statLine, std::uint64_t* startTime);

}  // namespace helper
