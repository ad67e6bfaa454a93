// The bounded reader every configuration and data file goes through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/bounded_file.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own fresh folder under /tmp, and TearDown removes it with everything in it.
class BoundedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX of this writable array in place and returns null on
    // failure; the ASSERT then stops the test before any file is made.
    char name[] = "/tmp/bounded-file-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string File(const char* name) const { return folder_ + "/" + name; }
  std::string folder_;
};

TEST_F(BoundedFileTest, RegularFilesUpToTheBoundAreRead) {
  std::ofstream(File("a")) << "0123456789";
  std::string bytes;
  std::string error;
  // The bound is inclusive: a file of exactly ten bytes is read with a bound of 10.
  EXPECT_TRUE(common::ReadBoundedFile(File("a"), 10, &bytes, &error)) << error;
  EXPECT_EQ(bytes, "0123456789");
  std::ofstream(File("empty")).flush();
  // bytes still holds the earlier content here, so the empty check shows that a read replaces the
  // output rather than appending to it.
  EXPECT_TRUE(common::ReadBoundedFile(File("empty"), 10, &bytes, &error));
  EXPECT_TRUE(bytes.empty());
  // A link to a regular file is read like it.
  fs::create_symlink(File("a"), File("link"));
  EXPECT_TRUE(common::ReadBoundedFile(File("link"), 10, &bytes, &error));
  EXPECT_EQ(bytes, "0123456789");
}

// Each refusal at once, with errno and a message naming the path.
TEST_F(BoundedFileTest, OtherThingsAreRefusedAtOnce) {
  // Eleven bytes is one over the bound of 10, which must give EFBIG.
  std::ofstream(File("big")) << std::string(11, 'x');
  ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0);
  fs::create_directory(File("dir"));
  fs::create_symlink("/dev/zero", File("zero"));
  const struct {
    const char* name;
    int error;
    const char* text;
  } cases[] = {
      {"big", EFBIG, "is larger than 10 bytes"},
      {"fifo", EINVAL, "is a FIFO, not a regular file"},
      {"dir", EINVAL, "is a folder, not a regular file"},
      {"zero", EINVAL, "is a character device, not a regular file"},
      {"missing", ENOENT, "cannot be opened"},
  };
  for (const auto& k : cases) {
    std::string bytes = "left";
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(common::ReadBoundedFile(File(k.name), 10, &bytes, &error)) << k.name;
    EXPECT_EQ(errno, k.error) << k.name;
    // Opening a FIFO with no writer would block, and reading /dev/zero would never end, so
    // finishing within a second shows each case is refused by its type before any read.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << k.name;
    // rfind at position 0 returning 0 is a prefix check: the message must start with the path, a
    // colon and the reason, and may go on after that.
    EXPECT_EQ(error.rfind(File(k.name) + ": " + k.text, 0), 0u) << error;
  }
}

}  // namespace
