// Reading raw sectors into the caller's buffer.
#include "acquisition/bridge_dispatch.h"
#include "commands/command_path.h"
#include "frame/log.h"
#include "transport/bridges.h"

namespace hwscope {
namespace {

// Bytes per logical sector from IDENTIFY DEVICE: word 106 (valid when bits
// 15-14 are 01) bit 12 says the sector is longer than 256 words, and words
// 117-118 give its length in words. 0 when the data does not say.
std::uint32_t IdentifyLogicalSectorSize(const std::uint8_t* id) {
  const auto word = [id](int n) { return static_cast<std::uint32_t>(id[2 * n] | (id[2 * n + 1] << 8)); };
  const std::uint32_t w106 = word(106);
  if ((w106 & 0xC000) != 0x4000) return 0;
  if ((w106 & 0x1000) == 0) return 512;
  const std::uint64_t bytes = 2ull * (word(117) | (word(118) << 16));
  if (bytes < 512 || bytes > 65536 || (bytes & (bytes - 1)) != 0) return 0;
  return static_cast<std::uint32_t>(bytes);
}

}  // namespace

int CSMARTInfo::ReadSectors(int device, unsigned addressLow, unsigned addressHigh, int sectorCount,
                            void* buffer) {
  CommandTarget target;
  const int started = StartDriveCommand(*this, device, "ReadSectors", &target);
  if (started != 0) return started;
  if (buffer == nullptr || sectorCount <= 0) return HWSCOPE_E_BUFFER;
  // A disk whose geometry never came back is read in 512-byte sectors.
  const std::uint64_t sectorSize = target.bytesPerSector != 0 ? target.bytesPerSector : 512;
  const std::uint64_t length64 = sectorSize * static_cast<std::uint64_t>(sectorCount);
  if (length64 > 0xFFFFFFFFull) return HWSCOPE_E_BUFFER;
  const auto length = static_cast<std::uint32_t>(length64);
  const bool needs48 = addressHigh != 0 || addressLow > 0x0FFFFFFF;
  // The count register counts the drive's own logical sectors, which a
  // bridge may present in another size; the transports refuse a length
  // that is not a whole number of them.
  std::uint32_t ataSectorSize = IdentifyLogicalSectorSize(DeviceRecord(device).identify);
  if (ataSectorSize == 0) ataSectorSize = static_cast<std::uint32_t>(sectorSize);

  const std::uint64_t address = static_cast<std::uint64_t>(addressHigh) << 32 | addressLow;
  int ok = 0;
  switch (SelectPath(target, DriveCommand::kReadSectors)) {
    case CommandPath::kNative:
      ok = kAtaPassThroughTunnel.Send(target.Drive(),
                                      ata::ReadSectors(0x25, address, buffer, length, ataSectorSize));
      break;
    case CommandPath::kAtaBridge: {
      // The bridge's read command for the address; none: the read fails.
      const BridgeTraits& bridge = TraitsOf(target.bridgeType);
      const std::uint8_t command = needs48 ? bridge.read48 : bridge.read28;
      ok = command != 0 &&
           SendAta(target.bridgeType, target.Drive(),
                   ata::ReadSectors(command, address, buffer, length, ataSectorSize));
      break;
    }
    case CommandPath::kRefused:
    case CommandPath::kUnknown:
      break;
  }
  if (ok) return 0;
  Logf("Failed to read sectors.");
  return HWSCOPE_E_SMART_REFRESH;
}

}  // namespace hwscope
