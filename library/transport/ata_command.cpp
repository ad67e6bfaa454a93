/*
 * Builds AtaCommand values for each command the library sends. Make sets the opcode and features,
 * Smart adds the 4Fh/C2h signature, and Ext spreads a 48-bit address over the current and previous
 * halves. DataIn or DataOut then attach the protocol, the byte length and the caller's data area.
 * Builders never fail: arguments that make no valid command are recorded in fault while the
 * registers are still filled, for a tunnel to refuse.
 */
#include "transport/ata_command.h"

namespace hwscope::ata {
namespace {

// Byte number `byte` of v, counted from the least significant. Example: B(0x123456, 1) is 0x34.
std::uint8_t B(std::uint64_t v, int byte) { return static_cast<std::uint8_t>(v >> (8 * byte)); }

AtaCommand Make(std::uint8_t command, std::uint8_t features = 0) {
  AtaCommand c;
  c.current.command = command;
  c.current.features = features;
  return c;
}

void DataIn(AtaCommand& c, std::uint32_t length, void* data, std::uint32_t* dataSize) {
  c.protocol = AtaProtocol::kPioIn;
  c.length = length;
  c.data = data;
  c.dataSize = dataSize;
}

void DataOut(AtaCommand& c, std::uint32_t length, const void* data, std::uint32_t* dataSize) {
  c.protocol = AtaProtocol::kPioOut;
  c.length = length;
  c.data = const_cast<void*>(data);  // only read: the source of the transfer
  c.dataSize = dataSize;
}

AtaCommand Smart(std::uint8_t feature) {
  AtaCommand c = Make(kSmart, feature);
  c.current.lbaMid = 0x4F;
  c.current.lbaHigh = 0xC2;
  return c;
}

// A 48-bit command without data: the previous half repeats device and command.
AtaCommand Ext(std::uint8_t command, std::uint64_t address) {
  AtaCommand c = Make(command);
  c.ext = true;
  // Address bytes 0-2 go in the current half and bytes 3-5 in the previous one. Example:
  // 0x060504030201 puts 01h/02h/03h in current low/mid/high and 04h/05h/06h in previous
  // low/mid/high.
  c.current.lbaLow = B(address, 0);
  c.current.lbaMid = B(address, 1);
  c.current.lbaHigh = B(address, 2);
  c.current.device = 0xE0;
  c.previous.lbaLow = B(address, 3);
  c.previous.lbaMid = B(address, 4);
  c.previous.lbaHigh = B(address, 5);
  c.previous.device = 0xE0;
  c.previous.command = command;
  return c;
}

}  // namespace

AtaCommand Identify(void* data, std::uint32_t* dataSize) {
  AtaCommand c = Make(0xEC);
  c.current.count = 1;
  DataIn(c, 512, data, dataSize);
  return c;
}

AtaCommand SmartReadData(void* data, std::uint32_t* dataSize) {
  AtaCommand c = Smart(0xD0);
  DataIn(c, 512, data, dataSize);
  return c;
}

AtaCommand SmartReadThresholds(void* data, std::uint32_t* dataSize) {
  AtaCommand c = Smart(0xD1);
  DataIn(c, 512, data, dataSize);
  return c;
}

AtaCommand SmartEnable() { return Smart(0xD8); }
AtaCommand SmartDisable() { return Smart(0xD9); }
AtaCommand SmartReturnStatus() { return Smart(0xDA); }

AtaCommand SmartExecuteOffline(std::uint8_t subcommand) {
  AtaCommand c = Smart(0xD4);
  c.current.lbaLow = subcommand;
  return c;
}

AtaCommand SmartReadLog(std::uint8_t logAddress, std::uint8_t sectors, void* data,
                        std::uint32_t* dataSize) {
  AtaCommand c = Smart(0xD5);
  c.current.count = sectors;
  c.current.lbaLow = logAddress;
  // sectors is at most 255, so the byte length stays below 131072. Zero sectors gives a zero
  // length and a fault.
  DataIn(c, sectors * 512u, data, dataSize);
  if (sectors == 0) c.fault = "no sectors to read";
  return c;
}

AtaCommand SmartWriteLog(std::uint8_t logAddress, std::uint8_t sectors, const void* data,
                         std::uint32_t* dataSize) {
  AtaCommand c = Smart(0xD6);
  c.current.count = sectors;
  c.current.lbaLow = logAddress;
  DataOut(c, sectors * 512u, data, dataSize);
  if (sectors == 0) c.fault = "no sectors to write";
  return c;
}

AtaCommand ReadLogExt(std::uint8_t logAddress, std::uint16_t page, std::uint16_t sectors,
                      void* data, std::uint32_t* dataSize) {
  AtaCommand c = Make(0x2F);
  c.ext = true;
  // The 16-bit count is split, low byte in the current half and high byte in the previous one.
  // 65535 sectors means 33553920 bytes, which still fits in 32 bits.
  c.current.count = B(sectors, 0);
  c.previous.count = B(sectors, 1);
  c.current.lbaLow = logAddress;
  c.current.lbaMid = B(page, 0);   // LBA 15-8
  c.previous.lbaMid = B(page, 1);  // LBA 39-32
  c.previous.command = 0x2F;
  DataIn(c, sectors * 512u, data, dataSize);
  if (sectors == 0) c.fault = "no sectors to read";
  return c;
}

AtaCommand CheckPowerMode() { return Make(0xE5); }

AtaCommand ReadNativeMax() {
  AtaCommand c = Make(0xF8);
  c.current.device = 0xE0;
  c.nominal = AtaNominal::kIn;
  return c;
}

AtaCommand ReadNativeMaxExt() {
  AtaCommand c = Ext(0x27, 0);
  c.nominal = AtaNominal::kIn;
  return c;
}

AtaCommand SetMax(std::uint64_t address28) {
  AtaCommand c = Make(0xF9);
  c.current.lbaLow = B(address28, 0);
  c.current.lbaMid = B(address28, 1);
  c.current.lbaHigh = B(address28, 2);
  // Bits 27-24 go in the low nibble of the device register. Example: 0x0ABCDEF0 gives LBA low F0h,
  // mid DEh, high BCh and device EAh.
  c.current.device = static_cast<std::uint8_t>(0xE0 + (B(address28, 3) & 0x0F));
  c.nominal = AtaNominal::kOut;
  // An out-of-range address is still encoded from its low 28 bits and marked by the fault.
  if (address28 > 0x0FFFFFFF) c.fault = "address beyond 28 bits";
  return c;
}

AtaCommand SetMaxExt(std::uint64_t address48) {
  AtaCommand c = Ext(0x37, address48);
  c.nominal = AtaNominal::kOut;
  // Any bit set above bit 47 marks a fault; Ext has already taken bytes 0 to 5.
  if (address48 >> 48) c.fault = "address beyond 48 bits";
  return c;
}

AtaCommand DcoIdentify(void* data, std::uint32_t* dataSize) {
  AtaCommand c = Make(kConfigurationOverlay, 0xC2);
  c.current.count = 1;
  DataIn(c, 512, data, dataSize);
  return c;
}

AtaCommand DcoSet(const void* block512, std::uint32_t* dataSize) {
  AtaCommand c = Make(kConfigurationOverlay, 0xC3);
  DataOut(c, 512, block512, dataSize);
  return c;
}

AtaCommand DcoRestore() {
  AtaCommand c = Make(kConfigurationOverlay, 0xC0);
  c.nominal = AtaNominal::kOut;
  return c;
}

AtaCommand ReadSectors(std::uint8_t opcode, std::uint64_t address, void* buffer,
                       std::uint32_t length, std::uint32_t sectorSize) {
  // Only 24h and 25h are 48-bit. 20h and 24h use PIO, and every other opcode uses DMA.
  const bool ext = opcode == 0x24 || opcode == 0x25;
  AtaCommand c = ext ? Ext(opcode, address) : Make(opcode);
  c.protocol = opcode == 0x20 || opcode == 0x24 ? AtaProtocol::kPioIn : AtaProtocol::kDma;
  c.length = length;
  c.blockSize = sectorSize;
  c.direct = true;
  c.data = buffer;
  // The sector size must be a power of two from 512, and the length a non-zero multiple of it;
  // otherwise the count is written as 0. Example: 8192 bytes of 4096-byte sectors gives a count of
  // 2.
  const bool sizeOk = sectorSize >= 512 && (sectorSize & (sectorSize - 1)) == 0 && length != 0 &&
                      length % sectorSize == 0;
  const std::uint32_t sectors = sizeOk ? length / sectorSize : 0;
  if (ext) {
    c.current.count = B(sectors, 0);
    c.previous.count = B(sectors, 1);
  } else {
    // A 28-bit command keeps only the low byte of the count, so 256 sectors is written as 0.
    c.current.count = B(sectors, 0);
    c.current.lbaLow = B(address, 0);
    c.current.lbaMid = B(address, 1);
    c.current.lbaHigh = B(address, 2);
    c.current.device = static_cast<std::uint8_t>(0xE0 + (B(address, 3) & 0x0F));
  }
  // Checks run in order, so only the first problem is recorded: opcode, then length, then the
  // address range for the command's width.
  if (opcode != 0x20 && opcode != 0x24 && opcode != 0xC8 && opcode != 0x25)
    c.fault = "not a sector read";
  else if (!sizeOk)
    c.fault = "length not a whole number of sectors";
  else if (!ext && address > 0x0FFFFFFF)
    c.fault = "address beyond 28 bits";
  else if (ext && (address >> 48) != 0)
    c.fault = "address beyond 48 bits";
  return c;
}

}  // namespace hwscope::ata
