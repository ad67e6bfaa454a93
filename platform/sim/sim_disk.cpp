/*
 * Implements an emulated disk that turns SCSI commands into responses with sense data. The
 * constructor gives each disk one drive, ATA or NVMe, and both share the machine clock. Scsi()
 * rejects an empty CDB, applies the checkCondition fault, then hands the command to the handler
 * for the disk's bridge, with Standard() as the fallback. BridgeAta(), NvmeRead() and
 * NvmeNonData() are shared steps for those handlers. BridgeAta() keeps the last answered ATA
 * result in lastResult_ and haveResult_.
 */
#include "sim/sim_disk.h"

#include <algorithm>
#include <cstring>

namespace platform::sim {

// Builds fixed-format sense: key at byte 2, additional length 10 at byte 7 (18 bytes in all), ASC
// and ASCQ at bytes 12 and 13. Key 0x05 with ASC 0x20 or 0x24 is an illegal request for an invalid
// opcode or an invalid CDB field.
ScsiOutcome CheckCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
  ScsiOutcome o;
  o.status = 0x02;
  o.sense[0] = 0x70;  // fixed format, current
  o.sense[2] = key;
  o.sense[7] = 10;
  o.sense[12] = asc;
  o.sense[13] = ascq;
  o.senseLength = 18;
  return o;
}

// Status, sense and transfer stay zero. ScsiPassThroughRequest turns timedOut into a
// semaphore-timeout error.
ScsiOutcome NoAnswer() {
  ScsiOutcome o;
  o.timedOut = true;
  return o;
}

// Builds descriptor-format sense with one ATA status return descriptor: an 8-byte header with
// additional length 14, 22 bytes in all. The LBA bytes are interleaved low and high per register.
// For lba 0x123456, d[7]=0x56, d[9]=0x34, d[11]=0x12, and the high bytes d[6], d[8] and d[10] are
// 0.
ScsiOutcome AtaStatusSense(std::uint8_t key, const AtaResult& r, bool extend) {
  ScsiOutcome o;
  o.status = 0x02;
  std::uint8_t* s = o.sense;
  s[0] = 0x72;
  s[1] = key;
  s[2] = 0x00;
  s[3] = 0x1D;  // ATA pass-through information available
  s[7] = 14;
  std::uint8_t* d = s + 8;
  d[0] = 0x09;
  d[1] = 0x0C;
  d[2] = extend ? 1 : 0;
  d[3] = r.error;
  d[4] = static_cast<std::uint8_t>(r.count >> 8);
  d[5] = static_cast<std::uint8_t>(r.count);
  d[6] = static_cast<std::uint8_t>(r.lba >> 24);
  d[7] = static_cast<std::uint8_t>(r.lba);
  d[8] = static_cast<std::uint8_t>(r.lba >> 32);
  d[9] = static_cast<std::uint8_t>(r.lba >> 8);
  d[10] = static_cast<std::uint8_t>(r.lba >> 40);
  d[11] = static_cast<std::uint8_t>(r.lba >> 16);
  d[12] = r.device;
  d[13] = r.status;
  o.senseLength = 22;
  return o;
}

// A disk of kind kAta gets an AtaDrive, and every other kind gets an NvmeDrive. The other pointer
// stays null, which callers test with ata() and nvme().
SimDisk::SimDisk(const DriveSpec& spec, std::function<std::uint64_t()> tickMs) : spec_(spec) {
  if (spec_.kind == DriveKind::kAta)
    ata_ = std::make_unique<AtaDrive>(spec_, std::move(tickMs));
  else
    nvme_ = std::make_unique<NvmeDrive>(spec_, std::move(tickMs));
}

// Uses ata_ without a check: only call it for disks of kind kAta.
AtaResult SimDisk::RunAta(const AtaTaskFile& tf, std::uint8_t* data) {
  return ata_->Execute(tf, data);
}

ScsiOutcome SimDisk::Scsi(const ScsiCommand& cmd) {
  if (cmd.cdbLength == 0 || cmd.cdb == nullptr) return CheckCondition(0x05, 0x20, 0x00);
  // The fault is checked before the bridge dispatch, so every well-formed command fails the same
  // way.
  if (spec_.faults.checkCondition) return CheckCondition(0x0B, 0x47, 0x00);
  switch (spec_.bridge) {
    case Bridge::kSat: return Sat(cmd);
    case Bridge::kCypress: return Cypress(cmd);
    case Bridge::kJMicron: return JMicron(cmd);
    case Bridge::kSunplus: return Sunplus(cmd);
    case Bridge::kJms583: return Jms583(cmd);
    case Bridge::kRtl9210: return Rtl9210(cmd);
    case Bridge::kAsm2362: return Asm2362(cmd);
    case Bridge::kSamsungNvme: return SamsungNvme(cmd);
    default: return Standard(cmd);
  }
}

