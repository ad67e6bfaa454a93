/*
 * Simulates an ATA drive described by a DriveSpec. Execute takes a task file and a data buffer and
 * returns the output registers. Before dispatching to IDENTIFY, SMART, DCO, HPA, sector-read and
 * log-read handlers, it settles a pending self-test and the power mode. The handlers share the
 * capacity limits (user, native and factory maximum), power mode, SMART enable state, self-test
 * progress and the logs. TransferOf tells callers how each command moves data and how many bytes.
 * SET MAX is accepted only straight after READ NATIVE MAX.
 */
#include "sim/ata_drive.h"

#include "sim/self_test_journal.h"

#include <algorithm>
#include <cstring>

namespace platform::sim {
namespace {

constexpr std::uint8_t kStatusOk = 0x50;     // DRDY, DSC
constexpr std::uint8_t kStatusError = 0x51;  // DRDY, DSC, ERR
constexpr std::uint8_t kErrorAbort = 0x04;
constexpr std::uint8_t kErrorIdNotFound = 0x10;
// The largest 28-bit LBA; 28-bit addresses are masked to it.
constexpr std::uint64_t kMax28 = 0x0FFFFFFF;

// Stores a little-endian 16-bit value at a word index, so word 5 goes to bytes 10 and 11.
void PutWord(std::uint8_t* b, int word, std::uint16_t v) {
  b[word * 2] = static_cast<std::uint8_t>(v);
  b[word * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Two's complement of the sum of the first 511 bytes, so all 512 bytes sum to zero modulo 256. For
// example, a sum of 30h gives D0h.
std::uint8_t Checksum(const std::uint8_t* b) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
  return static_cast<std::uint8_t>(-sum);
}

// 32-bit FNV-1a hash. Identify uses it so the same serial and model always give the same
// identifier words.
std::uint32_t Fnv(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

// ATA string layout: bytes are swapped within each 16-bit word, padded with spaces and cut at the
// field size. For example, "AB" in 4 bytes is stored as 'B', 'A', ' ', ' '.
void PutAtaString(std::uint8_t* dst, std::size_t bytes, const std::string& text) {
  for (std::size_t i = 0; i < bytes; ++i) {
    char c = i < text.size() ? text[i] : ' ';
    dst[i ^ 1] = static_cast<std::uint8_t>(c);
  }
}

// userMax_ is the last addressable sector, so 1000 sectors give 999. The native maximum defaults
// to the user maximum, and the DCO factory maximum defaults to the native one.
AtaDrive::AtaDrive(const DriveSpec& spec, std::function<std::uint64_t()> tickMs)
    : spec_(spec), tickMs_(std::move(tickMs)) {
  userMax_ = spec_.sectors - 1;
  nativeMax_ = spec_.nativeMax.value_or(userMax_);
  factoryMax_ = spec_.dcoMax.value_or(nativeMax_);
  smartEnabled_ = spec_.smartSupported && spec_.smartEnabled;
  power_ = spec_.powerMode;
  logs_ = spec_.logs;
  if (spec_.smartSupported) {
    // Every SMART drive keeps a summary error log and a self-test log;
    // unless the machine file gives them they start empty.
    for (std::uint8_t address : {std::uint8_t{0x01}, std::uint8_t{0x06}}) {
      // A log supplied by the machine file is kept as given.
      if (logs_.count(address)) continue;
      std::vector<std::uint8_t> empty(512, 0);
      empty[0] = 0x01;
      empty[511] = 0xFF;
      logs_[address] = empty;
    }
  }
}

namespace {

// Logs only SMART READ LOG reaches, and those only READ LOG EXT reaches.
bool SmartOnlyLog(std::uint8_t a) { return a == 0x01 || a == 0x02 || a == 0x06 || a == 0x09; }
bool GplOnlyLog(std::uint8_t a) { return a == 0x03 || a == 0x07 || a == 0x08; }

// Same sum as Checksum, but writes the result into the sector's last byte.
void FixChecksum(std::uint8_t* sector) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + sector[i]);
  sector[511] = static_cast<std::uint8_t>(-sum);
}

}  // namespace

// Returns a log for SMART READ LOG (smart) or READ LOG EXT. Unless the spec supplies log 00h, the
// directory is rebuilt into directory_ on every call, so the pointer is valid only until the next
// call. Each entry is a little-endian sector count, capped at FFFFh, for logs that the command can
// reach. The host logs 80h-9Fh are always listed as 16 sectors.
const std::vector<std::uint8_t>* AtaDrive::LogContents(std::uint8_t address, bool smart) {
  if (address == 0x00 && !logs_.count(0x00)) {
    directory_.assign(512, 0);
    directory_[0] = 0x01;
    for (const auto& [a, contents] : logs_) {
      if (a == 0x00 || (smart ? GplOnlyLog(a) : SmartOnlyLog(a))) continue;
      const std::size_t sectors = std::min<std::size_t>(contents.size() / 512, 0xFFFF);
      directory_[2 * a] = static_cast<std::uint8_t>(sectors);
      directory_[2 * a + 1] = static_cast<std::uint8_t>(sectors >> 8);
    }
    for (int a = 0x80; a <= 0x9F; ++a) directory_[2 * a] = 16;
    return &directory_;
  }
  auto it = logs_.find(address);
  if (it == logs_.end()) return nullptr;
  // Returns null when the log is missing or belongs only to the other command set. A directory
  // supplied by the spec is reachable from both.
  if (address != 0x00 && (smart ? GplOnlyLog(address) : SmartOnlyLog(address))) return nullptr;
  return &it->second;
}

// SMART READ LOG: count sectors from the first. READ LOG EXT: count
// sectors from the page in LBA bits 15-8 and 39-32. Past the end: aborted.
AtaResult AtaDrive::ReadLog(const AtaTaskFile& tf, std::uint8_t* data, bool smart) {
  // The log address is in LBA low. The sector count comes from TransferOf: for SMART a count of 0
  // means one sector, and for READ LOG EXT it means 65536 pages.
  const std::uint8_t address = static_cast<std::uint8_t>(tf.lba);
  const std::uint32_t count = TransferOf(tf).bytes / 512;
  // The READ LOG EXT page is LBA bits 15-8 (low) and 39-32 (high). An LBA of 0x0203 reads log 03h
  // from page 2.
  const std::uint64_t page =
      smart ? 0 : ((tf.lba >> 8) & 0xFF) | (((tf.lba >> 32) & 0xFF) << 8);
  const std::vector<std::uint8_t>* contents = LogContents(address, smart);
  // Every requested page must lie inside the log. Page 1 of a one-sector log needs 1024 bytes of a
  // 512-byte log, so the command aborts.
  if (!contents || (page + count) * 512 > contents->size()) return Abort(tf);
  std::memcpy(data, contents->data() + page * 512, count * 512);
  AtaResult ok;
  ok.status = kStatusOk;
  ok.count = tf.count;
  ok.lba = tf.lba;
  ok.device = tf.device;
  return ok;
}

// Puts the test's entry at the next place of the self-test logs the drive
// keeps: 06h (21 entries of 24 bytes) and, when it has one, 07h (19 of 26
// bytes per sector).
void AtaDrive::LogSelfTest(std::uint8_t subcommand, std::uint8_t status) {
  // Power-on hours come from attribute 9, truncated to 16 bits; they are 0 when the attribute is
  // absent.
  std::uint16_t hours = 0;
  for (const auto& a : spec_.attributes)
    if (a.id == 9) hours = static_cast<std::uint16_t>(a.raw);
  // Only a status high nibble of 3-8 is a failure that records the failing LBA. Otherwise the LBA
  // field is all ones, cut to 4 bytes in log 06h.
  const bool failed = (status >> 4) >= 3 && (status >> 4) <= 8;
  const std::uint64_t lba = failed && spec_.selfTestFailingLba ? *spec_.selfTestFailingLba
                                                               : 0xFFFFFFFFFFFFull;
  auto fill = [&](std::uint8_t* e, int lbaBytes) {
    e[0] = subcommand;
    e[1] = status;
    e[2] = static_cast<std::uint8_t>(hours);
    e[3] = static_cast<std::uint8_t>(hours >> 8);
    e[4] = 0;
    for (int i = 0; i < lbaBytes; ++i) e[5 + i] = static_cast<std::uint8_t>(lba >> (8 * i));
  };
  if (auto it = logs_.find(0x06); it != logs_.end() && it->second.size() >= 512) {
    std::uint8_t* s = it->second.data();
    s[0] = 0x01;
    s[1] = 0x00;
    // Byte 508 holds the last entry written (1-21). The next one follows it and wraps from 21 to
    // 1, and any out-of-range value, including 0, restarts at 1.
    const int index = s[508] >= 1 && s[508] <= 21 ? s[508] % 21 + 1 : 1;
    std::memset(s + 2 + (index - 1) * 24, 0, 24);
    fill(s + 2 + (index - 1) * 24, 4);
    s[508] = static_cast<std::uint8_t>(index);
    FixChecksum(s);
  }
  if (auto it = logs_.find(0x07); it != logs_.end() && it->second.size() >= 512) {
    std::vector<std::uint8_t>& log = it->second;
    // Log 07h holds 19 entries per sector, with its index in bytes 2-3. Entry 20 lands in sector 1
    // at offset 4. Both the header sector and the written sector get new checksums.
    const int capacity = static_cast<int>(log.size() / 512) * 19;
    const int old = log[2] | (log[3] << 8);
    const int index = old >= 1 && old <= capacity ? old % capacity + 1 : 1;
    std::uint8_t* e = &log[((index - 1) / 19) * 512 + 4 + ((index - 1) % 19) * 26];
    std::memset(e, 0, 26);
    fill(e, 6);
    log[0] = 0x01;
    log[2] = static_cast<std::uint8_t>(index);
    log[3] = static_cast<std::uint8_t>(index >> 8);
    FixChecksum(&log[0]);
    FixChecksum(&log[((index - 1) / 19) * 512]);
  }
}

// Returns false only for a sleeping drive, which then goes to standby and drops the command. Media
// reads and SMART reads wake the drive to active, and every other command leaves the mode as it
// is.
bool AtaDrive::EnterPowerMode(const AtaTaskFile& tf) {
  if (power_ == PowerMode::kSleep) {
    // No answer: the host's error handling then resets the drive, and a
    // reset brings a sleeping drive to standby.
    power_ = PowerMode::kStandby;
    return false;
  }
  const std::uint8_t feature = static_cast<std::uint8_t>(tf.features);
  const bool smartRead = tf.command == 0xB0 && (feature == 0xD0 || feature == 0xD1 ||
                                                feature == 0xD4 || feature == 0xD5);
  const bool mediaAccess = tf.command == 0x20 || tf.command == 0x24 || tf.command == 0x25 ||
                           tf.command == 0xC8 || tf.command == 0x2F;
  if (smartRead || mediaAccess) power_ = PowerMode::kActive;
  return true;
}

// Sector commands treat a count of 0 as 256 (28-bit) or 65536 (48-bit) logical sectors. Commands
// that are not listed get a default-constructed AtaTransfer.
AtaTransfer AtaDrive::TransferOf(const AtaTaskFile& tf) const {
  const std::uint8_t feature = static_cast<std::uint8_t>(tf.features);
  auto sectors = [&](bool ext) -> std::uint32_t {
    std::uint32_t n = ext ? tf.count : (tf.count & 0xFF);
    if (n == 0) n = ext ? 65536 : 256;
    return n * LogicalSectorSize();
  };
  switch (tf.command) {
    case 0xEC:
      return {AtaProtocol::kPioIn, 512};
    case 0xB0:
      switch (feature) {
        case 0xD0:
        case 0xD1:
          return {AtaProtocol::kPioIn, 512};
        case 0xD5:
          // The SMART log commands treat a count of 0 as one sector, unlike the sector reads.
          return {AtaProtocol::kPioIn, std::max<std::uint32_t>(1, tf.count & 0xFF) * 512};
        case 0xD6:
          return {AtaProtocol::kPioOut, std::max<std::uint32_t>(1, tf.count & 0xFF) * 512};
        default:
          return {};
      }
    case 0xB1:
      if (feature == 0xC2) return {AtaProtocol::kPioIn, 512};
      if (feature == 0xC3) return {AtaProtocol::kPioOut, 512};
      return {};
    case 0x20:
      return {AtaProtocol::kPioIn, sectors(false)};
    case 0x24:
      return {AtaProtocol::kPioIn, sectors(true)};
    case 0xC8:
      return {AtaProtocol::kDmaIn, sectors(false)};
    case 0x2F:  // READ LOG EXT: count in 512-byte pages
      // Log pages are always 512 bytes, whatever the logical sector size.
      return {AtaProtocol::kPioIn, (tf.count == 0 ? 65536u : tf.count) * 512u};
    case 0x25:
      return {AtaProtocol::kDmaIn, sectors(true)};
    default:
      return {};
  }
}

// Sets the error status and echoes the input registers.
AtaResult AtaDrive::Abort(const AtaTaskFile& tf, std::uint8_t error) {
  AtaResult r;
  r.status = kStatusError;
  r.error = error;
  r.count = tf.count;
  r.lba = tf.lba;
  r.device = tf.device;
  return r;
}

AtaResult AtaDrive::Execute(const AtaTaskFile& tf, std::uint8_t* data) {
  // The flag is captured and cleared on every command, including one that gets no answer. SET MAX
  // therefore succeeds only when the previous Execute was READ NATIVE MAX, which sets the flag
  // again after this point.
  const bool justRead = nativeMaxJustRead_;
  nativeMaxJustRead_ = false;
  // A background self-test is checked for completion before every command.
  UpdateSelfTest();
  // E5h is neither a media access nor a SMART read, so EnterPowerMode leaves an awake drive's mode
  // unchanged. The count then reports FFh for active, 80h for idle and 00h for standby.
  if (tf.command == 0xE5) {  // CHECK POWER MODE: the mode before anything changes it
    AtaResult mode;
    if (!EnterPowerMode(tf)) {
      mode.answered = false;
      return mode;
    }
    mode.status = kStatusOk;
    mode.device = tf.device;
    mode.count = power_ == PowerMode::kStandby ? 0x00 : power_ == PowerMode::kIdle ? 0x80 : 0xFF;
    return mode;
  }
  if (!EnterPowerMode(tf)) {
    AtaResult none;
    none.answered = false;
    return none;
  }
  AtaResult ok;
  ok.status = kStatusOk;
  ok.count = tf.count;
  ok.lba = tf.lba;
  ok.device = tf.device;
  switch (tf.command) {
    case 0xEC: {
      const auto id = Identify();
      std::memcpy(data, id.data(), 512);
      return ok;
    }
    case 0xB0:
      return Smart(tf, data);
    case 0xB1:
      return Dco(tf, data);
    case 0xF8:
      return ReadNativeMax(tf, false);
    case 0x27:
      return ReadNativeMax(tf, true);
    case 0xF9:
      if (!justRead) return Abort(tf);
      return SetMax(tf, false);
    case 0x37:
      if (!justRead) return Abort(tf);
      return SetMax(tf, true);
    case 0x20:
    case 0xC8:
      return ReadSectors(tf, data, false);
    case 0x24:
    case 0x25:
      return ReadSectors(tf, data, true);
    case 0x2F:
      return ReadLog(tf, data, false);
    case 0xE0:  // STANDBY IMMEDIATE
    case 0xE2:  // STANDBY
      power_ = PowerMode::kStandby;
      return ok;
    case 0xE1:  // IDLE IMMEDIATE
    case 0xE3:  // IDLE
      power_ = PowerMode::kIdle;
      return ok;
    case 0xE6:  // SLEEP
      power_ = PowerMode::kSleep;
      return ok;
    default:
      return Abort(tf);
  }
}

// Builds the 512-byte IDENTIFY data. The CHS capacity in words 57-58 is capped at 16514064 (16383
// × 16 × 63, the geometry in words 1, 3 and 6), and words 60-61 are capped at kMax28. Words
// 100-103 carry the full count only for a 48-bit drive.
std::vector<std::uint8_t> AtaDrive::Identify() const {
  std::vector<std::uint8_t> b(512, 0);
  const bool ssd = spec_.rotation == 1;
  PutWord(b.data(), 0, spec_.removable ? 0x0080 : 0x0040);
  PutWord(b.data(), 1, 16383);
  PutWord(b.data(), 3, 16);
  PutWord(b.data(), 6, 63);
  PutAtaString(&b[20], 20, spec_.serial);
  PutAtaString(&b[46], 8, spec_.firmware);
  PutAtaString(&b[54], 40, spec_.model);
  PutWord(b.data(), 21, ssd ? 0 : 0x4000);  // buffer size in 512-byte units (legacy)
  PutWord(b.data(), 47, 0x8010);
  PutWord(b.data(), 49, 0x2F00);  // LBA, DMA, IORDY
  PutWord(b.data(), 50, 0x4000);
  PutWord(b.data(), 53, 0x0007);
  PutWord(b.data(), 54, 16383);
  PutWord(b.data(), 55, 16);
  PutWord(b.data(), 56, 63);
  const std::uint64_t userSectors = userMax_ + 1;
  const std::uint32_t sectors28 =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(userSectors, kMax28));
  PutWord(b.data(), 57, static_cast<std::uint16_t>(std::min<std::uint64_t>(userSectors, 16514064)));
  PutWord(b.data(), 58, static_cast<std::uint16_t>(std::min<std::uint64_t>(userSectors, 16514064) >> 16));
  PutWord(b.data(), 59, 0x0110);
  PutWord(b.data(), 60, static_cast<std::uint16_t>(sectors28));
  PutWord(b.data(), 61, static_cast<std::uint16_t>(sectors28 >> 16));
  PutWord(b.data(), 63, 0x0407);
  PutWord(b.data(), 64, 0x0003);
  for (int w = 65; w <= 68; ++w) PutWord(b.data(), w, 120);
  PutWord(b.data(), 75, 31);
  PutWord(b.data(), 76, 0x070E);  // SATA gen 1-3, NCQ
  PutWord(b.data(), 78, 0x004C);
  PutWord(b.data(), 79, 0x0040);
  PutWord(b.data(), 80, 0x07F0);  // ATA-4 to ACS-3
  PutWord(b.data(), 81, 0x011B);
  const std::uint16_t smart = spec_.smartSupported ? 0x0001 : 0;
  const std::uint16_t hpa = spec_.hpa ? 0x0400 : 0;
  // Words 82 and 85 carry the SMART and HPA flags. Word 85 bit 0 follows the current SMART enable
  // state, not just support.
  PutWord(b.data(), 82, 0x7068 | smart | hpa);
  const std::uint16_t w83 = 0x4000 | (spec_.lba48 ? 0x0400 : 0) | (spec_.dco ? 0x0800 : 0) |
                            (spec_.hpa ? 0x0100 : 0) | 0x3001;
  PutWord(b.data(), 83, w83);
  PutWord(b.data(), 84, static_cast<std::uint16_t>(0x4160 | (spec_.smartSupported ? 0x0003 : 0)));
  PutWord(b.data(), 85, static_cast<std::uint16_t>(0x7068 | (smartEnabled_ ? 1 : 0) | hpa));
  // Word 86 mirrors word 83 with bit 14 cleared.
  PutWord(b.data(), 86, static_cast<std::uint16_t>(w83 & 0xBFFF));
  PutWord(b.data(), 87, static_cast<std::uint16_t>(0x4160 | (spec_.smartSupported ? 0x0003 : 0)));
  PutWord(b.data(), 88, 0x407F);
  PutWord(b.data(), 93, 0x0000);
  if (spec_.lba48) {
    for (int i = 0; i < 4; ++i)
      PutWord(b.data(), 100 + i, static_cast<std::uint16_t>(userSectors >> (16 * i)));
  }
  // Word 106 valid; bit 12 with words 117-118: logical sectors longer than
  // 256 words, their length in words.
  const std::uint32_t logicalWords = LogicalSectorSize() / 2;
  PutWord(b.data(), 106, static_cast<std::uint16_t>(0x4000 | (logicalWords > 256 ? 0x1000 : 0)));
  if (logicalWords > 256) {
    PutWord(b.data(), 117, static_cast<std::uint16_t>(logicalWords));
    PutWord(b.data(), 118, static_cast<std::uint16_t>(logicalWords >> 16));
  }
  const std::uint32_t h = Fnv(spec_.serial + spec_.model);
  // Words 108-111 come from the serial-and-model hash, with 5 in the top nibble of word 108.
  PutWord(b.data(), 108, static_cast<std::uint16_t>(0x5000 | ((h >> 20) & 0x0FFF)));
  PutWord(b.data(), 109, static_cast<std::uint16_t>(h >> 4));
  PutWord(b.data(), 110, static_cast<std::uint16_t>(h * 31));
  PutWord(b.data(), 111, static_cast<std::uint16_t>(h * 131));
  PutWord(b.data(), 217, spec_.rotation);
  PutWord(b.data(), 222, 0x10FF);
  // Spec overrides are applied last. When word 255 is overridden, no signature or checksum is
  // written, so the override stands.
  for (const auto& [word, value] : spec_.identify) PutWord(b.data(), word, value);
  if (!spec_.identify.count(255)) {
    b[510] = 0xA5;
    b[511] = Checksum(b.data());
  }
  return b;
}

// True when an attribute with a nonzero threshold has fallen to or below it and has flag bit 0
// set.
bool AtaDrive::ThresholdExceeded() const {
  for (const auto& a : spec_.attributes)
    if (a.threshold != 0 && a.current <= a.threshold && (a.flags & 0x0001)) return true;
  return false;
}

// testRunning_ is -1 when no test is running. When the elapsed time reaches the duration for that
// subcommand, the result is logged (except for subcommand 0) and journaled at the scheduled end
// time rather than the current time.
void AtaDrive::UpdateSelfTest() {
  if (testRunning_ < 0) return;
  const std::uint64_t elapsed = tickMs_() - testStart_;
  if (elapsed >= spec_.selfTestMs[testRunning_]) {
    testStatus_ = static_cast<std::uint8_t>(spec_.selfTestResult << 4);
    if (testRunning_ != 0) LogSelfTest(static_cast<std::uint8_t>(testRunning_), testStatus_);
    JournalSelfTest(spec_.selfTestJournal, testStart_ + spec_.selfTestMs[testRunning_], spec_.number,
                    "end", testRunning_, spec_.selfTestResult);
    testRunning_ = -1;
  }
}

std::vector<std::uint8_t> AtaDrive::SmartData() {
  UpdateSelfTest();
  std::vector<std::uint8_t> b(512, 0);
  // The zeroSmart fault returns all zeros, with no revision and no checksum.
  if (spec_.faults.zeroSmart) return b;
  b[0] = 0x10;
  // Up to 30 attributes, 12 bytes each, starting at byte 2.
  for (std::size_t i = 0; i < spec_.attributes.size() && i < 30; ++i) {
    const auto& a = spec_.attributes[i];
    std::uint8_t* e = &b[2 + 12 * i];
    e[0] = a.id;
    e[1] = static_cast<std::uint8_t>(a.flags);
    e[2] = static_cast<std::uint8_t>(a.flags >> 8);
    e[3] = a.current;
    e[4] = a.worst;
    for (int k = 0; k < 6; ++k) e[5 + k] = static_cast<std::uint8_t>(a.raw >> (8 * k));
    e[11] = a.reserved;
  }
  b[362] = offlineStatus_;
  if (testRunning_ >= 0) {
    const std::uint64_t total = std::max<std::uint32_t>(1, spec_.selfTestMs[testRunning_]);
    const std::uint64_t left = total - std::min<std::uint64_t>(total, tickMs_() - testStart_);
    // The remaining time in tenths is rounded up and clamped to 1-9 under an F high nibble. With a
    // total of 120000 ms and 30000 ms elapsed, 9 tenths are left, and a test that has just started
    // would give 10, which is clamped to 9.
    int tenths = static_cast<int>((left * 10 + total - 1) / total);
    tenths = std::clamp(tenths, 1, 9);
    b[363] = static_cast<std::uint8_t>(0xF0 | tenths);
  } else {
    b[363] = testStatus_;
  }
  b[364] = 0x3C;  // off-line collection time, seconds
  b[367] = 0x7B;
  b[368] = 0x03;
  b[370] = 0x01;
  // The polling times are selfTestMs[1], [2] and [3] in whole minutes, at least 1. The [2] time is
  // capped at 255 in byte 373 and given in full 16 bits in bytes 375-376.
  b[372] = static_cast<std::uint8_t>(std::max<std::uint32_t>(1, spec_.selfTestMs[1] / 60000));
  const std::uint32_t extMin = std::max<std::uint32_t>(1, spec_.selfTestMs[2] / 60000);
  b[373] = static_cast<std::uint8_t>(std::min<std::uint32_t>(extMin, 0xFF));
  b[374] = static_cast<std::uint8_t>(std::max<std::uint32_t>(1, spec_.selfTestMs[3] / 60000));
  b[375] = static_cast<std::uint8_t>(extMin);
  b[376] = static_cast<std::uint8_t>(extMin >> 8);
  b[511] = Checksum(b.data());
  return b;
}

std::vector<std::uint8_t> AtaDrive::SmartThresholds() const {
  std::vector<std::uint8_t> b(512, 0);
  if (spec_.faults.zeroSmart) return b;
  b[0] = 0x10;
  for (std::size_t i = 0; i < spec_.attributes.size() && i < 30; ++i) {
    b[2 + 12 * i] = spec_.attributes[i].id;
    b[3 + 12 * i] = spec_.attributes[i].threshold;
  }
  b[511] = Checksum(b.data());
  return b;
}

AtaResult AtaDrive::Smart(const AtaTaskFile& tf, std::uint8_t* data) {
  const std::uint8_t mid = static_cast<std::uint8_t>(tf.lba >> 8);
  const std::uint8_t high = static_cast<std::uint8_t>(tf.lba >> 16);
  // SMART needs the 4Fh/C2h signature in LBA mid and high. While SMART is disabled, only D8h
  // (enable) is accepted.
  if (!spec_.smartSupported || mid != 0x4F || high != 0xC2) return Abort(tf);
  const std::uint8_t feature = static_cast<std::uint8_t>(tf.features);
  if (!smartEnabled_ && feature != 0xD8) return Abort(tf);
  AtaResult ok;
  ok.status = kStatusOk;
  ok.count = tf.count;
  ok.lba = tf.lba;
  ok.device = tf.device;
  switch (feature) {
    case 0xD0: {
      const auto d = SmartData();
      std::memcpy(data, d.data(), 512);
      return ok;
    }
    case 0xD1: {
      const auto d = SmartThresholds();
      std::memcpy(data, d.data(), 512);
      return ok;
    }
    case 0xD2:  // attribute autosave
    case 0xD3:  // save attribute values
      return ok;
    case 0xD4: {
      const std::uint8_t sub = static_cast<std::uint8_t>(tf.lba);
      if (sub == 0x00) {
        // Subcommand 0 starts off-line data collection, which reports status 82h.
        offlineStatus_ = 0x82;
      } else if (sub >= 1 && sub <= 4) {
        UpdateSelfTest();
        // The interrupted test is logged with status 10h and journaled as ending with result 1.
        if (testRunning_ >= 0) {  // a new test aborts the one running
          if (testRunning_ != 0) LogSelfTest(static_cast<std::uint8_t>(testRunning_), 0x10);
          JournalSelfTest(spec_.selfTestJournal, tickMs_(), spec_.number, "end", testRunning_, 1);
        }
        testRunning_ = sub;
        testStart_ = tickMs_();
        JournalSelfTest(spec_.selfTestJournal, testStart_, spec_.number, "start", sub);
      } else if (sub == 0x7F) {
        UpdateSelfTest();
        if (testRunning_ >= 0) {
          testStatus_ = 0x10;  // aborted by the host
          if (testRunning_ != 0) LogSelfTest(static_cast<std::uint8_t>(testRunning_), testStatus_);
          JournalSelfTest(spec_.selfTestJournal, tickMs_(), spec_.number, "end", testRunning_, 1);
        }
        testRunning_ = -1;
      } else if (sub >= 0x81 && sub <= 0x84) {
        testRunning_ = -1;  // captive: finished before the command completes
        testStatus_ = static_cast<std::uint8_t>(spec_.selfTestResult << 4);
        LogSelfTest(sub, testStatus_);
        if (spec_.selfTestResult != 0) return Abort(tf);
      } else {
        return Abort(tf);
      }
      return ok;
    }
    case 0xD5: {  // READ LOG: the drive's logs, host logs
      const std::uint8_t log = static_cast<std::uint8_t>(tf.lba);
      // Host logs are zero-filled to the requested length, so a log never written reads as zeros.
      if (log >= 0x80 && log <= 0x9F) {
        const std::uint32_t count = std::max<std::uint32_t>(1, tf.count & 0xFF);
        std::memset(data, 0, count * 512);
        auto it = hostLogs_.find(log);
        if (it != hostLogs_.end())
          std::memcpy(data, it->second.data(), std::min<std::size_t>(it->second.size(), count * 512));
        return ok;
      }
      return ReadLog(tf, data, true);
    }
    case 0xD6: {
      const std::uint8_t log = static_cast<std::uint8_t>(tf.lba);
      if (log < 0x80 || log > 0x9F) return Abort(tf);
      const std::uint32_t count = std::max<std::uint32_t>(1, tf.count & 0xFF);
      // A write replaces the whole stored log with count × 512 bytes.
      hostLogs_[log].assign(data, data + count * 512);
      return ok;
    }
    case 0xD8:
      smartEnabled_ = true;
      return ok;
    case 0xD9:
      smartEnabled_ = false;
      return ok;
    case 0xDA:
      // On threshold failure, the signature in LBA mid and high is replaced while LBA low is kept.
      if (ThresholdExceeded()) ok.lba = 0x2CF400 | (tf.lba & 0xFF);  // LBA mid F4, high 2C
      return ok;
    default:
      return Abort(tf);
  }
}

AtaResult AtaDrive::Dco(const AtaTaskFile& tf, std::uint8_t* data) {
  if (!spec_.dco) return Abort(tf);
  AtaResult ok;
  ok.status = kStatusOk;
  ok.device = tf.device;
  // An HPA is in force when the user maximum is below the native one. SET and RESTORE are refused
  // while it is.
  const bool hpaSet = userMax_ < nativeMax_;
  switch (static_cast<std::uint8_t>(tf.features)) {
    case 0xC2: {  // IDENTIFY: revision, modes, factory maximum, feature sets
      std::memset(data, 0, 512);
      PutWord(data, 0, 0x0002);
      PutWord(data, 1, 0x0007);
      PutWord(data, 2, 0x007F);
      for (int i = 0; i < 4; ++i)
        PutWord(data, 3 + i, static_cast<std::uint16_t>(factoryMax_ >> (16 * i)));
      PutWord(data, 7, 0x7BDF);
      PutWord(data, 8, 0x001F);
      PutWord(data, 21, 0xFE00);
      data[510] = 0xA5;
      data[511] = Checksum(data);
      return ok;
    }
    case 0xC3: {  // SET
      // SET needs A5h at byte 510 and all 512 bytes summing to zero. The new maximum is read
      // little-endian from bytes 6-13 and must be between 1 and the factory maximum. It replaces
      // both the native and the user maximum.
      if (hpaSet || data[510] != 0xA5) return Abort(tf);
      std::uint8_t sum = 0;
      for (int i = 0; i < 512; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
      if (sum != 0) return Abort(tf);
      std::uint64_t max = 0;
      for (int i = 0; i < 8; ++i) max |= static_cast<std::uint64_t>(data[6 + i]) << (8 * i);
      if (max > factoryMax_ || max == 0) return Abort(tf);
      nativeMax_ = userMax_ = max;
      return ok;
    }
    case 0xC0:  // RESTORE
      if (hpaSet) return Abort(tf);
      nativeMax_ = userMax_ = factoryMax_;
      return ok;
    default:
      return Abort(tf);
  }
}

AtaResult AtaDrive::ReadNativeMax(const AtaTaskFile& tf, bool ext) {
  if (!spec_.hpa || (ext && !spec_.lba48)) return Abort(tf);
  AtaResult ok;
  ok.status = kStatusOk;
  if (ext) {
    ok.lba = nativeMax_;
    ok.device = static_cast<std::uint8_t>(tf.device | 0x40);
  } else {
    // The 28-bit form clamps the value to kMax28 - 1 and splits it into LBA bits 0-23 and the
    // device low nibble, with bit 6 set. A native maximum of 0x01234567 gives LBA 0x234567 and
    // nibble 1.
    const std::uint64_t max = std::min<std::uint64_t>(nativeMax_, kMax28 - 1);
    ok.lba = max & 0xFFFFFF;
    ok.device = static_cast<std::uint8_t>((tf.device & 0xF0) | 0x40 | ((max >> 24) & 0x0F));
  }
  nativeMaxJustRead_ = true;
  return ok;
}

AtaResult AtaDrive::SetMax(const AtaTaskFile& tf, bool ext) {
  if (!spec_.hpa || (ext && !spec_.lba48)) return Abort(tf);
  const std::uint64_t max = ext ? tf.lba : tf.lba & kMax28;
  // Only the user maximum moves, and it must be between 1 and the native maximum; otherwise the
  // command fails with ID NOT FOUND.
  if (max > nativeMax_ || max == 0) return Abort(tf, kErrorIdNotFound);
  userMax_ = max;
  AtaResult ok;
  ok.status = kStatusOk;
  ok.lba = tf.lba;
  ok.device = tf.device;
  return ok;
}

AtaResult AtaDrive::ReadSectors(const AtaTaskFile& tf, std::uint8_t* data, bool ext) {
  if (ext && !spec_.lba48) return Abort(tf);
  const AtaTransfer t = TransferOf(tf);
  const std::uint64_t first = ext ? tf.lba : tf.lba & kMax28;
  const std::uint32_t sectorSize = LogicalSectorSize();
  const std::uint64_t count = t.bytes / sectorSize;
  // A read whose last sector passes the user maximum fails with ID NOT FOUND.
  if (first + count - 1 > userMax_) return Abort(tf, kErrorIdNotFound);
  // Sector contents: its address in the first eight bytes, then a pattern
  // of that address; sector 0 ends with the boot signature.
  for (std::uint64_t s = 0; s < count; ++s) {
    std::uint8_t* p = data + s * sectorSize;
    const std::uint64_t lba = first + s;
    // Each byte is the low byte of lba + i. The first eight bytes are then overwritten with the
    // LBA, and sector 0 also gets 55h AAh at 510-511 whatever its size.
    for (std::uint32_t i = 0; i < sectorSize; ++i) p[i] = static_cast<std::uint8_t>(lba + i);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(lba >> (8 * i));
    if (lba == 0) {
      p[510] = 0x55;
      p[511] = 0xAA;
    }
  }
  AtaResult ok;
  ok.status = kStatusOk;
  // The result LBA is the last sector read, so 8 sectors from 10 report 17.
  ok.lba = first + count - 1;
  ok.device = tf.device;
  return ok;
}

}  // namespace platform::sim
