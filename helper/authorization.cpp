#include "authorization.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace helper {

namespace {

constexpr char kPkcheck[] = "/usr/bin/pkcheck";

// Runs pkcheck for the peer's process: exit status 0 authorized; 1 not
// authorized, 2 no authentication agent could be asked, 3 the dialog was
// dismissed (all refusals by polkit); anything else (126 no authority, 127
// pkcheck could not run) means polkit was never asked. An authentication
// agent of the user may be asked.
int PolkitRefusal(const Peer& peer, const char* action) {
  if (peer.startTime == 0) return HWSCOPE_E_NOT_AUTHORIZED;  // the process is gone
  const std::string subject = std::to_string(peer.pid) + "," + std::to_string(peer.startTime) +
                              "," + std::to_string(peer.uid);
  const pid_t child = fork();
  if (child < 0) return HWSCOPE_E_NO_AUTHORITY;
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);  // the helper says itself why, once
    }
    execl(kPkcheck, "pkcheck", "--action-id", action, "--process", subject.c_str(),
          "--allow-user-interaction", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return HWSCOPE_E_NO_AUTHORITY;
  }
  if (!WIFEXITED(status)) return HWSCOPE_E_NO_AUTHORITY;
  switch (WEXITSTATUS(status)) {
    case 0: return 0;
    case 1:
    case 2:
    case 3: return HWSCOPE_E_NOT_AUTHORIZED;
    default: return HWSCOPE_E_NO_AUTHORITY;
  }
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

int Refusal(const Peer& peer, hwscope::helper::Access access) {
  const char* action = ActionFor(access);
  if (action == nullptr || peer.uid == 0) return 0;
  return PolkitRefusal(peer, action);
}

}  // namespace helper
