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

// False when the socket has no peer credentials.
bool ReadPeer(int fd, Peer* peer);

// Field 22 of a /proc/PID/stat line; false when the line is not one.
bool ParseStartTime(const char* statLine, std::uint64_t* startTime);

}  // namespace helper
