// An emulated ATA drive: IDENTIFY DEVICE, the SMART feature set with
// self-tests that run in time, the host protected area (native max / set
// max), the device configuration overlay and sector reads. It sees only ATA
// task files; the request formats that carry them are handled elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sim/machine_contents.h"

namespace platform::sim {

// A task file as the host writes it. For 48-bit commands the upper bytes of
// features, count and lba are the previous ("HOB") register contents.
struct AtaTaskFile {
  std::uint16_t features = 0;
  std::uint16_t count = 0;
  std::uint64_t lba = 0;  // 28 bits: lba low/mid/high + device bits 3-0
  std::uint8_t device = 0;
  std::uint8_t command = 0;
  bool ext = false;  // the carrier delivered previous registers as well
};

// Registers after the command.
struct AtaResult {
  std::uint8_t status = 0x50;
  std::uint8_t error = 0;
  std::uint16_t count = 0;
  std::uint64_t lba = 0;
  std::uint8_t device = 0;
  bool answered = true;  // false: the drive did not answer (asleep)
  bool ok() const { return answered && (status & 0x01) == 0; }
};

enum class AtaProtocol { kNonData, kPioIn, kPioOut, kDmaIn };

struct AtaTransfer {
  AtaProtocol protocol = AtaProtocol::kNonData;
  std::uint32_t bytes = 0;
};

class AtaDrive {
 public:
  // tickMs: the machine's millisecond clock (self-tests progress with it).
  AtaDrive(const DriveSpec& spec, std::function<std::uint64_t()> tickMs);

  // What the command moves; unknown commands are non-data (and abort).
  AtaTransfer TransferOf(const AtaTaskFile& tf) const;
  // Runs the command. data holds TransferOf(tf).bytes bytes: filled for
  // data-in, read for data-out.
  AtaResult Execute(const AtaTaskFile& tf, std::uint8_t* data);

  const DriveSpec& spec() const { return spec_; }
  // Bytes per logical sector: the unit of the count register of reads.
  std::uint32_t LogicalSectorSize() const { return spec_.sectorSize; }
  std::vector<std::uint8_t> Identify() const;
  std::vector<std::uint8_t> SmartData();
  std::vector<std::uint8_t> SmartThresholds() const;
  std::uint64_t UserMax() const { return userMax_; }
  std::uint64_t NativeMax() const { return nativeMax_; }
  PowerMode Power() const { return power_; }

 private:
  AtaResult Abort(const AtaTaskFile& tf, std::uint8_t error = 0x04);
  AtaResult Smart(const AtaTaskFile& tf, std::uint8_t* data);
  AtaResult Dco(const AtaTaskFile& tf, std::uint8_t* data);
  AtaResult ReadNativeMax(const AtaTaskFile& tf, bool ext);
  AtaResult SetMax(const AtaTaskFile& tf, bool ext);
  AtaResult ReadSectors(const AtaTaskFile& tf, std::uint8_t* data, bool ext);
  void UpdateSelfTest();
  // A finished (or aborted) self-test's entry in the self-test logs.
  void LogSelfTest(std::uint8_t subcommand, std::uint8_t status);
  // The contents a log read answers from: SMART READ LOG (smart) or READ
  // LOG EXT; nullptr when the log is not readable that way.
  const std::vector<std::uint8_t>* LogContents(std::uint8_t address, bool smart);
  AtaResult ReadLog(const AtaTaskFile& tf, std::uint8_t* data, bool smart);
  bool ThresholdExceeded() const;
  // The power mode before and after a command; false when the drive does
  // not answer it.
  bool EnterPowerMode(const AtaTaskFile& tf);

  DriveSpec spec_;
  std::function<std::uint64_t()> tickMs_;
  std::uint64_t factoryMax_;  // highest LBA in the factory configuration
  std::uint64_t nativeMax_;   // highest LBA the overlay leaves (READ NATIVE MAX)
  std::uint64_t userMax_;     // highest LBA the host protected area leaves
  bool smartEnabled_;
  PowerMode power_;
  bool nativeMaxJustRead_ = false;  // SET MAX must follow READ NATIVE MAX
  // Self-test state.
  int testRunning_ = -1;  // subcommand 1..4 while a test runs
  std::uint64_t testStart_ = 0;
  std::uint8_t testStatus_ = 0x00;  // byte 363 once nothing runs
  std::uint8_t offlineStatus_ = 0x82;
  std::map<std::uint8_t, std::vector<std::uint8_t>> hostLogs_;  // SMART WRITE LOG 0x80..0x9F
  std::map<std::uint8_t, std::vector<std::uint8_t>> logs_;      // the drive's own logs
  std::vector<std::uint8_t> directory_;                         // a generated directory
};

// Stores text in ATA string form: padded with blanks, bytes swapped in words.
void PutAtaString(std::uint8_t* dst, std::size_t bytes, const std::string& text);

}  // namespace platform::sim
