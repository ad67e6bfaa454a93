// Load for the page server benchmark, from one epoll thread: keep-alive
// clients at full speed, idle and slowloris connections, single timed
// requests and oversized requests.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

struct TLoadResult {
  double seconds = 0;
  std::size_t requests = 0;
  std::size_t errors = 0;
  std::vector<double> latencyMs;  // sorted
  double Percentile(double p) const;
  double Max() const { return latencyMs.empty() ? 0 : latencyMs.back(); }
};

// `connections` keep-alive clients, each asking for the next of `targets`
// as soon as the previous answer is in, for `seconds`.
TLoadResult RunKeepAliveLoad(int port, const std::vector<std::string>& targets, int connections,
                             double seconds);

// One GET on a fresh connection; milliseconds until the whole answer is
// in, or a negative value when none came within `timeoutMs`.
double TimedGet(int port, const std::string& target, int timeoutMs);

// Connections opened and held: `idle` that send nothing, `slow` that send
// a request header one byte per second and never finish it.
class THeldConnections {
 public:
  THeldConnections(int port, const std::string& target, int idle, int slow);
  ~THeldConnections();
  std::size_t Opened() const { return fFds.size(); }

 private:
  std::vector<int> fFds;
  std::vector<int> fSlow;
  std::atomic<bool> fStop{false};
  std::thread fTrickle;
};

// Sends a request with `headers` small header lines on each of `parallel`
// connections at once; returns how many got a status line back.
int SendOversized(int port, std::size_t headers, int parallel);
