#include "authorization.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace helper {

namespace {

constexpr char kPkcheck[] = "/usr/bin/pkcheck";

// Runs pkcheck for the peer's process; true when it answers "authorized"
// (exit status 0). An authentication agent of the user may be asked.
bool PolkitAllows(const Peer& peer, const char* action) {
  if (peer.startTime == 0) return false;  // the process is gone: nobody to ask about
  const std::string subject = std::to_string(peer.pid) + "," + std::to_string(peer.startTime) +
                              "," + std::to_string(peer.uid);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
    }
    execl(kPkcheck, "pkcheck", "--action-id", action, "--process", subject.c_str(),
          "--allow-user-interaction", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

const char* ActionFor(hwscope::helper::Access access) {
  switch (access) {
    case hwscope::helper::Access::kChangeDrive:
      return kActionChangeDrive;
    case hwscope::helper::Access::kReadSectors:
      return kActionReadSectors;
    case hwscope::helper::Access::kRead:
      break;
  }
  return nullptr;
}

bool Authorized(const Peer& peer, hwscope::helper::Access access) {
  const char* action = ActionFor(access);
  if (action == nullptr || peer.uid == 0) return true;
  return PolkitAllows(peer, action);
}

}  // namespace helper
