// Test support for the Prometheus export: hwscope-info run as a process
// (and killed on purpose), the real node_exporter with its textfile
// collector on a loopback port, promtool, and a reader of the text
// exposition format.
#pragma once

#include <sys/types.h>

#include <filesystem>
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

// Debian's node_exporter on 127.0.0.1 with only the textfile collector,
// reading `folder`. Stopped (by its process id) when destroyed.
class NodeExporter {
 public:
  explicit NodeExporter(const std::filesystem::path& folder);
  ~NodeExporter();
  NodeExporter(const NodeExporter&) = delete;
  NodeExporter& operator=(const NodeExporter&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  // The body of GET /metrics, or nullopt when it does not answer 200.
  std::optional<std::string> Scrape() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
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
