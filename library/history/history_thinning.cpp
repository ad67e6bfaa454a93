/*
 * Thins a large history file to a bounded number of data sets. ThinWhenLarge walks the set headers
 * to collect each set's offset and time, asks SetsToKeep which sets stay, then copies the kept
 * sets behind a new header and footer. The result is written to a new file that replaces the old
 * one. The caller holds the exclusive lock and passes the count and end offset it has just
 * written.
 */
#include "history/history_thinning.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/atomic_file.h"
#include "history/history_format.h"
#include "history/history_io.h"

namespace hwscope::history {

std::vector<bool> SetsToKeep(const std::vector<std::int64_t>& times, std::int64_t now) {
  const std::size_t n = times.size();
  std::vector<bool> keep(n, true);
  // Only sets before this index can go: with 25000 sets, indices 0 to 14999 are looked at.
  const std::size_t newestFrom = n > kKeepNewestSets ? n - kKeepNewestSets : 0;
  // Older sets: the first of each spacing interval (counted from the set
  // kept before it) stays.
  bool havePrevious = false;
  std::int64_t previous = 0;
  for (std::size_t i = 0; i < newestFrom; ++i) {
    // Recent sets stay and do not move the spacing anchor.
    if (times[i] >= now - kKeepAllSeconds) continue;
    // A time earlier than the anchor is kept and becomes the new anchor.
    if (havePrevious && times[i] >= previous && times[i] - previous < kThinnedSpacingSeconds) {
      keep[i] = false;
      continue;
    }
    havePrevious = true;
    previous = times[i];
  }
  return keep;
}

int ThinWhenLarge(int fd, const std::string& path, std::uint32_t count, std::int64_t end,
                  std::int64_t now) {
  if (count <= kThinAboveSets) return 0;
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  ChunkReader reader(fd, st.st_size);
  // Where each set lies, and its time.
  std::vector<std::int64_t> offsets;
  std::vector<std::int64_t> times;
  offsets.reserve(count);
  times.reserve(count);
  std::int64_t offset = static_cast<std::int64_t>(kHeaderSize);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint8_t* p = reader.Get(offset, kSetHeaderSize);
    if (p == nullptr) return EIO;
    const SetHeader header = DecodeSetHeader(p);
    offsets.push_back(offset);
    times.push_back(header.time);
    offset += static_cast<std::int64_t>(kSetHeaderSize + kRecordSize * header.recordCount);
  }
  // The set headers must add up to the end the caller wrote, or nothing is rewritten.
  if (offset != end) return EIO;
  const std::vector<bool> keep = SetsToKeep(times, now);
  std::uint32_t kept = 0;
  for (bool k : keep) kept += k ? 1 : 0;
  // For example, 20001 sets need at least 1000 dropped (20001 / 20).
  if (count - kept < count / 20) return 0;  // not worth a rewrite yet

  std::string content = EncodeHeader(kept);
  for (std::uint32_t k = 0; k < count; ++k) {
    if (!keep[k]) continue;
    const std::int64_t next = k + 1 < count ? offsets[k + 1] : end;
    // Copied in pieces of at most kBufferSize, since each Get serves one buffer.
    for (std::int64_t at = offsets[k]; at < next;) {
      const std::size_t length =
          static_cast<std::size_t>(std::min<std::int64_t>(next - at, ChunkReader::kBufferSize));
      const std::uint8_t* p = reader.Get(at, length);
      if (p == nullptr) return EIO;
      content.append(reinterpret_cast<const char*>(p), length);
      at += static_cast<std::int64_t>(length);
    }
  }
  content.append(kFooter, kFooterSize);
  std::string error;
  // The new file keeps the old file's permission bits.
  if (!common::WriteFileAtomically(path, content, st.st_mode & 07777, &error))
    return errno != 0 ? errno : EIO;
  return 0;
}

}  // namespace hwscope::history
