// NVMe requests through the disk's driver and adapter: the miniport
// pass-through (Samsung and Intel forms), the protocol-specific storage
// query (reads) and the storage protocol command (commands without data).
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "frame/log.h"
#include "transport/nvme_tunnel_common.h"

namespace hwscope {
namespace {
using namespace transport;
namespace w = platform::wire;

// Opens "\\.\SCSI<port>:" of the disk's adapter on the disk's platform;
// logs the failure lines of `name` and returns kInvalidHandle when it cannot.
platform::Handle OpenAdapter(const Device& disk, const char* name) {
  platform::Platform& os = disk.os;
  w::ScsiAddress address{};
  std::uint32_t returned = 0;
  if (!os.DeviceControl(disk.handle, w::kScsiGetAddress, nullptr, 0, &address, sizeof address, &returned)) {
    Logf("Exit %s (IOCTL_SCSI_GET_ADDRESS failed)", name);
    return platform::kInvalidHandle;
  }
  const std::wstring path = L"\\\\.\\SCSI" + std::to_wstring(address.portNumber) + L":";
  const platform::Handle adapter = os.OpenDevice(path);
  if (adapter == platform::kInvalidHandle) Logf("Exit %s (CreateFile failed)", name);
  return adapter;
}

// The adapter handle, closed on the platform that opened it.
struct AdapterCloser {
  platform::Platform& os;
  platform::Handle handle;
  ~AdapterCloser() {
    if (handle != platform::kInvalidHandle) os.CloseDevice(handle);
  }
};

// ---- the miniport pass-through ---------------------------------------------

constexpr const char* kMiniportSamsungName = "DoScsiMiniportCmd_NVMeSamsung";
constexpr const char* kMiniportIntelName = "DoScsiMiniportCmd_NVMeIntel";

const char* MiniportRefusal(const NvmeAdminCommand& c) {
  if (c.direction != NvmeDirection::kFromDevice) return "the miniport request carries reads only";
  if (c.length > sizeof(w::NvmePassThroughIoctl::data)) return "transfer longer than the request's 4096 bytes";
  return nullptr;
}

// The Samsung form names a log by its identifier alone, and its driver
// returns the first 512 bytes of it. Its rows read logs with the Intel form.
const char* MiniportSamsungRefusal(const NvmeAdminCommand& c) {
  if (const char* why = MiniportRefusal(c)) return why;
  if (!c.IsGetLogPage()) return nullptr;
  if (c.LogOffset() != 0 || c.cdw[1] != 0 || (c.Cdw10() & 0xFF00) != 0)
    return "the Samsung form carries a log identifier only";
  if (c.length > 512) return "the Samsung form returns 512 bytes of a log";
  return nullptr;
}

int Miniport(const Device& disk, const NvmeAdminCommand& c, NvmeReply* reply, const char* name,
             const char* refusal, bool logIdOnly) {
  if (!StartNvme(name, c, refusal, reply)) return 0;
  const AdapterCloser adapter{disk.os, OpenAdapter(disk, name)};
  if (adapter.handle == platform::kInvalidHandle) return 0;
  auto io = std::make_unique<w::NvmePassThroughIoctl>();
  std::memset(io.get(), 0, sizeof *io);
  io->srb.headerLength = sizeof(w::SrbIoControl);
  std::memcpy(io->srb.signature, w::kNvmeMiniportSignature, 8);
  io->srb.timeout = 40;
  io->srb.controlCode = w::kNvmePassThroughControlCode;
  io->srb.length = sizeof(w::NvmePassThroughIoctl) - sizeof(w::SrbIoControl);
  io->command[0] = c.opcode;
  io->command[1] = c.nsid;
  for (int i = 0; i < 6; ++i) io->command[10 + i] = c.cdw[i];
  if (logIdOnly && c.IsGetLogPage()) io->command[10] = c.LogId();
  io->direction = w::kNvmeFromDevice;
  io->queueId = 0;
  io->dataBufferLength = sizeof io->data;
  io->returnBufferLength = sizeof(w::NvmePassThroughIoctl);
  std::uint32_t returned = 0;
  if (!disk.os.DeviceControl(adapter.handle, w::kScsiMiniport, io.get(), sizeof *io, io.get(),
                             sizeof *io, &returned)) {
    Logf("Exit %s (1)", name);
    return 0;
  }
  bool zero = true;
  for (std::uint32_t i = 0; i < io->dataBufferLength && zero; ++i) zero = io->data[i] == 0;
  if (zero) {
    Logf("Exit %s (2)", name);
    return 0;
  }
  DeliverHostRead(c, io->data);
  Logf("Exit %s", name);
  return 1;
}

int MiniportSamsungSend(const Device& disk, const NvmeAdminCommand& c, NvmeReply* reply) {
  return Miniport(disk, c, reply, kMiniportSamsungName, MiniportSamsungRefusal(c), true);
}

int MiniportIntelSend(const Device& disk, const NvmeAdminCommand& c, NvmeReply* reply) {
  return Miniport(disk, c, reply, kMiniportIntelName, MiniportRefusal(c), false);
}

// ---- the in-box driver -------------------------------------------------------

constexpr const char* kQueryName = "DoStorageQueryCmd_NVMe";
constexpr const char* kCommandName = "DoStorageProtocolCmd_NVMeSelfTest";

const char* StorageRefusal(const NvmeAdminCommand& c) {
  if (c.direction == NvmeDirection::kToDevice) return "the driver carries no data to the drive";
  if (c.direction == NvmeDirection::kNone) return nullptr;  // the storage protocol command
  if (c.length > sizeof(w::StorageProtocolQuery::data)) return "transfer longer than the query's 4096 bytes";
  if (c.IsIdentify()) return c.Cdw10() > 0xFF ? "the query carries the CNS value only" : nullptr;
  if (!c.IsGetLogPage()) return "the query reads Identify and log pages only";
  if ((c.Cdw10() & 0xFF00) != 0 || (c.cdw[1] >> 16) != 0) return "the query carries no log-specific fields";
  if (c.nsid != nvme::kAllNamespaces) return "the query reads logs for all namespaces only";
  return nullptr;
}

// Reads: the protocol-specific query. Log pages are asked of the adapter,
// Identify of the disk. The copy to the caller happens even when the call
// fails; the result is its success flag.
int Query(const Device& device, const NvmeAdminCommand& c) {
  const bool log = c.IsGetLogPage();
  const AdapterCloser adapter{device.os, log ? OpenAdapter(device, kQueryName) : platform::kInvalidHandle};
  if (log && adapter.handle == platform::kInvalidHandle) return 0;
  auto q = std::make_unique<w::StorageProtocolQuery>();
  std::memset(q.get(), 0, sizeof *q);
  q->propertyId = w::kStorageAdapterProtocolSpecificProperty;
  q->queryType = w::kPropertyStandardQuery;
  q->specific.protocolType = w::kProtocolTypeNvme;
  q->specific.dataType = log ? w::kNvmeDataTypeLogPage : w::kNvmeDataTypeIdentify;
  q->specific.requestValue = log ? c.LogId() : c.Cdw10();
  q->specific.requestSubValue = log ? c.cdw[2] : (c.Cdw10() == 0 ? c.nsid : 0);  // offset low, or namespace
  q->specific.requestSubValue2 = log ? c.cdw[3] : 0;                            // offset high
  q->specific.dataOffset = sizeof(w::StorageProtocolSpecificData);
  // A log is asked for its own length, but the SMART / Health Information
  // log (as always) and Identify for the whole buffer.
  q->specific.dataLength = log && c.LogId() != nvme::kHealthLog ? c.length : sizeof q->data;
  std::uint32_t returned = 0;
  const bool ok = device.os.DeviceControl(log ? adapter.handle : device.handle,
                                          w::kStorageQueryProperty, q.get(), sizeof *q, q.get(),
                                          sizeof *q, &returned);
  if (!ok) Logf("%s (1) (Err=%d)", kQueryName, static_cast<int>(device.os.LastError()));
  DeliverHostRead(c, q->data);
  Logf("Exit %s", kQueryName);
  return ok ? 1 : 0;
}

// Commands without data: the storage protocol command. *nvmeStatus: the
// controller's status when it refused the command.
int Command(const Device& device, const NvmeAdminCommand& c, NvmeReply* reply) {
  w::StorageProtocolCommand p{};
  p.version = w::kProtocolCommandVersion;
  p.length = w::kProtocolCommandHeaderLength;
  p.protocolType = w::kProtocolTypeNvme;
  p.flags = w::kProtocolCommandAdapterRequest;
  p.commandLength = sizeof p.command;
  p.errorInfoLength = sizeof p.errorInfo;
  p.errorInfoOffset = offsetof(w::StorageProtocolCommand, errorInfo);
  p.timeOutValue = 10;
  p.commandSpecific = w::kProtocolSpecificNvmeAdmin;
  p.command[0] = c.opcode;
  p.command[1] = c.nsid;
  for (int i = 0; i < 6; ++i) p.command[10 + i] = c.cdw[i];
  std::uint32_t returned = 0;
  if (!device.os.DeviceControl(device.handle, w::kStorageProtocolCommand, &p, sizeof p, &p,
                               sizeof p, &returned)) {
    Logf("%s (1) (Err=%d)", kCommandName, static_cast<int>(device.os.LastError()));
    return 0;
  }
  if (returned < offsetof(w::StorageProtocolCommand, errorInfo) ||
      p.returnStatus != w::kProtocolStatusSuccess) {
    if (reply && p.returnStatus == w::kProtocolStatusError) reply->nvmeStatus = p.errorCode;
    Logf("%s (2) (status %u, NVMe status 0x%04X)", kCommandName, p.returnStatus, p.errorCode);
    return 0;
  }
  Logf("Exit %s", kCommandName);
  return 1;
}

int StorageSend(const Device& device, const NvmeAdminCommand& c, NvmeReply* reply) {
  const bool read = c.direction == NvmeDirection::kFromDevice;
  if (!StartNvme(read ? kQueryName : kCommandName, c, StorageRefusal(c), reply)) return 0;
  return read ? Query(device, c) : Command(device, c, reply);
}

}  // namespace

const NvmeTunnel kMiniportSamsungTunnel{kMiniportSamsungName, MiniportSamsungRefusal,
                                        MiniportSamsungSend};
const NvmeTunnel kMiniportIntelTunnel{kMiniportIntelName, MiniportRefusal, MiniportIntelSend};
const NvmeTunnel kStorageQueryTunnel{kQueryName, StorageRefusal, StorageSend};

}  // namespace hwscope
