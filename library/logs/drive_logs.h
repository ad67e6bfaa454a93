// What a drive records about itself, decoded: the ATA log directories, the
// self-test logs, the error logs, device statistics and SCT status, and the
// NVMe error information and self-test logs. The decoders are pure: bytes
// in, a log or the reason it cannot be read out. A log that fails a check
// (checksum, revision, index, size) is never returned as data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hwscope::logs {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::size_t kSector = 512;

// ATA log addresses.
inline constexpr std::uint8_t kLogDirectory = 0x00;
inline constexpr std::uint8_t kLogSummaryError = 0x01;
inline constexpr std::uint8_t kLogComprehensiveError = 0x02;
inline constexpr std::uint8_t kLogExtendedError = 0x03;
inline constexpr std::uint8_t kLogDeviceStatistics = 0x04;
inline constexpr std::uint8_t kLogSelfTest = 0x06;
inline constexpr std::uint8_t kLogExtendedSelfTest = 0x07;
inline constexpr std::uint8_t kLogSctStatus = 0xE0;
// NVMe log identifiers.
inline constexpr std::uint8_t kNvmeLogError = 0x01;
inline constexpr std::uint8_t kNvmeLogSelfTest = 0x06;
inline constexpr std::uint32_t kNvmeErrorEntrySize = 64;
inline constexpr std::uint32_t kNvmeSelfTestLogBytes = 564;

// Why a log could not be read. The numbers are those of the exports
// (HWSCOPE_LOG_PROBLEM_*).
enum class Problem : int {
  kNone = 0,
  kReadFailed = 1,   // the drive or the path refused or failed the read
  kChecksum = 2,     // a sector's checksum is wrong (where: the sector)
  kRevision = 3,     // unknown revision (where: the revision read)
  kIndex = 4,        // an index points outside the log (where: the index)
  kSize = 5,         // too short or not whole sectors (where: the bytes)
  kGarbage = 6,      // a field holds a value no drive writes (where: entry)
  kPageMismatch = 7, // a page says it is another page (where: page asked)
  kAsleep = 8,       // not read: the drive is spun down and reads must not wake it
  kNotCarried = 9,   // the path to the drive cannot carry the command
};

struct Failure {
  Problem problem = Problem::kNone;
  std::int64_t where = 0;
};

// English one-liner of a failure, for the tool output and the report.
std::string FailureText(const Failure& failure);

// ---- ATA log directory (SMART 00h and general-purpose 00h) ----------------
struct LogDirectory {
  std::uint16_t version = 0;
  std::array<std::uint16_t, 256> sectors{};  // by log address; [0] unused
};
std::optional<LogDirectory> DecodeLogDirectory(Bytes data, Failure* failure);

// ---- self-test logs ------------------------------------------------------
struct SelfTestEntry {
  // ATA: the subcommand (LBA low of the command that started it); NVMe: the
  // self-test code (1h short, 2h extended, Eh vendor).
  std::uint8_t code = 0;
  // ATA: status byte's upper nibble; NVMe: the result (bits 3-0).
  std::uint8_t status = 0;
  std::uint8_t remainingPercent = 0;  // ATA: lower nibble times 10
  std::uint8_t checkpoint = 0;        // ATA failure checkpoint
  std::uint8_t segment = 0;           // NVMe segment number
  std::uint64_t lifetimeHours = 0;
  std::optional<std::uint64_t> failingLba;
  std::optional<std::uint32_t> nsid;  // NVMe, when valid
};

struct SelfTestLog {
  bool nvme = false;
  std::uint8_t address = 0;  // ATA: 06h or 07h; NVMe: 06h
  std::vector<SelfTestEntry> entries;  // newest first
  // NVMe: the test running now (0 none) and its completion per cent.
  std::uint8_t currentOperation = 0;
  std::uint8_t currentCompletion = 0;
};

// SMART self-test log 06h: one sector, 21 entries in a ring.
std::optional<SelfTestLog> DecodeAtaSelfTestLog(Bytes data, Failure* failure);
// Extended self-test log 07h: 19 entries per sector, the ring spread over
// all its sectors.
std::optional<SelfTestLog> DecodeExtendedSelfTestLog(Bytes data, Failure* failure);
// Device self-test log 06h (564 bytes).
std::optional<SelfTestLog> DecodeNvmeSelfTestLog(Bytes data, Failure* failure);

