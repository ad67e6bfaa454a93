// The application's process-wide string table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/spindlewatch_localization.h"
#include "common/text.h"

namespace {

// SW_RESOURCES_DIR is a string literal given at build time and joined to the file name by literal
// concatenation.
const std::string kShipped = SW_RESOURCES_DIR "/localization.txt";

TEST(AppLocalization, LifecycleOfTheProcessWideTable) {
  // Destroying first keeps this test independent of any table an earlier test left in the process.
  sw::DestroyLocalization();
  EXPECT_STREQ(sw::GetLocError(), L"Class not initialized yet. Please call Create() first.");

  // CreateLocalization returns -1 on a complete load, as Localization::Load does; on failure the
  // error text is printed.
  ASSERT_EQ(sw::CreateLocalization(common::FromUtf8(kShipped).c_str()), -1) << sw::GetLocError();
  ASSERT_NE(sw::GetLocString(sw::MISC_OK), nullptr);
  EXPECT_STREQ(sw::GetLocString(sw::MISC_OK), L"OK");
  // kAppKeyCount is one past the last key, so the lookup is out of range and leaves the bounds
  // message.
  EXPECT_EQ(sw::GetLocString(sw::kAppKeyCount), nullptr);
  EXPECT_EQ(std::wstring(sw::GetLocError()),
            L"Error: Array index out of bounds: " + std::to_wstring(sw::kAppKeyCount));

  wchar_t buf[sw::kLocCopySize];
  sw::CopyLocString(sw::BUTTON_TEXT_EXIT, buf);
  EXPECT_STREQ(buf, L"Exit");
  // An invalid index leaves the buffer as an empty string instead of its previous content.
  sw::CopyLocString(-5, buf);
  EXPECT_STREQ(buf, L"");
  sw::DestroyLocalization();
}

TEST(AppLocalization, MissingFileReportsLineZero) {
  // A file that cannot be opened gives 0 rather than a line number, and no string is set.
  EXPECT_EQ(sw::CreateLocalization(L"/nonexistent/dir/localization.txt"), 0);
  EXPECT_EQ(sw::GetLocString(sw::MISC_OK), nullptr);
  sw::DestroyLocalization();
}

TEST(AppLocalization, LookupWithoutTableLoadsFromTheCurrentFolder) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / ("locapp_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(kShipped, dir / "localization.txt", fs::copy_options::overwrite_existing);
  fs::path before = fs::current_path();
  fs::current_path(dir);
  sw::DestroyLocalization();
  // With no table created, the first lookup loads localization.txt from the current folder.
  const wchar_t* text = sw::GetLocString(sw::BUTTON_TEXT_HELP);
  // The folder is restored before the ASSERT so that a failed lookup does not leave later tests
  // running in the temporary folder.
  fs::current_path(before);
  ASSERT_NE(text, nullptr) << sw::GetLocError();
  EXPECT_STREQ(text, L"Help");
  sw::DestroyLocalization();
  fs::remove_all(dir);
}

}  // namespace
