/*
 * Decides which ATA log to read, by which command, and how many sectors, then hands the bytes to
 * the decoders in drive_logs.h and wraps the result in LogRead. AtaLogReader reads the SMART and
 * general-purpose directories once, on the first Locate. Each public method then locates its log,
 * reads it through Read or ReadAll, and decodes it. NVMe reads go through ReadWholeLog, which
 * falls back to 512-byte pieces when a whole-log read fails. The error log needs the health log's
 * count first.
 */
#include "logs/log_reader.h"

#include <algorithm>

namespace hwscope::logs {
namespace {

// Word `w` occupies bytes 2w (low) and 2w+1 (high), so word 84 bit 5 is byte 168 bit 5.
bool Bit(const std::uint8_t* identify, int word, int bit) {
  return (identify[2 * word + bit / 8] >> (bit % 8)) & 1;
}

// A word of IDENTIFY is meaningful when bits 15-14 read 01b.
bool WordValid(const std::uint8_t* identify, int word) {
  return (identify[2 * word + 1] & 0xC0) == 0x40;
}

template <class T>
LogRead<T> Failed(const Failure& f) {
  LogRead<T> r;
  r.failure = f;
  return r;
}

// `where` is 0 because a port result carries no position.
Failure ReadFailure(PortRead r) {
  return {r == PortRead::kRefused ? Problem::kNotCarried : Problem::kReadFailed, 0};
}

// The decoder's failure is kept only when no log came back.
template <class T>
LogRead<T> Decoded(std::optional<T> log, const Failure& f) {
  LogRead<T> r;
  if (log) r.log = std::move(*log);
  else r.failure = f;
  return r;
}

}  // namespace

AtaLogAbilities AbilitiesOf(const std::uint8_t* identify, std::uint8_t offline,
                            std::uint8_t errorLogging) {
  AtaLogAbilities a;
  // Word 84 or word 87 may carry the flag, but each counts only when its validity bits read 01b.
  // Word 206 is read without that check.
  a.gpl = (WordValid(identify, 84) && Bit(identify, 84, 5)) ||
          (WordValid(identify, 87) && Bit(identify, 87, 5));
  a.sct = Bit(identify, 206, 0);
  a.errorLogging = errorLogging & 0x01;
  a.selfTest = (offline >> 4) & 0x01;
  return a;
}

void AtaLogReader::ReadDirectories() {
  // The flag is set before reading, so a directory that failed is not asked for again. Its
  // failures are discarded, and the cached directory simply stays empty.
  if (directoriesRead_) return;
  directoriesRead_ = true;
  std::uint8_t sector[kSector];
  Failure ignored;
  if (port_.SmartReadLog(kLogDirectory, 1, sector) == PortRead::kOk)
    smartDirectory_ = DecodeLogDirectory({sector, kSector}, &ignored);
  if (can_.gpl && port_.ReadLogExt(kLogDirectory, 0, 1, sector) == PortRead::kOk)
    gplDirectory_ = DecodeLogDirectory({sector, kSector}, &ignored);
}

// A directory entry of 0 means the log is absent there. The default Source has kNone and 0
// sectors, which callers read as "no such log".
AtaLogReader::Source AtaLogReader::Locate(std::uint8_t address, bool gplFirst) {
  ReadDirectories();
  if (gplFirst && gplDirectory_ && gplDirectory_->sectors[address] != 0)
    return {Via::kGpl, gplDirectory_->sectors[address]};
  if (smartDirectory_ && smartDirectory_->sectors[address] != 0)
    return {Via::kSmart, smartDirectory_->sectors[address]};
  if (!gplFirst && gplDirectory_ && gplDirectory_->sectors[address] != 0)
    return {Via::kGpl, gplDirectory_->sectors[address]};
  // No SMART directory: the standard one-sector logs the capabilities promise.
  if (!smartDirectory_) {
    if ((address == kLogSummaryError && can_.errorLogging) ||
        (address == kLogSelfTest && can_.selfTest))
      return {Via::kSmart, 1};
  }
  return {};
}

bool AtaLogReader::Read(std::uint8_t address, const Source& source, std::uint32_t first,
                        std::uint32_t count, std::uint8_t* out, Failure* failure) {
  PortRead r = PortRead::kOk;
  if (source.via == Via::kSmart) {
    // SMART READ LOG always starts at the log's first sector.
    const std::uint32_t upTo = first + count;
    if (upTo > 255) {
      *failure = {Problem::kSize, static_cast<std::int64_t>(upTo * kSector)};
      return false;
    }
    std::vector<std::uint8_t> all(upTo * kSector);
    r = port_.SmartReadLog(address, static_cast<std::uint8_t>(upTo), all.data());
    if (r == PortRead::kOk) std::copy(all.begin() + first * kSector, all.end(), out);
  } else {
    // A page per command: every path that carries READ LOG EXT carries that.
    for (std::uint32_t i = 0; r == PortRead::kOk && i < count; ++i)
      r = port_.ReadLogExt(address, static_cast<std::uint16_t>(first + i), 1, out + i * kSector);
  }
  if (r != PortRead::kOk) *failure = ReadFailure(r);
  return r == PortRead::kOk;
}

bool AtaLogReader::ReadAll(std::uint8_t address, const Source& source,
                           std::vector<std::uint8_t>* out, Failure* failure) {
  // A directory may claim up to 65535 sectors; anything above 1024 fails with the size in bytes.
  if (source.sectors > kMaxSectors) {
    *failure = {Problem::kSize, static_cast<std::int64_t>(source.sectors) * 512};
    return false;
  }
  out->assign(source.sectors * kSector, 0);
  return Read(address, source, 0, source.sectors, out->data(), failure);
}

LogRead<SelfTestLog> AtaLogReader::SelfTest() {
  Failure f;
  std::vector<std::uint8_t> data;
  // Log 07h prefers the general-purpose directory, while the one-sector fallback 06h prefers
  // SMART. Forcing `sectors` to 1 keeps the read to the single sector that its decoder checks.
  if (Source s = Locate(kLogExtendedSelfTest, true); s.via != Via::kNone) {
    if (!ReadAll(kLogExtendedSelfTest, s, &data, &f)) return Failed<SelfTestLog>(f);
    return Decoded(DecodeExtendedSelfTestLog(data, &f), f);
  }
  if (Source s = Locate(kLogSelfTest, false); s.via != Via::kNone) {
    s.sectors = 1;
    if (!ReadAll(kLogSelfTest, s, &data, &f)) return Failed<SelfTestLog>(f);
    return Decoded(DecodeAtaSelfTestLog(data, &f), f);
  }
  // No source for either log gives an absent result, not a failure.
  return {};
}

LogRead<ErrorLog> AtaLogReader::Errors() {
  Failure f;
  std::vector<std::uint8_t> data;
  if (Source s = Locate(kLogExtendedError, true); s.via != Via::kNone) {
    if (!ReadAll(kLogExtendedError, s, &data, &f)) return Failed<ErrorLog>(f);
    return Decoded(DecodeExtendedErrorLog(data, &f), f);
  }
  if (Source s = Locate(kLogSummaryError, false); s.via != Via::kNone) {
    s.sectors = 1;
    if (!ReadAll(kLogSummaryError, s, &data, &f)) return Failed<ErrorLog>(f);
    return Decoded(DecodeSummaryErrorLog(data, &f), f);
  }
  return {};
}

LogRead<DeviceStatistics> AtaLogReader::Statistics() {
  const Source s = Locate(kLogDeviceStatistics, true);
  if (s.via == Via::kNone) return {};
  Failure f;
  std::uint8_t sector[kSector];
  // Sector 0 is read first because it lists the pages to fetch.
  if (!Read(kLogDeviceStatistics, s, 0, 1, sector, &f)) return Failed<DeviceStatistics>(f);
  auto pages = DecodeStatisticsPageList({sector, kSector}, &f);
  if (!pages) return Failed<DeviceStatistics>(f);
  DeviceStatistics stats;
  for (std::uint8_t page : *pages) {
    // A page past the directory's sector count is skipped and left out of `pages`, but any page
    // that fails to read or decode fails the whole log.
    if (page >= s.sectors) continue;  // beyond what the directory gives
    stats.pages.push_back(page);
    if (!Read(kLogDeviceStatistics, s, page, 1, sector, &f) ||
        !DecodeStatisticsPage({sector, kSector}, page, &stats.statistics, &f))
      return Failed<DeviceStatistics>(f);
  }
  LogRead<DeviceStatistics> r;
  r.log = std::move(stats);
  return r;
}

LogRead<SctStatus> AtaLogReader::Sct() {
  Source s = Locate(kLogSctStatus, true);
  if (s.via == Via::kNone) return {};
  s.sectors = 1;
  Failure f;
  std::uint8_t sector[kSector];
  if (!Read(kLogSctStatus, s, 0, 1, sector, &f)) return Failed<SctStatus>(f);
  return Decoded(DecodeSctStatus({sector, kSector}, &f), f);
}

namespace {

// A whole log in one read; when the path delivers less (some drivers return
// no more than 512 bytes of a log), 512 bytes at a time from their offsets.
PortRead ReadWholeLog(NvmeLogPort& port, std::uint8_t logId, std::uint8_t* data, std::uint32_t size) {
  // Only kFailed on a log over 512 bytes triggers the piecewise read, and kRefused is returned as
  // is. A 564-byte log is read as 512 bytes at 0, then 52 bytes at 512.
  PortRead r = port.GetLogPage(logId, 0, size, data);
  if (r != PortRead::kFailed || size <= 512) return r;
  r = PortRead::kOk;
  for (std::uint32_t at = 0; r == PortRead::kOk && at < size; at += 512)
    r = port.GetLogPage(logId, at, std::min<std::uint32_t>(512, size - at), data + at);
  return r;
}

}  // namespace

LogRead<ErrorLog> ReadNvmeErrorLog(NvmeLogPort& port, const std::uint8_t* identify) {
  // Byte 262 plus one is the entry count, so a byte of 63 means 64 entries, or 4096 bytes.
  const std::uint32_t entries = identify[262] + 1u;
  Failure f;
  std::uint8_t health[512];
  if (PortRead r = port.GetLogPage(0x02, 0, sizeof health, health); r != PortRead::kOk)
    return Failed<ErrorLog>(ReadFailure(r));
  // Number of error information log entries: 128 bits at byte 176; a
  // count beyond 64 bits is kept at the most it can show.
  const std::uint64_t count = Le(health + 184, 8) != 0 ? ~0ull : Le(health + 176, 8);
  // A zero count returns an empty log without reading log 01h at all.
  if (count == 0) {
    // Nothing logged: no entry to read (and some USB bridges take an
    // all-zero log for a failed read).
    ErrorLog empty;
    empty.nvme = true;
    empty.address = kNvmeLogError;
    return Decoded(std::optional<ErrorLog>(empty), f);
  }
  std::vector<std::uint8_t> data(entries * kNvmeErrorEntrySize);
  const PortRead r = ReadWholeLog(port, kNvmeLogError, data.data(), static_cast<std::uint32_t>(data.size()));
  if (r != PortRead::kOk) return Failed<ErrorLog>(ReadFailure(r));
  return Decoded(DecodeNvmeErrorLog(data, count, &f), f);
}

LogRead<SelfTestLog> ReadNvmeSelfTestLog(NvmeLogPort& port, const std::uint8_t* identify) {
  // OACS is byte 256; bit 4 clear means the controller has no self-test log, so the result is
  // absent.
  if (!((identify[256] >> 4) & 1)) return {};  // no Device Self-test
  std::uint8_t data[kNvmeSelfTestLogBytes];
  if (PortRead r = ReadWholeLog(port, kNvmeLogSelfTest, data, sizeof data); r != PortRead::kOk)
    return Failed<SelfTestLog>(ReadFailure(r));
  Failure f;
  return Decoded(DecodeNvmeSelfTestLog({data, sizeof data}, &f), f);
}

}  // namespace hwscope::logs
