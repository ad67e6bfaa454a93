// The device configuration overlay: its maximum address, setting it and
// restoring the factory configuration.
#include <cstring>

#include "acquisition/bridge_dispatch.h"
#include "commands/command_path.h"
#include "commands/configuration_overlay.h"
#include "frame/log.h"
#include "transport/bridges.h"

namespace hwscope {
namespace {

// Stores a little-endian word at a byte offset.
void PutWord(std::uint8_t* block, int offset, std::uint16_t value) {
  block[offset] = static_cast<std::uint8_t>(value & 0xFF);
  block[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// DEVICE CONFIGURATION IDENTIFY on the native or bridge path.
bool ReadOverlay(const CommandTarget& target, CommandPath path, std::uint8_t* data) {
  switch (path) {
    case CommandPath::kNative:
      // The native path passes no size, so its reply length is not checked.
      return kAtaPassThroughTunnel.Send(target.Drive(), ata::DcoIdentify(data, nullptr)) != 0;
    case CommandPath::kAtaBridge: {
      // The size goes in as the 512-byte capacity and comes back as the number of bytes the bridge
      // returned.
      std::uint32_t size = 512;
      // Nothing returned is no answer.
      return SendAta(target.bridgeType, target.Drive(), ata::DcoIdentify(data, &size)) && size >= 512;
    }
    case CommandPath::kRefused:
    case CommandPath::kUnknown:
      break;
  }
  return false;
}

// Only these two paths can carry overlay commands; kRefused and kUnknown have already logged in
// SelectPath.
bool Usable(CommandPath path) { return path == CommandPath::kNative || path == CommandPath::kAtaBridge; }

// Before an overlay changes: the native maximum must be read whole, so that
// the change can be checked afterwards. 0 or -30001, logged.
int ReadStartingMax(const CommandTarget& target, NativeMax* max) {
  // If no whole native maximum can be read, the overlay is left untouched, because the change
  // could not be checked afterwards.
  if (ReadNativeMax(target, true, max) == 0) return 0;
  Logf("The device configuration overlay is not changed: the native max LBA is unknown.");
  return HWSCOPE_E_SMART_REFRESH;
}

// After an overlay change: the native maximum must be `expected`.
int CheckNativeMax(const CommandTarget& target, std::uint64_t expected) {
  NativeMax now;
  if (ReadNativeMax(target, true, &now) != 0) {
    Logf("The native max LBA could not be read back after the overlay changed.");
    return HWSCOPE_E_SMART_REFRESH;
  }
  // An exact match is required; a larger or smaller value fails, although the change has already
  // been sent.
  if (now.address != expected) {
    Logf("The native max LBA read back (%llu) is not the overlay's (%llu)",
         static_cast<unsigned long long>(now.address), static_cast<unsigned long long>(expected));
    return HWSCOPE_E_SMART_REFRESH;
  }
  return 0;
}

}  // namespace

void BuildDcoSetBlock(std::uint64_t maxAddress, std::uint8_t* block) {
  // The block is cleared first, so every field not set below is zero.
  std::memset(block, 0, 512);
  PutWord(block, 0, 0x0002);   // overlay structure revision
  PutWord(block, 2, 0x0007);   // multiword DMA modes 0 to 2
  PutWord(block, 4, 0x007F);   // Ultra DMA modes 0 to 6
  // Bytes 6 to 13 hold the address little-endian, the layout that DcoIdentifyMaxAddress reads.
  for (int i = 0; i < 8; ++i) block[6 + i] = static_cast<std::uint8_t>(maxAddress >> (8 * i));
  PutWord(block, 14, 0x7BDF);  // command and feature sets
  PutWord(block, 16, 0x001F);  // Serial ATA feature sets
  PutWord(block, 42, 0xFE00);
  block[510] = 0xA5;           // signature
  std::uint8_t sum = 0;
  for (int i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
  // If bytes 0 to 510 sum to 0x37, byte 511 becomes 0xC9. A sum of 0 gives 0x100, which the cast
  // turns into 0.
  block[511] = static_cast<std::uint8_t>(0x100 - sum);
}

int CSMARTInfo::GetDCOMaxLBA(int device, unsigned* address) {
  CommandTarget target;
  const int started = StartDriveCommand(*this, device, "GetDCOMaxLBA", &target);
  if (started != 0) return started;
  // The null check comes after the drive was opened, so a null pointer still opens it.
  if (address == nullptr) return HWSCOPE_E_BUFFER;
  std::uint8_t data[512] = {};
  if (!ReadOverlay(target, SelectPath(target, DriveCommand::kDcoIdentify), data)) {
    Logf("Failed to retrieve DCO Max LBA.");
    return HWSCOPE_E_SMART_REFRESH;
  }
  const std::uint64_t max = DcoIdentifyMaxAddress(data);
  // The value is split into halves, low first: 0x123456789 gives 0x23456789 and 1.
  address[0] = static_cast<unsigned>(max & 0xFFFFFFFFu);
  address[1] = static_cast<unsigned>(max >> 32);
  return 0;
}

int CSMARTInfo::SetDCOMaxLBA(int device, unsigned addressLow, unsigned addressHigh) {
  CommandTarget target;
  const int started = StartDriveCommand(*this, device, "SetDCOMaxLBA", &target);
  if (started != 0) return started;
  const std::uint64_t requested = static_cast<std::uint64_t>(addressHigh) << 32 | addressLow;
  const CommandPath path = SelectPath(target, DriveCommand::kDcoSet);
  NativeMax before;
  // An unusable path or an unknown native maximum skips the send and ends at the "Failed to set"
  // line.
  int ok = Usable(path) && ReadStartingMax(target, &before) == 0;
  if (ok) {
    std::uint8_t block[512];
    BuildDcoSetBlock(requested, block);
    std::uint32_t size = sizeof block;
    ok = path == CommandPath::kNative
             ? kAtaPassThroughTunnel.Send(target.Drive(), ata::DcoSet(block, &size))
             : SendAta(target.bridgeType, target.Drive(), ata::DcoSet(block, &size));
  }
  if (!ok) {
    Logf("Failed to set DCO Max LBA.");
    return HWSCOPE_E_SMART_REFRESH;
  }
  // The drive must now report exactly the requested value as its native maximum.
  return CheckNativeMax(target, requested);
}

int CSMARTInfo::RestoreDCO(int device) {
  CommandTarget target;
  const int started = StartDriveCommand(*this, device, "RestoreDCO", &target);
  if (started != 0) return started;
  const CommandPath path = SelectPath(target, DriveCommand::kDcoRestore);
  // The factory maximum the drive returns to, from the overlay identify.
  std::uint8_t overlay[512] = {};
  NativeMax before;
  int ok = Usable(path) && ReadStartingMax(target, &before) == 0;
  // The overlay is read before the restore, and its maximum is the value the native maximum must
  // equal afterwards.
  if (ok && !ReadOverlay(target, path, overlay)) {
    Logf("The device configuration overlay is not restored: it could not be read.");
    ok = 0;
  }
  if (ok) {
    ok = path == CommandPath::kNative ? kAtaPassThroughTunnel.Send(target.Drive(), ata::DcoRestore())
                                      : SendAta(target.bridgeType, target.Drive(), ata::DcoRestore());
  }
  if (!ok) {
    Logf("Failed to restore DCO.");
    return HWSCOPE_E_SMART_REFRESH;
  }
  return CheckNativeMax(target, DcoIdentifyMaxAddress(overlay));
}

std::uint64_t DcoIdentifyMaxAddress(const std::uint8_t* data) {
  std::uint64_t max = 0;
  // Byte 13 is read first and shifted up, so byte 6 ends lowest. For example, bytes 6 to 13 of AF
  // 6D 70 74 00 00 00 00 give 0x74706DAF.
  for (int i = 7; i >= 0; --i) max = (max << 8) | data[6 + i];
  return max;
}

}  // namespace hwscope
