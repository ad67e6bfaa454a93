// The exported 192-byte device info record, from the drive row (geometry,
// SCSI address, bus type) and the stored identify data.
#include <cstddef>
#include <cstring>

#include "commands/nvme_self_test.h"
#include "engine/identify_words.h"
#include "engine/smart_info.h"

namespace hwscope {

// The size and offsets here fix the exported layout. Changing a field's type or order in
// HwscopeDeviceInfo fails the build here instead of shifting fields under callers.
static_assert(sizeof(HwscopeDeviceInfo) == 192);
static_assert(offsetof(HwscopeDeviceInfo, cylinders) == 8);
static_assert(offsetof(HwscopeDeviceInfo, physicalSectorSize) == 24);
static_assert(offsetof(HwscopeDeviceInfo, bufferSize) == 28);
static_assert(offsetof(HwscopeDeviceInfo, rotationRate) == 34);
static_assert(offsetof(HwscopeDeviceInfo, transportMajorVersion) == 38);
static_assert(offsetof(HwscopeDeviceInfo, userSectors) == 40);
static_assert(offsetof(HwscopeDeviceInfo, serialNumber) == 48);
static_assert(offsetof(HwscopeDeviceInfo, firmwareRevision) == 69);
static_assert(offsetof(HwscopeDeviceInfo, modelNumber) == 78);
static_assert(offsetof(HwscopeDeviceInfo, worldWideName) == 119);
static_assert(offsetof(HwscopeDeviceInfo, smartSupported) == 127);
static_assert(offsetof(HwscopeDeviceInfo, pioModesSupported) == 139);
static_assert(offsetof(HwscopeDeviceInfo, serialAta) == 140);
static_assert(offsetof(HwscopeDeviceInfo, sataCapabilities) == 142);
static_assert(offsetof(HwscopeDeviceInfo, sataFeaturesEnabled) == 146);
static_assert(offsetof(HwscopeDeviceInfo, trustedComputing) == 148);
static_assert(offsetof(HwscopeDeviceInfo, apmLevel) == 167);
static_assert(offsetof(HwscopeDeviceInfo, word87Bit3) == 172);
static_assert(offsetof(HwscopeDeviceInfo, trimSupported) == 181);
static_assert(offsetof(HwscopeDeviceInfo, sctSupported) == 182);
static_assert(offsetof(HwscopeDeviceInfo, word214Bit1) == 186);

namespace {

// Physical sector size from word 106, which counts only when bit 15 is 0 and
// bit 14 is 1. Bit 13: 2^(bits 3:0) logical sectors per physical sector.
// Bit 12: the logical sector is longer than 256 words, its size in words is
// in words 117-118; otherwise it is 512 bytes. Without a valid word, or with
// sizes that make no sense, the physical sector is the logical one as the
// disk geometry gives it (512 when that is unknown).
std::uint16_t PhysicalSectorSize(const IdentifyWords& w, std::uint32_t bytesPerSector) {
  // The geometry's bytes per sector is used as the fallback only when it is nonzero and fits the
  // 16-bit result.
  const std::uint32_t fallback = bytesPerSector != 0 && bytesPerSector <= 0xFFFF ? bytesPerSector : 512;
  const std::uint16_t w106 = w.W(106);
  // Bits 15:14 must read 01. For example, a word of 0x6003 passes and 0x8003 falls back.
  if ((w106 & 0xC000) != 0x4000) return static_cast<std::uint16_t>(fallback);
  std::uint64_t logical = 512;
  if (w106 & 0x1000) {
    // Words 117-118 form a 32-bit count of 16-bit words, low word first. Fewer than 256 words,
    // that is under 512 bytes, is rejected.
    const std::uint64_t words = w.W(117) | (static_cast<std::uint32_t>(w.W(118)) << 16);
    if (words < 256) return static_cast<std::uint16_t>(fallback);
    logical = words * 2;
  }
  // For example, w106 = 0x6003 means 512-byte logical sectors and 2^3 of them per physical sector,
  // giving 4096.
  const std::uint64_t physical = (w106 & 0x2000) ? logical << (w106 & 0x0F) : logical;
  // A result above 65535, such as 512 << 15, does not fit the 16-bit field and falls back.
  return physical <= 0xFFFF ? static_cast<std::uint16_t>(physical) : static_cast<std::uint16_t>(fallback);
}

// Fills the ATA fields from identify data. w reads 16-bit words by index. Serial, firmware and
// model are copied as raw bytes from byte offsets 20, 46 and 54 (words 10, 23 and 27), with no
// swapping or trimming.
void FillAta(HwscopeDeviceInfo* r, const std::uint8_t* id, std::uint32_t bytesPerSector) {
  const IdentifyWords w(id);
  r->physicalSectorSize = PhysicalSectorSize(w, bytesPerSector);
  // Word 21 counts 512-byte units, so 0x0400 gives 524288.
  r->bufferSize = static_cast<std::uint32_t>(w.W(21)) * 512u;
  r->word22 = w.W(22);
  r->rotationRate = w.W(217);
  r->majorVersion = w.W(80);
  r->transportMajorVersion = w.W(222);
  r->userSectors = w.UserSectors();
  std::memcpy(r->serialNumber, id + 20, 20);
  std::memcpy(r->firmwareRevision, id + 46, 8);
  std::memcpy(r->modelNumber, id + 54, 40);
  // Stores the world wide name from words 108-111 in order, with each word's high byte first.
  for (int i = 0; i < 4; ++i) {
    const std::uint16_t word = w.W(108 + i);
    r->worldWideName[2 * i] = static_cast<std::uint8_t>(word >> 8);
    r->worldWideName[2 * i + 1] = static_cast<std::uint8_t>(word & 0xFF);
  }
  r->smartSupported = w.Bit(82, 0);
  r->smartEnabled = w.Bit(85, 0);
  r->selfTestSupported = w.Bit(84, 1);
  r->errorLogSupported = w.Bit(84, 0);
  r->lbaSupported = w.Bit(49, 9);
  r->iordySupported = w.Bit(49, 11);
  r->word69Bit15 = w.Bit(69, 15);
  r->dmaSupported = w.Bit(49, 8);
  // Words 63 and 88 hold supported modes in the low byte and selected modes in the high byte. Only
  // the low three bits are kept for multiword DMA and the low seven for Ultra DMA.
  r->multiwordDmaSupported = static_cast<std::uint8_t>(w.W(63) & 0x07);
  r->multiwordDmaSelected = static_cast<std::uint8_t>((w.W(63) >> 8) & 0x07);
  r->ultraDmaSupported = static_cast<std::uint8_t>(w.W(88) & 0x7F);
  r->ultraDmaSelected = static_cast<std::uint8_t>((w.W(88) >> 8) & 0x7F);
  r->pioModesSupported = static_cast<std::uint8_t>(w.W(64) & 0xFF);
  // Word 76 counts as SATA only when it is neither 0 nor 0xFFFF, but the raw word is kept in
  // sataCapabilities either way.
  r->serialAta = w.W(76) != 0 && w.W(76) != 0xFFFF;
  r->sataCapabilities = w.W(76);
  r->sataFeaturesSupported = w.W(78);
  r->sataFeaturesEnabled = w.W(79);
  r->trustedComputing = w.Bit(48, 0);
  r->hpaSupported = w.Bit(82, 10);
  r->readLookAheadSupported = w.Bit(82, 6);
  r->readLookAheadEnabled = w.Bit(85, 6);
  r->writeCacheSupported = w.Bit(82, 5);
  r->writeCacheEnabled = w.Bit(85, 5);
  r->powerManagementSupported = w.Bit(82, 3);
  r->securitySupported = w.Bit(82, 1);
  r->securityEnabled = w.Bit(85, 1);
  r->dcoSupported = w.Bit(83, 11);
  r->lba48Supported = w.Bit(83, 10);
  r->aamSupported = w.Bit(83, 9);
  r->aamEnabled = w.Bit(86, 9);
  // Word 94 holds the recommended AAM level in its high byte and the current level in its low
  // byte.
  r->aamRecommended = static_cast<std::uint8_t>(w.W(94) >> 8);
  r->aamCurrent = static_cast<std::uint8_t>(w.W(94) & 0xFF);
  r->puisSupported = w.Bit(83, 5);
  r->puisEnabled = w.Bit(86, 5);
  r->apmSupported = w.Bit(83, 3);
  r->apmEnabled = w.Bit(86, 3);
  r->apmLevel = static_cast<std::uint8_t>(w.W(91) & 0xFF);
  r->cfaSupported = w.Bit(83, 2);
  r->gplSupported = w.Bit(84, 5);
  r->streamingSupported = w.Bit(84, 4);
  r->mediaCardSupported = w.Bit(84, 3);
  r->word87Bit3 = w.Bit(87, 3);
  r->epcSupported = w.Bit(119, 7);
  r->epcEnabled = w.Bit(120, 7);
  r->senseDataSupported = w.Bit(119, 6);
  r->senseDataEnabled = w.Bit(120, 6);
  r->freeFallSupported = w.Bit(119, 5);
  r->freeFallEnabled = w.Bit(120, 5);
  r->writeReadVerifySupported = w.Bit(119, 1);
  r->writeReadVerifyEnabled = w.Bit(120, 1);
  r->trimSupported = w.Bit(169, 0);
  r->sctSupported = w.Bit(206, 0);
  r->word214Bit4 = w.Bit(214, 4);
  r->word214Bit0 = w.Bit(214, 0);
  r->word214Bit1 = w.Bit(214, 1);
}

}  // namespace

// Validates the device and finds its drive row, then zeroes the record. Geometry is filled from
// the row and the rest from the stored identify data, so any field a bus does not fill stays 0.
int CSMARTInfo::GetDeviceInfo(HwscopeDeviceInfo* record, int device) {
  const int valid = IsValidPhysicalDevice(device);
  if (valid != 0) return valid;
  if (record == nullptr) return HWSCOPE_E_BUFFER;
  const int row = FindDriveRow(device);
  if (row < 0 || row >= kMaxDriveRows) return HWSCOPE_E_BAD_DEVICE;
  const DriveRow& d = drives[row];
  const std::uint8_t* id = devices[device].identify;

  // Zeroing comes first because the NVMe branch sets only a few fields and FillAta sets none of
  // the geometry ones.
  std::memset(record, 0, sizeof *record);
  // Elements 1 to 3 of scsiAddress become path, target and LUN; element 0 is not copied.
  record->scsiPathId = d.scsiAddress[1];
  record->scsiTargetId = d.scsiAddress[2];
  record->scsiLun = d.scsiAddress[3];
  record->busType = static_cast<std::uint8_t>(d.busType & 0xFF);
  record->cylinders = d.cylinders;
  // bytesPerSector is truncated to 16 bits here and also serves as the logical sector size for
  // both buses.
  record->bytesPerSector = static_cast<std::uint16_t>(d.bytesPerSector);
  record->sectorsPerTrack = static_cast<std::uint16_t>(d.sectorsPerTrack);
  record->tracksPerCylinder = static_cast<std::uint16_t>(d.tracksPerCylinder);
  record->logicalSectorSize = static_cast<std::uint16_t>(d.bytesPerSector);

  if (IsNvmeDrive(d)) {
    record->physicalSectorSize = static_cast<std::uint16_t>(d.bytesPerSector);
    record->rotationRate = 1;  // non-rotating
    record->selfTestSupported = NvmeSelfTestSupported(id);
    // NVMe identify data puts the serial at byte 4, the model at byte 24 and the firmware at byte
    // 64; they are copied raw, as for ATA.
    std::memcpy(record->serialNumber, id + 4, 20);
    std::memcpy(record->firmwareRevision, id + 64, 8);
    std::memcpy(record->modelNumber, id + 24, 40);
    return 0;
  }
  FillAta(record, id, d.bytesPerSector);
  return 0;
}

}  // namespace hwscope
