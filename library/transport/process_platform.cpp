// The handle-only forms of the transports: the same requests on the process
// platform, for callers that hold no platform of their own. Everything in the
// library itself passes a Device.
#include "transport/transport.h"

namespace hwscope {
namespace {

// Builds a Device from the handle and whatever platform::Current() returns at the moment of the
// call, so no wrapper below keeps a platform between calls.
Device OnProcessPlatform(platform::Handle handle) { return Device{platform::Current(), handle}; }

}  // namespace

// Hands on all nine arguments in their order; the data, size and register pointers go through as
// given, and the transport's int result comes back unchanged.
int DoScsiPassthroughCmd(platform::Handle device, std::uint8_t command, std::uint8_t subValue,
                         std::uint32_t addressLow, std::uint32_t addressHigh, void* data,
                         std::uint32_t* dataSize, void* returnRegs, std::uint32_t* returnRegsSize) {
  return transport::DoScsiPassthroughCmd(OnProcessPlatform(device), command, subValue, addressLow,
                                         addressHigh, data, dataSize, returnRegs, returnRegsSize);
}

// Same argument list as DoScsiPassthroughCmd; only the transport entry it reaches differs.
int DoScsiPassthroughCmd_cypress(platform::Handle device, std::uint8_t command,
                                 std::uint8_t subValue, std::uint32_t addressLow,
                                 std::uint32_t addressHigh, void* data, std::uint32_t* dataSize,
                                 void* returnRegs, std::uint32_t* returnRegsSize) {
  return transport::DoScsiPassthroughCmd_cypress(OnProcessPlatform(device), command, subValue,
                                                 addressLow, addressHigh, data, dataSize,
                                                 returnRegs, returnRegsSize);
}

// Shaped like the cypress form, reaching transport::DoScsiPassthroughCmd_jmicron with the same
// arguments in the same order.
int DoScsiPassthroughCmd_jmicron(platform::Handle device, std::uint8_t command,
                                 std::uint8_t subValue, std::uint32_t addressLow,
                                 std::uint32_t addressHigh, void* data, std::uint32_t* dataSize,
                                 void* returnRegs, std::uint32_t* returnRegsSize) {
  return transport::DoScsiPassthroughCmd_jmicron(OnProcessPlatform(device), command, subValue,
                                                 addressLow, addressHigh, data, dataSize,
                                                 returnRegs, returnRegsSize);
}

// The sunplus variant, argument for argument the same as the three Cmd wrappers before it.
int DoScsiPassthroughCmd_sunplus(platform::Handle device, std::uint8_t command,
                                 std::uint8_t subValue, std::uint32_t addressLow,
                                 std::uint32_t addressHigh, void* data, std::uint32_t* dataSize,
                                 void* returnRegs, std::uint32_t* returnRegsSize) {
  return transport::DoScsiPassthroughCmd_sunplus(OnProcessPlatform(device), command, subValue,
                                                 addressLow, addressHigh, data, dataSize,
                                                 returnRegs, returnRegsSize);
}

// Unlike the Cmd forms, takes a caller buffer with an explicit byte size and a sector size in
// place of a subValue and a size pointer; all pass through unchanged.
int DoScsiPassthroughDirectCmd(platform::Handle device, std::uint8_t command,
                               std::uint32_t addressLow, std::uint32_t addressHigh, void* buffer,
                               std::uint32_t size, std::uint32_t sectorSize, void* returnRegs,
                               std::uint32_t* returnRegsSize) {
  return transport::DoScsiPassthroughDirectCmd(OnProcessPlatform(device), command, addressLow,
                                               addressHigh, buffer, size, sectorSize, returnRegs,
                                               returnRegsSize);
}

// Cypress form of the direct command, with the same nine arguments as DoScsiPassthroughDirectCmd.
int DoScsiPassthroughDirectCmd_cypress(platform::Handle device, std::uint8_t command,
                                       std::uint32_t addressLow, std::uint32_t addressHigh,
                                       void* buffer, std::uint32_t size, std::uint32_t sectorSize,
                                       void* returnRegs, std::uint32_t* returnRegsSize) {
  return transport::DoScsiPassthroughDirectCmd_cypress(OnProcessPlatform(device), command,
                                                       addressLow, addressHigh, buffer, size,
                                                       sectorSize, returnRegs, returnRegsSize);
}

// JMicron form of the direct command; buffer, size and sectorSize reach the transport as given.
int DoScsiPassthroughDirectCmd_jmicron(platform::Handle device, std::uint8_t command,
                                       std::uint32_t addressLow, std::uint32_t addressHigh,
                                       void* buffer, std::uint32_t size, std::uint32_t sectorSize,
                                       void* returnRegs, std::uint32_t* returnRegsSize) {
  return transport::DoScsiPassthroughDirectCmd_jmicron(OnProcessPlatform(device), command,
                                                       addressLow, addressHigh, buffer, size,
                                                       sectorSize, returnRegs, returnRegsSize);
}

// Sunplus form of the direct command, forwarding the register pointers untouched like the other
// direct forms.
int DoScsiPassthroughDirectCmd_sunplus(platform::Handle device, std::uint8_t command,
                                       std::uint32_t addressLow, std::uint32_t addressHigh,
                                       void* buffer, std::uint32_t size, std::uint32_t sectorSize,
                                       void* returnRegs, std::uint32_t* returnRegsSize) {
  return transport::DoScsiPassthroughDirectCmd_sunplus(OnProcessPlatform(device), command,
                                                       addressLow, addressHigh, buffer, size,
                                                       sectorSize, returnRegs, returnRegsSize);
}

// Its name is the same string as kSamsungName, the log name of the security-protocol tunnel in
// nvme_bridges.cpp; command, data and dataSize pass through as given.
int DoScsiPassthroughCmd_NVMeSamsung(platform::Handle device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize) {
  return transport::DoScsiPassthroughCmd_NVMeSamsung(OnProcessPlatform(device), command, data,
                                                     dataSize);
}

// Takes the same four arguments as the pass-through form but reaches the miniport entry instead.
int DoScsiMiniportCmd_NVMeSamsung(platform::Handle device, std::uint8_t command, void* data,
                                  std::uint32_t* dataSize) {
  return transport::DoScsiMiniportCmd_NVMeSamsung(OnProcessPlatform(device), command, data,
                                                  dataSize);
}

// Identical in shape to the Samsung miniport wrapper, reaching the Intel miniport entry.
int DoScsiMiniportCmd_NVMeIntel(platform::Handle device, std::uint8_t command, void* data,
                                std::uint32_t* dataSize) {
  return transport::DoScsiMiniportCmd_NVMeIntel(OnProcessPlatform(device), command, data, dataSize);
}

// Storage-query form: the command byte and the data area with its size pointer are handed on
// unchanged.
int DoStorageQueryCmd_NVMe(platform::Handle device, std::uint8_t command, void* data,
                           std::uint32_t* dataSize) {
  return transport::DoStorageQueryCmd_NVMe(OnProcessPlatform(device), command, data, dataSize);
}

// Its name matches kJmsName, the log name of the JMS583 tunnel; the arguments go through in order.
int DoScsiPassthroughCmd_NVMeJMicron(platform::Handle device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize) {
  return transport::DoScsiPassthroughCmd_NVMeJMicron(OnProcessPlatform(device), command, data,
                                                     dataSize);
}

// Its name matches kRtlName, the log name of the RTL9210 tunnel; the result comes back unchanged.
int DoScsiPassthroughCmd_NVMeRealtek(platform::Handle device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize) {
  return transport::DoScsiPassthroughCmd_NVMeRealtek(OnProcessPlatform(device), command, data,
                                                     dataSize);
}

// Its name matches kAsmName, the log name of the ASM2362 tunnel; data and dataSize are the
// caller's own.
int DoScsiPassthroughCmd_NVMeASMedia(platform::Handle device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize) {
  return transport::DoScsiPassthroughCmd_NVMeASMedia(OnProcessPlatform(device), command, data,
                                                     dataSize);
}

// version and bytesReturned are the caller's pointers, handed on without being read or set here.
int DoGetSmartVersion(platform::Handle device, platform::wire::SmartVersionBlock* version,
                      std::uint32_t* bytesReturned) {
  return transport::DoGetSmartVersion(OnProcessPlatform(device), version, bytesReturned);
}

// Only the handle and driveNumber are taken; driveNumber goes through without a range check.
int DoEnableSMART(platform::Handle device, std::uint8_t driveNumber) {
  return transport::DoEnableSMART(OnProcessPlatform(device), driveNumber);
}

// subcommand is forwarded as the caller gave it, with no check of its value here.
int DoExecuteOfflineImmediate(platform::Handle device, std::uint8_t driveNumber,
                              std::uint8_t subcommand) {
  return transport::DoExecuteOfflineImmediate(OnProcessPlatform(device), driveNumber, subcommand);
}

// reply and bytesReturned are output pointers passed straight to the transport.
int DoIdentifyNative(platform::Handle device, std::uint8_t driveNumber,
                     platform::wire::SmartCommandOutput* reply, std::uint32_t* bytesReturned) {
  return transport::DoIdentifyNative(OnProcessPlatform(device), driveNumber, reply, bytesReturned);
}

// Same shape as DoIdentifyNative, with the reply area again left to the transport to fill.
int DoReadSmartDataNative(platform::Handle device, std::uint8_t driveNumber,
                          platform::wire::SmartCommandOutput* reply, std::uint32_t* bytesReturned) {
  return transport::DoReadSmartDataNative(OnProcessPlatform(device), driveNumber, reply,
                                          bytesReturned);
}

// Same shape as the other two native reads; nothing here inspects the reply or its byte count.
int DoReadSmartThresholdsNative(platform::Handle device, std::uint8_t driveNumber,
                                platform::wire::SmartCommandOutput* reply,
                                std::uint32_t* bytesReturned) {
  return transport::DoReadSmartThresholdsNative(OnProcessPlatform(device), driveNumber, reply,
                                                bytesReturned);
}

// data512 is passed on as an untyped pointer; this wrapper neither sizes nor clears it.
int DoAtaDcoIdentify(platform::Handle device, void* data512) {
  return transport::DoAtaDcoIdentify(OnProcessPlatform(device), data512);
}

// The block stays const through the wrapper, so only the transport reads it.
int DoAtaDcoSet(platform::Handle device, const void* block512) {
  return transport::DoAtaDcoSet(OnProcessPlatform(device), block512);
}

// taskFiles goes through as the caller's pointer, with no check for null here.
int DoAtaReadNativeMax(platform::Handle device, AtaTaskFiles* taskFiles) {
  return transport::DoAtaReadNativeMax(OnProcessPlatform(device), taskFiles);
}

// The Ext form takes the same AtaTaskFiles pointer as DoAtaReadNativeMax.
int DoAtaReadNativeMaxExt(platform::Handle device, AtaTaskFiles* taskFiles) {
  return transport::DoAtaReadNativeMaxExt(OnProcessPlatform(device), taskFiles);
}

// address28 is a 32-bit value; no range check happens here, so a value above 28 bits reaches the
// transport as is.
int DoAtaSetMax(platform::Handle device, std::uint32_t address28) {
  return transport::DoAtaSetMax(OnProcessPlatform(device), address28);
}

// address48 travels as a 64-bit value, likewise with no range check in this wrapper.
int DoAtaSetMaxExt(platform::Handle device, std::uint64_t address48) {
  return transport::DoAtaSetMaxExt(OnProcessPlatform(device), address48);
}

// Another task-file form: the caller's AtaTaskFiles pointer reaches the transport untouched.
int DoAtaCheckPowerMode(platform::Handle device, AtaTaskFiles* taskFiles) {
  return transport::DoAtaCheckPowerMode(OnProcessPlatform(device), taskFiles);
}

// address, buffer, length and sectorSize go through in order, with no check here that the buffer
// holds length bytes.
int DoAtaReadDmaExt(platform::Handle device, std::uint64_t address, void* buffer,
                    std::uint32_t length, std::uint32_t sectorSize) {
  return transport::DoAtaReadDmaExt(OnProcessPlatform(device), address, buffer, length, sectorSize);
}

// Needs only the handle; the Device is built the same way as in every wrapper above.
int DoAtaDcoRestore(platform::Handle device) {
  return transport::DoAtaDcoRestore(OnProcessPlatform(device));
}

}  // namespace hwscope
