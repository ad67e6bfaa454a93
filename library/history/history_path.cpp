/*
 * Chooses where history files live and names them: a test override, else the executable's folder.
 * When that folder counts as an installed one, the service state directory or a fixed machine
 * folder is used instead. It also creates a file's folder, words a failed write for the user, and
 * escapes a serial number into a file name.
 */
#include "history/history_path.h"

#include "common/program_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hwscope::history {

namespace {

std::string g_testFolder;

// Encodes one code point as UTF-8 in 1 to 4 bytes; HistoryFileName passes only values up to
// 0x10FFFF outside the surrogate range.
void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

void SetHistoryFolderForTesting(const std::string& folder) { g_testFolder = folder; }

bool HistoryFolder(std::string* folder) {
  if (!g_testFolder.empty()) {
    *folder = g_testFolder;
    return true;
  }
  char path[PATH_MAX];
  // One byte is held back; readlink does not null-terminate, so the string is built from the
  // returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  std::string exe(path, static_cast<std::size_t>(n));
  std::size_t slash = exe.find_last_of('/');
  if (slash == std::string::npos) return false;
  // Cuts off the executable's name; a program at the root keeps "/" as its folder, e.g. "/app"
  // gives "/".
  exe.resize(slash == 0 ? 1 : slash);
  *folder = HistoryFolderFor(exe, access(exe.c_str(), W_OK) == 0, std::getenv("STATE_DIRECTORY"));
  return true;
}

std::string HistoryFolderFor(const std::string& programFolder, bool writable,
                             const char* stateDirectory) {
  if (!common::IsInstalledFolder(programFolder, writable)) return programFolder;
  // systemd may list several state directories; ours is the first.
  if (stateDirectory != nullptr && *stateDirectory == '/') {
    // Only the part before the first colon is used, e.g. "/var/lib/a:/var/lib/b" gives
    // "/var/lib/a"; a relative value is ignored.
    const std::string first(stateDirectory, std::strcspn(stateDirectory, ":"));
    return first;
  }
  return kMachineStateFolder;
}

namespace {
std::string FolderOf(const std::string& filePath) {
  const std::size_t slash = filePath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : filePath.substr(0, slash);
}
}  // namespace

std::string PrepareFolder(const std::string& filePath) {
  const std::string folder = FolderOf(filePath);
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return {};
  // A folder the call made gets mode 0755, replacing what the umask left; a failure to set it is
  // not reported.
  if (std::filesystem::create_directories(folder, error) && !error) {
    std::filesystem::permissions(folder, std::filesystem::perms(0755),
                                 std::filesystem::perm_options::replace, error);
    return {};
  }
  // When create_directories made nothing yet set no error code, the message ends with "not a
  // folder".
  return "cannot make the folder " + folder + ": " +
         (error ? error.message() : std::string("not a folder"));
}

std::string WriteProblem(const std::string& filePath) {
  const std::string folder = FolderOf(filePath);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return folder + ": " + std::strerror(errno);
  const bool exists = stat(filePath.c_str(), &info) == 0;
  // Checks the file's own write permission if it exists, else the folder's, which creating the
  // file needs.
  const std::string& target = exists ? filePath : folder;
  if (access(target.c_str(), W_OK) != 0)
    return "cannot write " + target + ": " + std::strerror(errno);
  // Writable by its modes: the write itself failed (full, read-only, I/O).
  if (exists) {
    // Opening for append without writing shows whether the file can be opened for writing at all.
    const int fd = open(filePath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return "cannot write " + filePath + ": " + std::strerror(errno);
    close(fd);
  }
  return "cannot write " + filePath + " (the debug log has the reason)";
}

std::string HistoryFileName(const std::wstring& serial) {
  std::string name;
  for (wchar_t w : serial) {
    auto c = static_cast<char32_t>(w);
    // Control characters, DEL, '%', both slashes, surrogates and values beyond Unicode become %XX
    // from the low byte only, e.g. '/' gives "%2F"; every other character is kept as UTF-8.
    if (c < 0x20 || c == 0x7F || c == '%' || c == '/' || c == '\\' || (c >= 0xD800 && c < 0xE000) ||
        c > 0x10FFFF) {
      char esc[16];
      std::snprintf(esc, sizeof esc, "%%%02X", static_cast<unsigned>(c & 0xFF));
      name += esc;
    } else {
      AppendUtf8(&name, c);
    }
  }
  return name + ".bin";
}

}  // namespace hwscope::history
