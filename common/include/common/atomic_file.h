// Replacing a file so that a reader sees the old contents or the new ones,
// never a part.
#pragma once

#include <sys/types.h>

#include <string>

namespace common {

// Writes `bytes` to a temporary file in the folder of `path` (named
// ".<name>.XXXXXX", so a reader that picks files by their extension never
// takes it), flushes it to the disk, gives it `mode` and renames it over
// `path`. SIGINT, SIGTERM and SIGHUP wait until the temporary file is
// renamed or removed. False, with `path` as it was, no temporary file left
// and *error saying what failed, when any step fails.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                         std::string* error);

}  // namespace common
