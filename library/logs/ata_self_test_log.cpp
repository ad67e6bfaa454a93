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

// Entries: subcommand, status, life hours (2), checkpoint, failing LBA
// (4 or 6), vendor bytes; empty while the first nine (eleven) bytes are zero.
std::optional<SelfTestLog> DecodeRing(Bytes data, std::uint8_t address, const RingLayout& layout,
                                      int header, int entrySize, int lbaBytes, Failure* failure) {
  const auto slots = RingSlots(data, layout, failure);
  if (!slots) return std::nullopt;
  SelfTestLog log;
  log.address = address;
  for (int slot : *slots) {
    const std::uint8_t* e = &data[(slot / layout.perSector) * kSector + header +
                                  (slot % layout.perSector) * entrySize];
    if (!Empty(e, 5 + lbaBytes)) log.entries.push_back(AtaEntry(e, lbaBytes));
  }
  return log;
}

}  // namespace

std::optional<SelfTestLog> DecodeAtaSelfTestLog(Bytes data, Failure* failure) {
  return DecodeRing(data, kLogSelfTest, {2, 508, 1, 21, false}, 2, 24, 4, failure);
}

std::optional<SelfTestLog> DecodeExtendedSelfTestLog(Bytes data, Failure* failure) {
  return DecodeRing(data, kLogExtendedSelfTest, {1, 2, 2, 19, true}, 4, 26, 6, failure);
}

}  // namespace hwscope::logs
