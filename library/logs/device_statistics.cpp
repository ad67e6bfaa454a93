// Device statistics (log 04h): page 0 lists the supported pages; every page
// starts with its revision and number, then one 64-bit entry per statistic:
// flags in bits 63-56 (supported, valid, normalized, ...), the value below.
#include "logs/drive_logs.h"

namespace hwscope::logs {
namespace {

// Checks a page's header: at least 512 bytes, revision word 0001h in bytes 0-1, and byte 2 naming
// the page asked for. Each failure fills `where` differently: the byte count, the revision read,
// or the page that was asked for.
bool Header(Bytes sector, std::uint8_t page, Failure* failure) {
  if (sector.size() < kSector) {
    *failure = {Problem::kSize, static_cast<std::int64_t>(sector.size())};
    return false;
  }
  const std::uint16_t revision = static_cast<std::uint16_t>(Le(sector.data(), 2));
  if (revision != 0x0001) {
    *failure = {Problem::kRevision, revision};
    return false;
  }
  if (sector[2] != page) {
    *failure = {Problem::kPageMismatch, page};
    return false;
  }
  return true;
}

}  // namespace

// The 50h and 60h entries of page 5 keep bits 31-0. Other page 5 entries keep only the low byte,
// read as signed, so a low byte of F6h gives -10. Every other page keeps bits 47-0, which drops
// the flag byte.
std::int64_t StatisticValue(std::uint8_t page, std::uint16_t offset, std::uint64_t entry) {
  if (page == 5) {
    if (offset == 0x50 || offset == 0x60) return static_cast<std::int64_t>(entry & 0xFFFFFFFFu);
    return static_cast<std::int8_t>(entry & 0xFF);
  }
  return static_cast<std::int64_t>(entry & 0xFFFFFFFFFFFFull);
}

std::optional<std::vector<std::uint8_t>> DecodeStatisticsPageList(Bytes sector, Failure* failure) {
  if (!Header(sector, 0, failure)) return std::nullopt;
  // Byte 8 holds the number of page entries, and the list starts at byte 9.
  const int count = sector[8];
  if (9 + count > static_cast<int>(kSector)) {
    *failure = {Problem::kGarbage, count};
    return std::nullopt;
  }
  std::vector<std::uint8_t> pages;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t p = sector[9 + i];
    // Page 0 lists itself first; the rest ascend.
    if (p == 0) continue;
    if (!pages.empty() && p <= pages.back()) {
      *failure = {Problem::kGarbage, i};
      return std::nullopt;
    }
    pages.push_back(p);
  }
  return pages;
}

// Appends only to `out`; on a header failure it returns false and appends nothing.
bool DecodeStatisticsPage(Bytes sector, std::uint8_t page, std::vector<Statistic>* out,
                          Failure* failure) {
  if (!Header(sector, page, failure)) return false;
  // Entries sit at offsets 8, 16, ... 504, which is 63 of them, because offset 0 is the header.
  // Unsupported entries are skipped, but supported ones are kept whether or not they are flagged
  // valid.
  for (std::uint16_t offset = 8; offset < kSector; offset += 8) {
    const std::uint64_t entry = Le(&sector[offset], 8);
    const std::uint8_t flags = static_cast<std::uint8_t>(entry >> 56);
    if (!(flags & kStatisticSupported)) continue;
    Statistic s;
    s.page = page;
    s.offset = offset;
    s.flags = flags;
    s.supported = true;
    s.valid = (flags & kStatisticValid) != 0;
    s.normalized = (flags & kStatisticNormalized) != 0;
    s.value = StatisticValue(page, offset, entry);
    out->push_back(s);
  }
  return true;
}

}  // namespace hwscope::logs
