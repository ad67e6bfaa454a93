// Keeping a history file bounded. Once a file holds more than
// kThinAboveSets sets, its oldest sets are thinned to one per
// kThinnedSpacingSeconds; every set of the last kKeepAllSeconds, and the
// newest kKeepNewestSets in any case, stay. The thinned file replaces the
// old one whole (a temporary file renamed over it), so a crash leaves one
// or the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hwscope::history {

inline constexpr std::uint32_t kThinAboveSets = 20000;
inline constexpr std::uint32_t kKeepNewestSets = 10000;
inline constexpr std::int64_t kKeepAllSeconds = 366LL * 24 * 3600;
inline constexpr std::int64_t kThinnedSpacingSeconds = 7LL * 24 * 3600;

// Which of the sets (their times, oldest first) stay, at time `now`.
std::vector<bool> SetsToKeep(const std::vector<std::int64_t>& times, std::int64_t now);

// Thins the file open as `fd` (locked exclusively by the caller, `count`
// sets ending at `end`) when it holds more than kThinAboveSets sets and at
// least one in twenty would go. 0 when nothing had to change or the thinned
// file is in place; an errno value otherwise (the file is then unchanged).
int ThinWhenLarge(int fd, const std::string& path, std::uint32_t count, std::int64_t end,
                  std::int64_t now);

}  // namespace hwscope::history
