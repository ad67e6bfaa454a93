// Circular logs (the ATA self-test and error logs): their shared checks and
// the order of their slots from the newest back to the oldest.
#pragma once

#include <optional>
#include <vector>

#include "logs/drive_logs.h"

namespace hwscope::logs {

inline constexpr int kMaxLogEntries = 64;

// The slots of a ring of `capacity` entries from the newest (1-based
// `index`; 0: nothing written yet) back to the oldest, at most
// kMaxLogEntries of them.
std::vector<int> RingNewestFirst(int index, int capacity);

// Where a ring log keeps its revision and index and how many entries a
// sector holds. multiSector: the ring spans every sector of the log (the
// extended logs); else the log is one sector.
struct RingLayout {
  int revisionBytes;  // 1 or 2, at byte 0
  int indexOffset;
  int indexBytes;     // 1 or 2
  int perSector;
  bool multiSector;
};

// The checks of a ring log: its size, each sector's checksum, revision 1,
// the index inside the ring. Its slots newest first (none for a log still
// all zeros), or nullopt with *failure.
std::optional<std::vector<int>> RingSlots(Bytes data, const RingLayout& layout, Failure* failure);

}  // namespace hwscope::logs
