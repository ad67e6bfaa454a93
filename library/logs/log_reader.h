// Reading a drive's logs: which log to read, by which command, how much of
// it. The directories come first (SMART 00h, general-purpose 00h); a drive
// whose directories cannot be read still gets the logs its SMART
// capabilities promise. Reads never go past the sizes the directory gives.
// The ports are the only contact with the drive.
#pragma once

#include <optional>

#include "logs/drive_logs.h"

namespace hwscope::logs {

// What a port's read came to.
enum class PortRead {
  kOk,       // every byte asked for arrived
  kFailed,   // the drive failed or aborted it, or less arrived
  kRefused,  // the path cannot carry the command: nothing was sent
};

// How the reader reaches an ATA drive.
class AtaLogPort {
 public:
  virtual ~AtaLogPort() = default;
  // SMART READ LOG (B0h/D5h): `sectors` sectors of log `address` from its first.
  virtual PortRead SmartReadLog(std::uint8_t address, std::uint8_t sectors, std::uint8_t* out) = 0;
  // READ LOG EXT (2Fh): `sectors` sectors of log `address` from `page`.
  virtual PortRead ReadLogExt(std::uint8_t address, std::uint16_t page, std::uint16_t sectors,
                              std::uint8_t* out) = 0;
};

// What IDENTIFY and the SMART data say the drive keeps.
struct AtaLogAbilities {
  bool gpl = false;           // general-purpose logging (IDENTIFY word 84/87 bit 5)
  bool errorLogging = false;  // SMART data byte 370 bit 0
  bool selfTest = false;      // SMART data byte 367 bit 4
  bool sct = false;           // SCT command transport (IDENTIFY word 206 bit 0)
};
// identify: 512 bytes; offline and errorLogging: SMART data bytes 367
// (off-line data collection capability) and 370 (error logging capability).
AtaLogAbilities AbilitiesOf(const std::uint8_t* identify, std::uint8_t offline,
                            std::uint8_t errorLogging);

// One log's outcome: the log, or the failure that kept it from being read;
// neither (failure kNone): the drive lacks the log.
template <class T>
struct LogRead {
  std::optional<T> log;
  Failure failure;
  bool Absent() const { return !log && failure.problem == Problem::kNone; }
};

// The logs of one ATA drive. The directories are read once, on first need.
class AtaLogReader {
 public:
  AtaLogReader(AtaLogPort& port, const AtaLogAbilities& abilities)
      : port_(port), can_(abilities) {}

  LogRead<SelfTestLog> SelfTest();       // 07h, else 06h
  LogRead<ErrorLog> Errors();            // 03h, else 01h
  LogRead<DeviceStatistics> Statistics();  // 04h, general-purpose else SMART
  LogRead<SctStatus> Sct();              // E0h

  // The largest log this reader reads, in sectors; a directory naming more
  // gets its log reported as too big rather than read.
  static constexpr std::uint32_t kMaxSectors = 1024;

 private:
  enum class Via { kNone, kSmart, kGpl };
  struct Source {
    Via via = Via::kNone;
    std::uint32_t sectors = 0;
  };
  void ReadDirectories();
  // Where log `address` is read from: the general-purpose directory first
  // when gplFirst, then the SMART one, then what the capabilities promise.
  Source Locate(std::uint8_t address, bool gplFirst);
  // Sectors [first, first + count) of a log; false: *failure says why.
  bool Read(std::uint8_t address, const Source& source, std::uint32_t first, std::uint32_t count,
            std::uint8_t* out, Failure* failure);
  // The whole log (bounded by kMaxSectors).
  bool ReadAll(std::uint8_t address, const Source& source, std::vector<std::uint8_t>* out,
               Failure* failure);

  AtaLogPort& port_;
  AtaLogAbilities can_;
  bool directoriesRead_ = false;
  std::optional<LogDirectory> smartDirectory_;
  std::optional<LogDirectory> gplDirectory_;
};

// How the reader reaches an NVMe drive: Get Log Page from byte `offset`.
class NvmeLogPort {
 public:
  virtual ~NvmeLogPort() = default;
  virtual PortRead GetLogPage(std::uint8_t logId, std::uint32_t offset, std::uint32_t length,
                              std::uint8_t* out) = 0;
};

// identifyController: the first 512 bytes of Identify Controller (the
// number of error entries in byte 262, Device Self-test in OACS bit 4).
LogRead<ErrorLog> ReadNvmeErrorLog(NvmeLogPort& port, const std::uint8_t* identifyController);
LogRead<SelfTestLog> ReadNvmeSelfTestLog(NvmeLogPort& port, const std::uint8_t* identifyController);

}  // namespace hwscope::logs
