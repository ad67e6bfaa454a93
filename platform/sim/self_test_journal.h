// A record of when simulated drives start and end self-tests, for tests that
// check how many drives test at once. Lines appended to the machine's
// `self_test_journal` file:
//   <ms> <drive number> start <subcommand>
//   <ms> <drive number> end <subcommand> <result>
// where <ms> is the machine clock and an end line carries the time the test
// ended (written when the drive is next asked, stamped with that time).
#pragma once

#include <cstdint>
#include <string>

namespace platform::sim {

void JournalSelfTest(const std::string& path, std::uint64_t ms, int drive, const char* event,
                     int subcommand, int result = -1);

}  // namespace platform::sim
