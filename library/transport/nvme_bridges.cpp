// NVMe drives behind USB bridges (JMS583, RTL9210, ASM2362) and behind the
// Samsung security-protocol pass-through.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "frame/log.h"
#include "transport/scsi_request.h"
#include "transport/transport.h"

namespace hwscope::transport {
namespace w = platform::wire;

namespace {

bool AllZero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// The end of every bridge transfer: the returned-bytes line, the all-zero
// test and the copy of as many bytes as the caller asked for.
int Deliver(const char* name, const ScsiExchange& x, const std::vector<std::uint8_t>& buffer,
            std::uint32_t length, void* data, std::uint32_t* dataSize) {
  Logf("%s returned %d bytes (sb.spt.DataTransferLength = %d)", name,
       static_cast<int>(x.bytesReturned), static_cast<int>(length));
  if (AllZero(buffer.data(), length)) {
    if (dataSize) *dataSize = 0;
    Logf("Exit %s (3)", name);
    return 0;
  }
  if (dataSize) {
    const std::uint32_t n = *dataSize < length ? *dataSize : length;
    if (data && n) std::memcpy(data, buffer.data(), n);
    if (!data) *dataSize = 0;
  }
  Logf("Exit %s", name);
  return 1;
}

bool Failed(const char* name, const ScsiExchange& x, int step) {
  if (x.ok && x.scsiStatus == 0) return false;
  Logf("Exit %s (%d)", name, step);
  return true;
}

// selfTestLog: the bridge also reads the Device Self-test log.
bool KnownCommand(const char* name, std::uint8_t command, bool selfTestLog = true) {
  if (command == kNvmeHealthLog || command == kNvmeIdentify) return true;
  if (command == kNvmeSelfTestLog && selfTestLog) return true;
  Logf("Exit %s (command 0x%02X not supported)", name, command);
  return false;
}

// The end of a bridge command without data.
int NonDataDone(const char* name, const ScsiExchange& x, int step) {
  if (Failed(name, x, step)) return 0;
  Logf("Exit %s", name);
  return 1;
}

}  // namespace

int DoScsiPassthroughCmd_NVMeASMedia(const Device& device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize) {
  const char* name = "DoScsiPassthroughCmd_NVMeASMedia";
  Logf("Enter %s", name);
  if (!KnownCommand(name, command)) return 0;
  const NvmeRead read = NvmeReadOf(command);
  const std::uint32_t cdw10 = read.Cdw10();
  std::uint8_t cdb[16] = {0xE6};
  cdb[1] = read.log ? 0x02 : 0x06;
  cdb[3] = static_cast<std::uint8_t>(cdw10);        // command dword 10, bits 7-0
  cdb[7] = static_cast<std::uint8_t>(cdw10 >> 16);  // command dword 10, bits 23-16
  const std::uint32_t length = read.length;
  std::vector<std::uint8_t> buffer(length, 0);
  const ScsiExchange x = SendScsi(device, kSptLongSense, 0, cdb, 16, w::kScsiDataIn, buffer.data(), length, 1);
  if (Failed(name, x, 1)) return 0;
  return Deliver(name, x, buffer, length, data, dataSize);
}

int DoScsiPassthroughCmd_NVMeRealtek(const Device& device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize) {
  const char* name = "DoScsiPassthroughCmd_NVMeRealtek";
  Logf("Enter %s", name);
  if (!KnownCommand(name, command)) return 0;
  const NvmeRead read = NvmeReadOf(command);
  const std::uint32_t length = read.length;
  std::uint8_t cdb[16] = {0xE4};
  cdb[1] = static_cast<std::uint8_t>(length);
  cdb[2] = static_cast<std::uint8_t>(length >> 8);
  cdb[3] = read.log ? 0x02 : 0x06;
  // Command dword 10, bits 7-0: the log identifier (02h, SMART / Health
  // Information; 06h, Device Self-test) or the CNS value (01h, controller).
  cdb[4] = read.logId;
  std::vector<std::uint8_t> buffer(length, 0);
  const ScsiExchange x = SendScsi(device, kSptLongSense, 0, cdb, 16, w::kScsiDataIn, buffer.data(), length, 1);
  if (Failed(name, x, 1)) return 0;
  return Deliver(name, x, buffer, length, data, dataSize);
}

int DoScsiPassthroughCmd_NVMeJMicron(const Device& device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize) {
  const char* name = "DoScsiPassthroughCmd_NVMeJMicron";
  Logf("Enter %s", name);
  if (!KnownCommand(name, command)) return 0;
  const NvmeRead read = NvmeReadOf(command);
  const bool log = read.log;
  // Command phase: "NVME", then the submission queue entry.
  std::uint8_t block[512] = {'N', 'V', 'M', 'E'};
  const std::uint32_t opcode = log ? 0x02 : 0x06;
  const std::uint32_t nsid = log ? 0xFFFFFFFF : 0;
  const std::uint32_t cdw10 = read.Cdw10();
  std::memcpy(block + 8, &opcode, 4);
  std::memcpy(block + 12, &nsid, 4);
  std::memcpy(block + 8 + 40, &cdw10, 4);
  const std::uint8_t commandCdb[12] = {0xA1, 0x80, 0x00, 0x00, 0x02, 0x00};
  const ScsiExchange c = SendScsi(device, kSptShortSense, 0, commandCdb, 12, w::kScsiDataOut, block, 512, 1);
  if (Failed(name, c, 1)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Data phase.
  const std::uint32_t length = read.length;
  std::uint8_t dataCdb[12] = {0xA1, 0x82, 0x00, 0x00};
  dataCdb[4] = static_cast<std::uint8_t>(length >> 8);
  dataCdb[5] = static_cast<std::uint8_t>(length);
  std::vector<std::uint8_t> buffer(length, 0);
  const ScsiExchange x = SendScsi(device, kSptShortSense, 0, dataCdb, 12, w::kScsiDataIn, buffer.data(), length, 1);
  if (Failed(name, x, 2)) return 0;
  return Deliver(name, x, buffer, length, data, dataSize);
}

int DoScsiPassthroughCmd_NVMeSamsung(const Device& device, std::uint8_t command, void* data,
                                     std::uint32_t* dataSize) {
  const char* name = "DoScsiPassthroughCmd_NVMeSamsung";
  Logf("Enter %s", name);
  if (!KnownCommand(name, command, false)) return 0;
  const bool log = command == kNvmeHealthLog;
  const std::uint8_t kind = log ? 0x06 : 0x05;
  const std::uint32_t length = log ? 512 : 4096;
  std::vector<std::uint8_t> buffer(length, 0);
  buffer[0] = log ? 0x02 : 0x01;
  if (log) std::memset(&buffer[4], 0xFF, 4);  // all namespaces
  const std::uint8_t outCdb[16] = {0xB5, 0xFE, 0x00, kind, 0, 0, 0, 0, 0, 0x40};
  const ScsiExchange c = SendScsi(device, kSptShortSense, 0, outCdb, 16, w::kScsiDataOut, buffer.data(), length, 1);
  if (Failed(name, c, 1)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::uint8_t inCdb[16] = {0xA2, 0xFE, 0x00, kind, 0, 0, 0, 0, 0, 0x01};
  std::fill(buffer.begin(), buffer.end(), 0);
  const ScsiExchange x = SendScsi(device, kSptShortSense, 0, inCdb, 16, w::kScsiDataIn, buffer.data(), length, 1);
  if (Failed(name, x, 2)) return 0;
  return Deliver(name, x, buffer, length, data, dataSize);
}

// ---- Device Self-test ------------------------------------------------------

int DoScsiPassthroughSelfTest_NVMeJMicron(const Device& device, std::uint8_t code,
                                          std::uint32_t* nvmeStatus) {
  const char* name = "DoScsiPassthroughSelfTest_NVMeJMicron";
  Logf("Enter %s", name);
  if (nvmeStatus) *nvmeStatus = 0;  // the bridge does not pass the controller's status on
  // Command phase as for reads; then 0xA1 0x81 runs a command without data.
  std::uint8_t block[512] = {'N', 'V', 'M', 'E'};
  const std::uint32_t opcode = 0x14;
  const std::uint32_t nsid = 0xFFFFFFFF;
  const std::uint32_t cdw10 = code & 0x0F;
  std::memcpy(block + 8, &opcode, 4);
  std::memcpy(block + 12, &nsid, 4);
  std::memcpy(block + 8 + 40, &cdw10, 4);
  const std::uint8_t commandCdb[12] = {0xA1, 0x80, 0x00, 0x00, 0x02, 0x00};
  const ScsiExchange c = SendScsi(device, kSptShortSense, 0, commandCdb, 12, w::kScsiDataOut, block, 512, 1);
  if (Failed(name, c, 1)) return 0;
  const std::uint8_t runCdb[12] = {0xA1, 0x81};
  const ScsiExchange x = SendScsi(device, kSptShortSense, 0, runCdb, 12, w::kScsiDataUnspecified, nullptr, 0, 1);
  return NonDataDone(name, x, 2);
}

int DoScsiPassthroughSelfTest_NVMeRealtek(const Device& device, std::uint8_t code,
                                          std::uint32_t* nvmeStatus) {
  const char* name = "DoScsiPassthroughSelfTest_NVMeRealtek";
  Logf("Enter %s", name);
  if (nvmeStatus) *nvmeStatus = 0;  // the bridge does not pass the controller's status on
  // 0xE5: the admin command of byte 3 without data, command dword 10 bits
  // 7-0 in byte 4; the bridge addresses all namespaces.
  std::uint8_t cdb[16] = {0xE5};
  cdb[3] = 0x14;
  cdb[4] = code & 0x0F;
  const ScsiExchange x = SendScsi(device, kSptLongSense, 0, cdb, 16, w::kScsiDataUnspecified, nullptr, 0, 1);
  return NonDataDone(name, x, 1);
}

int DoScsiPassthroughSelfTest_NVMeASMedia(const Device& device, std::uint8_t code,
                                          std::uint32_t* nvmeStatus) {
  const char* name = "DoScsiPassthroughSelfTest_NVMeASMedia";
  Logf("Enter %s", name);
  if (nvmeStatus) *nvmeStatus = 0;  // the bridge does not pass the controller's status on
  std::uint8_t cdb[16] = {0xE6};
  cdb[1] = 0x14;
  cdb[3] = code & 0x0F;  // command dword 10, bits 7-0
  const ScsiExchange x = SendScsi(device, kSptLongSense, 0, cdb, 16, w::kScsiDataUnspecified, nullptr, 0, 1);
  return NonDataDone(name, x, 1);
}

}  // namespace hwscope::transport
