// What every log decoder shares: little-endian fields, sector checksums, the
// failure texts, and the log directory.
#include <algorithm>

#include "common/text.h"
#include "logs/drive_logs.h"
#include "logs/ring.h"

namespace hwscope::logs {

// Byte 0 is the least significant, so {34h, 12h} with `bytes` 2 gives 1234h. At most 8 bytes fit
// the result.
std::uint64_t Le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The sum wraps modulo 256; a sector passes only when its bytes add up to a multiple of 256.
bool SectorChecksumOk(const std::uint8_t* sector) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kSector; ++i) sum = static_cast<std::uint8_t>(sum + sector[i]);
  return sum == 0;
}

std::string FailureText(const Failure& f) {
  const long long w = static_cast<long long>(f.where);
  switch (f.problem) {
    case Problem::kNone:
      return "";
    case Problem::kReadFailed:
      return "the drive did not return it";
    case Problem::kChecksum:
      return common::Format("wrong checksum in sector %lld", w);
    case Problem::kRevision:
      return common::Format("unknown revision %lld", w);
    case Problem::kIndex:
      return common::Format("index %lld outside the log", w);
    case Problem::kSize:
      return common::Format("unexpected size of %lld bytes", w);
    case Problem::kGarbage:
      return common::Format("invalid contents in entry %lld", w);
    case Problem::kPageMismatch:
      return common::Format("page %lld returned another page", w);
    case Problem::kAsleep:
      return "not read: the drive is in standby";
    case Problem::kNotCarried:
      return "the path to the drive cannot carry the command";
  }
  return "";
}

// Only the first 512 bytes are used. Word 0 is the version and must be 0001h. Word `a`, at bytes
// 2a and 2a+1, is the sector count of log `a`, and 0 means the log is absent.
std::optional<LogDirectory> DecodeLogDirectory(Bytes data, Failure* failure) {
  if (data.size() < kSector) {
    *failure = {Problem::kSize, static_cast<std::int64_t>(data.size())};
    return std::nullopt;
  }
  LogDirectory dir;
  dir.version = static_cast<std::uint16_t>(Le(data.data(), 2));
  if (dir.version != 0x0001) {
    *failure = {Problem::kRevision, dir.version};
    return std::nullopt;
  }
  for (int a = 1; a < 256; ++a) dir.sectors[a] = static_cast<std::uint16_t>(Le(&data[2 * a], 2));
  return dir;
}

// `index` is the 1-based newest entry, so the walk starts at slot index-1 and goes backwards with
// wrap-around. With index 2 and capacity 21 the order is 1, 0, 20, 19, ... 2. An index of 0 or one
// above capacity gives an empty list.
std::vector<int> RingNewestFirst(int index, int capacity) {
  std::vector<int> slots;
  if (index <= 0 || index > capacity) return slots;
  for (int i = 0; i < capacity && i < kMaxLogEntries; ++i)
    slots.push_back(((index - 1 - i) % capacity + capacity) % capacity);
  return slots;
}

// The checks run in this order: size, empty ring, checksums, revision, index. A multi-sector log
// must be whole sectors; a single-sector log needs at least 512 bytes.
std::optional<std::vector<int>> RingSlots(Bytes data, const RingLayout& layout, Failure* failure) {
  const bool sizeOk = layout.multiSector ? !data.empty() && data.size() % kSector == 0
                                         : data.size() >= kSector;
  if (!sizeOk) {
    *failure = {Problem::kSize, static_cast<std::int64_t>(data.size())};
    return std::nullopt;
  }
  const int sectors = layout.multiSector ? static_cast<int>(data.size() / kSector) : 1;
  // An all-zero first sector is a log that was never written. It counts as empty, not as a
  // checksum failure, because a zero sum would otherwise pass with revision 0.
  if (std::all_of(data.begin(), data.begin() + kSector, [](std::uint8_t b) { return b == 0; }))
    return std::vector<int>{};
  for (int i = 0; i < sectors; ++i) {
    if (!SectorChecksumOk(&data[i * kSector])) {
      *failure = {Problem::kChecksum, i};
      return std::nullopt;
    }
  }
  const std::uint64_t revision = Le(data.data(), layout.revisionBytes);
  if (revision != 0x0001) {
    *failure = {Problem::kRevision, static_cast<std::int64_t>(revision)};
    return std::nullopt;
  }
  // Extended self-test log 07h over 3 sectors holds 19 × 3 = 57 entries.
  const int capacity = layout.perSector * sectors;
  const int index = static_cast<int>(Le(&data[layout.indexOffset], layout.indexBytes));
  if (index > capacity) {
    *failure = {Problem::kIndex, index};
    return std::nullopt;
  }
  return RingNewestFirst(index, capacity);
}

}  // namespace hwscope::logs
