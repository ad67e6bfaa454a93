/*
 * Builds and keeps up the current user's freedesktop autostart entry, which starts the tray with
 * -m. AutostartEntryPath picks the file from XDG_CONFIG_HOME or HOME, and AutostartEntryText
 * writes its contents with the program path quoted. SyncAutostartEntry either removes the file or
 * writes it atomically with mode 0644.
 */
#include "core/autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/atomic_file.h"
#include "common/program_path.h"

namespace appcore {

std::string AutostartEntryPath(const char* xdgConfigHome, const char* home) {
  std::string folder;
  // An unset or relative XDG_CONFIG_HOME is ignored, as in the user folder logic.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
    folder = xdgConfigHome;
  else
    folder = std::string(home != nullptr && home[0] == '/' ? home : "/tmp") + "/.config";
  return folder + "/autostart/spindlewatch-tray.desktop";
}

std::string AutostartEntryText(const std::string& program) {
  // Exec quotes the path as the desktop entry rules ask for one with spaces.
  std::string quoted;
  for (char c : program) {
    // Inside the quoted Exec argument these four characters need a backslash, e.g. /opt/a$b
    // becomes /opt/a\$b.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Spindlewatch tray\n"
         "Comment=Watch the drives' health from the notification area\n"
         "Exec=\"" + quoted + "\" -m\n"
         "Icon=drive-harddisk\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool SyncAutostartEntry(bool on, std::string* error) {
  const std::string path = AutostartEntryPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  std::error_code ec;
  if (!on) {
    // Removing an entry that is not there sets no error code, so turning the setting off twice
    // still returns true.
    std::filesystem::remove(path, ec);
    if (ec && error) *error = "cannot remove " + path + ": " + ec.message();
    return !ec;
  }
  // The installed command on PATH where there is one, else this program.
  std::string program = common::ProgramDirectory() + "/spindlewatch";
  // /usr/bin/spindlewatch is used only when it is the same file as this program; a different
  // binary at that path is never put in the entry.
  if (std::filesystem::exists("/usr/bin/spindlewatch", ec) &&
      std::filesystem::equivalent("/usr/bin/spindlewatch", program, ec))
    program = "/usr/bin/spindlewatch";
  // A failure here is not checked; the write below then fails and reports its own reason.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::string why;
  if (common::WriteFileAtomically(path, AutostartEntryText(program), 0644, &why)) return true;
  if (error) *error = why;
  return false;
}

}  // namespace appcore
