/*
 * Runs a fixed set of epoll loops, one per thread, that all watch the listening socket and a
 * shared stop eventfd; each loop owns the connections it adopts and drives them alone. A loop
 * woken by the listening socket accepts a batch and deals the connections round-robin, passing
 * other loops' ones through their mutex-guarded inbox and eventfd. Drive moves bytes between a
 * socket and its THttpSession, Account charges held request bytes to a budget shared by every
 * loop, and Kill marks a connection dead for Bury to erase after the turn. A periodic sweep
 * enforces time-outs and re-enables listening; Stop sets a flag and signals the stop eventfd.
 */
#include "http_event_server.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>

namespace bookloom {

namespace {

using Clock = std::chrono::steady_clock;

// Size of each loop's read buffer; connection buffers grown past it are freed rather than kept,
// and freeing such memory sets the trim flag.
constexpr std::size_t kReadChunk = 64 * 1024;
// Connections pipelining many requests are requeued on `ready` after this many answers in one
// Drive call.
constexpr int kRequestsPerTurn = 16;     // then other connections get their turn
constexpr int kAcceptsPerTurn = 64;
constexpr std::size_t kDrainPerTurn = 1 << 20;
constexpr auto kSweepEvery = std::chrono::milliseconds(250);

// Only the addresses matter: stored in epoll data.ptr, they tell the listening socket and stop
// eventfd apart from connection pointers.
char kListenTag, kStopTag;

struct Conn {
  Conn(const THttpHandler& h, THttpLimits l) : session(h, l) {}
  int fd = -1;
  std::uint32_t events = 0;
  THttpSession session;
  // E.g. a second pipelined request that arrived in the same read as the first waits here,
  // consumed from inPos on.
  std::string in;  // read but not yet fed (pipelined requests)
  std::size_t inPos = 0;
  std::string out;  // reply bytes not yet sent
  std::size_t outPos = 0;
  // Exactly what was last added to Shared::memory, so Account and Kill subtract what was charged.
  std::size_t accounted = 0;  // bytes counted against the memory budget
  bool lingering = false;
  bool dead = false;
  Clock::time_point lastActivity, requestStart, lingerUntil;
  // Lets Bury erase this node without searching the list.
  std::list<Conn>::iterator self;
};

// Swapping with an empty string frees the capacity, which clear() would keep.
void Release(std::string& s) { std::string().swap(s); }

}  // namespace

// Every loop thread updates these counters and Stats reads them from another thread, hence the
// atomics.
struct THttpEventServer::Shared {
  int listenFd = -1;
  int stopFd = -1;
  int backlog = 0;
  std::size_t maxConnections = 0;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> open{0}, accepted{0}, headerTimeouts{0}, idleTimeouts{0}, evicted{0},
      refused{0}, memory{0};
  std::mutex listenLock;
  std::vector<THttpEventServer::Loop*> loops;
  // Taken modulo the loop count, it picks the loop that adopts each new connection.
  std::atomic<unsigned> nextLoop{0};  // new connections go round the loops
};

struct THttpEventServer::Loop {
  Loop(Shared& s, const THttpHandler& h, const THttpServerOptions& o,
       const std::function<void(const std::string&)>& lost)
      : sh(s), handler(h), opt(o), onListenLost(lost), buf(kReadChunk) {}
  // Closes descriptors handed over but never adopted; connection descriptors were already closed
  // at the end of Run.
  ~Loop() {
    for (int fd : inbox) ::close(fd);
    if (inboxFd >= 0) ::close(inboxFd);
    if (ep >= 0) ::close(ep);
  }

  Shared& sh;
  const THttpHandler& handler;
  const THttpServerOptions& opt;
  const std::function<void(const std::string&)>& onListenLost;
  int ep = -1;
  int inboxFd = -1;  // signals connections handed over by another loop
  char inboxTag = 0;
  std::mutex inboxLock;
  std::vector<int> inbox;
  std::list<Conn> conns;
  std::vector<Conn*> ready;  // connections with read input left to process
  std::vector<Conn*> graveyard;
  std::vector<char> buf;
  bool listening = false;
  // Set when a connection holding more than one read chunk gave memory back; Sweep then calls
  // malloc_trim.
  bool trim = false;
  Clock::time_point now = Clock::now();

