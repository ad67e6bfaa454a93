// Test support: temporary folders, child processes with their own
// environment, and a running hwscope-helper on a temporary socket.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace helper_test {

bool IsRoot();

// A folder removed with its contents at the end; others may enter it (mode
// 0755), so that an unprivileged client reaches a socket in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct ProgramRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
};

// Runs argv with `env` ("NAME=value", replacing the same names) added to
// this process's environment, minus the names in `unset`; captures stdout.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::vector<std::string>& unset = {});

// Starts argv in the background the same way; the pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::vector<std::string>& unset = {});
void Stop(pid_t pid);

// The prefix that runs a program as nobody.
std::vector<std::string> AsNobody(std::vector<std::string> argv);

// Connects to a Unix socket; -1 when nobody listens.
int ConnectTo(const std::string& path);
// Waits until something listens at `path` (bounded); false when it never does.
bool WaitForSocket(const std::string& path);

// hwscope-helper --listen on a socket in a temporary folder (or at
// `socketPath`), on the simulated demo machine, with polkit's bus at
// `busAddress`.
class RunningHelper {
 public:
  // machine: the simulated machine file the helper reads (empty: the demo).
  explicit RunningHelper(const std::string& busAddress = "unix:path=/nonexistent/bus",
                         const std::string& socketPath = "", const std::string& machine = "");
  ~RunningHelper();
  bool ok() const { return ok_; }
  const std::string& socket() const { return socket_; }
  const std::string& folder() const { return folder_.path(); }

 private:
  TempFolder folder_;
  std::string socket_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

std::string DemoMachine();
std::string ProgramPath(const char* name);

}  // namespace helper_test
