/*
 * Holds the table of bridge rows, indexed by bridge type, and the lookups over it: by type, by
 * name and by probe bus. It also holds the dispatch that picks a tunnel for a command and sends
 * it. A compile-time check keeps row n at type n, so TraitsOf can index directly. Probe orders and
 * the full row list are built on first use and cached in function-local statics. SendAta and
 * SendNvme resolve a row, choose its tunnel and report a refusal when the row has none.
 */
#include "transport/bridges.h"

#include <algorithm>
#include <cwchar>
#include <iterator>


namespace hwscope {
namespace {

using F = BridgeFamily;

// Refusal lines of the USB-to-NVMe bridges, by DriveCommand.
#define HWSCOPE_REFUSALS(prefix, dco)                                                          \
  {                                                                                            \
    prefix " does not support self test", prefix " does not support MAX LBA command",          \
        prefix " does not support DCO " dco " LBA command",                                    \
        prefix " does not support set DCO " dco " LBA command",                                \
        prefix " does not support restore DCO command",                                        \
        prefix " does not support read sectors command"                                        \
  }

// Returned for any type outside the table. Its defaults give type kBridgeNone, name "none", family
// kNone and no tunnels.
constexpr BridgeTraits kNone{};

// One row per bridge type, in bridge type order.
constexpr BridgeTraits kBridges[] = {
    {.type = kBridgeNative, .name = L"native", .family = F::kNative, .probePosition = -1,
     .ata = &kAtaPassThroughTunnel, .smart = &kSmartRequestTunnel,
     .carries48 = true, .carriesPowerMode = true},
    {.type = kBridgeSat, .name = L"sat", .family = F::kAtaBridge, .probePosition = 0,
     .ata = &kSatTunnel, .read28 = 0xC8, .read48 = 0x25,
     .carries48 = true, .carriesPowerMode = true,
     .probeLine = "IOCTL_SCSI_PASS_THROUGH (via SAT) succeeded.",
     .logName = "DoScsiPassthroughCmd", .directLogName = "DoScsiPassthroughDirectCmd"},
    {.type = kBridgeCypress, .name = L"cypress", .family = F::kAtaBridge, .probePosition = 4,
     .ata = &kCypressTunnel, .read28 = 0xC8, .carriesPowerMode = true,
     .probeLine = "IOCTL_SCSI_PASS_THROUGH (via cypress bridge) succeeded.",
     .no48Warning = "Warning - Cypress bridge does not support 48bit commands. Attemping 28-bit command",
     .logName = "DoScsiPassthroughCmd_cypress", .directLogName = "DoScsiPassthroughDirectCmd_cypress"},
    {.type = kBridgeJMicron, .name = L"jmicron", .family = F::kAtaBridge, .probePosition = 5,
     .ata = &kJMicronTunnel, .read28 = 0xC8, .carriesPowerMode = true,
     .probeLine = "IOCTL_SCSI_PASS_THROUGH (via jmicron bridge) succeeded.",
     .no48Warning = "Warning - jmicron bridge does not support 48bit commands. Attemping 28-bit command",
     .logName = "DoScsiPassthroughCmd_jmicron", .directLogName = "DoScsiPassthroughDirectCmd_jmicron"},
    {.type = kBridgeSunplus, .name = L"sunplus", .family = F::kAtaBridge, .probePosition = 6,
     .ata = &kSunplusTunnel, .read28 = 0x20, .read48 = 0x24, .carriesPowerMode = true,
     .probeLine = "IOCTL_SCSI_PASS_THROUGH (via sunplus bridge) succeeded.",
     .no48Warning = "Warning - sunplus bridge does not support 48bit commands. Attemping 28-bit command",
     .logName = "DoScsiPassthroughCmd_sunplus", .directLogName = "DoScsiPassthroughDirectCmd_sunplus"},
    {.type = kBridgeNvmeSamsung, .name = L"samsung-nvme", .family = F::kNvmeHost, .probePosition = 1,
     .nvme = &kSamsungScsiTunnel,
     .probeLine = "IOCTL_SCSI_PASS_THROUGH (via Samsung NVMe) succeeded.",
     .refusals = {"Samsung NVMe bridge does not support self test"},
     .logName = "DoScsiPassthroughCmd_NVMeSamsung"},
    // Logs go with the Intel form of the miniport request on both miniports.
    {.type = kBridgeMiniportSamsung, .name = L"miniport-samsung", .family = F::kNvmeHost,
     .probePosition = 3, .nvme = &kMiniportSamsungTunnel, .nvmeLogs = &kMiniportIntelTunnel,
     .probeLine = "IOCTL_SCSI_MINIPORT  (via Samsung NVMe) succeeded.",
     .refusals = {"Samsung NVMe miniport does not support self test"},
     .logName = "DoScsiMiniportCmd_NVMeSamsung"},
    {.type = kBridgeMiniportIntel, .name = L"miniport-intel", .family = F::kNvmeHost,
     .probePosition = 2, .nvme = &kMiniportIntelTunnel,
     .probeLine = "IOCTL_SCSI_MINIPORT  (via Intel NVMe) succeeded.",
     .refusals = {"Intel NVMe miniport does not support self test"},
     .logName = "DoScsiMiniportCmd_NVMeIntel"},
    {.type = kBridgeStorageQuery, .name = L"storage-query", .family = F::kNvmeHost,
     .probePosition = 0, .nvme = &kStorageQueryTunnel,
     .probeLine = "IOCTL_STORAGE_QUERY_PROPERTY succeeded.", .logName = "DoStorageQueryCmd_NVMe"},
    {.type = kBridgeJms583, .name = L"jms583", .family = F::kNvmeBridge, .probePosition = 1,
     .nvme = &kJms583Tunnel,
     .probeLine = "IOCTL_SCSI_PASS_THROUGH (via JMicron JMS583 USB3.1 to PCIe/NVMe Bridge ) succeeded.",
     .refusals = HWSCOPE_REFUSALS("JMicron JMS583 bridge", "Max"),
     .logName = "DoScsiPassthroughCmd_NVMeJMicron"},
    {.type = kBridgeRtl9210, .name = L"rtl9210", .family = F::kNvmeBridge, .probePosition = 2,
     .nvme = &kRtl9210Tunnel,
     .probeLine = "IOCTL_SCSI_PASS_THROUGH (via Realtek RTL9210 USB3.1 to PCIe/NVMe Bridge ) succeeded.",
     .refusals = HWSCOPE_REFUSALS("Realtek RTL9210\tbridge", "MAX"),
     .logName = "DoScsiPassthroughCmd_NVMeRealtek"},
    {.type = kBridgeAsm2362, .name = L"asm2362", .family = F::kNvmeBridge, .probePosition = 3,
     .nvme = &kAsm2362Tunnel,
     .probeLine = "IOCTL_SCSI_PASS_THROUGH (via ASMedia ASM2362 USB3.1 to PCIe/NVMe Bridge ) succeeded.",
     .refusals = HWSCOPE_REFUSALS("ASMedia ASM2362 bridge", "MAX"),
     .logName = "DoScsiPassthroughCmd_NVMeASMedia"},
};

#undef HWSCOPE_REFUSALS

// Fails the build if a row is inserted out of order or a type is skipped, because TraitsOf relies
// on position equalling type.
constexpr bool RowsInTypeOrder() {
  for (std::size_t i = 0; i < std::size(kBridges); ++i)
    if (kBridges[i].type != static_cast<int>(i)) return false;
  return true;
}
static_assert(RowsInTypeOrder(), "row n is bridge type n");

// A position of -1 keeps a row out of every probe, as with the native row. The NVMe bus takes host
// rows; the bridged bus takes ATA bridge and NVMe bridge rows.
bool Probes(ProbeBus bus, const BridgeTraits& b) {
  if (b.probePosition < 0) return false;
  return bus == ProbeBus::kNvme ? b.family == F::kNvmeHost
                                : b.family == F::kAtaBridge || b.family == F::kNvmeBridge;
}

std::vector<const BridgeTraits*> Order(ProbeBus bus) {
  std::vector<const BridgeTraits*> rows;
  for (const BridgeTraits& b : kBridges)
    if (Probes(bus, b)) rows.push_back(&b);
  // Positions are shared across families, so the sort interleaves them. Bridged order: sat 0,
  // jms583 1, rtl9210 2, asm2362 3, cypress 4, jmicron 5, sunplus 6. NVMe order: storage-query 0,
  // samsung-nvme 1, miniport-intel 2, miniport-samsung 3. The stable sort keeps table order on
  // equal positions.
  std::stable_sort(rows.begin(), rows.end(), [](const BridgeTraits* a, const BridgeTraits* b) {
    return a->probePosition < b->probePosition;
  });
  return rows;
}

}  // namespace

const BridgeTraits& TraitsOf(int bridgeType) {
  // The negative check comes before the cast, so -1 (kBridgeNone) and values like 12 both get
  // kNone rather than indexing out of the array.
  if (bridgeType < 0 || static_cast<std::size_t>(bridgeType) >= std::size(kBridges)) return kNone;
  return kBridges[bridgeType];
}

const std::vector<const BridgeTraits*>& AllBridges() {
  // Function-local static initialisation runs once, even with concurrent callers. The pointers
  // stay valid because kBridges has static storage. kNone is not in kBridges, so the list has all
  // twelve rows.
  static const std::vector<const BridgeTraits*> rows = [] {
    std::vector<const BridgeTraits*> all;
    for (const BridgeTraits& b : kBridges) all.push_back(&b);
    return all;
  }();
  return rows;
}

// Linear, case-sensitive wcscmp. A null name returns null before any comparison.
const BridgeTraits* FindBridge(const wchar_t* name) {
  if (name == nullptr) return nullptr;
  for (const BridgeTraits& b : kBridges)
    if (std::wcscmp(b.name, name) == 0) return &b;
  return nullptr;
}

// Both orders are built on the first call, whichever bus asks.
const std::vector<const BridgeTraits*>& ProbeOrder(ProbeBus bus) {
  static const std::vector<const BridgeTraits*> bridged = Order(ProbeBus::kBridged);
  static const std::vector<const BridgeTraits*> nvme = Order(ProbeBus::kNvme);
  return bus == ProbeBus::kNvme ? nvme : bridged;
}

// Out-of-range types resolve to kNone and so give false.
bool IsNvmeBridge(int bridgeType) {
  const BridgeFamily family = TraitsOf(bridgeType).family;
  return family == F::kNvmeBridge || family == F::kNvmeHost;
}

const wchar_t* BridgeName(int bridgeType) { return TraitsOf(bridgeType).name; }

// The SMART tunnel wins only when it accepts the command. On the native row, IDENTIFY DEVICE
// (0xEC) goes through the driver's SMART requests, while any other opcode is refused there and
// falls to the ATA pass-through tunnel. Refusal is only consulted; nothing is sent.
const AtaTunnel* AtaTunnelFor(const BridgeTraits& bridge, const AtaCommand& command) {
  if (bridge.smart != nullptr && bridge.smart->Refusal(command) == nullptr) return bridge.smart;
  return bridge.ata;
}

// Only Get Log Page is redirected. On the miniport-samsung row it goes through the Intel form;
// rows without nvmeLogs send everything through nvme.
const NvmeTunnel* NvmeTunnelFor(const BridgeTraits& bridge, const NvmeAdminCommand& command) {
  if (command.IsGetLogPage() && bridge.nvmeLogs != nullptr) return bridge.nvmeLogs;
  return bridge.nvme;
}

// Asks the refusal function without sending a request. Rows without an NVMe tunnel, such as every
// ATA row, give false.
bool CarriesNvmeSelfTest(const BridgeTraits& bridge) {
  return bridge.nvme != nullptr && bridge.nvme->Refusal(nvme::DeviceSelfTest(1)) == nullptr;
}

namespace {
// Reported when a row lacks the tunnel kind a command needs, e.g. an ATA command to jms583, whose
// ata and smart are both null, or an NVMe command to sat.
constexpr const char* kNoTunnel = "the bridge has no path for it";
}  // namespace

// Answers 0 without touching the device when no tunnel exists. Otherwise the tunnel's Send decides
// the result, including its own refusal.
int SendAta(int bridgeType, const Device& device, const AtaCommand& command, AtaReply* reply) {
  const AtaTunnel* tunnel = AtaTunnelFor(TraitsOf(bridgeType), command);
  if (tunnel == nullptr) {
    if (reply) reply->refusal = kNoTunnel;
    return 0;
  }
  return tunnel->Send(device, command, reply);
}

int SendNvme(int bridgeType, const Device& device, const NvmeAdminCommand& command,
             NvmeReply* reply) {
  const NvmeTunnel* tunnel = NvmeTunnelFor(TraitsOf(bridgeType), command);
  if (tunnel == nullptr) {
    if (reply) reply->refusal = kNoTunnel;
    return 0;
  }
  return tunnel->Send(device, command, reply);
}

}  // namespace hwscope
