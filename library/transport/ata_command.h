// An ATA command as a value: its registers (with the previous half of a
// 48-bit command), its protocol and its data area. Every command the
// library sends is made by one of the builders below and sent through the
// tunnel of the drive's path (transport/tunnels.h). A tunnel frames the
// registers in its own wire; what a path cannot carry it refuses.
#pragma once

#include <cstdint>

#include "platform/wire.h"

namespace hwscope {

enum class AtaProtocol : std::uint8_t {
  kNonData,
  kPioIn,
  kPioOut,
  kDma,  // data in by DMA (the sector reads)
};

enum class AtaNominal : std::uint8_t { kNone, kIn, kOut };

struct AtaCommand {
  // features, count, LBA low, mid, high, device, command. A 28-bit command
  // keeps address bits 27-24 in the device register.
  platform::wire::AtaRegisters current{};
  // The previous half of a 48-bit command: features, count and LBA bits
  // 15-8, 31-24, 39-32, 47-40 (its device and command repeat the current ones).
  platform::wire::AtaRegisters previous{};
  bool ext = false;  // a 48-bit command
  AtaProtocol protocol = AtaProtocol::kNonData;
  std::uint32_t length = 0;       // bytes the command moves (0 without data)
  std::uint32_t blockSize = 512;  // the logical sector the count register counts
  // The data moves straight to or from the caller's buffer (the sector
  // reads); otherwise through a copy in the request.
  bool direct = false;
  // The direction a non-data command is announced with on the paths that
  // name one for every command (the driver's ATA pass-through, with a
  // nominal 512-byte transfer; SAT and Cypress in their SCSI direction):
  // the host protected area and overlay commands, as drivers expect them.
  AtaNominal nominal = AtaNominal::kNone;
  // The data area: the source of a data-out command, the destination of a
  // data-in one. dataSize: in, the area's capacity; out, the bytes
  // delivered, 0 when none were. Null: the area holds `length` bytes.
  void* data = nullptr;
  std::uint32_t* dataSize = nullptr;
  // Set when the builder's arguments make no command (a length that is not
  // a whole number of sectors, an address beyond 28 bits on a 28-bit read):
  // every tunnel refuses it with this reason.
  const char* fault = nullptr;

  bool DataIn() const { return protocol == AtaProtocol::kPioIn || protocol == AtaProtocol::kDma; }
  bool DataOut() const { return protocol == AtaProtocol::kPioOut; }
  std::uint8_t Opcode() const { return current.command; }
  // The SMART or configuration overlay subcommand (the features register).
  std::uint8_t Feature() const { return current.features; }
};

// The builders: one per command the library sends.
namespace ata {

inline constexpr std::uint8_t kSmart = 0xB0;
inline constexpr std::uint8_t kConfigurationOverlay = 0xB1;

// IDENTIFY DEVICE (ECh): 512 bytes in.
AtaCommand Identify(void* data, std::uint32_t* dataSize);

// SMART (B0h) with the signature 4Fh/C2h in LBA mid/high.
AtaCommand SmartReadData(void* data, std::uint32_t* dataSize);        // D0h, 512 bytes
AtaCommand SmartReadThresholds(void* data, std::uint32_t* dataSize);  // D1h, 512 bytes
AtaCommand SmartEnable();                                             // D8h
AtaCommand SmartDisable();                                            // D9h
AtaCommand SmartReturnStatus();  // DAh: LBA mid/high F4h/2Ch when a threshold is exceeded
// EXECUTE OFF-LINE IMMEDIATE (D4h): the subcommand in LBA low (0 off-line
// routine, 1/2/3 short/extended/conveyance self-test, 81h-83h captive,
// 7Fh abort).
AtaCommand SmartExecuteOffline(std::uint8_t subcommand);

// SMART READ LOG (B0h/D5h): `sectors` 512-byte pages of the log at
// `logAddress` (LBA low = log address, count = sectors; 0 is not a count).
// Logs 00h (directory), 01h (summary error), 06h (self-test), 09h
// (selective self-test) and the host logs 80h-9Fh are read this way.
// `data` holds sectors * 512 bytes.
AtaCommand SmartReadLog(std::uint8_t logAddress, std::uint8_t sectors, void* data,
                        std::uint32_t* dataSize);
// SMART WRITE LOG (B0h/D6h): `sectors` pages from `data` to the log.
AtaCommand SmartWriteLog(std::uint8_t logAddress, std::uint8_t sectors, const void* data,
                         std::uint32_t* dataSize);

// READ LOG EXT (2Fh, 48-bit, PIO in): `sectors` 512-byte pages of the log at
// `logAddress` from page `page` on (LBA 7-0 = log address, LBA 15-8 = page
// bits 7-0, LBA 39-32 = page bits 15-8; count = sectors, 1 to 65535). The
// general purpose logs (03h comprehensive error, 04h device statistics,
// 07h extended self-test, 30h identify device data, ...) are read this way.
// `data` holds sectors * 512 bytes.
AtaCommand ReadLogExt(std::uint8_t logAddress, std::uint16_t page, std::uint16_t sectors,
                      void* data, std::uint32_t* dataSize);

// CHECK POWER MODE (E5h): the drive answers in the count register (00h
// standby, 80h idle, FFh active or idle).
AtaCommand CheckPowerMode();

// The host protected area: READ NATIVE MAX ADDRESS (F8h) and its 48-bit
// form (27h) answer in the LBA registers; SET MAX ADDRESS (F9h, bits 27-0)
// and SET MAX ADDRESS EXT (37h) must directly follow one of them.
AtaCommand ReadNativeMax();
AtaCommand ReadNativeMaxExt();
AtaCommand SetMax(std::uint64_t address28);  // faults beyond 28 bits
AtaCommand SetMaxExt(std::uint64_t address48);

// The device configuration overlay (B1h): IDENTIFY (C2h, 512 bytes in),
// SET (C3h, 512 bytes out) and RESTORE (C0h).
AtaCommand DcoIdentify(void* data, std::uint32_t* dataSize);
AtaCommand DcoSet(const void* block512, std::uint32_t* dataSize);
AtaCommand DcoRestore();

// A sector read into the caller's buffer: READ SECTORS (20h), READ SECTORS
// EXT (24h), READ DMA (C8h) or READ DMA EXT (25h). `length` bytes, a whole
// number of logical sectors of `sectorSize` bytes (a power of two from
// 512); the count register counts those sectors.
AtaCommand ReadSectors(std::uint8_t opcode, std::uint64_t address, void* buffer,
                       std::uint32_t length, std::uint32_t sectorSize);

}  // namespace ata
}  // namespace hwscope
