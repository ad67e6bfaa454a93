/*
 * Drives loopback HTTP/1.1 load against a server on a given port. The keep-alive load multiplexes
 * many nonblocking connections on one epoll set: each Client record goes through begin, push and
 * TakeResponse once per request, and any failure closes and reopens its connection. The timed
 * single request uses poll on its own socket. Held connections get bytes from a background thread,
 * and oversized requests use one blocking socket per thread. Responses are framed only by the end
 * of the header and its Content-Length.
 */
#include "load_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Every connection goes to 127.0.0.1. With nonBlocking, connect usually returns EINPROGRESS, which
// counts as success and leaves completion to a later writable or error event. TCP_NODELAY sends
// small requests at once.
int Connect(int port, bool nonBlocking) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Length of a complete response at the start of `buf`, 0 when incomplete.
std::size_t CompleteResponse(const std::string& buf, bool& ok, bool& close) {
  // Content-Length is searched only within the header; without it the body is taken as empty. A
  // header ending at offset 100 with Content-Length 50 needs 154 bytes. ok and close are set only
  // once the response is complete.
  const std::size_t end = buf.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  const std::string head = buf.substr(0, end);
  std::size_t length = 0;
  const std::size_t at = head.find("Content-Length: ");
  if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
  if (buf.size() < end + 4 + length) return 0;
  // Only the exact status prefix "HTTP/1.1 200" counts as ok.
  ok = head.compare(0, 12, "HTTP/1.1 200") == 0;
  close = head.find("Connection: close") != std::string::npos;
  return end + 4 + length;
}

// One keep-alive client of the load. It keeps only the response header;
// body bytes are counted and dropped, so the client's cost per request
// does not grow with the page.
struct Client {
  int fd = -1;
  // Points into the requests vector, which is not changed after clients start.
  const std::string* request = nullptr;
  std::size_t sent = 0;
  bool wantOut = false;       // registered for EPOLLOUT (request not yet out)
  std::string head;           // response bytes up to the end of its header
  std::size_t need = 0;       // whole response length once the header is in
  std::size_t got = 0;        // response bytes received
  bool ok = false, close = false;
  Clock::time_point t0;
  // Index of the next target. It keeps growing and is taken modulo the target count.
  std::size_t next = 0;
};

// Takes response bytes; true when the response is complete.
bool TakeResponse(Client& c, const char* data, std::size_t n) {
  if (c.need == 0) {
    // The search restarts three bytes before the new data, so a "\r\n\r\n" split across two reads
    // is still found without rescanning the whole head.
    const std::size_t from = c.head.size() >= 3 ? c.head.size() - 3 : 0;
    c.head.append(data, n);
    const std::size_t end = c.head.find("\r\n\r\n", from);
    if (end == std::string::npos) return false;
    std::size_t length = 0;
    const std::size_t at = c.head.find("Content-Length: ");
    // at < end ignores a matching name inside body bytes that arrived in the same read.
    if (at != std::string::npos && at < end) length = std::strtoul(c.head.c_str() + at + 16, nullptr, 10);
    c.ok = c.head.compare(0, 12, "HTTP/1.1 200") == 0;
    const std::size_t conn = c.head.find("Connection: close");
    c.close = conn != std::string::npos && conn < end;
    // With the header ending at 80, Content-Length 200 and 120 bytes in head, need is 284 and got
    // is 120; later reads add to got until it reaches 284.
    c.need = end + 4 + length;
    // Body bytes that came with the header stay in head; later chunks are only counted and
    // dropped.
    c.got = c.head.size();
  } else {
    c.got += n;
  }
  return c.got >= c.need;
}

}  // namespace

// Expects latencyMs sorted. The index is p times the count, capped at the last: with 200 samples,
// p 0.99 gives index 198, and p 1 gives the maximum.
double TLoadResult::Percentile(double p) const {
  if (latencyMs.empty()) return 0;
  return latencyMs[std::min(latencyMs.size() - 1, std::size_t(p * double(latencyMs.size())))];
}

