// Where the running program lives.
#pragma once

#include <string>

namespace common {

// Folder of the running executable without the trailing '/', or an empty
// text when /proc/self/exe cannot be read.
std::string ProgramDirectory();

// True when a program folder is an installed one (below /usr, or not
// writable); a writable folder elsewhere is a build tree, whose files stay
// beside the program.
bool IsInstalledFolder(const std::string& folder, bool writable);
// The same for a folder as this process sees it (access(2) decides
// writable; a folder that does not exist counts as a build tree's).
bool IsInstalledFolder(const std::string& folder);

// Where clients look for the privileged helper's socket.
inline constexpr const char* kHelperSocketPath = "/run/spindlewatch/hwscope.sock";

// The command that starts the helper by hand for the programs in
// programDirectory: the helper beside them (it is not on PATH), on the
// default socket, as root.
std::string HelperStartCommand(const std::string& programDirectory);

}  // namespace common
