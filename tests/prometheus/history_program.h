// A copy of hwscope-info in a folder of its own with a drive's history file
// beside it, where the library looks for history: the drive then has a
// predicted threshold date.
#pragma once

#include <cstdint>
#include <filesystem>

namespace promtest {

// Drive 0 (serial PRED0001) has attribute 5 falling by 3 every 10 days
// towards its threshold 36 and attribute 1 flat; drive 1 is NVMe.
extern const char kPredictingMachine[];
inline constexpr std::int64_t kHistoryStart = 1760000000;

// Copies `program` into `folder` and writes the history of PRED0001 there;
// the copy's path.
std::filesystem::path ProgramWithHistory(const std::filesystem::path& program,
                                         const std::filesystem::path& folder);

}  // namespace promtest
