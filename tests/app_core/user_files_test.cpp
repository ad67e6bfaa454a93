// Where the user's settings, debug logs and crash dumps go: beside the
// program in a build tree, under the XDG base directories once installed.
#include <gtest/gtest.h>

#include "common/program_path.h"
#include "core/app_state.h"

namespace {

using appcore::UserFolder;

// One row gives the inputs of UserFolderFor and the path it should return; a null XDG or home
// value means the variable is unset.
struct UserFolderCase {
  UserFolder kind;
  const wchar_t* program;
  bool installed;
  const char* xdgConfig;
  const char* xdgState;
  const char* home;
  const wchar_t* expected;
};

TEST(UserFiles, BuildTreeOrXdgBaseDirectories) {
  // A build tree gives the program folder whatever the XDG values are. An installed program
  // appends spindlewatch to the XDG folder, and falls back to .config or .local/state under home
  // when the value is unset, empty or relative.
  const UserFolderCase cases[] = {
      {UserFolder::kConfig, L"/src/build/bin", false, "/x/config", "/x/state", "/home/ann", L"/src/build/bin"},
      {UserFolder::kState, L"/src/build/bin", false, nullptr, nullptr, "/home/ann", L"/src/build/bin"},
      {UserFolder::kConfig, L"/usr/lib/spindlewatch", true, "/x/config", "/x/state", "/home/ann",
       L"/x/config/spindlewatch"},
      {UserFolder::kState, L"/usr/lib/spindlewatch", true, "/x/config", "/x/state", "/home/ann",
       L"/x/state/spindlewatch"},
      {UserFolder::kConfig, L"/usr/lib/spindlewatch", true, nullptr, nullptr, "/home/ann",
       L"/home/ann/.config/spindlewatch"},
      {UserFolder::kState, L"/usr/lib/spindlewatch", true, "", "", "/home/ann",
       L"/home/ann/.local/state/spindlewatch"},
      // A relative XDG value is not a base directory.
      {UserFolder::kConfig, L"/usr/lib/spindlewatch", true, "rel/config", nullptr, "/home/ann",
       L"/home/ann/.config/spindlewatch"},
  };
  // The message prints the kind as a number and the config value, or "-" for null, so a failing
  // row can be told apart.
  for (const UserFolderCase& c : cases)
    EXPECT_EQ(appcore::UserFolderFor(c.kind, c.program, c.installed, c.xdgConfig, c.xdgState, c.home),
              c.expected)
        << static_cast<int>(c.kind) << " " << (c.xdgConfig ? c.xdgConfig : "-");
}

TEST(UserFiles, InstalledFolder) {
  // The second argument decides for a home build folder: true gives not installed, false gives
  // installed.
  EXPECT_FALSE(common::IsInstalledFolder("/home/ann/src/build/bin", true));
  EXPECT_TRUE(common::IsInstalledFolder("/home/ann/src/build/bin", false));
  EXPECT_TRUE(common::IsInstalledFolder("/usr/lib/spindlewatch", true));  // root may write there
  EXPECT_TRUE(common::IsInstalledFolder("/usr", true));
  // Since /usr counts but /usrlocal does not, the match is on a whole path component, not on a
  // text prefix.
  EXPECT_FALSE(common::IsInstalledFolder("/usrlocal/bin", true));
}

}  // namespace