// The commands every disk answers: TEST UNIT READY, REQUEST SENSE, INQUIRY.
ScsiOutcome SimDisk::Standard(const ScsiCommand& cmd) {
  ScsiOutcome ok;
  switch (cmd.cdb[0]) {
    case 0x00:
      return ok;
    case 0x03: {
      if (!cmd.dataIn || cmd.data == nullptr) return CheckCondition(0x05, 0x24, 0x00);
      // Returns an empty, current, fixed-format sense block, clipped to the host's buffer. The
      // CDB's allocation length is not read.
      std::uint8_t sense[18] = {0x70, 0, 0, 0, 0, 0, 0, 10};
      ok.transferred = std::min<std::uint32_t>(cmd.length, sizeof sense);
      std::memcpy(cmd.data, sense, ok.transferred);
      return ok;
    }
    case 0x12: {
      if (!cmd.dataIn || cmd.data == nullptr || cmd.cdbLength < 6)
        return CheckCondition(0x05, 0x24, 0x00);
      // The EVPD bit asks for a vital product data page, which this disk rejects.
      if (cmd.cdb[1] & 0x01) return CheckCondition(0x05, 0x24, 0x00);  // no VPD pages
      std::uint8_t inq[36] = {};
      // Byte 1 sets the removable bit. Version 6, response format 2 and additional length 31 make
      // 36 bytes of standard data.
      inq[1] = spec_.removable ? 0x80 : 0x00;
      inq[2] = 0x06;
      inq[3] = 0x02;
      inq[4] = 31;
      // Vendor (default "ATA"), model and firmware are padded with spaces to 8, 16 and 4 bytes,
      // and longer strings are cut.
      const std::string vendor = spec_.vendor.empty() ? "ATA" : spec_.vendor;
      for (int i = 0; i < 8; ++i) inq[8 + i] = static_cast<std::uint8_t>(i < static_cast<int>(vendor.size()) ? vendor[i] : ' ');
      for (int i = 0; i < 16; ++i) inq[16 + i] = static_cast<std::uint8_t>(i < static_cast<int>(spec_.model.size()) ? spec_.model[i] : ' ');
      for (int i = 0; i < 4; ++i) inq[32 + i] = static_cast<std::uint8_t>(i < static_cast<int>(spec_.firmware.size()) ? spec_.firmware[i] : ' ');
      // The allocation length is read from CDB bytes 3 and 4. With 96 there and a 255-byte buffer,
      // 36 bytes move.
      const std::uint32_t alloc = (static_cast<std::uint32_t>(cmd.cdb[3]) << 8) | cmd.cdb[4];
      ok.transferred = std::min({cmd.length, alloc, static_cast<std::uint32_t>(sizeof inq)});
      std::memcpy(cmd.data, inq, ok.transferred);
      return ok;
    }
    default:
      return CheckCondition(0x05, 0x20, 0x00);  // invalid command operation code
  }
}

// Refuses the command when the host's transfer does not match it. A non-data command needs zero
// host bytes. A data command needs the exact byte count, the same direction on both sides, and a
// buffer at least that large.
bool SimDisk::BridgeAta(const AtaTaskFile& tf, const ScsiCommand& cmd, bool hostIn,
                        std::uint32_t hostBytes, AtaResult* result, std::uint32_t* transferred) {
  *transferred = 0;
  const AtaTransfer t = ata_->TransferOf(tf);
  const bool cmdIn = t.protocol == AtaProtocol::kPioIn || t.protocol == AtaProtocol::kDmaIn;
  if (t.protocol == AtaProtocol::kNonData) {
    if (hostBytes != 0) return false;
  } else {
    if (hostBytes != t.bytes || hostIn != cmdIn) return false;
    if (cmd.data == nullptr || cmd.length < t.bytes || cmd.dataIn != cmdIn) return false;
  }
  std::vector<std::uint8_t> buffer(t.bytes, 0);
  if (t.protocol == AtaProtocol::kPioOut) std::memcpy(buffer.data(), cmd.data, t.bytes);
  *result = ata_->Execute(tf, buffer.data());
  // A drive that never answered still returns true, but lastResult_ and haveResult_ keep their old
  // values.
  if (!result->answered) return true;
  // Read data reaches the host only when the command succeeds; otherwise transferred stays 0.
  if (cmdIn && result->ok()) {
    std::memcpy(cmd.data, buffer.data(), t.bytes);
    *transferred = t.bytes;
  }
  lastResult_ = *result;
  haveResult_ = true;
  return true;
}

ScsiOutcome SimDisk::NvmeRead(const NvmeAdminCommand& nc, const ScsiCommand& cmd) {
  // Needs a non-empty host read buffer. Any admin failure is reported as an invalid CDB field, and
  // success reports the whole buffer as moved.
  if (!cmd.dataIn || cmd.data == nullptr || cmd.length == 0) return CheckCondition(0x05, 0x24, 0x00);
  const std::uint16_t status = nvme_->Admin(nc, cmd.data, cmd.length);
  if (status != kNvmeSuccess) return CheckCondition(0x05, 0x24, 0x00);
  ScsiOutcome ok;
  ok.transferred = cmd.length;
  return ok;
}

ScsiOutcome SimDisk::NvmeNonData(const NvmeAdminCommand& nc, const ScsiCommand& cmd) {
  // Any host data with this command, or any failed admin status, gives CHECK CONDITION with an
  // invalid CDB field.
  if (cmd.length != 0) return CheckCondition(0x05, 0x24, 0x00);
  if (nvme_->Admin(nc, nullptr, 0) != kNvmeSuccess) return CheckCondition(0x05, 0x24, 0x00);
  return ScsiOutcome{};
}

}  // namespace platform::sim
