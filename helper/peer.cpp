/*
 * Gets a connection peer's pid, uid and gid from the kernel and, separately, its start time from
 * /proc. ReadPeer leaves the start time 0; ReadStartTime then fills it through ParseStartTime.
 */
#include "peer.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace helper {

bool ParseStartTime(const char* statLine, std::uint64_t* startTime) {
  // The command name may hold spaces and parentheses: fields count from the
  // last ')'. After it come field 3 (state) onwards.
  const char* close = std::strrchr(statLine, ')');
  if (close == nullptr) return false;
  const char* p = close + 1;
  // Each pass skips spaces and then one field's token. In "7 (a b) S 1 ..." the token after ')' is
  // "S", field 3.
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    if (*p == '\0') return false;
    if (field == 22) {
      char* end = nullptr;
      const unsigned long long v = std::strtoull(p, &end, 10);
      // A number followed by anything but a separator, such as "12x", is refused.
      if (end == p || (*end != ' ' && *end != '\0' && *end != '\n')) return false;
      *startTime = v;
      return true;
    }
    while (*p != ' ' && *p != '\0') ++p;
  }
  return false;
}

bool ReadPeer(int fd, Peer* peer) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
    return false;
  peer->pid = cred.pid;
  peer->uid = cred.uid;
  peer->gid = cred.gid;
  peer->startTime = 0;
  return true;
}

void ReadStartTime(Peer* peer) {
  std::ifstream stat("/proc/" + std::to_string(peer->pid) + "/stat");
  std::string line;
  peer->startTime = 0;
  // If the file can't be read or the line doesn't parse, startTime stays 0, because ParseStartTime
  // writes it only on success.
  if (stat && std::getline(stat, line)) ParseStartTime(line.c_str(), &peer->startTime);
}

}  // namespace helper
