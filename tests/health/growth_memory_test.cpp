// Growth is news: counts per drive serial, kept across runs in a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "common/spindlewatch_localization.h"
#include "fake_source.h"
#include "health/growth_memory.h"
#include "health/reason_text.h"
#include "health/verdict.h"

namespace {

// Builds a verdict for one drive whose only attribute is 197 with the given raw count, so each
// Update sees one count under the drive's serial; the default serial makes calls in different runs
// talk about the same drive.
health::DriveVerdict Judged(std::uint64_t pending, const wchar_t* serial = L"SER1") {
  health::DriveSnapshot d;
  d.device = 3;
  d.model = L"TEST DISK";
  d.serial = serial;
  health::AttributeSnapshot a;
  a.id = 197;
  a.current = 100;
  a.raw = pending;
  a.name = L"Current Pending Sector Count";
  d.attributes = {a};
  apptest::FakeSource space;
  // Judged with default Options and a fake source, so no rules, prediction window or volumes shape
  // the verdict and only the pending count matters.
  return health::Judge(d, health::Options{}, space);
}

TEST(GrowthMemory, GrowsAcrossRuns) {
  // The strings are loaded first (the test expects -1 from this call) because GrowthText below
  // builds its sentence from them.
  ASSERT_EQ(sw::CreateLocalization(L"" SW_RESOURCES_DIR "/localization.txt"), -1);
  char pattern[] = "/tmp/growth_test_XXXXXX";
  const std::string folder = mkdtemp(pattern);
  // The state folder under the temporary folder does not exist yet, so Save has to make it, and
  // the first Load finds no file.
  const std::string file = folder + "/state/drive_counts";
  std::string error;
  {
    health::GrowthMemory first;
    first.Load(file);  // none yet
    EXPECT_TRUE(first.Update(Judged(2)).empty()) << "first sight is no growth";
    ASSERT_TRUE(first.Save(file, &error)) << error;
  }
  health::GrowthMemory second;
  second.Load(file);
  // Trace: the file holds 2 for SER1 and the drive now shows 5, so one growth with from 2 and
  // value 5.
  const std::vector<health::Growth> grown = second.Update(Judged(5));
  ASSERT_EQ(grown.size(), 1u);
  EXPECT_EQ(grown[0].from, 2u);
  EXPECT_EQ(grown[0].count.value, 5u);
  EXPECT_EQ(health::GrowthText(grown[0].count.name, grown[0].from, grown[0].count.value),
            L"Current Pending Sector Count grew from 2 to 5");
  // After growing to 5, the same 5 and a lower 4 give nothing, while 6 grows past both.
  EXPECT_TRUE(second.Update(Judged(5)).empty()) << "unchanged";
  EXPECT_TRUE(second.Update(Judged(4)).empty()) << "fewer is no growth";
  EXPECT_EQ(second.Update(Judged(6)).size(), 1u);
  // Another serial is a first sight and gives no growth; an empty serial is not kept, so it never
  // grows either.
  EXPECT_TRUE(second.Update(Judged(9, L"OTHER")).empty()) << "another drive";
  EXPECT_TRUE(second.Update(Judged(9, L"")).empty()) << "no serial: not remembered";
  std::filesystem::remove_all(folder);
}

// The state file in place of a FIFO, a folder or a link to /dev/zero is
// refused at once (a FIFO with no writer once held CHECKTEC for ever), and a
// save puts a regular file in its place.
TEST(GrowthMemory, OnlyABoundedRegularFileIsRead) {
  // Same string file as above, needed before any verdict is built.
  ASSERT_EQ(sw::CreateLocalization(L"" SW_RESOURCES_DIR "/localization.txt"), -1);
  char pattern[] = "/tmp/growth_test_XXXXXX";
  const std::string folder = mkdtemp(pattern);
  ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(folder + "/dir");
  std::filesystem::create_symlink("/dev/zero", folder + "/zero");
  // Each entry is a path that exists but is not a regular file, and each must fail Load with a
  // message starting with its path.
  for (const char* name : {"fifo", "dir", "zero"}) {
    const std::string file = folder + "/" + name;
    health::GrowthMemory memory;
    std::string error;
    // Load runs on another thread so that a reader stuck on the FIFO fails the test after two
    // seconds instead of hanging it.
    auto load = std::async(std::launch::async, [&] { return memory.Load(file, &error); });
    if (load.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      // Let the blocked reader go before failing.
      const int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      load.wait();
      ADD_FAILURE() << name << ": Load waited";
      continue;
    }
    EXPECT_FALSE(load.get()) << name;
    EXPECT_EQ(error.rfind(file + ": is ", 0), 0u) << error;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    // A refused file leaves the memory empty, so the first Update is a first sight with no growth.
    EXPECT_TRUE(memory.Update(Judged(2)).empty());
  }
  health::GrowthMemory memory;
  std::string error;
  // A missing file is not an error: Load returns true and the memory starts empty.
  EXPECT_TRUE(memory.Load(folder + "/missing", &error)) << "a missing file is an empty memory";
  memory.Update(Judged(2));
  // Saving over the FIFO's path has to replace it with a regular file holding SER1 at 2, since the
  // next Load of that same path succeeds.
  ASSERT_TRUE(memory.Save(folder + "/fifo", &error)) << error;
  health::GrowthMemory again;
  EXPECT_TRUE(again.Load(folder + "/fifo", &error)) << error;
  // The count went from 2 to 3 through the replaced file, so exactly one growth.
  EXPECT_EQ(again.Update(Judged(3)).size(), 1u);
  std::filesystem::remove_all(folder);
}

}  // namespace
