// The ATA error logs: the summary log 01h (five 90-byte entries in one
// sector, 28-bit registers) and the extended comprehensive log 03h (four
// 124-byte entries per sector, 48-bit registers, one ring over all its
// sectors). Each entry holds the five commands up to the error, the last
// of them the failing one, then the registers at the error.
#include <algorithm>

#include "logs/drive_logs.h"
#include "logs/ring.h"

namespace hwscope::logs {
namespace {

bool Zero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

std::uint64_t Lba28(const std::uint8_t* lowMidHigh, std::uint8_t device) {
  return lowMidHigh[0] | (lowMidHigh[1] << 8) | (lowMidHigh[2] << 16) |
         (static_cast<std::uint64_t>(device & 0x0F) << 24);
}

// 48-bit address in the extended log's order: 7:0, 31:24, 15:8, 39:32, 23:16, 47:40.
std::uint64_t Lba48(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[2]) << 8 |
         static_cast<std::uint64_t>(p[4]) << 16 | static_cast<std::uint64_t>(p[1]) << 24 |
         static_cast<std::uint64_t>(p[3]) << 32 | static_cast<std::uint64_t>(p[5]) << 40;
}

ErrorEntry SummaryEntry(const std::uint8_t* e) {
  ErrorEntry entry;
  for (int c = 0; c < 5; ++c) {
    const std::uint8_t* k = e + 12 * c;
    if (Zero(k, 12)) continue;
    ErrorCommand cmd;
    cmd.deviceControl = k[0];
    cmd.features = k[1];
    cmd.count = k[2];
    cmd.lba = Lba28(k + 3, k[6]);
    cmd.device = k[6];
    cmd.command = k[7];
    cmd.timestampMs = static_cast<std::uint32_t>(Le(k + 8, 4));
    entry.commands.push_back(cmd);
  }
  const std::uint8_t* r = e + 60;
  entry.error = r[1];
  entry.count = r[2];
  entry.lba = Lba28(r + 3, r[6]);
  entry.device = r[6];
  entry.status = r[7];
  entry.state = static_cast<std::uint8_t>(r[27] & 0x0F);
  entry.lifetimeHours = Le(r + 28, 2);
  return entry;
}

ErrorEntry ExtendedEntry(const std::uint8_t* e) {
  ErrorEntry entry;
  for (int c = 0; c < 5; ++c) {
    const std::uint8_t* k = e + 18 * c;
    if (Zero(k, 18)) continue;
    ErrorCommand cmd;
    cmd.deviceControl = k[0];
    cmd.features = static_cast<std::uint16_t>(Le(k + 1, 2));
    cmd.count = static_cast<std::uint16_t>(Le(k + 3, 2));
    cmd.lba = Lba48(k + 5);
    cmd.device = k[11];
    cmd.command = k[12];
    cmd.timestampMs = static_cast<std::uint32_t>(Le(k + 14, 4));
    entry.commands.push_back(cmd);
  }
  const std::uint8_t* r = e + 90;
  entry.error = r[1];
  entry.count = static_cast<std::uint16_t>(Le(r + 2, 2));
  entry.lba = Lba48(r + 4);
  entry.device = r[10];
  entry.status = r[11];
  entry.state = static_cast<std::uint8_t>(r[31] & 0x0F);
  entry.lifetimeHours = Le(r + 32, 2);
  return entry;
}

}  // namespace

std::optional<ErrorLog> DecodeSummaryErrorLog(Bytes data, Failure* failure) {
  constexpr int kEntries = 5, kEntrySize = 90;
  if (data.size() < kSector) {
    *failure = {Problem::kSize, static_cast<std::int64_t>(data.size())};
    return std::nullopt;
  }
  ErrorLog log;
  log.address = kLogSummaryError;
  const std::uint8_t* s = data.data();
  if (Zero(s, kSector)) return log;
  if (!SectorChecksumOk(s)) {
    *failure = {Problem::kChecksum, 0};
    return std::nullopt;
  }
  if (s[0] != 0x01) {
    *failure = {Problem::kRevision, s[0]};
    return std::nullopt;
  }
  const int index = s[1];
  if (index > kEntries) {
    *failure = {Problem::kIndex, index};
    return std::nullopt;
  }
  log.count = Le(s + 452, 2);
  for (int slot : RingNewestFirst(index, kEntries)) {
    const std::uint8_t* e = s + 2 + slot * kEntrySize;
    if (!Zero(e, kEntrySize)) log.entries.push_back(SummaryEntry(e));
  }
  return log;
}

std::optional<ErrorLog> DecodeExtendedErrorLog(Bytes data, Failure* failure) {
  constexpr int kPerSector = 4, kEntrySize = 124;
  if (data.empty() || data.size() % kSector != 0) {
    *failure = {Problem::kSize, static_cast<std::int64_t>(data.size())};
    return std::nullopt;
  }
  ErrorLog log;
  log.address = kLogExtendedError;
  if (Zero(data.data(), kSector)) return log;
  const int sectors = static_cast<int>(data.size() / kSector);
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
  log.count = Le(&data[500], 2);
  for (int slot : RingNewestFirst(index, capacity)) {
    const std::uint8_t* e = &data[(slot / kPerSector) * kSector + 4 + (slot % kPerSector) * kEntrySize];
    if (!Zero(e, kEntrySize)) log.entries.push_back(ExtendedEntry(e));
  }
  return log;
}

}  // namespace hwscope::logs
