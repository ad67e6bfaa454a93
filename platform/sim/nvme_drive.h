// An emulated NVMe controller with one namespace: the admin commands that
// health tools send (Identify, Get Log Page, Device Self-test). Self-tests
// run in the machine's time and leave their results in log page 06h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/machine_contents.h"

namespace platform::sim {

// Status codes of the completion entry (status code type 0).
inline constexpr std::uint16_t kNvmeSuccess = 0x0000;
inline constexpr std::uint16_t kNvmeInvalidOpcode = 0x0001;
inline constexpr std::uint16_t kNvmeInvalidField = 0x0002;
inline constexpr std::uint16_t kNvmeInvalidNamespace = 0x000B;
inline constexpr std::uint16_t kNvmeInvalidLogPage = 0x0109;  // command specific
inline constexpr std::uint16_t kNvmeSelfTestInProgress = 0x011D;  // command specific

struct NvmeAdminCommand {
  std::uint8_t opcode = 0;
  std::uint32_t nsid = 0;
  std::uint32_t cdw10 = 0;
  std::uint32_t cdw11 = 0;
  std::uint32_t cdw12 = 0;  // Get Log Page: byte offset, low and high half
  std::uint32_t cdw13 = 0;
};

class NvmeDrive {
 public:
  // tickMs: the machine's millisecond clock (self-tests progress with it).
  NvmeDrive(const DriveSpec& spec, std::function<std::uint64_t()> tickMs);

  // Runs an admin command that reads into data (up to `length` bytes; the
  // command's own size may be smaller; none for Device Self-test). Returns
  // the completion status.
  std::uint16_t Admin(const NvmeAdminCommand& cmd, std::uint8_t* data, std::uint32_t length);

  std::vector<std::uint8_t> IdentifyController() const;
  std::vector<std::uint8_t> IdentifyNamespace() const;
  std::vector<std::uint8_t> HealthLog() const;
  std::vector<std::uint8_t> SelfTestLog();  // log page 06h, 564 bytes
  std::vector<std::uint8_t> ErrorLog() const;  // log page 01h, Identify's 64 entries
  const DriveSpec& spec() const { return spec_; }

 private:
  std::uint16_t SelfTest(const NvmeAdminCommand& cmd);
  void UpdateSelfTest();
  // Puts a result at the head of the log's 20 entries.
  void AddResult(std::uint8_t code, std::uint8_t result);

  DriveSpec spec_;
  std::function<std::uint64_t()> tickMs_;
  std::uint8_t running_ = 0;  // 1 short, 2 extended, 0 none
  std::uint64_t start_ = 0;
  std::uint32_t runningNsid_ = 0;
  std::vector<std::array<std::uint8_t, 28>> results_;  // newest first
  bool selfTestStarted_ = false;  // a given log 06h answers until a test starts
};

}  // namespace platform::sim
