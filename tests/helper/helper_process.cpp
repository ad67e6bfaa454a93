/*
 * Starts test programs and the helper as child processes and cleans up after them. Each child gets
 * an edited copy of this process's environment and either runs to completion with its stdout
 * captured, or runs in the background until stopped. Environment builds the child's environment,
 * Pointers turns strings into the null-terminated arrays exec needs, and Start forks and execs
 * with them; RunProgram and Spawn both go through Start. RunningHelper spawns the helper in its
 * own TempFolder, then WaitForSocket retries ConnectTo until the socket accepts, so a helper is
 * ready only when ok() is true.
 */
#include "helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

// The POSIX global that holds this process's environment, read by Environment.
extern char** environ;

namespace helper_test {

namespace {

// Drops any entry whose name (the text before the first '=') matches an added entry, so the new
// value replaces it rather than duplicating it, and any name in unset; the added entries are
// appended. With PATH=/bin and HOME=/root, add {"HOME=/tmp"} and unset {"PATH"}, the result is
// {"HOME=/tmp"}.
std::vector<std::string> Environment(const std::vector<std::string>& add,
                                     const std::vector<std::string>& unset) {
  auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool drop = false;
    for (const auto& a : add) drop |= name(a) == name(entry);
    for (const auto& u : unset) drop |= u == name(entry);
    if (!drop) out.push_back(entry);
  }
  out.insert(out.end(), add.begin(), add.end());
  return out;
}

// The pointers point into the strings' own buffers, so the strings must stay alive and unchanged
// while they are used; the trailing null is the end marker exec requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

pid_t Start(std::vector<std::string> argv, const std::vector<std::string>& add,
            const std::vector<std::string>& unset, int stdoutFd) {
  // Everything is built before fork, so the child only redirects and execs. The child exits with
  // 127 when exec fails, and the parent gets -1 when fork fails.
  std::vector<std::string> env = Environment(add, unset);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  const pid_t pid = fork();
  if (pid == 0) {
    // dup2 clears close-on-exec on the copy, so the pipe end survives exec as stdout while the
    // O_CLOEXEC original closes.
    if (stdoutFd >= 0) dup2(stdoutFd, 1);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

bool IsRoot() { return geteuid() == 0; }

TempFolder::TempFolder() {
  char name[] = "/tmp/hwscope-helper-test-XXXXXX";
  // mkdtemp replaces the Xs; on failure path_ stays empty and the destructor removes nothing.
  if (mkdtemp(name) != nullptr) {
    path_ = name;
    // mkdtemp creates the folder 0700; 0755 lets an unprivileged client reach a socket inside it.
    chmod(name, 0755);
  }
}

TempFolder::~TempFolder() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::vector<std::string>& unset) {
  ProgramRun run;
  int pipeFds[2];
  // When the pipe cannot be made, status stays -1 and out stays empty.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  const pid_t pid = Start(argv, env, unset, pipeFds[1]);
  // The parent must close its write end, or read would never see end of stream.
  close(pipeFds[1]);
  char buf[4096];
  ssize_t n;
  // Reads until end of stream, retrying when interrupted; any other error ends the capture.
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) run.out.append(buf, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  // status stays -1 when the child was killed by a signal or the wait failed.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.status = WEXITSTATUS(status);
  return run;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::vector<std::string>& unset) {
  return Start(argv, env, unset, -1);
}

void Stop(pid_t pid) {
  // Guards against -1 from a failed fork, since kill(-1, ...) would signal every process it is
  // allowed to.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

std::vector<std::string> AsNobody(std::vector<std::string> argv) {
  // setpriv sets the real and effective user and group to 65534 and clears the supplementary
  // groups before running argv.
  std::vector<std::string> out = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

int ConnectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminator must fit sun_path; a longer path is rejected rather than
  // truncated.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WaitForSocket(const std::string& path) {
  // Up to 200 tries 50 ms apart, about 10 s in all.
  for (int i = 0; i < 200; ++i) {
    const int fd = ConnectTo(path);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string DemoMachine() { return std::string(SW_RESOURCES_DIR) + "/machines/demo.json"; }

std::string ProgramPath(const char* name) { return std::string(SW_BIN_DIR) + "/" + name; }

RunningHelper::RunningHelper(const std::string& busAddress, const std::string& socketPath,
                             const std::string& machine) {
  socket_ = socketPath.empty() ? folder_.path() + "/hwscope.sock" : socketPath;
  // HWSCOPE_HELPER_SOCKET is removed from the child's environment, so only --listen decides the
  // socket.
  pid_ = Spawn({ProgramPath("hwscope-helper"), "--listen", socket_},
               {"SPINDLEWATCH_MACHINE=" + (machine.empty() ? DemoMachine() : machine),
                "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress},
               {"HWSCOPE_HELPER_SOCKET"});
  ok_ = pid_ > 0 && WaitForSocket(socket_);
}

RunningHelper::~RunningHelper() { Stop(pid_); }

}  // namespace helper_test
