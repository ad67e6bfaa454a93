// Raw loopback HTTP clients for the page server tests.
#pragma once

#include <string>

namespace bookloom::test {

// A blocking TCP connection to 127.0.0.1:port; -1 when it fails.
int ConnectLoopback(int port);
// Sends all of `data` (stops early when the peer refuses more).
void SendAll(int fd, const std::string& data);
// Reads one response: up to the end of its body (by Content-Length) or
// until the server closes. Waits at most 30 s for each piece.
std::string ReadResponse(int fd);
// Connects, sends `request`, reads one response, closes.
std::string RawExchange(int port, const std::string& request);
// Status code of a response text, 0 when it is none.
int StatusOf(const std::string& response);
// Body of a response text.
std::string BodyOf(const std::string& response);
// True when the server has closed (or reset) the connection; false when
// it is still open. Does not wait.
bool ClosedByPeer(int fd);

// Holds a port on 127.0.0.1 (listening), like another program would.
struct PortHolder {
  int fd = -1;
  explicit PortHolder(int port);
  ~PortHolder();
};

}  // namespace bookloom::test
