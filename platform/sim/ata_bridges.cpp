// The SCSI side of ATA disks: SCSI/ATA translation and the vendor commands
// of the Cypress, JMicron and Sunplus USB bridges.
#include <cstring>

#include "sim/sim_disk.h"

namespace platform::sim {
namespace {

constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kAbortedCommand = 0x0B;
constexpr std::uint8_t kRecovered = 0x01;

// ILLEGAL REQUEST with additional sense 24h/00h (invalid field in CDB). Every malformed-CDB path
// below ends here.
ScsiOutcome InvalidField() { return CheckCondition(kIllegalRequest, 0x24, 0x00); }

// Cypress and Sunplus task-file replies: alternate status, error, count,
// LBA low, mid, high, device, status.
ScsiOutcome TaskFileReply(const AtaResult& r, const ScsiCommand& cmd) {
  // The reply needs a data-in buffer of at least 8 bytes; a direction or size mismatch is an
  // invalid field.
  if (!cmd.dataIn || cmd.data == nullptr || cmd.length < 8) return InvalidField();
  // Status appears twice, as alternate status first and as status last. Count and each LBA byte
  // are truncated, so an LBA of 0x123456 gives 0x56, 0x34, 0x12.
  const std::uint8_t regs[8] = {r.status,
                                r.error,
                                static_cast<std::uint8_t>(r.count),
                                static_cast<std::uint8_t>(r.lba),
                                static_cast<std::uint8_t>(r.lba >> 8),
                                static_cast<std::uint8_t>(r.lba >> 16),
                                r.device,
                                r.status};
  std::memcpy(cmd.data, regs, 8);
  ScsiOutcome ok;
  ok.transferred = 8;
  return ok;
}

// Reads seven consecutive register bytes. LBA bits 24-27 come from the low nibble of the device
// byte, so bytes 78 56 34 E1 give LBA 0x01345678 and device E1h.
AtaTaskFile Tf28(const std::uint8_t* r) {  // features, count, low, mid, high, device, command
  AtaTaskFile tf;
  tf.features = r[0];
  tf.count = r[1];
  tf.lba = r[2] | (r[3] << 8) | (r[4] << 16) | (static_cast<std::uint64_t>(r[5] & 0x0F) << 24);
  tf.device = r[5];
  tf.command = r[6];
  return tf;
}

}  // namespace

// Handles ATA PASS-THROUGH in its 12-byte (A1h) and 16-byte (85h) forms; any other opcode, or a
// CDB too short for its form, goes to Standard. It decodes the registers, sizes the host transfer,
// checks the protocol against the drive's own view of the command, runs it through BridgeAta, and
// maps the result to sense data.
ScsiOutcome SimDisk::Sat(const ScsiCommand& cmd) {
  const std::uint8_t* c = cmd.cdb;
  const bool twelve = c[0] == 0xA1 && cmd.cdbLength >= 12;
  const bool sixteen = c[0] == 0x85 && cmd.cdbLength >= 16;
  if (!twelve && !sixteen) return Standard(cmd);
  // The protocol sits in bits 4-1 of byte 1 and EXTEND in bit 0. EXTEND has meaning only in the
  // 16-byte form, so the 12-byte form rejects it.
  const int protocol = (c[1] >> 1) & 0x0F;
  const bool extend = sixteen && (c[1] & 1);
  if (twelve && (c[1] & 1)) return InvalidField();
  const bool ckCond = (c[2] >> 5) & 1;
  const bool tType = (c[2] >> 4) & 1;  // blocks of the logical sector size, not of 512 bytes
  const bool tDir = (c[2] >> 3) & 1;
  const bool bytBlok = (c[2] >> 2) & 1;
  const int tLength = c[2] & 3;
  // Only protocols 3, 4, 5 and 6 are accepted; these are the values the check against the drive's
  // transfer type below can produce.
  if (protocol != 3 && protocol != 4 && protocol != 5 && protocol != 6) return InvalidField();
  // A T_LENGTH of 3 is not handled and is rejected.
  if (tLength == 3) return InvalidField();
  AtaTaskFile tf;
  if (twelve) {
    tf = Tf28(c + 3);
  } else {
    tf.device = c[13];
    tf.command = c[14];
    if (extend) {
      tf.ext = true;
      tf.features = static_cast<std::uint16_t>((c[3] << 8) | c[4]);
      tf.count = static_cast<std::uint16_t>((c[5] << 8) | c[6]);
      tf.lba = static_cast<std::uint64_t>(c[8]) | (static_cast<std::uint64_t>(c[10]) << 8) |
               (static_cast<std::uint64_t>(c[12]) << 16) | (static_cast<std::uint64_t>(c[7]) << 24) |
               (static_cast<std::uint64_t>(c[9]) << 32) | (static_cast<std::uint64_t>(c[11]) << 40);
    } else {
      tf.features = c[4];
      tf.count = c[6];
      tf.lba = c[8] | (c[10] << 8) | (c[12] << 16) |
               (static_cast<std::uint64_t>(tf.device & 0x0F) << 24);
    }
  }
  // The expected host byte count is zero for non-data or T_LENGTH 0. Otherwise it is taken from
  // count (T_LENGTH 2) or features (T_LENGTH 1), in blocks when BYT_BLOK is set: a count of 8 with
  // T_TYPE clear gives 4096 bytes, and with BYT_BLOK clear the value is a plain byte count.
  std::uint32_t hostBytes = 0;
  if (tLength != 0 && protocol != 3) {
    const std::uint32_t n = tLength == 2 ? tf.count : tf.features;
    hostBytes = bytBlok ? n * (tType ? ata_->LogicalSectorSize() : 512) : n;
  }
  // The protocol field must name the way the command moves its data: a
  // DMA command announced as PIO (or the reverse) never completes.
  const AtaTransfer t = ata_->TransferOf(tf);
  // Any transfer other than PIO in, PIO out or DMA in maps to 3, so a command the drive does not
  // recognise passes only as non-data.
  const int expected = t.protocol == AtaProtocol::kPioIn    ? 4
                       : t.protocol == AtaProtocol::kPioOut ? 5
                       : t.protocol == AtaProtocol::kDmaIn  ? 6
                                                            : 3;
  if (protocol != expected) return InvalidField();
  // T_DIR set means device to host. PIO in and DMA must set it, and PIO out must not.
  if ((protocol == 4 || protocol == 6) && !tDir) return InvalidField();
  if (protocol == 5 && tDir) return InvalidField();
  AtaResult r;
  std::uint32_t moved = 0;
  if (!BridgeAta(tf, cmd, tDir, hostBytes, &r, &moved)) {
    // The device and the host disagree about the data phase: the
    // translation layer aborts the command.
    AtaResult abort;
    // The same status and error values AtaDrive uses for an aborted command (ERR set, ABRT), so
    // the host sees this failure as if the drive had aborted it.
    abort.status = 0x51;
    abort.error = 0x04;
    return AtaStatusSense(kAbortedCommand, abort, extend);
  }
  // The drive gave no response at all, for example while asleep; this is reported differently from
  // an ATA error.
  if (!r.answered) return NoAnswer();
  ScsiOutcome o;
  // A failing ATA status becomes ABORTED COMMAND carrying the registers. On success, CK_COND asks
  // for RECOVERED ERROR, so the host still gets the output registers. Otherwise the outcome stays
  // default.
  if (!r.ok())
    o = AtaStatusSense(kAbortedCommand, r, extend);
  else if (ckCond)
    o = AtaStatusSense(kRecovered, r, extend);
  // The byte count moved is reported even when sense data is returned.
  o.transferred = moved;
  return o;
}

// Cypress vendor command: opcode 24h with 24h repeated in byte 1, in a CDB of at least 16 bytes.
// Bit 0 of the action byte reads back the registers of the last command instead of running one.
ScsiOutcome SimDisk::Cypress(const ScsiCommand& cmd) {
  const std::uint8_t* c = cmd.cdb;
  if (c[0] != 0x24 || cmd.cdbLength < 16) return Standard(cmd);
  if (c[1] != 0x24) return InvalidField();
  const std::uint8_t action = c[2];
  if (action & 0x01) {  // task-file read of the last command
    // With no stored result there are no registers to return.
    if (!haveResult_) return InvalidField();
    return TaskFileReply(lastResult_, cmd);
  }
  // Byte 3 selects the registers the bridge writes; without the command
  // register nothing would run.
  if ((c[3] & 0x80) == 0) return InvalidField();
  // The seven task-file bytes start at byte 6.
  AtaTaskFile tf = Tf28(c + 6);
  // Bit 7 of the action byte must be set exactly when the command is ECh or A1h; a mismatch in
  // either direction aborts.
  const bool identify = tf.command == 0xEC || tf.command == 0xA1;
  if (((action & 0x80) != 0) != identify) return CheckCondition(kAbortedCommand, 0x00, 0x00);
  if (tf.command == 0x27 || tf.command == 0x37 || tf.command == 0x24 || tf.command == 0x25)
    return InvalidField();  // the bridge carries no upper register bytes
  const AtaTransfer t = ata_->TransferOf(tf);
  // Bit 6 of byte 2: the data phase is UDMA. It must match the command.
  if (((action & 0x40) != 0) != (t.protocol == AtaProtocol::kDmaIn))
    return CheckCondition(kAbortedCommand, 0x00, 0x00);
  const bool hostIn = cmd.dataIn;
  // The host buffer length is capped at what the command moves. A 4096-byte buffer for a
  // one-sector READ SECTORS passes 512. Non-data commands pass 0, and the direction comes from the
  // host command, not from the CDB.
  const std::uint32_t hostBytes = t.protocol == AtaProtocol::kNonData ? 0 : cmd.length;
  AtaResult r;
  std::uint32_t moved = 0;
  if (!BridgeAta(tf, cmd, hostIn, hostBytes >= t.bytes ? t.bytes : hostBytes, &r, &moved))
    return CheckCondition(kAbortedCommand, 0x00, 0x00);
  if (!r.answered) return NoAnswer();
  if (!r.ok()) return CheckCondition(kAbortedCommand, 0x00, 0x00);
  ScsiOutcome ok;
  ok.transferred = moved;
  return ok;
}

// JMicron vendor command: opcode DFh, with byte 1 set to 10h for data in or 00h for data out, and
// a big-endian length in bytes 3-4. The bridge's configured port decides which device bit it
// answers.
ScsiOutcome SimDisk::JMicron(const ScsiCommand& cmd) {
  const std::uint8_t* c = cmd.cdb;
  if (c[0] != 0xDF || cmd.cdbLength < 12) return Standard(cmd);
  const bool in = c[1] == 0x10;
  if (c[1] != 0x10 && c[1] != 0x00) return InvalidField();
  const std::uint32_t length = (static_cast<std::uint32_t>(c[3]) << 8) | c[4];
  const int port = spec_.jmicronPort;
  // Byte 11 set to FDh reads bridge memory from the big-endian address in bytes 6-7. The buffer is
  // zeroed first. Address 720Fh reports the port as 40h for port 2 and 04h otherwise, and a
  // 16-byte window at 9000h (port 2) or 8000h (port 1) holds the last result's registers in the
  // bridge's own order. On port 1, reading 8000h for 16 bytes puts count at byte 0, LBA low at
  // byte 6 and status at byte 14.
  if (c[11] == 0xFD) {  // bridge memory read
    if (!in || !cmd.dataIn || cmd.data == nullptr || cmd.length < length || length == 0)
      return InvalidField();
    const std::uint32_t address = (static_cast<std::uint32_t>(c[6]) << 8) | c[7];
    std::memset(cmd.data, 0, length);
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint32_t a = address + i;
      if (a == 0x720F) cmd.data[i] = port == 2 ? 0x40 : 0x04;
      const std::uint32_t page = port == 2 ? 0x9000 : 0x8000;
      if (haveResult_ && a >= page && a < page + 16) {
        const AtaResult& r = lastResult_;
        const std::uint8_t regs[16] = {static_cast<std::uint8_t>(r.count), 0, 0, 0,
                                       static_cast<std::uint8_t>(r.lba >> 8), 0,
                                       static_cast<std::uint8_t>(r.lba), 0, 0, r.device,
                                       static_cast<std::uint8_t>(r.lba >> 16), 0, 0, r.error,
                                       r.status, 0};
        cmd.data[i] = regs[a - page];
      }
    }
    ScsiOutcome ok;
    ok.transferred = length;
    return ok;
  }
  // Bytes 3-4: the host's transfer length.
  if (cmd.length != length) return InvalidField();
  AtaTaskFile tf = Tf28(c + 5);
  // Device bit 4 picks port 2. A command sent to the other port gets NOT READY with medium not
  // present.
  const int selected = (tf.device & 0x10) ? 2 : 1;
  if (selected != port) return CheckCondition(0x02, 0x3A, 0x00);  // nothing on that port
  AtaResult r;
  std::uint32_t moved = 0;
  if (!BridgeAta(tf, cmd, in, length, &r, &moved)) return CheckCondition(kAbortedCommand, 0x00, 0x00);
  if (!r.answered) return NoAnswer();
  if (!r.ok()) return CheckCondition(kAbortedCommand, 0x00, 0x00);
  ScsiOutcome ok;
  ok.transferred = moved;
  return ok;
}

