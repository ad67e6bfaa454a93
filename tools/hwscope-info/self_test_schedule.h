// The self-test schedule: which drives get which tests, how many drives may
// test at once and whether a drive in standby is tested. Read from
// /etc/spindlewatch/selftest.conf; lines are
//   SERIAL|*  TEST[,TEST...]|none      which tests a drive gets
//   concurrent short|extended N         drives testing at once (conveyance
//                                       tests count as short ones)
//   standby test|skip                   whether a drive in standby is tested
// with `#` starting a comment. For a drive, the last line naming its serial
// or `*` wins. Without a file every drive gets short and extended tests.
#pragma once

#include <string>
#include <vector>

namespace hwscope_info {

enum class SelfTestKind { kShort, kExtended, kConveyance };

// "short", "extended" or "conveyance".
const char* SelfTestKindName(SelfTestKind kind);
// The ExecuteSelfTest type of a kind: 1 short, 2 extended, 3 conveyance.
int SelfTestKindType(SelfTestKind kind);
bool ParseSelfTestKind(const std::string& word, SelfTestKind* kind);

struct SelfTestSchedule {
  struct DriveLine {
    std::string serial;  // "*": every drive
    unsigned kinds = 0;  // bit per SelfTestKind
  };
  std::vector<DriveLine> drives;
  int concurrentShort = 4;
  int concurrentExtended = 1;
  bool testInStandby = true;

  // Whether the drive with this serial gets tests of this kind.
  bool Wants(const std::string& serial, SelfTestKind kind) const;
  // How many drives may run a test of this kind at once.
  int Concurrent(SelfTestKind kind) const;
};

// Parses the text of a schedule file. A line that is not understood is
// skipped, with "NAME:LINE: reason; line ignored." added to *problems.
SelfTestSchedule ParseSelfTestSchedule(const std::string& text, const std::string& name,
                                       std::vector<std::string>* problems);

// Reads and parses the file. A missing file is the default schedule; a file
// that cannot be read (not a regular file, too large, unreadable) is the
// default schedule too, with the reason in *problems.
SelfTestSchedule LoadSelfTestSchedule(const std::string& path, std::vector<std::string>* problems);

inline constexpr const char* kSelfTestScheduleFile = "/etc/spindlewatch/selftest.conf";

}  // namespace hwscope_info
