// Reading a configuration or data file whole, with bounds: only a regular
// file, and only up to a size that such a file never reaches. A link to
// /dev/zero, a FIFO or a folder in its place ends in a clear message at
// once, never in an allocation of gigabytes or a read that waits for ever.
// Every reader of a file the programs take their settings or tables from
// goes through here.
#pragma once

#include <cstddef>
#include <string>

namespace common {

// Reads `path` into *bytes. False when it cannot be opened, is not a
// regular file or holds more than `maxBytes`; *error then says so in a
// sentence that names the path, and errno tells why (EINVAL for a file
// that is no regular file, EFBIG for one too large).
bool ReadBoundedFile(const std::string& path, std::size_t maxBytes, std::string* bytes,
                     std::string* error);

// The same, for a caller that shows the path apart: *reason only says why
// ("is a FIFO, not a regular file"). *missing, when given, tells a file
// that does not exist (no problem for an optional file) from one that
// exists and cannot be read.
bool ReadBoundedFileReason(const std::string& path, std::size_t maxBytes, std::string* bytes,
                           std::string* reason, bool* missing = nullptr);

}  // namespace common
