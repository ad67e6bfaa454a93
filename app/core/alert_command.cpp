/*
 * Splits a command line into words without a shell and runs the program with posix_spawnp, feeding
 * input to its standard input and keeping the tail of its combined standard output and error.
 * RunCommand builds the environment and argument arrays and wires two pipes to the child's
 * descriptors 0, 1 and 2. It then polls in rounds of at most 50 ms: each round writes input,
 * drains output and checks for exit, until the child ends or the deadline passes and its process
 * group is killed. Fd closes its descriptor when it goes out of scope, so every early return
 * releases the pipes.
 */
#include "core/alert_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/net_connection.h"
#include "core/sigpipe_guard.h"

extern char** environ;

namespace appcore {
namespace {

constexpr std::size_t kOutputKept = 2048;

// Holds one descriptor, or -1 when closed; after the first call, Close does nothing.
class Fd {
 public:
  Fd() = default;
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int* Ref() { return &fd_; }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(Fd* read, Fd* write) {
  int fds[2];
  // O_CLOEXEC keeps these ends out of other programs this process starts; the spawn's dup2 actions
  // still give the child its own copies on 0, 1 and 2.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  *read->Ref() = fds[0];
  *write->Ref() = fds[1];
  return true;
}

void KeepTail(std::string* kept, const char* data, std::size_t n) {
  kept->append(data, n);
  // Only the last kOutputKept bytes survive: with 2000 bytes kept and 100 more appended, the first
  // 52 are dropped.
  if (kept->size() > kOutputKept) kept->erase(0, kept->size() - kOutputKept);
}

}  // namespace

bool SplitCommandLine(const std::string& line, std::vector<std::string>* words,
                      std::string* reason) {
  words->clear();
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      std::size_t close = line.find('\'', i + 1);
      if (close == std::string::npos) {
        *reason = "a ' is not closed";
        return false;
      }
      word += line.substr(i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      std::size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        // A backslash is dropped only before a double quote or another backslash; before any other
        // character it stays, so "a\n" keeps both characters.
        if (line[j] == '\\' && j + 1 < line.size() && (line[j + 1] == '"' || line[j + 1] == '\\'))
          ++j;
        word += line[j];
      }
      if (j >= line.size()) {
        *reason = "a \" is not closed";
        return false;
      }
      i = j;
    } else if (c == '\\') {
      if (i + 1 >= line.size()) {
        *reason = "the line ends in a backslash";
        return false;
      }
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words->push_back(word);
  return true;
}

CommandRun RunCommand(const std::vector<std::string>& words,
                      const std::vector<std::pair<std::string, std::string>>& env,
                      const std::string& input, int timeoutMs) {
  CommandRun run;
  if (words.empty()) {
    run.startError = ENOENT;
    return run;
  }
  const long long deadline = MonotonicMs() + timeoutMs;

  std::vector<std::string> environment;
  // A variable that env names is skipped here and added below, so each such name appears once; an
  // entry without '=' is compared as a whole.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : env) replaced = replaced || n == name;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  // envp and argv point into environment and args, which live until the function returns.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = words;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Fd inRead, inWrite, outRead, outWrite;
  if (!MakePipe(&inRead, &inWrite) || !MakePipe(&outRead, &outWrite)) {
    run.startError = errno;
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 2);
  // In the child, every descriptor from 3 up is closed, so it inherits only the three it is given.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that what it starts is stopped with it; signals
  // as a fresh program expects them, whatever this thread holds back.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // Group 0 makes the child the leader of a new group whose id is its pid, which kill(-pid) relies
  // on at the deadline.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself instead of setting errno.
  int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  inRead.Close();
  // The parent closes its copies of the child's ends, so the child sees end of input once inWrite
  // closes, and the parent sees end of output once every writer has gone.
  outWrite.Close();
  if (rc != 0) {
    run.startError = rc;
    return run;
  }
  run.started = true;

  fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);
  fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
  SigpipeGuard guard;
  std::size_t written = 0;
  // With no input, the child's standard input closes at once, so its first read returns end of
  // file.
  if (input.empty()) inWrite.Close();
  int status = 0;
  bool exited = false;
  while (!exited) {
    long long left = deadline - MonotonicMs();
    if (left <= 0) {
      run.timedOut = true;
      // The group is killed and then the child itself, and the child is reaped; the result keeps
      // exitStatus -1 and signal 0.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return run;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (outRead.get() >= 0) fds[count++] = {outRead.get(), POLLIN, 0};
    if (inWrite.get() >= 0) fds[count++] = {inWrite.get(), POLLOUT, 0};
    ::poll(fds, count, static_cast<int>(left < 50 ? left : 50));
    if (inWrite.get() >= 0) {
      // The descriptors are nonblocking, so a partial write only advances written, and the rest
      // goes out in a later round.
      ssize_t n = ::write(inWrite.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A command that does not read its input is no failure.
      if (written >= input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) inWrite.Close();
    }
    char buffer[4096];
    while (outRead.get() >= 0) {
      ssize_t n = ::read(outRead.get(), buffer, sizeof buffer);
      if (n > 0) {
        KeepTail(&run.output, buffer, static_cast<std::size_t>(n));
        continue;
      }
      // End of file or a hard error ends reading for good; EAGAIN or EINTR only means nothing more
      // for now.
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) outRead.Close();
      break;
    }
    exited = waitpid(pid, &status, WNOHANG) == pid;
  }
  // What it wrote just before it ended (not what a child it left behind
  // writes later).
  char buffer[4096];
  ssize_t n;
  // Because the descriptor is nonblocking, this drain stops at the first empty read instead of
  // waiting for a leftover process that still holds the pipe.
  while (outRead.get() >= 0 && (n = ::read(outRead.get(), buffer, sizeof buffer)) > 0)
    KeepTail(&run.output, buffer, static_cast<std::size_t>(n));
  // When a signal ended the child, exitStatus stays -1.
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace appcore
