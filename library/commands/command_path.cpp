/*
 * Holds the steps that every drive command shares. StartDriveCommand must run first: it validates
 * and opens the device and fills the CommandTarget that the other functions read. SelectPath
 * chooses native requests, an ATA bridge or a refusal from the bus and the bridge table. The
 * descriptor helpers decode the return registers that a bridge sends back.
 */
#include "commands/command_path.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "acquisition/bridge_dispatch.h"
#include "engine/identify_words.h"
#include "frame/log.h"

namespace hwscope {
int StartDriveCommand(CSMARTInfo& engine, int device, const char* opName, CommandTarget* target) {
  const int valid = engine.IsValidSmartDevice(device);
  if (valid != 0) return valid;
  const int index = engine.FindDriveRow(device);
  // A row index outside the table is reported as a refresh error before the drive is opened.
  if (index < 0 || index >= kMaxDriveRows) return HWSCOPE_E_SMART_REFRESH;
  Logf("%s Opening physical device #%d", opName, device);
  const int opened = engine.OpenSMARTNT(device, true);
  if (opened != 0) {
    Logf("Couldn't open drive.");
    return opened;
  }
  const DriveRow& row = engine.Row(index);
  target->device = device;
  target->os = &platform::Current();
  // The handle is read only after OpenSMARTNT succeeded, so it is the handle just opened.
  target->handle = engine.DeviceRecord(device).handle;
  target->busType = row.busType;
  target->bridgeType = row.bridgeType;
  target->bytesPerSector = row.bytesPerSector;
  return 0;
}

CommandPath SelectPath(const CommandTarget& target, DriveCommand command) {
  if (!IsBridgedBus(target.busType)) return CommandPath::kNative;
  const BridgeTraits& bridge = TraitsOf(target.bridgeType);
  if (bridge.family == BridgeFamily::kAtaBridge) return CommandPath::kAtaBridge;
  if (bridge.family == BridgeFamily::kNvmeBridge) {
    // A null refusal entry for this command still refuses, only without a log line.
    if (const char* refusal = bridge.refusals[static_cast<std::size_t>(command)])
      Logf("%s", refusal);
    return CommandPath::kRefused;
  }
  Logf("We should not reach this point...");
  return CommandPath::kUnknown;
}

bool ReadCurrentMax(const CommandTarget& target, std::uint64_t* address) {
  std::uint8_t id[512] = {};
  bool ok = false;
  if (IsBridgedBus(target.busType)) {
    std::uint32_t size = sizeof id;
    // A bridge that returns fewer than 512 bytes counts as failure, so a short answer is never
    // parsed.
    ok = SendAta(target.bridgeType, target.Drive(), ata::Identify(id, &size)) && size >= sizeof id;
  } else {
    std::uint32_t size = sizeof id;
    ok = kSmartRequestTunnel.Send(target.Drive(), ata::Identify(id, &size)) != 0;
  }
  if (!ok) return false;
  const std::uint64_t sectors = IdentifyWords(id).UserSectors();
  // Zero sectors would make the subtraction wrap, so it fails instead; 1,000,215,216 sectors give
  // address 1,000,215,215.
  if (sectors == 0) return false;
  *address = sectors - 1;
  return true;
}

const std::uint8_t* FindAtaStatusDescriptor(const std::uint8_t* block, std::uint32_t size) {
  std::string hex;
  hex.reserve(size * 3);
  static const char kDigits[] = "0123456789ABCDEF";
  for (std::uint32_t i = 0; i < size; ++i) {
    hex += kDigits[block[i] >> 4];
    hex += kDigits[block[i] & 15];
    hex += ' ';
  }
  // The dump is logged whether or not a descriptor is found.
  Logf("%s", hex.c_str());

  // Only blocks whose first byte is 0x72 or 0x73, with a nonzero length in byte 7, are searched.
  if (size <= 7 || block[7] == 0 || (block[0] != 0x72 && block[0] != 0x73)) return nullptr;
  // Descriptors start at byte 8, and the length in byte 7 is clipped to what the block holds. For
  // example, size 32 with block[7] = 14 gives end 22, and a code 9 at byte 8 is returned because 8
  // + 14 <= 32.
  const std::uint32_t end = 8 + std::min<std::uint32_t>(block[7], size - 8);
  std::uint32_t pos = 8;
  while (pos + 1 < end) {
    const std::uint8_t code = block[pos];
    const std::uint8_t length = block[pos + 1];
    // A descriptor is only read when all of its 14 bytes are in the block.
    if (code == 9) return pos + 14 <= size ? block + pos : nullptr;
    pos += 2u + length;
  }
  return nullptr;
}

// Bytes 7, 9 and 11 give bits 0 to 23 and bytes 6, 8 and 10 give bits 24 to 47. For example,
// d[7]=0xAF, d[9]=0x6D, d[11]=0x70, d[6]=0x01 and the rest 0 give 0x01706DAF.
std::uint64_t DescriptorAddress48(const std::uint8_t* d) {
  return static_cast<std::uint64_t>(d[7]) | static_cast<std::uint64_t>(d[9]) << 8 |
         static_cast<std::uint64_t>(d[11]) << 16 | static_cast<std::uint64_t>(d[6]) << 24 |
         static_cast<std::uint64_t>(d[8]) << 32 | static_cast<std::uint64_t>(d[10]) << 40;
}

// The top four bits come from the low nibble of byte 12.
std::uint32_t DescriptorAddress28(const std::uint8_t* d) {
  return static_cast<std::uint32_t>(d[7]) | static_cast<std::uint32_t>(d[9]) << 8 |
         static_cast<std::uint32_t>(d[11]) << 16 | static_cast<std::uint32_t>(d[12] & 0x0F) << 24;
}

}  // namespace hwscope
