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

// True when all n bytes are zero; an all-zero command slot or entry counts as unused and is
// skipped.
bool Zero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// Bits 27:24 come from the device register's low nibble, e.g. bytes 10h, 20h, 30h with device E5h
// give 05302010h.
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

// One 90-byte summary entry: five 12-byte command slots at 0..59, then the registers at the error
// from byte 60; the lifetime hours sit at entry bytes 88-89.
ErrorEntry SummaryEntry(const std::uint8_t* e) {
  ErrorEntry entry;
  for (int c = 0; c < 5; ++c) {
    const std::uint8_t* k = e + 12 * c;
    // Unused slots are skipped, so commands can hold fewer than five, still oldest first.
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
  // Only the low nibble of the state byte is kept.
  entry.state = static_cast<std::uint8_t>(r[27] & 0x0F);
  entry.lifetimeHours = Le(r + 28, 2);
  return entry;
}

// Same layout as SummaryEntry but wider: five 18-byte command slots (0..89) with 16-bit features
// and count and 48-bit addresses, then the registers from byte 90.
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

// Walks the ring slots RingSlots returns and decodes each non-empty entry; a ring failure yields
// nullopt with failure left to RingSlots.
std::optional<ErrorLog> DecodeRing(Bytes data, std::uint8_t address, const RingLayout& layout,
                                   int entrySize, int countOffset,
                                   ErrorEntry (*entryOf)(const std::uint8_t*), Failure* failure) {
  const auto slots = RingSlots(data, layout, failure);
  if (!slots) return std::nullopt;
  ErrorLog log;
  log.address = address;
  log.count = Le(&data[countOffset], 2);
  // Entries of each sector start right after the index field.
  const int header = layout.indexOffset + layout.indexBytes;
  for (int slot : *slots) {
    // A slot maps to sector slot / perSector and position slot % perSector, e.g. extended slot 5
    // with four per sector is sector 1, second entry.
    const std::uint8_t* e = &data[(slot / layout.perSector) * kSector + header +
                                  (slot % layout.perSector) * entrySize];
    // All-zero entries are never-used slots and are not reported.
    if (!Zero(e, entrySize)) log.entries.push_back(entryOf(e));
  }
  return log;
}

}  // namespace

std::optional<ErrorLog> DecodeSummaryErrorLog(Bytes data, Failure* failure) {
  // Summary log: one sector of five 90-byte entries, error count at byte 452.
  return DecodeRing(data, kLogSummaryError, {1, 1, 1, 5, false}, 90, 452, SummaryEntry, failure);
}

std::optional<ErrorLog> DecodeExtendedErrorLog(Bytes data, Failure* failure) {
  // Extended log: four 124-byte entries per sector, error count at byte 500.
  return DecodeRing(data, kLogExtendedError, {1, 2, 2, 4, true}, 124, 500, ExtendedEntry, failure);
}

}  // namespace hwscope::logs