// ---- error logs ----------------------------------------------------------
struct ErrorCommand {
  std::uint8_t command = 0;
  std::uint16_t features = 0;
  std::uint16_t count = 0;
  std::uint64_t lba = 0;
  std::uint8_t device = 0;
  std::uint8_t deviceControl = 0;
  std::uint32_t timestampMs = 0;
};

struct ErrorEntry {
  // ATA.
  std::uint64_t lifetimeHours = 0;
  std::uint8_t error = 0;
  std::uint8_t status = 0;
  std::uint16_t count = 0;
  std::uint64_t lba = 0;
  std::uint8_t device = 0;
  std::uint8_t state = 0;  // the device state (bits 3-0): 0 unknown, 1 sleep, 2 standby,
                           // 3 active or idle, 4 running an off-line or self-test
  std::vector<ErrorCommand> commands;  // oldest first; the last failed
  // NVMe.
  std::uint64_t errorCount = 0;
  std::uint16_t sqid = 0;
  std::uint16_t cid = 0;
  std::uint16_t statusField = 0;  // status field without the phase tag
  std::uint16_t parameterLocation = 0;
  std::uint32_t nsid = 0;
};

struct ErrorLog {
  bool nvme = false;
  std::uint8_t address = 0;  // ATA: 01h or 03h; NVMe: 01h
  // ATA: the log's device error count; NVMe: the health log's number of
  // error information log entries.
  std::uint64_t count = 0;
  std::vector<ErrorEntry> entries;  // newest first
};

// Summary error log 01h: one sector, five entries in a ring.
std::optional<ErrorLog> DecodeSummaryErrorLog(Bytes data, Failure* failure);
// Extended comprehensive error log 03h: four entries per sector.
std::optional<ErrorLog> DecodeExtendedErrorLog(Bytes data, Failure* failure);
// Error information log 01h: `data` holds whole 64-byte entries; count is
// the health log's error count.
std::optional<ErrorLog> DecodeNvmeErrorLog(Bytes data, std::uint64_t count, Failure* failure);

// ---- device statistics (04h) ----------------------------------------------
struct Statistic {
  std::uint8_t page = 0;
  std::uint16_t offset = 0;
  std::uint8_t flags = 0;  // bits 63-56 of the entry
  bool supported = false;
  bool valid = false;
  bool normalized = false;
  std::int64_t value = 0;
};
inline constexpr std::uint8_t kStatisticSupported = 0x80;
inline constexpr std::uint8_t kStatisticValid = 0x40;
inline constexpr std::uint8_t kStatisticNormalized = 0x20;

struct DeviceStatistics {
  std::vector<std::uint8_t> pages;    // the supported pages page 0 lists
  std::vector<Statistic> statistics;  // every one flagged supported, by page and offset
};

// Page 0: the supported pages. 
std::optional<std::vector<std::uint8_t>> DecodeStatisticsPageList(Bytes sector, Failure* failure);
// One page (one sector) of statistics, appended to `out`.
bool DecodeStatisticsPage(Bytes sector, std::uint8_t page, std::vector<Statistic>* out,
                          Failure* failure);
// The value of a statistic entry: bits 47-0, except the temperatures of
// page 5 (a signed byte) and its minute counters at 50h and 60h (32 bits).
std::int64_t StatisticValue(std::uint8_t page, std::uint16_t offset, std::uint64_t entry);

// ---- SCT status (E0h) ------------------------------------------------------
struct SctStatus {
  std::uint16_t formatVersion = 0;
  std::uint16_t sctVersion = 0;
  std::uint8_t deviceState = 0;
  std::optional<std::int8_t> temperature;
  std::optional<std::int8_t> powerCycleMin;
  std::optional<std::int8_t> powerCycleMax;
  std::optional<std::int8_t> lifetimeMin;
  std::optional<std::int8_t> lifetimeMax;
  std::uint32_t overLimitCount = 0;
  std::uint32_t underLimitCount = 0;
};
std::optional<SctStatus> DecodeSctStatus(Bytes data, Failure* failure);

// ---- small helpers the decoders and tests share ---------------------------
std::uint64_t Le(const std::uint8_t* p, int bytes);
// Sum of the sector's 512 bytes is zero.
bool SectorChecksumOk(const std::uint8_t* sector);

}  // namespace hwscope::logs
