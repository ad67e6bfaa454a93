// Which data sets of a history file hold: the sets the header counts, or,
// when the count runs past them, the complete sets before the footer. A
// recorder whose append failed after it had raised the count leaves such a
// file: a count above the sets, and perhaps part of a set before the footer.
#pragma once

#include <cstdint>

#include "history/history_io.h"

namespace hwscope::history {

struct SetsExtent {
  // The sets to take as the file's, and the offset just after the last one.
  std::uint32_t count = 0;
  std::int64_t end = 0;
  // False when the counted sets run past the footer in a way no failed
  // append leaves (a set header claiming more records than a set holds, or
  // an unreadable set header): the file is damaged, not cut short.
  bool intact = true;
};

// Walks the set headers of a file whose header counts `headerCount` sets.
SetsExtent FindSets(ChunkReader& reader, std::uint32_t headerCount);

}  // namespace hwscope::history
