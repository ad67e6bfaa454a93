// The page server's previous connection handling, kept for the benchmark
// only: an HTTP library serving from a fixed pool of 64 threads, one
// connection each, with the limits checked after the request was stored.
// It answers through the same TPageServer::HandleRequest as the viewer.
#pragma once

#include <memory>

#include "page_server.h"

class TThreadPoolServer {
 public:
  explicit TThreadPoolServer(const bookloom::TPageServer& pages);
  ~TThreadPoolServer();
  // Listens on the first free port of first..last on 127.0.0.1.
  bool Start(int firstPort, int lastPort);
  void Stop();
  int Port() const { return fPort; }

 private:
  struct Impl;
  const bookloom::TPageServer& fPages;
  std::unique_ptr<Impl> fImpl;
  int fPort = 0;
};
