// Test support for the Prometheus export: hwscope-info run as a process
// (and killed on purpose), the real node_exporter with its textfile
// collector and the real Prometheus server on loopback ports, promtool, and
// a reader of the text exposition format.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace promtest {

// A fresh empty folder below the system's temporary folder.
std::filesystem::path FreshFolder(const std::string& tag);
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

struct ProcessResult {
  int status = -1;  // exit status, or -1 when it did not exit by itself
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with `arguments`, SPINDLEWATCH_MACHINE=machine (unset when
// empty) and waits for it.
ProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& machine = "");
// Starts it with its output discarded; the process id, or -1.
pid_t Start(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& machine = "");
// Waits for a started process; its raw wait status.
int Wait(pid_t pid);

// The programs of Debian's prometheus-node-exporter and prometheus
// packages, or an empty text when they are not installed.
std::string NodeExporterProgram();
std::string PromtoolProgram();
std::string PrometheusProgram();

// A server program on a free 127.0.0.1 port, started with the arguments
// `arguments(port)` gives and ready once GET `readyPath` answers 200.
// Stopped (by its process id) when destroyed.
class LoopbackServer {
 public:
  LoopbackServer(const std::string& program,
                 const std::function<std::vector<std::string>(int port)>& arguments,
                 const std::string& readyPath);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // The body of a GET, or nullopt when it does not answer 200.
  std::optional<std::string> Get(const std::string& path,
                                 const std::multimap<std::string, std::string>& query = {}) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};

// Debian's node_exporter with only the textfile collector, reading `folder`.
class NodeExporter : public LoopbackServer {
 public:
  explicit NodeExporter(const std::filesystem::path& folder);
  std::optional<std::string> Scrape() const { return Get("/metrics"); }
};

// Debian's Prometheus server with `config`, keeping its data in `data`.
class PrometheusServer : public LoopbackServer {
 public:
  PrometheusServer(const std::filesystem::path& config, const std::filesystem::path& data);
  // The JSON answer of an instant query, or nullopt.
  std::optional<std::string> Query(const std::string& promql) const {
    return Get("/api/v1/query", {{"query", promql}});
  }
};

// One sample of the text format.
struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;  // unescaped values
  double value = 0;
};

// The samples of a text exposition; a line that does not parse is a test
// failure.
std::vector<Sample> ParseExposition(const std::string& text);
// The samples of one metric name.
std::vector<Sample> Named(const std::vector<Sample>& samples, const std::string& name);
// The sample of `name` whose labels include all of `labels`, or nullopt
// (a test failure when several match).
std::optional<double> Value(const std::vector<Sample>& samples, const std::string& name,
                            const std::map<std::string, std::string>& labels);

}  // namespace promtest
