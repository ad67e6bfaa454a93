// Replacing a file as a whole: a reader sees the old contents or the new,
// whatever happens to the writer, and a failed write changes nothing.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/atomic_file.h"

namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sw-atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::size_t Entries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_)) ++n;
    return n;
  }

  fs::path folder_;
};

TEST_F(AtomicFile, ReplacesTheFileWithItsMode) {
  const fs::path file = folder_ / "drives.prom";
  std::string error;
  ASSERT_TRUE(common::WriteFileAtomically(file.string(), "old\n", 0600, &error)) << error;
  ASSERT_TRUE(common::WriteFileAtomically(file.string(), "new\n", 0644, &error)) << error;
  EXPECT_EQ(Read(file), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(Entries(), 1u) << "no temporary file left";
}

TEST_F(AtomicFile, FailuresChangeNothingAndSayWhy) {
  fs::create_directory(folder_ / "sub");
  const fs::path kept = folder_ / "sub" / "kept";
  std::ofstream(kept) << "kept";
  const struct {
    fs::path target;
  } cases[] = {
      {folder_ / "no-such-folder" / "x.prom"},  // the folder is missing
      {folder_ / "sub"},                        // a folder in the way
      {folder_ / "sub" / ""},                   // no file name
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(common::WriteFileAtomically(c.target.string(), "data", 0644, &error)) << c.target;
    EXPECT_NE(error.find(c.target.parent_path().filename().string()), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_directory(folder_ / "sub"));
  EXPECT_EQ(Read(kept), "kept");
  EXPECT_EQ(Entries(), 1u);
}

// A writer killed at moments spread over a write long enough to be hit in
// the middle: the file always holds one whole version.
TEST_F(AtomicFile, AKilledWriterLeavesTheOldOrTheNewContents) {
  const fs::path file = folder_ / "big.prom";
  const std::string oldText(8 << 20, 'o');
  const std::string newText(8 << 20, 'n');
  std::string error;
  ASSERT_TRUE(common::WriteFileAtomically(file.string(), oldText, 0644, &error)) << error;

  auto writer = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) _exit(common::WriteFileAtomically(file.string(), newText, 0644, nullptr) ? 0 : 1);
    return pid;
  };
  const auto started = std::chrono::steady_clock::now();
  const pid_t timed = writer();
  ASSERT_GT(timed, 0);
  int status = 0;
  ::waitpid(timed, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto writeTime = std::chrono::steady_clock::now() - started;

  for (int step = 0; step <= 20; ++step) {
    ASSERT_TRUE(common::WriteFileAtomically(file.string(), oldText, 0644, &error)) << error;
    const pid_t pid = writer();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(writeTime * step / 16);
    ::kill(pid, step % 2 == 0 ? SIGKILL : SIGTERM);
    ::waitpid(pid, &status, 0);
    const std::string now = Read(file);
    ASSERT_TRUE(now == oldText || now == newText) << "step " << step << ": " << now.size() << " bytes";
    for (const auto& e : fs::directory_iterator(folder_)) {
      if (e.path() == file) continue;
      // Only a kill that cannot be caught may leave the temporary file.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << e.path();
      EXPECT_EQ(e.path().filename().string().rfind(".big.prom.", 0), 0u) << e.path();
      fs::remove(e.path());
    }
  }
}

}  // namespace
