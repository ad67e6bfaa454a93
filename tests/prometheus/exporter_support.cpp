/*
 * Runs programs as child processes through posix_spawn, with a rewritten environment and
 * redirected standard streams, and reads the Prometheus text format back into samples. Run and
 * Start both go through Spawn. Run captures the output in a fresh temporary folder and removes
 * that folder afterwards; Start discards the output and leaves reaping to the caller's Wait.
 * LoopbackServer picks a free loopback port, starts a program on it and polls a readiness path
 * until it answers 200, trying a new port if the child exits, and its destructor terminates the
 * child. ParseExposition, Named and Value turn scraped text into samples and look them up,
 * reporting malformed lines and ambiguous matches as test failures.
 */
#include "exporter_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

// The process's current environment, which Environment copies so the child inherits everything
// except the machine variable.
extern char** environ;

namespace promtest {
namespace {

// environ with SPINDLEWATCH_MACHINE replaced.
std::vector<std::string> Environment(const std::string& machine) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("SPINDLEWATCH_MACHINE=", 0) != 0) env.emplace_back(*e);
  // An empty machine leaves the variable unset in the child rather than set to empty text.
  if (!machine.empty()) env.push_back("SPINDLEWATCH_MACHINE=" + machine);
  return env;
}

// Builds the null-terminated char* array posix_spawn expects; the pointers point into `texts`, so
// that vector must outlive the spawn and must not grow in the meantime.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& machine, const std::string& outPath, const std::string& errPath) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = Environment(machine);
  std::vector<char*> argp = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null so the child cannot wait for input; O_TRUNC makes a reused
  // output path hold only this run's bytes.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn reports failure through its return value, and on failure the pid is forced to -1
  // so callers test a single value.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Binding to port 0 lets the kernel choose an unused port, which getsockname reads back. The
// socket is closed before returning so the server can bind the port itself. Returns 0 when socket,
// bind or getsockname fails.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// The first path the process may execute, or empty text when there is none; callers treat empty
// text as not installed.
std::string FirstExisting(std::initializer_list<const char*> paths) {
  for (const char* p : paths)
    if (::access(p, X_OK) == 0) return p;
  return "";
}

std::string Unescape(const std::string& text, std::size_t* i, bool* ok) {
  std::string out;
  while (*i < text.size() && text[*i] != '"') {
    if (text[*i] == '\\' && *i + 1 < text.size()) {
      const char next = text[*i + 1];
      if (next == 'n') out += '\n';
      else if (next == '\\' || next == '"') out += next;
      else *ok = false;
      *i += 2;
    } else {
      out += text[(*i)++];
    }
  }
  if (*i >= text.size()) *ok = false;
  ++*i;  // the closing quote
  return out;
}

}  // namespace

