// The ATA self-test logs: SMART 06h (21 entries of 24 bytes in one sector)
// and the extended 07h (19 entries of 26 bytes per sector, one ring over
// all its sectors). The index names the newest entry, 1-based; 0: none yet.
#include <algorithm>

#include "logs/drive_logs.h"
#include "logs/ring.h"

namespace hwscope::logs {
namespace {

SelfTestEntry AtaEntry(const std::uint8_t* e, int lbaBytes) {
  SelfTestEntry s;
  s.code = e[0];
  s.status = static_cast<std::uint8_t>(e[1] >> 4);
  s.remainingPercent = static_cast<std::uint8_t>((e[1] & 0x0F) * 10);
  s.lifetimeHours = Le(e + 2, 2);
  s.checkpoint = e[4];
  const std::uint64_t lba = Le(e + 5, lbaBytes);
  const std::uint64_t allOnes = lbaBytes == 4 ? 0xFFFFFFFFull : 0xFFFFFFFFFFFFull;
  // 28-bit addresses in the SMART log: the top nibble is not part of it.
  const bool ones = lba == allOnes || (lbaBytes == 4 && (lba & 0x0FFFFFFF) == 0x0FFFFFFF);
  if (s.status >= 3 && s.status <= 8 && !ones)
    s.failingLba = lbaBytes == 4 ? (lba & 0x0FFFFFFF) : lba;
  return s;
}

bool Empty(const std::uint8_t* e, int used) {
  return std::all_of(e, e + used, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<SelfTestLog> DecodeAtaSelfTestLog(Bytes data, Failure* failure) {
  constexpr int kEntries = 21, kEntrySize = 24;
  if (data.size() < kSector) {
    *failure = {Problem::kSize, static_cast<std::int64_t>(data.size())};
    return std::nullopt;
  }
  SelfTestLog log;
  log.address = kLogSelfTest;
  const std::uint8_t* s = data.data();
  if (Empty(s, kSector)) return log;
  if (!SectorChecksumOk(s)) {
    *failure = {Problem::kChecksum, 0};
    return std::nullopt;
  }
  const std::uint16_t revision = static_cast<std::uint16_t>(Le(s, 2));
  if (revision != 0x0001) {
    *failure = {Problem::kRevision, revision};
    return std::nullopt;
  }
  const int index = s[508];
  if (index > kEntries) {
    *failure = {Problem::kIndex, index};
    return std::nullopt;
  }
  for (int slot : RingNewestFirst(index, kEntries)) {
    const std::uint8_t* e = s + 2 + slot * kEntrySize;
    if (!Empty(e, 9)) log.entries.push_back(AtaEntry(e, 4));
  }
  return log;
}

std::optional<SelfTestLog> DecodeExtendedSelfTestLog(Bytes data, Failure* failure) {
  constexpr int kPerSector = 19, kEntrySize = 26;
  if (data.empty() || data.size() % kSector != 0) {
    *failure = {Problem::kSize, static_cast<std::int64_t>(data.size())};
    return std::nullopt;
  }
  SelfTestLog log;
  log.address = kLogExtendedSelfTest;
  const int sectors = static_cast<int>(data.size() / kSector);
  if (Empty(data.data(), kSector)) return log;
  for (int i = 0; i < sectors; ++i) {
    if (!SectorChecksumOk(&data[i * kSector])) {
      *failure = {Problem::kChecksum, i};
      return std::nullopt;
    }
  }
  if (data[0] != 0x01) {
    *failure = {Problem::kRevision, data[0]};
    return std::nullopt;
  }
  const int capacity = kPerSector * sectors;
  const int index = static_cast<int>(Le(&data[2], 2));
  if (index > capacity) {
    *failure = {Problem::kIndex, index};
    return std::nullopt;
  }
  for (int slot : RingNewestFirst(index, capacity)) {
    const std::uint8_t* e = &data[(slot / kPerSector) * kSector + 4 + (slot % kPerSector) * kEntrySize];
    if (!Empty(e, 11)) log.entries.push_back(AtaEntry(e, 6));
  }
  return log;
}

}  // namespace hwscope::logs
