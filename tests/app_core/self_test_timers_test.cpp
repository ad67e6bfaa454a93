// The self-test panel's "is a schedule on" question, asked of a folder laid
// out as systemd lays out enabled timers.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/self_test_timers.h"

namespace {

namespace fs = std::filesystem;

TEST(SelfTestTimers, AnEnabledTimerIsALinkInTimersTargetWants) {
  char name[] = "/tmp/selftest-timers-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const fs::path root = name;
  auto timers = appcore::EnabledSelfTestTimers(root.string());
  EXPECT_FALSE(timers.shortTests);
  EXPECT_FALSE(timers.extendedTests);

  const fs::path wants = root / "etc/systemd/system/timers.target.wants";
  fs::create_directories(wants);
  // systemctl enable links to the unit file, which need not be there for
  // the link to count (a dangling link is still an enabled unit).
  fs::create_symlink("/lib/systemd/system/spindlewatch-selftest-extended.timer",
                     wants / "spindlewatch-selftest-extended.timer");
  timers = appcore::EnabledSelfTestTimers(root.string());
  EXPECT_FALSE(timers.shortTests);
  EXPECT_TRUE(timers.extendedTests);
  fs::remove_all(root);
}

}  // namespace
