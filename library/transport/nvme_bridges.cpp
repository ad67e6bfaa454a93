// NVMe drives behind USB bridges (JMS583, RTL9210, ASM2362) and behind the
// Samsung security-protocol pass-through.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "frame/log.h"
#include "transport/nvme_tunnel_common.h"
#include "transport/scsi_request.h"

namespace hwscope {
namespace {
using namespace transport;
namespace w = platform::wire;

bool Failed(const char* name, const ScsiExchange& x, int step) {
  if (x.ok && x.scsiStatus == 0) return false;
  Logf("Exit %s (%d)", name, step);
  return true;
}

// The end of a bridge command without data.
int NonDataDone(const char* name, const ScsiExchange& x, int step) {
  if (Failed(name, x, step)) return 0;
  Logf("Exit %s", name);
  return 1;
}

// A bridge whose one 16-byte CDB runs the command: without data, or reading
// its bytes (the long sense area, target 0).
int RunOneCdb(const Device& device, const char* name, const NvmeAdminCommand& c,
              const std::uint8_t* cdb) {
  if (c.direction != NvmeDirection::kFromDevice) {
    const ScsiExchange x = SendScsi(device, kSptLongSense, 0, cdb, 16, w::kScsiDataUnspecified, nullptr, 0, 1);
    return NonDataDone(name, x, 1);
  }
  std::vector<std::uint8_t> buffer(c.length, 0);
  const ScsiExchange x = SendScsi(device, kSptLongSense, 0, cdb, 16, w::kScsiDataIn, buffer.data(), c.length, 1);
  if (Failed(name, x, 1)) return 0;
  return DeliverBridgeRead(name, c, x.bytesReturned, buffer.data());
}

bool ExtraDwords(const NvmeAdminCommand& c) {
  for (int i = 1; i < 6; ++i)
    if (c.cdw[i] != 0) return true;
  return false;
}

// A read of a log for one namespace: these bridges address all of them.
bool NamespaceLog(const NvmeAdminCommand& c) {
  return c.IsGetLogPage() && c.nsid != nvme::kAllNamespaces;
}

// ---- ASM2362: E6h, byte 1 opcode, bytes 3, 4, 7, 8 command dword 10 -------

constexpr const char* kAsmName = "DoScsiPassthroughCmd_NVMeASMedia";
constexpr const char* kAsmNonDataName = "DoScsiPassthroughSelfTest_NVMeASMedia";

const char* AsmRefusal(const NvmeAdminCommand& c) {
  if (c.direction == NvmeDirection::kToDevice) return "the bridge carries no data to the drive";
  if (ExtraDwords(c)) return "the bridge carries command dword 10 only";
  if (NamespaceLog(c)) return "the bridge reads logs for all namespaces only";
  return nullptr;
}

int AsmSend(const Device& device, const NvmeAdminCommand& c, NvmeReply* reply) {
  const bool read = c.direction == NvmeDirection::kFromDevice;
  const char* name = read ? kAsmName : kAsmNonDataName;
  if (!StartNvme(name, c, AsmRefusal(c), reply)) return 0;
  const std::uint32_t cdw10 = c.Cdw10();
  std::uint8_t cdb[16] = {0xE6, c.opcode};
  cdb[3] = static_cast<std::uint8_t>(cdw10);
  cdb[4] = static_cast<std::uint8_t>(cdw10 >> 8);
  cdb[7] = static_cast<std::uint8_t>(cdw10 >> 16);
  cdb[8] = static_cast<std::uint8_t>(cdw10 >> 24);
  return RunOneCdb(device, name, c, cdb);
}

// ---- RTL9210: E4h read (bytes 1-2 length, 3 opcode, 4 dword 10 bits 7-0),
// E5h the same without data -------------------------------------------------

constexpr const char* kRtlName = "DoScsiPassthroughCmd_NVMeRealtek";
constexpr const char* kRtlNonDataName = "DoScsiPassthroughSelfTest_NVMeRealtek";

const char* RtlRefusal(const NvmeAdminCommand& c) {
  if (c.direction == NvmeDirection::kToDevice) return "the bridge carries no data to the drive";
  if (c.length > 0xFFFF) return "transfer longer than the 16-bit length field";
  // The dword count of Get Log Page is the transfer length; everything
  // else beyond the low byte of dword 10 is not carried.
  const std::uint32_t cdw10 = c.IsGetLogPage() ? c.Cdw10() & 0xFFFF : c.Cdw10();
  if (cdw10 > 0xFF || ExtraDwords(c)) return "the bridge carries the low byte of command dword 10 only";
  if (NamespaceLog(c)) return "the bridge reads logs for all namespaces only";
  return nullptr;
}

int RtlSend(const Device& device, const NvmeAdminCommand& c, NvmeReply* reply) {
  const bool read = c.direction == NvmeDirection::kFromDevice;
  const char* name = read ? kRtlName : kRtlNonDataName;
  if (!StartNvme(name, c, RtlRefusal(c), reply)) return 0;
  std::uint8_t cdb[16] = {static_cast<std::uint8_t>(read ? 0xE4 : 0xE5)};
  cdb[1] = static_cast<std::uint8_t>(c.length);
  cdb[2] = static_cast<std::uint8_t>(c.length >> 8);
  cdb[3] = c.opcode;
  // Command dword 10, bits 7-0: the log identifier, the CNS value or the
  // self-test code.
  cdb[4] = static_cast<std::uint8_t>(c.Cdw10());
  return RunOneCdb(device, name, c, cdb);
}

// ---- JMS583: A1h 80h sends "NVME" and the submission entry; A1h 82h
// fetches its data, A1h 81h runs it without data ---------------------------

constexpr const char* kJmsName = "DoScsiPassthroughCmd_NVMeJMicron";
constexpr const char* kJmsNonDataName = "DoScsiPassthroughSelfTest_NVMeJMicron";

const char* JmsRefusal(const NvmeAdminCommand& c) {
  if (c.direction == NvmeDirection::kToDevice) return "the bridge carries no data to the drive";
  if (c.length > 0xFFFFFF) return "transfer longer than the 24-bit length field";
  return nullptr;
}

int JmsSend(const Device& device, const NvmeAdminCommand& c, NvmeReply* reply) {
  const bool read = c.direction == NvmeDirection::kFromDevice;
  const char* name = read ? kJmsName : kJmsNonDataName;
  if (!StartNvme(name, c, JmsRefusal(c), reply)) return 0;
  std::uint8_t block[512] = {'N', 'V', 'M', 'E'};
  const std::uint32_t opcode = c.opcode;
  std::memcpy(block + 8, &opcode, 4);
  std::memcpy(block + 8 + 4, &c.nsid, 4);
  std::memcpy(block + 8 + 40, c.cdw, sizeof c.cdw);  // dwords 10 to 15
  const std::uint8_t commandCdb[12] = {0xA1, 0x80, 0x00, 0x00, 0x02, 0x00};
  const ScsiExchange sent = SendScsi(device, kSptShortSense, 0, commandCdb, 12, w::kScsiDataOut, block, 512, 1);
  if (Failed(name, sent, 1)) return 0;
  if (!read) {
    const std::uint8_t runCdb[12] = {0xA1, 0x81};
    const ScsiExchange x = SendScsi(device, kSptShortSense, 0, runCdb, 12, w::kScsiDataUnspecified, nullptr, 0, 1);
    return NonDataDone(name, x, 2);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::uint8_t dataCdb[12] = {0xA1, 0x82};
  dataCdb[3] = static_cast<std::uint8_t>(c.length >> 16);
  dataCdb[4] = static_cast<std::uint8_t>(c.length >> 8);
  dataCdb[5] = static_cast<std::uint8_t>(c.length);
  std::vector<std::uint8_t> buffer(c.length, 0);
  const ScsiExchange x = SendScsi(device, kSptShortSense, 0, dataCdb, 12, w::kScsiDataIn, buffer.data(), c.length, 1);
  if (Failed(name, x, 2)) return 0;
  return DeliverBridgeRead(name, c, x.bytesReturned, buffer.data());
}

// ---- Samsung: SECURITY PROTOCOL OUT (B5h, protocol FEh, 5 identify or 6
// log page) with the request, SECURITY PROTOCOL IN (A2h) for its data --------

constexpr const char* kSamsungName = "DoScsiPassthroughCmd_NVMeSamsung";

const char* SamsungRefusal(const NvmeAdminCommand& c) {
  if (c.direction != NvmeDirection::kFromDevice) return "the pass-through carries reads only";
  if (!c.IsIdentify() && !c.IsGetLogPage()) return "the pass-through carries Identify and Get Log Page only";
  if (c.IsIdentify() && c.Cdw10() > 0xFF) return "the pass-through carries the CNS value only";
  if (c.IsGetLogPage() && (c.LogOffset() != 0 || c.cdw[1] != 0 || (c.Cdw10() & 0xFF00) != 0))
    return "the pass-through carries a log identifier only";
  return nullptr;
}

int SamsungSend(const Device& device, const NvmeAdminCommand& c, NvmeReply* reply) {
  if (!StartNvme(kSamsungName, c, SamsungRefusal(c), reply)) return 0;
  const bool log = c.IsGetLogPage();
  const std::uint8_t kind = log ? 0x06 : 0x05;
  std::vector<std::uint8_t> buffer(c.length, 0);
  buffer[0] = static_cast<std::uint8_t>(c.Cdw10());  // the log identifier or the CNS value
  if (log) std::memcpy(&buffer[4], &c.nsid, 4);
  const std::uint8_t outCdb[16] = {0xB5, 0xFE, 0x00, kind, 0, 0, 0, 0, 0, 0x40};
  const ScsiExchange sent = SendScsi(device, kSptShortSense, 0, outCdb, 16, w::kScsiDataOut, buffer.data(), c.length, 1);
  if (Failed(kSamsungName, sent, 1)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::uint8_t inCdb[16] = {0xA2, 0xFE, 0x00, kind, 0, 0, 0, 0, 0, 0x01};
  std::fill(buffer.begin(), buffer.end(), 0);
  const ScsiExchange x = SendScsi(device, kSptShortSense, 0, inCdb, 16, w::kScsiDataIn, buffer.data(), c.length, 1);
  if (Failed(kSamsungName, x, 2)) return 0;
  return DeliverBridgeRead(kSamsungName, c, x.bytesReturned, buffer.data());
}

}  // namespace

const NvmeTunnel kAsm2362Tunnel{kAsmName, AsmRefusal, AsmSend};
const NvmeTunnel kRtl9210Tunnel{kRtlName, RtlRefusal, RtlSend};
const NvmeTunnel kJms583Tunnel{kJmsName, JmsRefusal, JmsSend};
const NvmeTunnel kSamsungScsiTunnel{kSamsungName, SamsungRefusal, SamsungSend};

}  // namespace hwscope
