// The NVMe logs: error information (01h, 64-byte entries; an error count of
// 0 marks an empty one) and device self-test (06h: the test running now,
// then 20 results of 28 bytes, newest first; result Fh marks an unused one).
#include <algorithm>

#include "logs/drive_logs.h"
#include "logs/ring.h"

namespace hwscope::logs {

// The buffer must be a non-zero whole number of entries. Entries with an error count of 0 are
// skipped. The rest are sorted newest first by error count, with the stable sort keeping equal
// counts in buffer order, and then cut to kMaxLogEntries.
std::optional<ErrorLog> DecodeNvmeErrorLog(Bytes data, std::uint64_t count, Failure* failure) {
  if (data.empty() || data.size() % kNvmeErrorEntrySize != 0) {
    *failure = {Problem::kSize, static_cast<std::int64_t>(data.size())};
    return std::nullopt;
  }
  ErrorLog log;
  log.nvme = true;
  log.address = kNvmeLogError;
  log.count = count;
  const std::size_t n = data.size() / kNvmeErrorEntrySize;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* e = &data[i * kNvmeErrorEntrySize];
    ErrorEntry entry;
    entry.errorCount = Le(e, 8);
    if (entry.errorCount == 0) continue;
    // An entry newer than the controller's own count of errors is not one
    // it wrote.
    if (count != 0 && entry.errorCount > count) {
      *failure = {Problem::kGarbage, static_cast<std::int64_t>(i)};
      return std::nullopt;
    }
    entry.sqid = static_cast<std::uint16_t>(Le(e + 8, 2));
    entry.cid = static_cast<std::uint16_t>(Le(e + 10, 2));
    // The shift drops bit 0 of the 16-bit word and keeps its upper 15 bits as the status.
    entry.statusField = static_cast<std::uint16_t>(Le(e + 12, 2) >> 1);
    entry.parameterLocation = static_cast<std::uint16_t>(Le(e + 14, 2));
    entry.lba = Le(e + 16, 8);
    entry.nsid = static_cast<std::uint32_t>(Le(e + 24, 4));
    log.entries.push_back(entry);
  }
  std::stable_sort(log.entries.begin(), log.entries.end(),
                   [](const ErrorEntry& a, const ErrorEntry& b) { return a.errorCount > b.errorCount; });
  if (log.entries.size() > static_cast<std::size_t>(kMaxLogEntries))
    log.entries.resize(kMaxLogEntries);
  return log;
}

// Byte 0's low nibble is the running operation and byte 1's low 7 bits its completion. Only
// operations 0, 1, 2 and Eh with a completion of at most 100 pass; otherwise the whole log is
// rejected, with position -1 because no result is involved.
std::optional<SelfTestLog> DecodeNvmeSelfTestLog(Bytes data, Failure* failure) {
  constexpr int kResults = 20, kResultSize = 28;
  if (data.size() < kNvmeSelfTestLogBytes) {
    *failure = {Problem::kSize, static_cast<std::int64_t>(data.size())};
    return std::nullopt;
  }
  SelfTestLog log;
  log.nvme = true;
  log.address = kNvmeLogSelfTest;
  log.currentOperation = data[0] & 0x0F;
  log.currentCompletion = data[1] & 0x7F;
  const std::uint8_t op = log.currentOperation;
  if ((op != 0 && op != 1 && op != 2 && op != 0x0E) || log.currentCompletion > 100) {
    *failure = {Problem::kGarbage, -1};
    return std::nullopt;
  }
  for (int i = 0; i < kResults; ++i) {
    // Result i starts at 4 + 28*i; the last one, i = 19, starts at byte 536 and ends at 564.
    const std::uint8_t* r = &data[4 + i * kResultSize];
    const std::uint8_t result = r[0] & 0x0F;
    if (result == 0x0F) continue;
    const std::uint8_t code = r[0] >> 4;
    // A used result must carry code 1, 2 or Eh and a result of 9 or less; otherwise the log is
    // rejected with the index of that result.
    if ((code != 1 && code != 2 && code != 0x0E) || result > 9) {
      *failure = {Problem::kGarbage, i};
      return std::nullopt;
    }
    SelfTestEntry e;
    e.code = code;
    e.status = result;
    e.segment = r[1];
    e.lifetimeHours = Le(r + 4, 8);
    // Bit 0 of byte 2 validates the namespace and bit 1 the failing LBA; when a bit is clear, that
    // optional stays empty.
    if (r[2] & 0x01) e.nsid = static_cast<std::uint32_t>(Le(r + 12, 4));
    if (r[2] & 0x02) e.failingLba = Le(r + 16, 8);
    log.entries.push_back(e);
  }
  return log;
}

}  // namespace hwscope::logs
