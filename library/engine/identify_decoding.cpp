// Storing identify data: ATA IDENTIFY DEVICE with its strings put into
// reading order, and NVMe Identify Controller as it comes.
#include <cstring>

#include "engine/identify_order.h"
#include "engine/smart_info.h"
#include "frame/log.h"

namespace hwscope {
namespace {

constexpr int kSerialOffset = 20, kSerialSize = 20;
constexpr int kFirmwareOffset = 46, kFirmwareSize = 8;
constexpr int kModelOffset = 54, kModelSize = 40;

// Swaps each byte pair in place; an odd final byte is left where it is.
void SwapWordBytes(std::uint8_t* field, int size) {
  for (int i = 0; i + 1 < size; i += 2) {
    const std::uint8_t t = field[i];
    field[i] = field[i + 1];
    field[i + 1] = t;
  }
}

// Both indices are checked before any array is touched; a rejection is logged and the caller
// returns without changes.
bool ValidSlots(int device, int row) {
  if (device >= 0 && device < kMaxDevices && row >= 0 && row < kMaxDriveRows) return true;
  Logf("SMART device out of range: %u %d", static_cast<unsigned>(device), row);
  return false;
}

}  // namespace

void CSMARTInfo::FormatIdInfo(const std::uint8_t* identify, int device, int row,
                              std::uint32_t enabledBitmap) {
  if (identify == nullptr || !ValidSlots(device, row)) return;
  // Sets smartRow to the row's own index.
  drives[row].smartRow = row;
  // Bit n of the bitmap flags device n; only devices 0..31 can be flagged, which also keeps the
  // shift within the 32-bit width.
  if (device < 32 && (enabledBitmap >> device) & 1u) drives[row].smartCapable = 1;

  std::uint8_t* id = devices[device].identify;
  // Copied first, so the swaps below work on the record and the caller's buffer stays as it was.
  std::memcpy(id, identify, 512);
  if (LoggingOn())
    Logf("TempDbg: FormatIdInfo 1 - %.40s - %.20s - %.8s", reinterpret_cast<char*>(id + kModelOffset),
         reinterpret_cast<char*>(id + kSerialOffset), reinterpret_cast<char*>(id + kFirmwareOffset));

  // Already in reading order: keep the copy. Otherwise all three strings are swapped together, as
  // they share one byte order.
  if (IdentifyStringsInOrder(id + kModelOffset, id + kSerialOffset)) return;
  Logf("TempDbg: FormatIdInfo 2");
  SwapWordBytes(id + kSerialOffset, kSerialSize);
  SwapWordBytes(id + kFirmwareOffset, kFirmwareSize);
  SwapWordBytes(id + kModelOffset, kModelSize);
  if (LoggingOn())
    Logf("TempDbg: FormatIdInfo 3 - %.40s - %.20s - %.8s", reinterpret_cast<char*>(id + kModelOffset),
         reinterpret_cast<char*>(id + kSerialOffset), reinterpret_cast<char*>(id + kFirmwareOffset));
}

void CSMARTInfo::FormatNVMeIdInfo(const std::uint8_t* identify, int device, int row) {
  if (identify == nullptr || !ValidSlots(device, row)) return;
  drives[row].smartRow = row;
  std::uint8_t* id = devices[device].identify;
  // NVMe identify strings are kept exactly as delivered, with no swapping.
  std::memcpy(id, identify, 512);
  Logf("TempDbg: FormatNVMeIdInfo 1 - \"%.40s\" - \"%.20s\" - \"%.8s\"",
       reinterpret_cast<char*>(id + 24), reinterpret_cast<char*>(id + 4),
       reinterpret_cast<char*>(id + 64));
}

}  // namespace hwscope
