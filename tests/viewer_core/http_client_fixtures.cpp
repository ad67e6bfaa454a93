/*
 * Blocking IPv4 loopback helpers let tests talk HTTP to a server by hand. RawExchange chains them:
 * connect, send everything, read one response, close. A response ends once the bytes after the
 * blank line reach the Content-Length value, or when the peer closes or the 30-second receive
 * timeout passes. StatusOf and BodyOf then cut the status code and body out of that text.
 * PortHolder binds and listens on a port so a server under test finds it taken.
 */
#include "http_client_fixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace bookloom::test {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = Loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // Without this timeout, a server that never answers would leave recv in ReadResponse blocked
  // forever.
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

void SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE and
    // killing the test process.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may refuse before reading everything
    sent += static_cast<std::size_t>(n);
  }
}

std::string ReadResponse(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    const std::size_t end = got.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::string head = got.substr(0, end);
      // The header match is case-sensitive and needs exactly one blank. Without it, reading goes
      // on until close or timeout. The 16 skips "Content-Length: ", and stoul stops at the "\r".
      const std::size_t at = head.find("Content-Length: ");
      if (at != std::string::npos && got.size() >= end + 4 + std::stoul(head.substr(at + 16)))
        break;
    }
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::string RawExchange(int port, const std::string& request) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return "connect failed";
  SendAll(fd, request);
  std::string got = ReadResponse(fd);
  ::close(fd);
  return got;
}

int StatusOf(const std::string& response) {
  // The code sits after "HTTP/1.1 ", at offset 9, and atoi stops at the following blank.
  return response.size() > 12 && response.compare(0, 5, "HTTP/") == 0
             ? std::atoi(response.c_str() + 9)
             : 0;
}

std::string BodyOf(const std::string& response) {
  const std::size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

bool ClosedByPeer(int fd) {
  char c;
  // MSG_PEEK leaves any byte for later reads. MSG_DONTWAIT makes an open, idle socket fail at once
  // with EAGAIN instead of waiting. 0 means an orderly close, and other errors such as a reset
  // count as closed.
  const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
  if (n == 0) return true;
  if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  return false;
}

PortHolder::PortHolder(int port) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    fd = -1;
  }
}

PortHolder::~PortHolder() {
  if (fd >= 0) ::close(fd);
}

}  // namespace bookloom::test
