/*
 * Builds the emulated controller's admin answers from its DriveSpec. Identify and log pages are
 * rebuilt on every request, while the self-test state (running code, start tick, namespace, result
 * list) lasts between calls. Admin picks a page by opcode, trims Get Log Page output by offset and
 * dword count, then zero-fills the caller's buffer and copies the page in. Self-tests do not run
 * in the background: UpdateSelfTest, called from SelfTestLog and SelfTest, ends a test once the
 * clock passes its configured duration, records a result and journals the end.
 */
#include "sim/nvme_drive.h"

#include "sim/self_test_journal.h"

#include <algorithm>
#include <cstring>

namespace platform::sim {
namespace {

// Writes v little-endian into `bytes` bytes. Positions past the eighth get 0 instead of a shift by
// 64 or more, so a 16-byte health counter holds the 64-bit value with a zero upper half.
void PutLe(std::uint8_t* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(i < 8 ? v >> (8 * i) : 0);
}

// Fills a fixed-width field with s, padding with spaces and cutting s off if it is longer; no
// terminator is written.
void PutText(std::uint8_t* p, std::size_t bytes, const std::string& s) {
  for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(i < s.size() ? s[i] : ' ');
}

}  // namespace

NvmeDrive::NvmeDrive(const DriveSpec& spec, std::function<std::uint64_t()> tickMs)
    : spec_(spec), tickMs_(std::move(tickMs)) {
  // A given self-test log's results stay in the drive's history.
  if (auto it = spec_.nvmeLogs.find(0x06); it != spec_.nvmeLogs.end()) {
    const std::vector<std::uint8_t>& log = it->second;
    // Entries are 28 bytes after a 4-byte header, at most 20, and a short log stops the loop
    // early: a 60-byte log yields i=0 (ends at 32) and i=1 (ends at 60) but not i=2 (would end at
    // 88).
    for (std::size_t i = 0; i < 20 && 4 + 28 * (i + 1) <= log.size(); ++i) {
      // A low nibble of Fh marks an unused entry, so results_ keeps only real results, in the
      // log's order.
      if ((log[4 + 28 * i] & 0x0F) == 0x0F) continue;
      std::array<std::uint8_t, 28> e{};
      std::memcpy(e.data(), &log[4 + 28 * i], 28);
      results_.push_back(e);
    }
  }
}

std::vector<std::uint8_t> NvmeDrive::ErrorLog() const {
  if (auto it = spec_.nvmeLogs.find(0x01); it != spec_.nvmeLogs.end()) return it->second;
  // With no given log, the 64 zeroed 64-byte entries match the count that Identify Controller
  // reports at byte 262 (63 plus one).
  return std::vector<std::uint8_t>(64 * 64, 0);  // no entries
}

std::vector<std::uint8_t> NvmeDrive::IdentifyController() const {
  std::vector<std::uint8_t> b(4096, 0);
  // A 32-bit hash of the model string seeds the vendor IDs and OUI, so drives of the same model
  // report the same values.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : spec_.model) h = (h ^ c) * 16777619u;
  // Only the hash's low byte varies the ID: a hash ending in 0x3A gives 0x1C3A in both vendor
  // fields.
  PutLe(&b[0], 0x1C00 | (h & 0xFF), 2);  // PCI vendor
  PutLe(&b[2], 0x1C00 | (h & 0xFF), 2);
  PutText(&b[4], 20, spec_.serial);
  PutText(&b[24], 40, spec_.model);
  PutText(&b[64], 8, spec_.firmware);
  b[72] = 2;                           // recommended arbitration burst
  // The field is three bytes wide, so PutLe keeps only the low 24 bits of the XOR.
  PutLe(&b[73], 0x00A0B0 ^ (h >> 8), 3);  // IEEE OUI
  b[77] = 9;                           // MDTS
  PutLe(&b[78], 1, 2);                 // controller id
  PutLe(&b[80], 0x00010400, 4);        // version 1.4
  // OACS: security, format, firmware and, unless the machine file says
  // otherwise, Device Self-test (bit 4).
  PutLe(&b[256], spec_.selfTestSupported ? 0x0017 : 0x0007, 2);
  b[258] = 3;                          // abort command limit
  b[259] = 3;
  b[260] = 0x16;                       // firmware slots
  b[261] = 0x0E;                       // log page attributes
  b[262] = 63;                         // error log entries - 1
  b[263] = 4;                          // power states - 1
  PutLe(&b[266], 358, 2);              // warning composite temperature (K)
  PutLe(&b[268], 363, 2);              // critical composite temperature
  if (spec_.selfTestSupported) {  // extended self-test time, minutes
    // selfTestMs[2] is the extended test's duration in milliseconds, reported in whole minutes
    // with a floor of 1: 150000 ms gives 2, 30000 ms gives 1.
    PutLe(&b[316], std::max<std::uint32_t>(1, spec_.selfTestMs[2] / 60000), 2);
  }
  const std::uint64_t bytes = spec_.sectors * spec_.sectorSize;
  PutLe(&b[280], bytes, 8);            // total NVM capacity
  b[512] = 0x66;
  b[513] = 0x44;
  PutLe(&b[516], 1, 4);                // one namespace
  PutLe(&b[520], 0x005F, 2);
  b[525] = 1;                          // volatile write cache
  return b;
}

std::vector<std::uint8_t> NvmeDrive::IdentifyNamespace() const {
  std::vector<std::uint8_t> b(4096, 0);
  PutLe(&b[0], spec_.sectors, 8);
  PutLe(&b[8], spec_.sectors, 8);
  PutLe(&b[16], spec_.sectors, 8);
  int lbads = 0;
  while ((1u << lbads) < spec_.sectorSize) ++lbads;
  b[130] = static_cast<std::uint8_t>(lbads);  // LBA format 0: data size
  return b;
}

std::vector<std::uint8_t> NvmeDrive::HealthLog() const {
  std::vector<std::uint8_t> b(512, 0);
  // The zeroSmart fault returns an all-zero page instead of the spec's values.
  if (spec_.faults.zeroSmart) return b;
  const NvmeHealthSpec& h = spec_.health;
  b[0] = h.criticalWarning;
  PutLe(&b[1], h.temperature, 2);
  b[3] = h.availableSpare;
  b[4] = h.availableSpareThreshold;
  b[5] = h.percentageUsed;
  PutLe(&b[32], h.dataUnitsRead, 16);
  PutLe(&b[48], h.dataUnitsWritten, 16);
  PutLe(&b[64], h.hostReadCommands, 16);
  PutLe(&b[80], h.hostWriteCommands, 16);
  PutLe(&b[96], h.controllerBusyTime, 16);
  PutLe(&b[112], h.powerCycles, 16);
  PutLe(&b[128], h.powerOnHours, 16);
  PutLe(&b[144], h.unsafeShutdowns, 16);
  PutLe(&b[160], h.mediaErrors, 16);
  PutLe(&b[176], h.numErrLogEntries, 16);
  // Sensor 1 copies the composite temperature only when it is nonzero, because a zero sensor field
  // means the sensor is not reported.
  if (h.temperature != 0) PutLe(&b[200], h.temperature, 2);  // sensor 1
  return b;
}

void NvmeDrive::AddResult(std::uint8_t code, std::uint8_t result) {
  std::array<std::uint8_t, 28> e{};
  // The code goes in the high nibble and the result in the low one: an extended test (2) ending
  // with result 7 gives 0x27.
  e[0] = static_cast<std::uint8_t>(code << 4 | (result & 0x0F));
  PutLe(&e[4], spec_.health.powerOnHours, 8);
  PutLe(&e[12], runningNsid_, 4);
  if (result == 7) {  // a segment failed: which one, and where
    e[1] = 6;         // data integrity
    e[2] = 0x03;      // namespace and failing LBA valid
    // The failing LBA is reported as the middle of the namespace.
    PutLe(&e[16], spec_.sectors / 2, 8);
  }
  results_.insert(results_.begin(), e);
  // Inserting at the front keeps newest first; past 20 entries the oldest one falls off the end.
  if (results_.size() > 20) results_.resize(20);
}

void NvmeDrive::UpdateSelfTest() {
  if (running_ == 0) return;
  // Completion is checked only when asked. The journaled end time is the nominal start plus
  // duration, not the time of this call, so a late read still records when the test would have
  // ended.
  if (tickMs_() - start_ >= spec_.selfTestMs[running_]) {
    AddResult(running_, spec_.selfTestResult);
    JournalSelfTest(spec_.selfTestJournal, start_ + spec_.selfTestMs[running_], spec_.number, "end",
                    running_, spec_.selfTestResult);
    running_ = 0;
  }
}

std::vector<std::uint8_t> NvmeDrive::SelfTestLog() {
  UpdateSelfTest();
  std::vector<std::uint8_t> b(4 + 20 * 28, 0);
  b[0] = running_;
  if (running_ != 0) {
    // Progress goes in byte 1, capped at 99 while the test runs: 30000 of 60000 ms elapsed gives
    // 50.
    const std::uint64_t total = std::max<std::uint32_t>(1, spec_.selfTestMs[running_]);
    const std::uint64_t done = std::min<std::uint64_t>(total, tickMs_() - start_);
    b[1] = static_cast<std::uint8_t>(std::min<std::uint64_t>(99, done * 100 / total));
  }
  for (std::size_t i = 0; i < 20; ++i) {
    if (i < results_.size())
      std::memcpy(&b[4 + 28 * i], results_[i].data(), 28);
    else
      b[4 + 28 * i] = 0x0F;  // entry not used
  }
  return b;
}

// Device Self-test: command dword 10 bits 3-0 are the code (1h short, 2h
// extended, Fh abort); the namespace is 0 (controller only), 1 or all.
std::uint16_t NvmeDrive::SelfTest(const NvmeAdminCommand& cmd) {
  // Without self-test support the command is rejected as unknown, matching OACS bit 4 being clear.
  if (!spec_.selfTestSupported) return kNvmeInvalidOpcode;
  if (cmd.nsid != 0 && cmd.nsid != 1 && cmd.nsid != 0xFFFFFFFF) return kNvmeInvalidNamespace;
  // Settles a test that has already reached its duration, so a new start is not refused as in
  // progress and an abort does not record a finished test as aborted.
  UpdateSelfTest();
  const std::uint8_t code = cmd.cdw10 & 0x0F;
  // An abort with nothing running still succeeds and records nothing.
  if (code == 0x0F) {
    if (running_ != 0) {
      AddResult(running_, 1);  // aborted by a Device Self-test command
      JournalSelfTest(spec_.selfTestJournal, tickMs_(), spec_.number, "end", running_, 1);
    }
    running_ = 0;
    return kNvmeSuccess;
  }
  if (code != 1 && code != 2) return kNvmeInvalidField;
  // Only one test runs at a time; a second start is refused until the first ends or is aborted.
  if (running_ != 0) return kNvmeSelfTestInProgress;
  // This flag stays set from now on, switching log 06h from the given page to the live one.
  selfTestStarted_ = true;
  running_ = code;
  runningNsid_ = cmd.nsid;
  start_ = tickMs_();
  JournalSelfTest(spec_.selfTestJournal, start_, spec_.number, "start", code);
  return kNvmeSuccess;
}

std::uint16_t NvmeDrive::Admin(const NvmeAdminCommand& cmd, std::uint8_t* data,
                               std::uint32_t length) {
  std::vector<std::uint8_t> page;
  switch (cmd.opcode) {
    case 0x14:
      return SelfTest(cmd);
    case 0x06: {  // Identify
      // CNS is the low byte of dword 10: 1 returns the controller page, 0 the namespace page,
      // which exists only for nsid 1.
      const std::uint8_t cns = static_cast<std::uint8_t>(cmd.cdw10);
      if (cns == 0x01) {
        page = IdentifyController();
      } else if (cns == 0x00) {
        if (cmd.nsid != 1) return kNvmeInvalidNamespace;
        page = IdentifyNamespace();
      } else {
        return kNvmeInvalidField;
      }
      break;
    }
    case 0x02: {  // Get Log Page
      const std::uint8_t lid = static_cast<std::uint8_t>(cmd.cdw10);
      // The zero-based dword count is split between the upper half of dword 10 and the lower half
      // of dword 11: cdw10 = 0x007F0002 with cdw11 = 0 gives log 02h and 128 dwords, that is 512
      // bytes.
      const std::uint32_t numd = ((cmd.cdw10 >> 16) | ((cmd.cdw11 & 0xFFFF) << 16)) + 1;
      const std::uint64_t offset = cmd.cdw12 | static_cast<std::uint64_t>(cmd.cdw13) << 32;
      if (cmd.nsid != 0xFFFFFFFF && cmd.nsid != 0 && cmd.nsid != 1) return kNvmeInvalidNamespace;
      const auto given = spec_.nvmeLogs.find(lid);
      if (lid == 0x02) {
        page = HealthLog();
      } else if (lid == 0x01) {
        page = ErrorLog();
      } else if (lid == 0x06 && spec_.selfTestSupported) {
        page = SelfTestLog();
        // A self-test log from the machine file answers instead of the live page until the first
        // test starts here.
        if (given != spec_.nvmeLogs.end() && !selfTestStarted_) page = given->second;
      } else if (given != spec_.nvmeLogs.end()) {
        page = given->second;
      } else {
        return kNvmeInvalidLogPage;
      }
      // The offset is in bytes, dword aligned, and within the log.
      if (offset % 4 != 0 || offset > page.size()) return kNvmeInvalidField;
      // Drops the first offset bytes, then keeps at most numd dwords; an offset equal to the page
      // size leaves an empty page.
      page.erase(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(offset));
      page.resize(std::min<std::size_t>(page.size(), std::size_t{numd} * 4));
      break;
    }
    default:
      return kNvmeInvalidOpcode;
  }
  // The whole buffer is zeroed first, so bytes past a short page read as zero; at most length
  // bytes are copied.
  std::memset(data, 0, length);
  std::memcpy(data, page.data(), std::min<std::size_t>(page.size(), length));
  return kNvmeSuccess;
}

}  // namespace platform::sim
