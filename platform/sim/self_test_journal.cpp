/*
 * Appends one line per self-test event to a journal file. The file is opened, written and closed
 * on every call. Nothing is written when the path is empty or the open fails. A negative result
 * selects the short line with no result field.
 */
#include "self_test_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace platform::sim {

void JournalSelfTest(const std::string& path, std::uint64_t ms, int drive, const char* event,
                     int subcommand, int result) {
  if (path.empty()) return;
  char line[128];
  // The line is built first, so it can go out in a single write call.
  int n = result < 0 ? std::snprintf(line, sizeof line, "%llu %d %s %d\n",
                                     static_cast<unsigned long long>(ms), drive, event, subcommand)
                     : std::snprintf(line, sizeof line, "%llu %d %s %d %d\n",
                                     static_cast<unsigned long long>(ms), drive, event, subcommand,
                                     result);
  // O_CREAT makes the file on first use with mode 0644.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line: O_APPEND keeps lines of several drives whole.
  if (::write(fd, line, static_cast<std::size_t>(n)) != n) {
  }
  ::close(fd);
}

}  // namespace platform::sim