// mkdtemp replaces the six X's in place with a unique suffix and creates the folder; on failure
// the test fails, but the unchanged pattern is still returned.
std::filesystem::path FreshFolder(const std::string& tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("sw-prom-" + tag + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << pattern;
  return pattern;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Output goes to files and is read only after the child has ended, so nothing has to drain it
// while the child runs.
ProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& machine) {
  const std::filesystem::path folder = FreshFolder("run");
  ProcessResult result;
  const pid_t pid = Spawn(program, arguments, machine, (folder / "out").string(),
                          (folder / "err").string());
  if (pid > 0) {
    const int status = Wait(pid);
    // A child ended by a signal gives -1, and so does a failed spawn, because status keeps its
    // default.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  result.out = ReadFile(folder / "out");
  result.err = ReadFile(folder / "err");
  std::filesystem::remove_all(folder);
  return result;
}

pid_t Start(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& machine) {
  return Spawn(program, arguments, machine, "/dev/null", "/dev/null");
}

// Retries only while waitpid is interrupted by a signal; any other error returns the initial
// status 0.
int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string NodeExporterProgram() {
  return FirstExisting({"/usr/bin/prometheus-node-exporter", "/usr/bin/node_exporter"});
}

std::string PromtoolProgram() { return FirstExisting({"/usr/bin/promtool"}); }

std::string PrometheusProgram() { return FirstExisting({"/usr/bin/prometheus"}); }

LoopbackServer::LoopbackServer(const std::string& program,
                               const std::function<std::vector<std::string>(int port)>& arguments,
                               const std::string& readyPath) {
  // A port found free can be taken by someone else before the server binds
  // it: then it exits, and another port is tried.
  for (int attempt = 0; attempt < 5 && pid_ < 0 && !program.empty(); ++attempt) {
    // Each attempt takes a new port, because the failed child may have lost the previous one.
    port_ = FreeLoopbackPort();
    const pid_t pid = Start(program, arguments(port_));
    if (pid < 0) break;
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(1);
    // 600 polls 50 ms apart give each attempt about 30 seconds, plus the time the requests
    // themselves take.
    for (int wait = 0; wait < 600; ++wait) {
      int status = 0;
      // WNOHANG reaps a child that has already exited, so that attempt ends at once instead of
      // polling a dead port.
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // it exited
      if (auto response = client.Get(readyPath); response && response->status == 200) {
        pid_ = pid;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A child that never became ready is killed and reaped before the next port is tried, so no
    // process is left behind.
    if (pid_ < 0) {
      ::kill(pid, SIGKILL);
      Wait(pid);
    }
  }
  // Also reached when the program is empty: the loop never runs and port_ stays 0.
  if (pid_ < 0) error_ = "'" + program + "' did not answer on a loopback port";
}

LoopbackServer::~LoopbackServer() {
  // Nothing to stop when no attempt succeeded.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  Wait(pid_);
}

std::optional<std::string> LoopbackServer::Get(
    const std::string& path, const std::multimap<std::string, std::string>& query) const {
  // Each call opens its own client with a 10 second read timeout, so the const method keeps no
  // connection between calls.
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(10);
  // httplib::Params is itself a multimap of strings, so a query parameter may repeat.
  httplib::Params params(query.begin(), query.end());
  auto response = client.Get(path, params, httplib::Headers{});
  if (!response || response->status != 200) return std::nullopt;
  return response->body;
}

// The lambda captures `folder` by reference, which holds because the base constructor calls it
// only while this constructor runs.
NodeExporter::NodeExporter(const std::filesystem::path& folder)
    : LoopbackServer(
          NodeExporterProgram(),
          [&](int port) {
            // With the default collectors off and only the textfile collector on, the served
            // metrics come from the .prom files in `folder` and not from the host's own
            // statistics.
            return std::vector<std::string>{
                "--collector.disable-defaults", "--collector.textfile",
                "--collector.textfile.directory=" + folder.string(),
                "--web.listen-address=127.0.0.1:" + std::to_string(port)};
          },
          "/metrics") {}

PrometheusServer::PrometheusServer(const std::filesystem::path& config,
                                   const std::filesystem::path& data)
    : LoopbackServer(
          PrometheusProgram(),
          [&](int port) {
            return std::vector<std::string>{
                "--config.file=" + config.string(), "--storage.tsdb.path=" + data.string(),
                "--web.listen-address=127.0.0.1:" + std::to_string(port)};
          },
          "/-/ready") {}

// Blank and '#' lines are skipped. The name ends at the first '{' or space, label pairs
// name="value" are separated by commas, and then one space and a number must fill the rest of the
// line. For example, foo{a="x",b="y"} 3.5 gives name foo, labels a=x and b=y, and value 3.5; foo 1
// 123, with a timestamp, fails.
std::vector<Sample> ParseExposition(const std::string& text) {
  std::vector<Sample> samples;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    Sample s;
    bool ok = true;
    // When neither '{' nor a space is found, i is npos and the whole line becomes the name; the
    // space check below then rejects the line.
    std::size_t i = line.find_first_of("{ ");
    s.name = line.substr(0, i);
    if (i != std::string::npos && line[i] == '{') {
      ++i;
      while (ok && i < line.size() && line[i] != '}') {
        const std::size_t eq = line.find("=\"", i);
        if (eq == std::string::npos) {
          ok = false;
          break;
        }
        const std::string name = line.substr(i, eq - i);
        i = eq + 2;
        s.labels[name] = Unescape(line, &i, &ok);
        if (i < line.size() && line[i] == ',') ++i;
      }
      ++i;  // '}'
    }
    ok = ok && i < line.size() && line[i] == ' ';
    char* end = nullptr;
    const std::string number = ok ? line.substr(i + 1) : "";
    s.value = std::strtod(number.c_str(), &end);
    // end must reach the terminator, so trailing text is rejected; an empty number is rejected
    // even though strtod would give 0.
    ok = ok && !number.empty() && end != nullptr && *end == '\0';
    // A bad line is a nonfatal failure and is left out, and parsing continues with the next line.
    EXPECT_TRUE(ok) << "not a sample line: " << line;
    if (ok) samples.push_back(s);
  }
  return samples;
}

std::vector<Sample> Named(const std::vector<Sample>& samples, const std::string& name) {
  std::vector<Sample> out;
  for (const Sample& s : samples)
    if (s.name == name) out.push_back(s);
  return out;
}

// The given labels only need to be a subset of the sample's labels, so an empty map matches every
// sample of `name`. When several samples match, the last one's value is returned after the failure
// is recorded.
std::optional<double> Value(const std::vector<Sample>& samples, const std::string& name,
                            const std::map<std::string, std::string>& labels) {
  std::optional<double> found;
  for (const Sample& s : samples) {
    if (s.name != name) continue;
    bool match = true;
    for (const auto& [key, value] : labels) {
      auto it = s.labels.find(key);
      match = match && it != s.labels.end() && it->second == value;
    }
    if (!match) continue;
    EXPECT_FALSE(found.has_value()) << "two samples of " << name << " match";
    found = s.value;
  }
  return found;
}

}  // namespace promtest
