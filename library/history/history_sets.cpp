#include "history/history_sets.h"

#include "history/history_format.h"

namespace hwscope::history {

SetsExtent FindSets(ChunkReader& reader, std::uint32_t headerCount) {
  SetsExtent out;
  const std::int64_t limit = reader.FileSize() - static_cast<std::int64_t>(kFooterSize);
  std::int64_t offset = static_cast<std::int64_t>(kHeaderSize);
  for (std::uint32_t k = 0; k < headerCount; ++k) {
    out.count = k;
    out.end = offset;
    if (offset + static_cast<std::int64_t>(kSetHeaderSize) > limit) {
      // At most part of a set header is left before the footer.
      out.intact = offset <= limit;
      return out;
    }
    const std::uint8_t* p = reader.Get(offset, kSetHeaderSize);
    if (!p) {
      out.intact = false;
      return out;
    }
    const std::uint32_t records = GetU32(p);
    const std::int64_t next = offset + static_cast<std::int64_t>(kSetHeaderSize) +
                              static_cast<std::int64_t>(kRecordSize) * records;
    if (next > limit) {
      // A set cut short by the footer: an append that did not finish, unless
      // its header claims more records than any set has.
      out.intact = records <= kMaxRecords;
      return out;
    }
    offset = next;
  }
  out.count = headerCount;
  out.end = offset;
  return out;
}

}  // namespace hwscope::history
