/*
 * Replaces a file by writing a hidden temporary file in the same folder and renaming it over the
 * target, so a reader finds either the old file or the complete new one. Folder and Name split the
 * target path, WriteAll resumes partial writes, and SignalsHeld blocks SIGINT, SIGTERM and SIGHUP
 * on the calling thread from the creation of the temporary file until it is renamed or removed.
 * Every failing step closes and unlinks the temporary file, restores errno and builds the message
 * through Fail.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace common {
namespace {

// Examples: "a/b" gives "a", "/b" gives "/", and "b" gives ".".
std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path ending in '/' gives an empty name, which WriteFileAtomically rejects.
std::string Name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads errno at the moment of the call, so each caller sets errno or restores it first.
bool Fail(std::string* error, const std::string& what, const std::string& path) {
  if (error != nullptr) *error = what + " " + path + ": " + std::strerror(errno);
  return false;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns zero ends the loop as a failure, so it cannot spin without making
    // progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Holds back the signals that end a process politely while it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                         std::string* error) {
  const std::string name = Name(path);
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return Fail(error, "not a file name:", path);
  }
  const std::string folder = Folder(path);
  // For example, "/etc/x" gives "/etc/.x.XXXXXX", and "/x" gives "/.x.XXXXXX" rather than a path
  // starting with "//".
  std::string pattern = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
  // mkostemp overwrites the XXXXXX in place, so it needs this writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');

  // The signals are held before the temporary file exists and stay held until the function
  // returns, so they cannot end the process while the temporary file is left behind.
  SignalsHeld held;
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot create a temporary file in", folder);
  auto abandon = [&](const char* what) {
    // Saves errno because close and unlink may overwrite the error that Fail reports.
    const int saved = errno;
    ::close(fd);
    ::unlink(temp.data());
    errno = saved;
    return Fail(error, what, path);
  };
  if (!WriteAll(fd, bytes)) return abandon("cannot write the new contents of");
  // Sets the mode on the open descriptor, so the file already has its final permissions when it
  // appears under the target name.
  if (::fchmod(fd, mode) != 0) return abandon("cannot set the permissions of");
  if (::fsync(fd) != 0) return abandon("cannot flush the new contents of");
  // A failed close has already released the descriptor, so this path only unlinks instead of going
  // through abandon.
  if (::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temp.data());
    errno = saved;
    return Fail(error, "cannot write the new contents of", path);
  }
  if (::rename(temp.data(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.data());
    errno = saved;
    return Fail(error, "cannot replace", path);
  }
  // Make the rename itself durable; a folder that cannot be synced is no
  // reason to report the write as failed.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace common
