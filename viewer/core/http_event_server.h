// Event-driven HTTP/1.x server on one listening socket: a few epoll loops
// share the listening socket, each owning its connections, so no thread is
// held by an idle or slow client. Protocol handling is THttpSession's; this
// file moves bytes, keeps time-outs and bounds memory and connections.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_session.h"

namespace bookloom {

struct THttpServerOptions {
  THttpLimits limits;
  int threads = 0;                      // event loops; 0: twice the cores
  std::size_t maxConnections = 4096;    // beyond it the longest-idle one makes room
  std::size_t memoryBudget = 64u << 20; // request bytes held by all connections
  int listenBacklog = 4096;             // the kernel caps it at net.core.somaxconn
  std::chrono::milliseconds headerTimeout{10000};  // first byte to end of header
  std::chrono::milliseconds idleTimeout{60000};    // keep-alive between requests
  std::chrono::milliseconds ioTimeout{30000};      // no progress reading a body or sending
  std::chrono::milliseconds lingerTimeout{2000};   // draining input after a final reply
};

// Counters for tests and the benchmark.
struct THttpServerStats {
  std::size_t open = 0;            // connections now
  std::size_t accepted = 0;
  std::size_t headerTimeouts = 0;  // closed for a header not finished in time
  std::size_t idleTimeouts = 0;
  std::size_t evicted = 0;         // closed to make room for a new connection
  std::size_t refused = 0;         // answered 503: out of request memory
};

class THttpEventServer {
 public:
  // `onListenLost` is called (from a loop thread) when the listening socket
  // failed and was put back to listening.
  THttpEventServer(THttpHandler handler, THttpServerOptions options,
                   std::function<void(const std::string&)> onListenLost = {});
  ~THttpEventServer();
  THttpEventServer(const THttpEventServer&) = delete;
  THttpEventServer& operator=(const THttpEventServer&) = delete;

  // Binds address:port (SO_REUSEADDR only, so no second process can share
  // the port) and starts the loops. False with the reason when it cannot.
  bool Start(const std::string& address, int port, std::string* error = nullptr);
  // Stops listening and closes every connection; returns once the loops
  // have ended.
  void Stop();
  bool Running() const { return !fLoops.empty(); }
  THttpServerStats Stats() const;

  struct Loop;
  struct Shared;

 private:
  THttpHandler fHandler;
  THttpServerOptions fOptions;
  std::function<void(const std::string&)> fOnListenLost;
  std::unique_ptr<Shared> fShared;
  std::vector<std::unique_ptr<Loop>> fLoops;
  std::vector<std::thread> fThreads;
};

}  // namespace bookloom
