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

#include "client/helper_protocol.h"
#include "hwscope/hwscope.h"
#include "peer.h"
#include "recording_limit.h"
#include "session.h"

namespace helper {

namespace {

constexpr int kFirstActivatedFd = 3;  // SD_LISTEN_FDS_START
constexpr int kPollMs = 500;
// Refused connections are logged as a count per this interval.
constexpr std::time_t kRefusalLogSeconds = 10;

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

// Counts refused connections and logs them at most twice per interval: the
// first refusal after a quiet interval at once, the rest as one count.
class RefusalLog {
 public:
  void Refused(uid_t uid, std::time_t now) {
    if (count_ == 0 && intervalStart_ == 0) {
      std::fprintf(stderr, "hwscope-helper: too many connections; refusing uid %u (refusals "
                           "are now counted per %lld s)\n",
                   static_cast<unsigned>(uid), static_cast<long long>(kRefusalLogSeconds));
      intervalStart_ = now;
      return;
    }
    ++count_;
    lastUid_ = uid;
  }
  // Writes the count once its interval is over.
  void Tick(std::time_t now) {
    if (intervalStart_ == 0 || now - intervalStart_ < kRefusalLogSeconds) return;
    if (count_ > 0)
      std::fprintf(stderr, "hwscope-helper: %llu more connections refused in %lld s (too many "
                           "connections; last uid %u)\n",
                   static_cast<unsigned long long>(count_),
                   static_cast<long long>(now - intervalStart_), static_cast<unsigned>(lastUid_));
    // A busy interval starts the next one; a quiet one ends the counting.
    intervalStart_ = count_ > 0 ? now : 0;
    count_ = 0;
  }

 private:
  std::time_t intervalStart_ = 0;
  unsigned long long count_ = 0;
  uid_t lastUid_ = 0;
};

// Tells a refused client why, without waiting for it: the answer to the
// hello it is about to send, a frame with the busy code only.
void AnswerBusy(int fd) {
  const auto code = static_cast<std::uint32_t>(HWSCOPE_E_HELPER_BUSY);
  std::uint8_t frame[8] = {4, 0, 0, 0};
  for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<std::uint8_t>(code >> (8 * i));
  (void)!send(fd, frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT);
}

[[noreturn]] void RunChild(int listenFd, int fd, Peer peer) {
  close(listenFd);
  ReadStartTime(&peer);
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
  RefusalLog refusals;
  PrepareRecordingLimit();
  std::time_t idleSince = std::time(nullptr);
  for (;;) {
    Reap(&children);
    refusals.Tick(std::time(nullptr));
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
    // Refusing costs one getsockopt, one send and the close: a flood of
    // refused connections must not keep the listener busy.
    Peer peer;
    if (!ReadPeer(fd, &peer)) {
      close(fd);
      continue;
    }
    // Limits keep one user from taking every connection process.
    if (static_cast<int>(children.size()) >= limits.maxConnections ||
        (peer.uid != 0 && CountFor(children, peer.uid) >= limits.maxPerUser)) {
      AnswerBusy(fd);
      close(fd);
      refusals.Refused(peer.uid, std::time(nullptr));
      continue;
    }
    const pid_t child = fork();
    if (child == 0) RunChild(listenFd, fd, peer);
    close(fd);
    if (child > 0) children[child] = peer.uid;
  }
}

}  // namespace helper
