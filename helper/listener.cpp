#include "listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "hwscope/hwscope.h"
#include "peer.h"
#include "session.h"

namespace helper {

namespace {

constexpr int kFirstActivatedFd = 3;  // SD_LISTEN_FDS_START
constexpr int kPollMs = 500;

// Live connection processes and the uid each serves.
using Children = std::map<pid_t, uid_t>;

void Reap(Children* children) {
  for (;;) {
    const pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid <= 0) return;
    children->erase(pid);
  }
}

int CountFor(const Children& children, uid_t uid) {
  int n = 0;
  for (const auto& c : children) n += c.second == uid ? 1 : 0;
  return n;
}

[[noreturn]] void RunChild(int listenFd, int fd, const Peer& peer) {
  close(listenFd);
  ServeConnection(fd, peer);
  close(fd);
  HwscopeDll_Smart_Cleanup();
  HwscopeDll_Cleanup();
  _exit(0);
}

}  // namespace

int ListenAt(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return -1;
  std::strcpy(address.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  unlink(path);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path, 0666) != 0 || listen(fd, SOMAXCONN) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ActivatedSocket() {
  const char* pid = std::getenv("LISTEN_PID");
  const char* fds = std::getenv("LISTEN_FDS");
  if (pid == nullptr || fds == nullptr) return -1;
  if (std::strtol(pid, nullptr, 10) != static_cast<long>(getpid())) return -1;
  if (std::strtol(fds, nullptr, 10) != 1) return -1;
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  return kFirstActivatedFd;
}

int AcceptLoop(int listenFd, const ListenLimits& limits) {
  Children children;
  std::time_t idleSince = std::time(nullptr);
  for (;;) {
    Reap(&children);
    if (!children.empty()) idleSince = std::time(nullptr);
    if (limits.idleExitSeconds > 0 && children.empty() &&
        std::time(nullptr) - idleSince >= limits.idleExitSeconds)
      return 0;
    pollfd p{listenFd, POLLIN, 0};
    const int ready = poll(&p, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return 1;
    if (ready <= 0) continue;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED || errno == EMFILE ||
          errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        continue;
      return 1;
    }
    Peer peer;
    bool admit = ReadPeer(fd, &peer);
    // Limits keep one user from taking every connection process.
    if (admit && (static_cast<int>(children.size()) >= limits.maxConnections ||
                  (peer.uid != 0 && CountFor(children, peer.uid) >= limits.maxPerUser))) {
      std::fprintf(stderr, "hwscope-helper: too many connections; refusing uid %u\n",
                   static_cast<unsigned>(peer.uid));
      admit = false;
    }
    if (!admit) {
      close(fd);
      continue;
    }
    const pid_t child = fork();
    if (child == 0) RunChild(listenFd, fd, peer);
    close(fd);
    if (child > 0) children[child] = peer.uid;
  }
}

}  // namespace helper
