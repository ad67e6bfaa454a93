// hwscope-helper: runs the device library for unprivileged clients.
//   hwscope-helper --listen PATH     listen on a Unix socket at PATH
//   hwscope-helper                   take the socket from systemd (LISTEN_FDS)
// Each connection is served by a process of its own. Reading is open to
// every local user; changing a drive and reading raw sectors need root or a
// polkit authorization.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hwscope/hwscope_ext.h"
#include "listener.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: hwscope-helper [--listen PATH] [--idle-exit SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* listenPath = nullptr;
  helper::ListenLimits limits;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--listen") == 0 && i + 1 < argc) {
      listenPath = argv[++i];
    } else if (std::strcmp(argv[i], "--idle-exit") == 0 && i + 1 < argc) {
      limits.idleExitSeconds = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  // The helper runs the engine itself, never as a client of another helper.
  unsetenv("HWSCOPE_HELPER_SOCKET");
  signal(SIGPIPE, SIG_IGN);

  const int fd = listenPath != nullptr ? helper::ListenAt(listenPath) : helper::ActivatedSocket();
  if (fd < 0) {
    if (listenPath != nullptr)
      std::perror("hwscope-helper: cannot listen");
    else
      std::fprintf(stderr, "hwscope-helper: no socket from systemd; use --listen PATH\n");
    return 1;
  }
  // The drive database is read here, once: every connection's process
  // inherits it.
  wchar_t status[1024] = {};
  int statusLen = 1024;
  if (HwscopeExt_Smart_GetDriveDbText(status, &statusLen, HWSCOPE_DRIVEDB_STATUS, 0) == 0)
    std::fprintf(stderr, "hwscope-helper: %ls\n", status);
  return helper::AcceptLoop(fd, limits);
}
