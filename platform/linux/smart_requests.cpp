// Native SMART requests and ATA pass-through on a libata disk, sent as
// SCSI ATA PASS-THROUGH (16).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "decode/requests.h"
#include "linux/ata_translate.h"
#include "linux/request_handlers.h"
#include "platform/platform.h"
#include "platform/wire.h"

namespace platform::linux_backend {
namespace {

// Every handler here needs a libata disk with an open device; anything else answers
// kErrorInvalidFunction.
bool IsLibataDisk(const ControlRequest& r) { return r.target.disk.libata && r.target.io != nullptr; }

}  // namespace

// Answers the version query by sending IDENTIFY DEVICE (ECh, PIO in, one 512-byte sector) and
// reporting SMART support from its word 82.
std::uint32_t SmartGetVersion(ControlRequest& r) {
  if (!IsLibataDisk(r)) return kErrorInvalidFunction;
  if (r.outSize < sizeof(wire::SmartVersionBlock)) return kErrorInsufficientBuffer;
  // Like a native ATA driver: ATA commands always, SMART when IDENTIFY says so.
  std::vector<std::uint8_t> identify(512);
  AtaCommand c;
  c.current.count = 1;
  c.current.device = 0xA0;
  c.current.command = 0xEC;
  c.protocol = AtaProtocol::kPioIn;
  c.data = identify.data();
  c.length = 512;
  AtaOutcome o = RunAtaCommand(*r.target.io, c);
  if (o.error != 0) return o.error;
  wire::SmartVersionBlock v{};
  v.version = 1;
  v.revision = 1;
  v.ideDeviceMap = 1;
  v.capabilities = 1;
  // Word 82 sits at byte 82 × 2 = 164. An ATA error leaves SMART unreported, but the call still
  // succeeds.
  bool smart = !o.ataError() && (identify[164] & 0x01) != 0;  // word 82 bit 0
  if (smart) v.capabilities |= 4;
  std::memcpy(r.buffer, &v, sizeof v);
  *r.returned = sizeof v;
  return kErrorSuccess;
}

// Reads bufferSize bytes as a PIO-in command with the request's registers.
std::uint32_t SmartReceiveDriveData(ControlRequest& r) {
  if (!IsLibataDisk(r)) return kErrorInvalidFunction;
  decode::SmartCommand in;
  if (auto e = decode::DecodeSmartCommand(true, r.buffer, r.inSize, r.outSize, &in); e != 0) return e;
  const std::uint32_t length = in.bufferSize;
  std::vector<std::uint8_t> data(length);
  AtaCommand c;
  c.current = in.regs;
  c.protocol = AtaProtocol::kPioIn;
  c.data = data.data();
  c.length = length;
  AtaOutcome o = RunAtaCommand(*r.target.io, c);
  if (o.error != 0) return o.error;
  if (o.ataError()) return kErrorIoDevice;

  // The reply is a zeroed header whose first four bytes carry the length, followed by the data;
  // e.g. 512 bytes of data return the header size plus 512.
  std::memset(r.buffer, 0, wire::kSmartOutputHeaderSize);
  std::memcpy(r.buffer, &length, 4);
  std::memcpy(r.buffer + wire::kSmartOutputHeaderSize, data.data(), length);
  *r.returned = wire::kSmartOutputHeaderSize + length;
  return kErrorSuccess;
}

std::uint32_t SmartSendDriveCommand(ControlRequest& r) {
  if (!IsLibataDisk(r)) return kErrorInvalidFunction;
  decode::SmartCommand in;
  if (auto e = decode::DecodeSmartCommand(false, r.buffer, r.inSize, r.outSize, &in); e != 0) return e;

  AtaCommand c;
  c.current = in.regs;
  std::vector<std::uint8_t> data;
  if (in.writesLog()) {  // SMART WRITE LOG carries its sectors
    data.assign(r.buffer + in.dataOffset, r.buffer + in.dataOffset + in.bufferSize);
    c.protocol = AtaProtocol::kPioOut;
    c.data = data.data();
    c.length = in.bufferSize;
  } else {
    c.protocol = AtaProtocol::kNonData;
    // Non-data commands set checkCondition so that the task file comes back, which SMART RETURN
    // STATUS needs.
    c.checkCondition = true;
  }
  AtaOutcome o = RunAtaCommand(*r.target.io, c);
  if (o.error != 0) return o.error;
  if (o.ataError()) return kErrorIoDevice;

  wire::SmartDriverStatus status{};
  // The driver status carries the features byte of the returned current task file.
  status.ideError = o.current.features;
  std::uint32_t bufferSize = 0;
  std::memset(r.buffer, 0, wire::kSmartOutputHeaderSize);
  *r.returned = wire::kSmartOutputHeaderSize;
  // The registers are appended only when the output holds both header and registers; otherwise the
  // reply is the bare header with a zero buffer size.
  if (in.returnStatus() && r.outSize >= wire::kSmartOutputHeaderSize + sizeof(wire::AtaRegisters)) {
    // SMART RETURN STATUS answers with the registers.
    bufferSize = sizeof(wire::AtaRegisters);
    std::memcpy(r.buffer + wire::kSmartOutputHeaderSize, &o.current, sizeof o.current);
    *r.returned += bufferSize;
  }
  // The header is filled last because bufferSize is known only after the optional registers: the
  // size goes in bytes 0–3 and the driver status starts at byte 4.
  std::memcpy(r.buffer, &bufferSize, 4);
  std::memcpy(r.buffer + 4, &status, sizeof status);
  return kErrorSuccess;
}

// Sends the request's task files as an ATA pass-through. Data goes straight to the caller's memory
// when direct, or to the buffer at dataOffset when buffered.
std::uint32_t AtaPassThrough(ControlRequest& r, bool direct) {
  if (!IsLibataDisk(r)) return kErrorInvalidFunction;
  decode::AtaPassThrough apt;
  if (auto e = decode::DecodeAtaPassThrough(direct, r.buffer, r.inSize, r.outSize, &apt); e != 0)
    return e;
  std::uint8_t* data = nullptr;
  if (apt.length > 0) data = direct ? apt.userData : r.buffer + apt.dataOffset;
  AtaCommand c;
  c.current = apt.current;
  c.previous = apt.previous;
  c.ext48 = apt.ext48();
  // A direct request without a buffer goes as a non-data command.
  c.protocol = ChooseAtaProtocol(c.current, apt.flags, data != nullptr);
  c.data = data;
  // A non-data protocol sends no length, even if the request gave one.
  c.length = c.protocol == AtaProtocol::kNonData ? 0 : apt.length;
  c.checkCondition = true;  // the task files come back from the device
  c.timeoutMs = DeviceCommandTimeoutMs(apt.timeoutSeconds);
  AtaOutcome o = RunAtaCommand(*r.target.io, c);
  if (o.error != 0) return o.error;

  // The task files come back: error and status in the current one.
  wire::AtaRegisters cur = o.current, prev = o.previous;
  std::memcpy(r.buffer + offsetof(wire::AtaPassThroughEx, currentTaskFile), &cur, sizeof cur);
  std::memcpy(r.buffer + offsetof(wire::AtaPassThroughEx, previousTaskFile), &prev, sizeof prev);
  std::uint32_t returned = sizeof(wire::AtaPassThroughEx);
  // Only a buffered data-in request returns its data after the header, so the count then ends at
  // dataOffset + length; every other case returns just the header with the task files.
  if (!direct && c.protocol != AtaProtocol::kNonData && apt.dataIn()) returned = apt.dataOffset + apt.length;
  *r.returned = returned;
  return kErrorSuccess;
}

}  // namespace platform::linux_backend