// Every connection stays registered for input; a request is sent as soon
// as the previous answer is in (on loopback a small request goes out whole
// at once), and only a request that does not go out waits for EPOLLOUT. So
// a request costs the client one send and, mostly, one receive.
TLoadResult RunKeepAliveLoad(int port, const std::vector<std::string>& targets, int connections,
                             double seconds) {
  TLoadResult r;
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<std::string> requests;
  for (const auto& t : targets) requests.push_back("GET " + t + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  r.latencyMs.reserve(1 << 20);
  std::vector<Client> clients(static_cast<std::size_t>(connections));
  // Calls epoll_ctl only when the wanted state changes, so a request that goes out whole costs no
  // epoll_ctl. EPOLLIN stays registered throughout.
  auto want = [&](Client& c, bool out) {
    if (c.wantOut == out) return;
    epoll_event ev{};
    ev.events = EPOLLIN | (out ? EPOLLOUT : 0u);
    ev.data.ptr = &c;
    ::epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
    c.wantOut = out;
  };
  // Sends what is left of the request; false when the connection failed.
  auto push = [&](Client& c) {
    // EAGAIN, or ENOTCONN while a nonblocking connect is still pending, arms EPOLLOUT and returns
    // true so the rest goes out on a later event. Any other failure returns false.
    while (c.sent < c.request->size()) {
      const ssize_t s = ::send(c.fd, c.request->data() + c.sent, c.request->size() - c.sent, MSG_NOSIGNAL);
      if (s > 0) {
        c.sent += std::size_t(s);
        continue;
      }
      if (s < 0 && (errno == EAGAIN || errno == ENOTCONN || errno == EINTR)) {
        want(c, true);
        return true;
      }
      return false;
    }
    want(c, false);
    return true;
  };
  auto begin = [&](Client& c) {
    // Targets are taken round-robin per client; the timer starts before the first send.
    c.request = &requests[c.next++ % requests.size()];
    c.sent = 0;
    c.head.clear();
    c.need = c.got = 0;
    c.t0 = Clock::now();
    return push(c);
  };
  // The new connection is registered for output as well, since its connect may still be in
  // progress.
  auto open = [&](Client& c) {
    c.fd = Connect(port, true);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.ptr = &c;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
    c.wantOut = true;
  };
  // A failed send shows up as an error event on the new connection.
  auto reopen = [&](Client& c) {
    ::close(c.fd);
    open(c);
    begin(c);
  };
  // Client i starts at target i, so with 64 clients and 10 targets, client 13 starts at target 3.
  for (std::size_t i = 0; i < clients.size(); ++i) {
    clients[i].next = i;
    open(clients[i]);
    begin(clients[i]);
  }
  const auto start = Clock::now();
  const auto stop = start + std::chrono::duration<double>(seconds);
  std::vector<epoll_event> events(256);
  char buf[65536];
  while (Clock::now() < stop) {
    // The 100 ms timeout lets the loop see the deadline even when no event comes.
    const int n = ::epoll_wait(ep, events.data(), int(events.size()), 100);
    for (int i = 0; i < n; ++i) {
      // data.ptr points into clients, which is never resized after registration.
      Client& c = *static_cast<Client*>(events[std::size_t(i)].data.ptr);
      const std::uint32_t ev = events[std::size_t(i)].events;
      if (ev & (EPOLLERR | EPOLLHUP)) {
        ++r.errors;
        reopen(c);
        continue;
      }
      // While a request is only partly out, any event is used to send more, and reading waits
      // until the request is out.
      if (c.sent < c.request->size()) {
        if (!push(c)) {
          ++r.errors;
          reopen(c);
        }
        continue;
      }
      if (!(ev & EPOLLIN)) continue;
      const ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
      // A wakeup with nothing to read is skipped without counting an error.
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) {
        ++r.errors;  // closed before the answer was whole
        reopen(c);
        continue;
      }
      if (!TakeResponse(c, buf, std::size_t(got))) continue;
      // Latency runs from begin to the last byte of the response on this connection.
      r.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - c.t0).count());
      ++r.requests;
      // A response that is not 200 counts both as a request and as an error.
      if (!c.ok) ++r.errors;
      // A server close after a whole response is not an error; a fresh connection begins the next
      // request.
      if (c.close) {
        reopen(c);
      } else if (!begin(c)) {
        ++r.errors;
        reopen(c);
      }
    }
  }
  // The real elapsed time, which can exceed seconds by up to one epoll wait.
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& c : clients) ::close(c.fd);
  ::close(ep);
  // Sorted here for Percentile and Max.
  std::sort(r.latencyMs.begin(), r.latencyMs.end());
  return r;
}