// Sunplus vendor command: opcode F8h, byte 1 zero, and byte 2 chooses between 21h (read back the
// last registers), 23h (stage the upper register bytes) and 22h (run a command).
ScsiOutcome SimDisk::Sunplus(const ScsiCommand& cmd) {
  const std::uint8_t* c = cmd.cdb;
  if (c[0] != 0xF8 || cmd.cdbLength < 12) return Standard(cmd);
  if (c[1] != 0x00) return InvalidField();
  switch (c[2]) {
    case 0x21:
      if (!haveResult_) return InvalidField();
      return TaskFileReply(lastResult_, cmd);
    case 0x23:  // upper register bytes for the next command
      if (cmd.length != 0) return InvalidField();
      // Bytes 5-9 become the high bytes of features and count and LBA bits 24-31, 32-39 and 40-47.
      // They stay staged until the next 22h command uses them.
      std::memcpy(hob_, c + 5, 5);
      hobLoaded_ = true;
      return ScsiOutcome{};
    case 0x22:
      break;
    default:
      return InvalidField();
  }
  bool in = false;
  // Byte 3 gives the direction: 10h is in, 11h is out, 00h is no data.
  switch (c[3]) {
    case 0x10: in = true; break;
    case 0x11: in = false; break;
    case 0x00: break;
    default: return InvalidField();
  }
  // Byte 4: the transfer length in 512-byte blocks, as the host set it up.
  const std::uint32_t hostBytes = c[3] == 0x00 ? 0 : c[4] * 512u;
  if (cmd.length != hostBytes) return InvalidField();
  AtaTaskFile tf = Tf28(c + 5);
  const std::uint8_t command = tf.command;
  // For the 48-bit commands the LBA is rebuilt from bytes 7-9 alone, dropping the device nibble
  // Tf28 added. The high bytes are added only when they were staged; otherwise they are zero.
  if (command == 0x24 || command == 0x25 || command == 0x27 || command == 0x37) {
    const std::uint8_t* h = hobLoaded_ ? hob_ : nullptr;
    tf.ext = true;
    tf.lba = c[7] | (c[8] << 8) | (c[9] << 16);
    if (h) {
      tf.features = static_cast<std::uint16_t>(tf.features | (h[0] << 8));
      tf.count = static_cast<std::uint16_t>(tf.count | (h[1] << 8));
      tf.lba |= (static_cast<std::uint64_t>(h[2]) << 24) | (static_cast<std::uint64_t>(h[3]) << 32) |
                (static_cast<std::uint64_t>(h[4]) << 40);
    }
  }
  // Staged bytes are used at most once; they are cleared after any run command, even one that did
  // not use them.
  hobLoaded_ = false;
  AtaResult r;
  std::uint32_t moved = 0;
  if (!BridgeAta(tf, cmd, in, hostBytes, &r, &moved)) return CheckCondition(kAbortedCommand, 0x00, 0x00);
  if (!r.answered) return NoAnswer();
  if (!r.ok()) return CheckCondition(kAbortedCommand, 0x00, 0x00);
  ScsiOutcome ok;
  ok.transferred = moved;
  return ok;
}

}  // namespace platform::sim
