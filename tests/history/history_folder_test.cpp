// Where history files go: beside a program in a writable folder (a build
// tree), in the machine's state directory once installed.
#include <gtest/gtest.h>

#include "history/history_path.h"

namespace {

struct FolderCase {
  const char* program;
  bool writable;
  const char* stateDirectory;
  const char* expected;
};

TEST(HistoryFolder, BuildTreeOrStateDirectory) {
  const FolderCase cases[] = {
      {"/home/ann/src/build/bin", true, nullptr, "/home/ann/src/build/bin"},
      {"/home/ann/src/build/bin", true, "/var/lib/spindlewatch", "/home/ann/src/build/bin"},
      {"/usr/libexec/spindlewatch", false, "/var/lib/spindlewatch", "/var/lib/spindlewatch"},
      {"/usr/libexec/spindlewatch", false, "/var/lib/spindlewatch:/var/lib/other", "/var/lib/spindlewatch"},
      {"/usr/bin", true, nullptr, "/var/lib/spindlewatch"},  // root may write /usr/bin: still installed
      {"/opt/spindlewatch/bin", false, nullptr, "/var/lib/spindlewatch"},
      {"/opt/spindlewatch/bin", false, "relative/dir", "/var/lib/spindlewatch"},
  };
  for (const FolderCase& c : cases)
    EXPECT_EQ(hwscope::history::HistoryFolderFor(c.program, c.writable, c.stateDirectory), c.expected)
        << c.program << " " << (c.stateDirectory ? c.stateDirectory : "(none)");
}

}  // namespace
