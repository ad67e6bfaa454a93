// The disk driver's SMART requests: version, send drive command (commands
// without data in, SMART WRITE LOG) and receive drive data (IDENTIFY DEVICE,
// SMART data, thresholds and logs).
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "transport/tunnels.h"

namespace hwscope {
namespace {
namespace w = platform::wire;

constexpr const char* kName = "DoSmartRequest";

// Only IDENTIFY DEVICE and the SMART opcode pass. 48-bit, direct and DMA forms are refused, and
// length is capped at 255 × 512 = 130560 bytes.
const char* Refusal(const AtaCommand& c) {
  if (c.Opcode() != 0xEC && c.Opcode() != ata::kSmart)
    return "the driver's SMART requests carry IDENTIFY DEVICE and SMART commands only";
  if (c.ext || c.direct || c.protocol == AtaProtocol::kDma) return "not a SMART request form";
  if (c.length > 255 * 512) return "more than 255 sectors";
  return nullptr;
}

// The driver's register habits, kept byte for byte: a count of 1, and LBA
// low 1 where the command takes no operand there (all but the off-line
// subcommand and the log address); the device register by drive number.
w::AtaRegisters Registers(const AtaCommand& c, int driveNumber) {
  w::AtaRegisters r = c.current;
  const bool lbaLowOperand =
      c.Opcode() == ata::kSmart && (c.Feature() == 0xD4 || c.Feature() == 0xD5 || c.Feature() == 0xD6);
  if (r.count == 0) r.count = 1;
  if (!lbaLowOperand) r.lbaLow = 1;
  // Drive number 3 is odd and gives 0xB0; drive 2 gives 0xA0.
  r.device = (driveNumber & 1) ? 0xB0 : 0xA0;
  r.reserved = 0;
  return r;
}

int Send(const Device& device, const AtaCommand& c, AtaReply* reply) {
  // A fault set on the command takes precedence over the refusal rules. Either way the refusal is
  // logged and no request is made.
  if (const char* why = c.fault ? c.fault : Refusal(c)) {
    Logf("%s: command 0x%02X refused: %s", kName, c.Opcode(), why);
    if (reply) reply->refusal = why;
    return 0;
  }
  const bool enable = c.Opcode() == ata::kSmart && c.Feature() == 0xD8;
  if (enable) Logf("DoEnableSMART start");
  // Writes carry their data after the header; for reads and no-data commands the input is the
  // header alone.
  std::vector<std::uint8_t> in(w::kSmartCommandInputSize + (c.DataOut() ? c.length : 0), 0);
  w::SmartCommandInput header{};
  // The transfer length for either direction, and 0 for commands without data.
  header.bufferSize = c.DataIn() || c.DataOut() ? c.length : 0;
  header.regs = Registers(c, device.number);
  header.driveNumber = static_cast<std::uint8_t>(device.number);
  std::memcpy(in.data(), &header, w::kSmartCommandInputSize);
  if (c.DataOut() && c.data) std::memcpy(&in[w::kSmartCommandInputSize], c.data, c.length);
  // Output holds the driver's header, followed by read data only for reads.
  std::vector<std::uint8_t> out(w::kSmartOutputHeaderSize + (c.DataIn() ? c.length : 0), 0);
  std::uint32_t returned = 0;
  bool ok;
  // Reads pass only the header size as input. Every other command uses send-drive-command with the
  // whole input, including written data.
  if (c.DataIn()) {
    if (c.Opcode() == 0xEC) Logf("TempDbg: DeviceIoControl setup done");
    ok = device.os.DeviceControl(device.handle, w::kSmartRcvDriveData, in.data(),
                                 w::kSmartCommandInputSize, out.data(),
                                 static_cast<std::uint32_t>(out.size()), &returned);
  } else {
    if (enable) Logf("DoEnableSMART call DFP_SEND_DRIVE_COMMAND");
    ok = device.os.DeviceControl(device.handle, w::kSmartSendDriveCommand, in.data(),
                                 static_cast<std::uint32_t>(in.size()), out.data(),
                                 static_cast<std::uint32_t>(out.size()), &returned);
  }
  if (reply) {
    reply->bytesReturned = ok ? returned : 0;
    // Copied even when the call failed. The output was zero-filled, so a call that wrote nothing
    // yields 0.
    std::memcpy(&reply->claimedSize, out.data(), sizeof reply->claimedSize);
  }
  // *c.dataSize is in-out: capacity in, bytes delivered out. A capacity of 256 for a 512-byte
  // read, or any failure, gives 0 and no copy.
  if (c.dataSize) {
    if (ok && c.DataIn() && c.data && *c.dataSize >= c.length) {
      std::memcpy(c.data, &out[w::kSmartOutputHeaderSize], c.length);
      *c.dataSize = c.length;
    } else {
      *c.dataSize = 0;
    }
  }
  return ok ? 1 : 0;
}

}  // namespace

const AtaTunnel kSmartRequestTunnel{kName, Refusal, Send};

int DoGetSmartVersion(const Device& device, w::SmartVersionBlock* version,
                      std::uint32_t* bytesReturned) {
  std::uint32_t returned = 0;
  // Zeroing first means a failed call leaves an all-zero block, and *bytesReturned reports 0 on
  // failure.
  std::memset(version, 0, sizeof *version);
  const bool ok = device.os.DeviceControl(device.handle, w::kSmartGetVersion, nullptr, 0, version,
                                          sizeof *version, &returned);
  if (bytesReturned) *bytesReturned = ok ? returned : 0;
  return ok ? 1 : 0;
}

}  // namespace hwscope
