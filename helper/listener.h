// The accept loop: one forked process per connection, so that a client's
// hang or crash never reaches another client's engine.
#pragma once

namespace helper {

struct ListenLimits {
  int maxConnections = 128;  // live connection processes in all
  int maxPerUser = 16;       // of them for one non-root uid
  int idleExitSeconds = 0;   // exit when idle this long (0: never)
};

// A listening socket bound at `path`, open to every local user (who may
// do what is decided per request); -1 on failure.
int ListenAt(const char* path);

// The socket handed over by systemd socket activation (LISTEN_FDS), or -1.
int ActivatedSocket();

// Serves `listenFd` until a fatal error or the idle time runs out.
int AcceptLoop(int listenFd, const ListenLimits& limits);

}  // namespace helper
