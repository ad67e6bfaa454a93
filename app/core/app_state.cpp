/*
 * Holds the process-wide AppState and turns its program directory into file paths.
 * FindProgramDirectory finds the executable's folder. ProgramFile and UserFile join a name onto
 * the program directory or onto the per-user folder, which UserFolderFor picks from the install
 * check and the XDG and HOME variables, and which UserFolderPath creates. Each helper reads
 * State().programDirectory, and ProgramFile returns the bare name while that field is empty.
 */
#include "core/app_state.h"

#include <unistd.h>

#include <climits>

#include <cstdlib>
#include <filesystem>

#include "common/program_path.h"
#include "common/text.h"

namespace appcore {

AppState& State() {
  static AppState state;
  return state;
}

std::wstring FindProgramDirectory() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the returned length n, not a terminator, bounds the
  // copy below.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    if (getcwd(path, sizeof path) == nullptr) return L".";
    return common::FromUtf8(path);
  }
  std::string exe(path, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return L".";
  // An executable right under the root, such as "/spindlewatch", has its slash at 0; keeping one
  // character gives "/" rather than an empty path.
  return common::FromUtf8(exe.substr(0, slash == 0 ? 1 : slash));
}

std::wstring ProgramFile(const std::wstring& name) {
  const std::wstring& dir = State().programDirectory;
  if (dir.empty()) return name;
  if (dir.back() == L'/') return dir + name;
  return dir + L"/" + name;
}

std::wstring UserFolderFor(UserFolder kind, const std::wstring& programDirectory, bool installed,
                           const char* xdgConfigHome, const char* xdgStateHome, const char* home) {
  // A build tree keeps user files beside the program.
  if (!installed) return programDirectory;
  const char* base = kind == UserFolder::kConfig ? xdgConfigHome : xdgStateHome;
  std::string folder;
  // Only an absolute XDG value counts; an unset or relative one falls back to HOME, and a missing
  // or relative HOME to /tmp, e.g. HOME=/home/u with no XDG_STATE_HOME gives
  // /home/u/.local/state/spindlewatch.
  if (base != nullptr && base[0] == '/') {
    folder = base;
  } else {
    folder = home != nullptr && home[0] == '/' ? home : "/tmp";
    folder += kind == UserFolder::kConfig ? "/.config" : "/.local/state";
  }
  return common::FromUtf8(folder + "/spindlewatch");
}

std::wstring UserFolderPath(UserFolder kind) {
  const std::wstring& dir = State().programDirectory;
  const std::wstring folder =
      UserFolderFor(kind, dir, common::IsInstalledFolder(common::ToUtf8(dir)),
                    std::getenv("XDG_CONFIG_HOME"), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  // The program directory already exists, so only a separate user folder is created; creation
  // errors are swallowed through ec and the path is returned anyway.
  if (folder != dir) {
    std::error_code ec;
    std::filesystem::create_directories(common::ToUtf8(folder), ec);
  }
  return folder;
}

std::wstring UserFile(UserFolder kind, const std::wstring& name) {
  const std::wstring folder = UserFolderPath(kind);
  if (folder.empty()) return name;
  return folder.back() == L'/' ? folder + name : folder + L"/" + name;
}

}  // namespace appcore
