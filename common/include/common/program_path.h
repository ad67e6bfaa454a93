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

}  // namespace common