  // The stop eventfd is watched level-triggered and never read, so once Stop writes it every loop
  // sees it on every later wait.
  bool Init() {
    ep = ::epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &kStopTag;
    if (::epoll_ctl(ep, EPOLL_CTL_ADD, sh.stopFd, &ev) != 0) return false;
    inboxFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inboxFd < 0) return false;
    ev.data.ptr = &inboxTag;
    if (::epoll_ctl(ep, EPOLL_CTL_ADD, inboxFd, &ev) != 0) return false;
    return Listen(true);
  }

  bool Listen(bool on) {
    if (on == listening) return true;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;  // one loop wakes per new connection
    ev.data.ptr = &kListenTag;
    if (::epoll_ctl(ep, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, sh.listenFd, &ev) != 0) return false;
    listening = on;
    return true;
  }

  // Skips the system call when the events are unchanged; if the change fails, the connection is
  // killed.
  void Want(Conn& c, std::uint32_t events) {
    if (c.events == events) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = &c;
    if (::epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev) != 0) {
      Kill(c);
      return;
    }
    c.events = events;
  }

  // Closes and refunds at once but only queues the Conn for Bury, so pointers still in this turn's
  // epoll batch or `ready` stay valid and are skipped through `dead`; a second call does nothing.
  void Kill(Conn& c) {
    if (c.dead) return;
    c.dead = true;
    graveyard.push_back(&c);
    ::close(c.fd);
    sh.memory -= c.accounted;
    if (c.accounted > kReadChunk) trim = true;
    c.accounted = 0;
    --sh.open;
  }

  // Erases dead connections (after every turn, so no pointer to them is
  // left in the event batch or the ready list).
  void Bury() {
    // `ready` holds raw pointers into `conns`, so dead entries leave it before their nodes are
    // erased.
    ready.erase(std::remove_if(ready.begin(), ready.end(), [](Conn* c) { return c->dead; }),
                ready.end());
    for (Conn* c : graveyard) conns.erase(c->self);
    graveyard.clear();
  }

  // Charges the connection's request bytes to the shared budget; a
  // connection that grows while the budget is spent is answered 503.
  void Account(Conn& c) {
    // The capacity, not the size, of the pending input is counted, since that is what stays
    // allocated.
    const std::size_t held = c.session.Buffered() + c.in.capacity();
    const bool grew = held > c.accounted;
    sh.memory += held;
    sh.memory -= c.accounted;
    if (c.accounted > kReadChunk && held < c.accounted) trim = true;
    c.accounted = held;
    // Only a connection that grew is refused, so one that stays put is never cut off for what
    // others used: with the budget spent, a connection whose buffers grow by 16 KiB gets 503 and
    // loses its pending input.
    if (grew && sh.memory > opt.memoryBudget && c.session.state() != THttpSession::State::Closing) {
      ++sh.refused;
      c.session.Refuse(503, "Service Unavailable", c.out);
      Release(c.in);
      c.inPos = 0;
      // Records the smaller holdings; it cannot recurse again because Refuse leaves the session
      // Closing.
      Account(c);
    }
  }

  // Closes one connection of this loop to make room: the longest idle
  // keep-alive one, else the oldest unfinished header, else one draining.
  bool EvictOne() {
    Conn* best = nullptr;
    int bestRank = 3;
    for (Conn& c : conns) {
      if (c.dead) continue;
      int rank;
      Clock::time_point t;
      if (c.lingering) {
        rank = 2;
        t = c.lingerUntil;
      } else if (c.outPos < c.out.size() || c.session.state() == THttpSession::State::Body) {
        continue;  // being served
      } else if (c.session.state() == THttpSession::State::Idle && c.inPos >= c.in.size()) {
        rank = 0;
        t = c.lastActivity;
      } else if (c.session.state() == THttpSession::State::Head) {
        rank = 1;
        t = c.requestStart;
      } else {
        continue;
      }
      // A lower rank wins; within a rank the earliest time wins, and bestRank starts at 3 so the
      // first candidate always wins.
      if (!best || rank < bestRank ||
          (rank == bestRank && t < (rank == 0 ? best->lastActivity
                                               : rank == 1 ? best->requestStart : best->lingerUntil))) {
        best = &c;
        bestRank = rank;
      }
    }
    // False when every live connection of this loop is sending or reading a body.
    if (!best) return false;
    ++sh.evicted;
    Kill(*best);
    return true;
  }

  // The lock keeps loops from re-listening at once; if listen() fails, this loop stops watching
  // the socket until Sweep adds it back.
  void Relisten(int err) {
    std::lock_guard<std::mutex> g(sh.listenLock);
    if (sh.stopping) return;
    if (onListenLost) onListenLost(std::strerror(err));
    if (::listen(sh.listenFd, sh.backlog) != 0) Listen(false);  // retried by the sweep
  }

  void Accept() {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
      const int fd = ::accept4(sh.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) return;
        if (err == EINTR || err == ECONNABORTED || err == EPROTO || err == EPERM) continue;
        // Out of descriptors or memory: eviction frees a descriptor for the retry; with nothing to
        // evict the loop stops listening, or the pending connection would wake it again at once.
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
          if (EvictOne()) continue;
          Listen(false);  // the sweep listens again
          return;
        }
        Relisten(err);
        return;
      }
      // Whichever loop wakes, connections are spread evenly over them.
      Loop* to = sh.loops[sh.nextLoop++ % sh.loops.size()];
      if (to == this)
        Adopt(fd);
      else
        to->Hand(fd);
    }
  }

  // Runs on another loop's thread; the descriptor is queued before the eventfd is written, so the
  // owner finds it when it wakes.
  void Hand(int fd) {
    {
      std::lock_guard<std::mutex> g(inboxLock);
      inbox.push_back(fd);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(inboxFd, &one, sizeof one);
  }

  void TakeInbox() {
    std::uint64_t count;
    // Reading zeroes the eventfd counter; several Hand calls are all collected by the one swap
    // below.
    [[maybe_unused]] ssize_t n = ::read(inboxFd, &count, sizeof count);
    std::vector<int> fds;
    {
      std::lock_guard<std::mutex> g(inboxLock);
      fds.swap(inbox);
    }
    for (int fd : fds) Adopt(fd);
  }

  void Adopt(int fd) {
    // sh.open counts every loop's connections; at the limit a newcomer gets in only if this loop
    // can evict one, else it is closed unanswered.
    if (sh.open >= sh.maxConnections && !EvictOne()) {
      ::close(fd);
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    conns.emplace_back(handler, opt.limits);
    Conn& c = conns.back();
    c.self = std::prev(conns.end());
    c.fd = fd;
    c.events = EPOLLIN;
    c.lastActivity = c.requestStart = now;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &c;
    // On failure the node is removed at once, before open and accepted were counted.
    if (::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) != 0) {
      ::close(fd);
      conns.pop_back();
      return;
    }
    ++sh.open;
    ++sh.accepted;
  }

  // After the final reply: stop sending, read and drop what the client is
  // still sending (so that closing does not reset the connection and lose
  // the reply), and close at its end or after the linger time.
  void StartLinger(Conn& c) {
    ::shutdown(c.fd, SHUT_WR);
    c.lingering = true;
    c.lingerUntil = now + opt.lingerTimeout;
    Release(c.in);
    Release(c.out);
    c.inPos = c.outPos = 0;
    // Refunds the buffers just released.
    Account(c);
    Want(c, EPOLLIN);
    Drain(c);
  }

  // EOF or an error closes the connection; stopping at kDrainPerTurn leaves the rest to the next
  // readable event.
  void Drain(Conn& c) {
    std::size_t dropped = 0;
    while (!c.dead && dropped < kDrainPerTurn) {
      const ssize_t n = ::recv(c.fd, buf.data(), buf.size(), 0);
      if (n > 0) {
        dropped += std::size_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      Kill(c);
    }
  }

  // Output always goes first: no input is read while a reply is unsent, so a client that does not
  // read its replies cannot make the server buffer more.
  void Drive(Conn& c) {
    int answered = 0;
    bool drained = false;  // the socket had no more than the last read gave
    while (!c.dead) {
      if (c.outPos < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
        if (n > 0) {
          c.outPos += std::size_t(n);
          c.lastActivity = now;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          Want(c, EPOLLOUT);
          return;
        }
        Kill(c);
        return;
      }
      if (!c.out.empty()) {
        // Buffers grown past one read chunk are freed; smaller ones are reused.
        if (c.out.capacity() > kReadChunk)
          Release(c.out);
        else
          c.out.clear();
        c.outPos = 0;
      }
      // Checked only once the output is flushed, so the final reply goes out before the write side
      // is shut.
      if (c.session.state() == THttpSession::State::Closing) {
        StartLinger(c);
        return;
      }
      if (answered >= kRequestsPerTurn) {
        ready.push_back(&c);
        return;
      }
      std::string_view pending;
      const bool fromBuffer = c.inPos < c.in.size();
      if (fromBuffer) {
        pending = std::string_view(c.in).substr(c.inPos);
      } else {
        // The last recv returned less than the buffer, e.g. 300 bytes into 64 KiB, so the socket
        // was empty and another recv would only return EAGAIN.
        if (drained) {
          // Wait for the next request instead of asking for it at once.
          Want(c, EPOLLIN);
          return;
        }
        const ssize_t n = ::recv(c.fd, buf.data(), buf.size(), 0);
        if (n == 0) {
          Kill(c);
          return;
        }
        if (n < 0) {
          if (errno == EINTR) continue;
          if (errno == EAGAIN || errno == EWOULDBLOCK) {
            Want(c, EPOLLIN);
            return;
          }
          Kill(c);
          return;
        }
        c.lastActivity = now;
        drained = std::size_t(n) < buf.size();
        pending = std::string_view(buf.data(), std::size_t(n));
      }
      const auto before = c.session.state();
      const std::uint64_t answeredBefore = c.session.Answered();
      const std::size_t used = c.session.Feed(pending, c.out);
      const bool newRequest = c.session.Answered() != answeredBefore;
      if (newRequest) ++answered;
      const auto after = c.session.state();
      // Restarts the header clock when a request begins in this feed, so headerTimeout counts from
      // that request's start.
      if ((after == THttpSession::State::Head || after == THttpSession::State::Body) &&
          (before == THttpSession::State::Idle || newRequest))
        c.requestStart = now;
      if (fromBuffer) {
        c.inPos += used;
        if (c.inPos >= c.in.size()) {
          Release(c.in);
          c.inPos = 0;
        }
      } else if (used < pending.size()) {
        // The rest of a read still points into `buf`, which the next recv overwrites, so it is
        // copied.
        c.in.assign(pending.substr(used));
        c.inPos = 0;
      }
      if (after == THttpSession::State::Closing) {
        Release(c.in);
        c.inPos = 0;
      }
      Account(c);
    }
  }

  // Closes connections by what they are doing: lingering past lingerUntil, sending or reading a
  // body without progress for ioTimeout, a header unfinished headerTimeout after it began, idle
  // ones after idleTimeout.
  void Sweep() {
    using S = THttpSession::State;
    for (Conn& c : conns) {
      if (c.dead) continue;
      if (c.lingering) {
        if (now >= c.lingerUntil) Kill(c);
      } else if (c.outPos < c.out.size()) {
        if (now - c.lastActivity >= opt.ioTimeout) Kill(c);
      } else if (c.session.state() == S::Head) {
        if (now - c.requestStart >= opt.headerTimeout) {
          ++sh.headerTimeouts;
          Kill(c);
        }
      } else if (c.session.state() == S::Body) {
        if (now - c.lastActivity >= opt.ioTimeout) Kill(c);
      } else if (c.inPos >= c.in.size() && now - c.lastActivity >= opt.idleTimeout) {
        ++sh.idleTimeouts;
        Kill(c);
      }
    }
    if (!listening) Listen(true);
    if (trim) {
      // Give the buffers of large requests back to the system.
      ::malloc_trim(0);
      trim = false;
    }
  }

  void Run() {
    std::vector<epoll_event> events(256);
    Clock::time_point lastSweep = Clock::now();
    while (!sh.stopping) {
      // Waiting connections in `ready` make this a poll; otherwise the 250 ms wait lets quiet
      // loops still sweep.
      const int n = ::epoll_wait(ep, events.data(), int(events.size()), ready.empty() ? 250 : 0);
      now = Clock::now();
      for (int i = 0; i < n && !sh.stopping; ++i) {
        void* tag = events[std::size_t(i)].data.ptr;
        // The stop event ends the batch; the while condition then sees stopping.
        if (tag == &kStopTag) break;
        if (tag == &kListenTag) {
          Accept();
          continue;
        }
        if (tag == &inboxTag) {
          TakeInbox();
          continue;
        }
        Conn& c = *static_cast<Conn*>(tag);
        if (c.dead) continue;
        if (c.lingering)
          Drain(c);
        else
          Drive(c);
      }
      // Swapped out first because Drive may put the same connection back for the next turn.
      std::vector<Conn*> turn;
      turn.swap(ready);
      for (Conn* c : turn)
        if (!c->dead && !sh.stopping) Drive(*c);
      Bury();
      if (now - lastSweep >= kSweepEvery) {
        Sweep();
        Bury();
        lastSweep = now;
      }
    }
    // Killing each connection keeps the shared open count right before the list is emptied.
    for (Conn& c : conns) Kill(c);
    ready.clear();
    graveyard.clear();
    conns.clear();
  }
};

THttpEventServer::THttpEventServer(THttpHandler handler, THttpServerOptions options,
                                   std::function<void(const std::string&)> onListenLost)
    : fHandler(std::move(handler)), fOptions(options), fOnListenLost(std::move(onListenLost)) {}

THttpEventServer::~THttpEventServer() { Stop(); }

// Stops any earlier run first, so Start can be called again.
bool THttpEventServer::Start(const std::string& address, int port, std::string* error) {
  Stop();
  // errno must still hold the failing call's error here; the address case sets it by hand.
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    Stop();
    return false;
  };
  fShared = std::make_unique<Shared>();
  Shared& sh = *fShared;
  sh.backlog = fOptions.listenBacklog;

  // Every connection is a descriptor: make room for the connection limit.
  rlimit rl{};
  std::size_t maxConn = fOptions.maxConnections;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    // 256 descriptors are left spare beyond the connections; with 4096 connections, soft limit
    // 1024 and hard 4096, the limit rises to 4096, still short of 4352, so 4096 - 256 = 3840
    // connections are allowed.
    const rlim_t want = rlim_t(maxConn) + 256;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < want) {
      rl.rlim_cur = rl.rlim_max == RLIM_INFINITY ? want : std::min(want, rl.rlim_max);
      ::setrlimit(RLIMIT_NOFILE, &rl);
      ::getrlimit(RLIMIT_NOFILE, &rl);
    }
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < want)
      maxConn = rl.rlim_cur > 320 ? std::size_t(rl.rlim_cur) - 256 : 64;
  }
  sh.maxConnections = std::max<std::size_t>(1, maxConn);

  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    errno = EINVAL;
    return fail("address");
  }
  sh.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sh.listenFd < 0) return fail("socket");
  int one = 1;
  ::setsockopt(sh.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(sh.listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail("bind");
  if (::listen(sh.listenFd, sh.backlog) != 0) return fail("listen");
  sh.stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (sh.stopFd < 0) return fail("eventfd");

  // Twice the cores by default: a loop inflating an entry or waiting for
  // the disk leaves the other connections to the rest.
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  // E.g. 12 cores give 24 loops, clamped to 16.
  const int threads = std::clamp(fOptions.threads > 0 ? fOptions.threads : 2 * cores, 1, 16);
  for (int i = 0; i < threads; ++i) {
    auto loop = std::make_unique<Loop>(sh, fHandler, fOptions, fOnListenLost);
    if (!loop->Init()) return fail("epoll");
    fLoops.push_back(std::move(loop));
  }
  // Filled before any thread runs, since Accept indexes it without a lock.
  for (auto& loop : fLoops) sh.loops.push_back(loop.get());
  for (auto& loop : fLoops) fThreads.emplace_back([l = loop.get()] { l->Run(); });
  return true;
}

// The flag and the stop eventfd wake every loop, threads are joined before the loops they run are
// destroyed, and the shared descriptors close last.
void THttpEventServer::Stop() {
  if (!fShared) return;
  fShared->stopping = true;
  if (fShared->stopFd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fShared->stopFd, &one, sizeof one);
  }
  for (auto& t : fThreads) t.join();
  fThreads.clear();
  fLoops.clear();
  if (fShared->listenFd >= 0) ::close(fShared->listenFd);
  if (fShared->stopFd >= 0) ::close(fShared->stopFd);
  fShared.reset();
}

THttpServerStats THttpEventServer::Stats() const {
  THttpServerStats s;
  if (!fShared) return s;
  s.open = fShared->open;
  s.accepted = fShared->accepted;
  s.headerTimeouts = fShared->headerTimeouts;
  s.idleTimeouts = fShared->idleTimeouts;
  s.evicted = fShared->evicted;
  s.refused = fShared->refused;
  return s;
}

}  // namespace bookloom
