/*
 * Finds the folder of the running executable through /proc/self/exe, decides whether a folder
 * counts as installed, and builds the command line that starts the helper.
 */
#include "common/program_path.h"

#include <unistd.h>

#include <climits>

namespace common {

std::string ProgramDirectory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink writes no terminator, so its returned length n bounds the string; a failed read gives
  // an empty directory.
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

bool IsInstalledFolder(const std::string& folder, bool writable) {
  // True when the folder cannot be written or lies under /usr. So /usr/lib/x counts as installed
  // and a writable /home/u/app does not; the prefix test needs "/usr/", so /usrx does not match.
  return !writable || folder == "/usr" || folder.rfind("/usr/", 0) == 0;
}

bool IsInstalledFolder(const std::string& folder) {
  // A folder that is not there was never installed.
  const bool writable = access(folder.c_str(), W_OK) == 0 || access(folder.c_str(), F_OK) != 0;
  return IsInstalledFolder(folder, writable);
}

std::string HelperStartCommand(const std::string& programDirectory) {
  // An empty program directory falls back to this fixed folder.
  const std::string folder = programDirectory.empty() ? std::string("/usr/lib/spindlewatch")
                                                      : programDirectory;
  return "sudo " + folder + "/hwscope-helper --listen " + kHelperSocketPath;
}

}  // namespace common
