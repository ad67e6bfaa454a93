// Whether the scheduled self-test timers are turned on: systemd enables a
// timer by linking it into timers.target.wants under /etc/systemd/system.
#pragma once

#include <string>

namespace appcore {

struct SelfTestTimers {
  bool shortTests = false;     // spindlewatch-selftest-short.timer
  bool extendedTests = false;  // spindlewatch-selftest-extended.timer
};

// `root` is the file system root the systemd folders are under ("/").
SelfTestTimers EnabledSelfTestTimers(const std::string& root = "/");

}  // namespace appcore