// The request asks for Connection: close, and the time includes connect. It stays -1 on a failed
// connect, a send or receive error, an early close, the deadline, or a status other than 200.
double TimedGet(int port, const std::string& target, int timeoutMs) {
  const auto t0 = Clock::now();
  const auto deadline = t0 + std::chrono::milliseconds(timeoutMs);
  const int fd = Connect(port, true);
  if (fd < 0) return -1;
  const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::size_t sent = 0;
  std::string in;
  char buf[65536];
  double result = -1;
  while (Clock::now() < deadline) {
    // Waits to write while the request is not all out, then to read.
    pollfd p{fd, short(sent < req.size() ? POLLOUT : POLLIN), 0};
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    // The timeout is at least 1 ms, because a negative timeout would make poll wait with no limit.
    if (::poll(&p, 1, std::max(1, left)) <= 0) continue;
    if (sent < req.size()) {
      const ssize_t s = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
      if (s > 0) sent += std::size_t(s);
      if (s < 0 && errno != EAGAIN) break;
      continue;
    }
    const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got > 0) in.append(buf, std::size_t(got));
    if (got == 0 || (got < 0 && errno != EAGAIN)) break;
    bool ok = false, close = false;
    if (CompleteResponse(in, ok, close)) {
      if (ok) result = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      break;
    }
  }
  ::close(fd);
  return result;
}

// idle connections never send. Slow ones are also kept in fSlow for the trickle thread. Failed
// connects are skipped, so Opened can be below idle + slow.
THeldConnections::THeldConnections(int port, const std::string& target, int idle, int slow) {
  for (int i = 0; i < idle; ++i) {
    const int fd = Connect(port, true);
    if (fd >= 0) fFds.push_back(fd);
  }
  for (int i = 0; i < slow; ++i) {
    const int fd = Connect(port, true);
    if (fd < 0) continue;
    fFds.push_back(fd);
    fSlow.push_back(fd);
  }
  const std::string head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  // About once a second, each slow connection gets the next byte of the header and then 's'
  // without end, so the header is never finished. MSG_DONTWAIT keeps a full buffer from blocking
  // the thread, and at advances only on a sent byte.
  fTrickle = std::thread([this, head] {
    std::vector<std::size_t> at(fSlow.size(), 0);
    while (!fStop) {
      for (std::size_t i = 0; i < fSlow.size(); ++i) {
        const char c = at[i] < head.size() ? head[at[i]] : 's';
        if (::send(fSlow[i], &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++at[i];
      }
      // Sleeps in 100 ms steps, so the destructor's fStop is seen within about 100 ms.
      for (int k = 0; k < 10 && !fStop; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
}

// The thread is stopped and joined before the descriptors it writes to are closed.
THeldConnections::~THeldConnections() {
  fStop = true;
  fTrickle.join();
  for (int fd : fFds) ::close(fd);
}

int SendOversized(int port, std::size_t headers, int parallel) {
  // Each header line is 8 bytes, so 1.7 million of them make a request of about 13.6 MB.
  std::string req = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  req.reserve(req.size() + headers * 8 + 2);
  for (std::size_t i = 0; i < headers; ++i) req += "X-a: b\r\n";
  req += "\r\n";
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < parallel; ++i) {
    // Captures req and answered by reference; all threads are joined before either goes out of
    // scope.
    threads.emplace_back([&] {
      const int fd = Connect(port, false);
      if (fd < 0) return;
      // 60-second timeouts bound each blocking send and recv.
      timeval tv{60, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      std::size_t sent = 0;
      while (sent < req.size()) {
        const ssize_t s = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
        // A failed send stops sending, but the thread still waits for a status line.
        if (s <= 0) break;
        sent += std::size_t(s);
      }
      char buf[256];
      // Any status counts, error statuses included, as long as at least 12 bytes start with
      // "HTTP/1.1 ".
      if (::recv(fd, buf, sizeof buf, 0) >= 12 && std::memcmp(buf, "HTTP/1.1 ", 9) == 0) ++answered;
      ::close(fd);
    });
  }
  for (auto& t : threads) t.join();
  return answered;
}
