// Circular logs: the slots of a ring of `capacity` entries from the newest
// (1-based `index`; 0: nothing written yet) back to the oldest, at most
// kMaxLogEntries of them.
#pragma once

#include <vector>

namespace hwscope::logs {

inline constexpr int kMaxLogEntries = 64;

inline std::vector<int> RingNewestFirst(int index, int capacity) {
  std::vector<int> slots;
  if (index <= 0 || index > capacity) return slots;
  for (int i = 0; i < capacity && i < kMaxLogEntries; ++i)
    slots.push_back(((index - 1 - i) % capacity + capacity) % capacity);
  return slots;
}

}  // namespace hwscope::logs
