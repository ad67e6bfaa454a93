/*
 * Reports each self-test timer as enabled when its link exists in the wants folder under root.
 */
#include "core/self_test_timers.h"

#include <sys/stat.h>

namespace appcore {
namespace {

bool Enabled(const std::string& root, const char* timer) {
  const std::string link = root + "/etc/systemd/system/timers.target.wants/" + timer;
  struct stat st {};
  // lstat tests the link itself, so a link to a missing target still counts.
  return ::lstat(link.c_str(), &st) == 0;
}

}  // namespace

SelfTestTimers EnabledSelfTestTimers(const std::string& root) {
  return {Enabled(root, "spindlewatch-selftest-short.timer"),
          Enabled(root, "spindlewatch-selftest-extended.timer")};
}

}  // namespace appcore
