// Every way the library reaches a drive. Each function builds its request
// bytes itself, sends them as device control calls on an open handle of the
// device's platform, tests the reply and returns 1 (success) or 0 (failure);
// none keeps state. Which bridge uses which of them: transport/bridges.h.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/wire.h"
#include "transport/device.h"

namespace hwscope {

// The NVMe requests of the NVMe-side transports; the storage query and the
// USB bridges (types 8 to 11) also read the Device Self-test log.
inline constexpr std::uint8_t kNvmeHealthLog = 0xD0;
inline constexpr std::uint8_t kNvmeIdentify = 0xEC;
inline constexpr std::uint8_t kNvmeSelfTestLog = 0x06;
inline constexpr std::uint32_t kNvmeSelfTestLogSize = 564;

// What an NVMe read asks of the controller: Get Log Page with its log
// identifier, or Identify Controller; and the bytes it returns.
struct NvmeRead {
  bool log;
  std::uint8_t logId;  // or the CNS value of Identify (1, controller)
  std::uint32_t length;
  std::uint32_t Cdw10() const {  // NUMDL in bits 31-16, log identifier in 7-0
    return log ? ((length / 4 - 1) << 16) | logId : logId;
  }
};
inline NvmeRead NvmeReadOf(std::uint8_t command) {
  if (command == kNvmeHealthLog) return {true, 0x02, 512};
  if (command == kNvmeSelfTestLog) return {true, 0x06, kNvmeSelfTestLogSize};
  return {false, 0x01, 4096};
}

// The previous and current task files an ATA pass-through request returns.
struct AtaTaskFiles {
  platform::wire::AtaRegisters previous;
  platform::wire::AtaRegisters current;
};

// The transports, on the platform of the Device they are given.
namespace transport {

// ---- ATA-side transports (bridge types 1 to 4) -----------------------------
// command: ATA command code, or the feature code for SMART (0xD0..0xDA) and
// configuration overlay (0xC0, 0xC2, 0xC3) commands; 0xE5 CHECK POWER MODE,
// whose answer is the count register of returnRegs (byte 13). subValue: the off-line
// immediate subcommand of 0xD4. addressLow/High: the 64-bit address of 0xF9
// and 0x37. data: 512 bytes (source of data-out, destination of data-in).
// dataSize: in capacity, out 0 when nothing was returned (may be null).
// returnRegs: 32-byte descriptor-format sense block with the ATA status
// return descriptor (may be null); returnRegsSize: in capacity, out 0 when
// it was not filled.
int DoScsiPassthroughCmd(const Device& device, std::uint8_t command, std::uint8_t subValue,
                         std::uint32_t addressLow, std::uint32_t addressHigh, void* data,
                         std::uint32_t* dataSize, void* returnRegs, std::uint32_t* returnRegsSize);
int DoScsiPassthroughCmd_cypress(const Device& device, std::uint8_t command,
                                 std::uint8_t subValue, std::uint32_t addressLow,
                                 std::uint32_t addressHigh, void* data, std::uint32_t* dataSize,
                                 void* returnRegs, std::uint32_t* returnRegsSize);
int DoScsiPassthroughCmd_jmicron(const Device& device, std::uint8_t command,
                                 std::uint8_t subValue, std::uint32_t addressLow,
                                 std::uint32_t addressHigh, void* data, std::uint32_t* dataSize,
                                 void* returnRegs, std::uint32_t* returnRegsSize);
int DoScsiPassthroughCmd_sunplus(const Device& device, std::uint8_t command,
                                 std::uint8_t subValue, std::uint32_t addressLow,
                                 std::uint32_t addressHigh, void* data, std::uint32_t* dataSize,
                                 void* returnRegs, std::uint32_t* returnRegsSize);

// Sector reads with the caller's buffer (SCSI pass-through direct). size is
// the byte length to read, a whole number of the drive's logical sectors of
// sectorSize bytes (IDENTIFY words 106, 117-118); the count register counts
// those sectors. Command per bridge: SAT 0x24, 0x25, 0xC8; Cypress and
// JMicron 0xC8; Sunplus 0x20, 0xC8, 0x24, 0x25.
int DoScsiPassthroughDirectCmd(const Device& device, std::uint8_t command,
                               std::uint32_t addressLow, std::uint32_t addressHigh, void* buffer,
                               std::uint32_t size, std::uint32_t sectorSize, void* returnRegs,
                               std::uint32_t* returnRegsSize);
int DoScsiPassthroughDirectCmd_cypress(const Device& device, std::uint8_t command,
                                       std::uint32_t addressLow, std::uint32_t addressHigh,
                                       void* buffer, std::uint32_t size, std::uint32_t sectorSize,
                                       void* returnRegs, std::uint32_t* returnRegsSize);
int DoScsiPassthroughDirectCmd_jmicron(const Device& device, std::uint8_t command,
                                       std::uint32_t addressLow, std::uint32_t addressHigh,
                                       void* buffer, std::uint32_t size, std::uint32_t sectorSize,
                                       void* returnRegs, std::uint32_t* returnRegsSize);
int DoScsiPassthroughDirectCmd_sunplus(const Device& device, std::uint8_t command,
                                       std::uint32_t addressLow, std::uint32_t addressHigh,
                                       void* buffer, std::uint32_t size, std::uint32_t sectorSize,
                                       void* returnRegs, std::uint32_t* returnRegsSize);

// ---- NVMe-side transports (bridge types 5 to 11) ---------------------------
// command: 0xD0 SMART / Health Information log (512 bytes), 0xEC Identify
// Controller (first 512 of 4096 bytes) or, on types 8 to 11, 0x06 the Device
// Self-test log (564 bytes). dataSize: in bytes wanted, out 0 when nothing
// was copied. The miniport and storage query forms find the adapter of the
// disk handle themselves.
int DoScsiPassthroughCmd_NVMeSamsung(const Device& device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize);
int DoScsiMiniportCmd_NVMeSamsung(const Device& device, std::uint8_t command, void* data,
                                  std::uint32_t* dataSize);
int DoScsiMiniportCmd_NVMeIntel(const Device& device, std::uint8_t command, void* data,
                                std::uint32_t* dataSize);
int DoStorageQueryCmd_NVMe(const Device& device, std::uint8_t command, void* data,
                           std::uint32_t* dataSize);
int DoScsiPassthroughCmd_NVMeJMicron(const Device& device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize);
int DoScsiPassthroughCmd_NVMeRealtek(const Device& device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize);
int DoScsiPassthroughCmd_NVMeASMedia(const Device& device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize);

// Device Self-test (admin command 14h) for all namespaces with its code in
// command dword 10 (1h short, 2h extended, Fh abort), on the paths that
// carry admin commands: the storage protocol command of the in-box driver
// and the three USB bridges, each in its own protocol. nvmeStatus (may be
// null): the controller's status field when it refused the command (the
// bridges do not return it), else 0.
int DoStorageProtocolCmd_NVMeSelfTest(const Device& device, std::uint8_t code,
                                      std::uint32_t* nvmeStatus);
int DoScsiPassthroughSelfTest_NVMeJMicron(const Device& device, std::uint8_t code,
                                          std::uint32_t* nvmeStatus);
int DoScsiPassthroughSelfTest_NVMeRealtek(const Device& device, std::uint8_t code,
                                          std::uint32_t* nvmeStatus);
int DoScsiPassthroughSelfTest_NVMeASMedia(const Device& device, std::uint8_t code,
                                          std::uint32_t* nvmeStatus);

// ---- native SMART requests (bridge type 0) ---------------------------------
// driveNumber: the device number (device register A0 even, B0 odd).
// reply: the whole 528-byte output (status block, then data at byte 16).
int DoGetSmartVersion(const Device& device, platform::wire::SmartVersionBlock* version,
                      std::uint32_t* bytesReturned);
int DoEnableSMART(const Device& device, std::uint8_t driveNumber);
int DoExecuteOfflineImmediate(const Device& device, std::uint8_t driveNumber,
                              std::uint8_t subcommand);
int DoIdentifyNative(const Device& device, std::uint8_t driveNumber,
                     platform::wire::SmartCommandOutput* reply, std::uint32_t* bytesReturned);
int DoReadSmartDataNative(const Device& device, std::uint8_t driveNumber,
                          platform::wire::SmartCommandOutput* reply,
                          std::uint32_t* bytesReturned);
int DoReadSmartThresholdsNative(const Device& device, std::uint8_t driveNumber,
                                platform::wire::SmartCommandOutput* reply,
                                std::uint32_t* bytesReturned);
// SMART READ LOG (D5h): `sectors` sectors of log `address` into out.
int DoReadSmartLogNative(const Device& device, std::uint8_t driveNumber, std::uint8_t address,
                         std::uint8_t sectors, void* out);

// ---- ATA pass-through requests (native path of the drive commands) ---------
// Success needs the call to succeed and a zero error register afterwards.
// taskFiles (may be null) receives the previous and current task files the
// driver returned (AtaTaskFiles): the registers of the native max address reads.
int DoAtaDcoIdentify(const Device& device, void* data512);
int DoAtaDcoSet(const Device& device, const void* block512);
int DoAtaDcoRestore(const Device& device);
int DoAtaReadNativeMax(const Device& device, AtaTaskFiles* taskFiles);
int DoAtaReadNativeMaxExt(const Device& device, AtaTaskFiles* taskFiles);
int DoAtaSetMax(const Device& device, std::uint32_t address28);
int DoAtaSetMaxExt(const Device& device, std::uint64_t address48);
// CHECK POWER MODE (E5h, non-data): the drive's answer is the count register
// of taskFiles->current.
int DoAtaCheckPowerMode(const Device& device, AtaTaskFiles* taskFiles);
// length: bytes to read, a whole number of logical sectors of sectorSize.
int DoAtaReadDmaExt(const Device& device, std::uint64_t address, void* buffer,
                    std::uint32_t length, std::uint32_t sectorSize);
// READ LOG EXT (2Fh): `sectors` pages of log `address` from `page`.
int DoAtaReadLogExt(const Device& device, std::uint8_t address, std::uint16_t page,
                    std::uint16_t sectors, void* buffer);

}  // namespace transport

// ---- the same transports on the process platform --------------------------
// For callers that hold no platform of their own (the transport tests).
// Library code passes the Device of its worker or engine instead.
int DoScsiPassthroughCmd(platform::Handle device, std::uint8_t command, std::uint8_t subValue,
                         std::uint32_t addressLow, std::uint32_t addressHigh, void* data,
                         std::uint32_t* dataSize, void* returnRegs, std::uint32_t* returnRegsSize);
int DoScsiPassthroughCmd_cypress(platform::Handle device, std::uint8_t command,
                                 std::uint8_t subValue, std::uint32_t addressLow,
                                 std::uint32_t addressHigh, void* data, std::uint32_t* dataSize,
                                 void* returnRegs, std::uint32_t* returnRegsSize);
int DoScsiPassthroughCmd_jmicron(platform::Handle device, std::uint8_t command,
                                 std::uint8_t subValue, std::uint32_t addressLow,
                                 std::uint32_t addressHigh, void* data, std::uint32_t* dataSize,
                                 void* returnRegs, std::uint32_t* returnRegsSize);
int DoScsiPassthroughCmd_sunplus(platform::Handle device, std::uint8_t command,
                                 std::uint8_t subValue, std::uint32_t addressLow,
                                 std::uint32_t addressHigh, void* data, std::uint32_t* dataSize,
                                 void* returnRegs, std::uint32_t* returnRegsSize);
int DoScsiPassthroughDirectCmd(platform::Handle device, std::uint8_t command,
                               std::uint32_t addressLow, std::uint32_t addressHigh, void* buffer,
                               std::uint32_t size, std::uint32_t sectorSize, void* returnRegs,
                               std::uint32_t* returnRegsSize);
int DoScsiPassthroughDirectCmd_cypress(platform::Handle device, std::uint8_t command,
                                       std::uint32_t addressLow, std::uint32_t addressHigh,
                                       void* buffer, std::uint32_t size, std::uint32_t sectorSize,
                                       void* returnRegs, std::uint32_t* returnRegsSize);
int DoScsiPassthroughDirectCmd_jmicron(platform::Handle device, std::uint8_t command,
                                       std::uint32_t addressLow, std::uint32_t addressHigh,
                                       void* buffer, std::uint32_t size, std::uint32_t sectorSize,
                                       void* returnRegs, std::uint32_t* returnRegsSize);
int DoScsiPassthroughDirectCmd_sunplus(platform::Handle device, std::uint8_t command,
                                       std::uint32_t addressLow, std::uint32_t addressHigh,
                                       void* buffer, std::uint32_t size, std::uint32_t sectorSize,
                                       void* returnRegs, std::uint32_t* returnRegsSize);
int DoScsiPassthroughCmd_NVMeSamsung(platform::Handle device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize);
int DoScsiMiniportCmd_NVMeSamsung(platform::Handle device, std::uint8_t command, void* data,
                                  std::uint32_t* dataSize);
int DoScsiMiniportCmd_NVMeIntel(platform::Handle device, std::uint8_t command, void* data,
                                std::uint32_t* dataSize);
int DoStorageQueryCmd_NVMe(platform::Handle device, std::uint8_t command, void* data,
                           std::uint32_t* dataSize);
int DoScsiPassthroughCmd_NVMeJMicron(platform::Handle device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize);
int DoScsiPassthroughCmd_NVMeRealtek(platform::Handle device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize);
int DoScsiPassthroughCmd_NVMeASMedia(platform::Handle device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize);
int DoGetSmartVersion(platform::Handle device, platform::wire::SmartVersionBlock* version,
                      std::uint32_t* bytesReturned);
int DoEnableSMART(platform::Handle device, std::uint8_t driveNumber);
int DoExecuteOfflineImmediate(platform::Handle device, std::uint8_t driveNumber,
                              std::uint8_t subcommand);
int DoIdentifyNative(platform::Handle device, std::uint8_t driveNumber,
                     platform::wire::SmartCommandOutput* reply, std::uint32_t* bytesReturned);
int DoReadSmartDataNative(platform::Handle device, std::uint8_t driveNumber,
                          platform::wire::SmartCommandOutput* reply, std::uint32_t* bytesReturned);
int DoReadSmartThresholdsNative(platform::Handle device, std::uint8_t driveNumber,
                                platform::wire::SmartCommandOutput* reply,
                                std::uint32_t* bytesReturned);
int DoAtaDcoIdentify(platform::Handle device, void* data512);
int DoAtaDcoSet(platform::Handle device, const void* block512);
int DoAtaDcoRestore(platform::Handle device);
int DoAtaReadNativeMax(platform::Handle device, AtaTaskFiles* taskFiles);
int DoAtaReadNativeMaxExt(platform::Handle device, AtaTaskFiles* taskFiles);
int DoAtaSetMax(platform::Handle device, std::uint32_t address28);
int DoAtaSetMaxExt(platform::Handle device, std::uint64_t address48);
int DoAtaCheckPowerMode(platform::Handle device, AtaTaskFiles* taskFiles);
int DoAtaReadDmaExt(platform::Handle device, std::uint64_t address, void* buffer,
                    std::uint32_t length, std::uint32_t sectorSize);

}  // namespace hwscope
