#include "transport/bridges.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "transport/transport.h"

namespace hwscope {
namespace {

using F = BridgeFamily;
using namespace transport;

// Refusal lines of the USB-to-NVMe bridges, by DriveCommand.
#define HWSCOPE_REFUSALS(prefix, dco)                                                          \
  {                                                                                            \
    prefix " does not support self test", prefix " does not support MAX LBA command",          \
        prefix " does not support DCO " dco " LBA command",                                    \
        prefix " does not support set DCO " dco " LBA command",                                \
        prefix " does not support restore DCO command",                                        \
        prefix " does not support read sectors command"                                        \
  }

constexpr BridgeTraits kNone{kBridgeNone, L"none", F::kNone, -1, nullptr, nullptr, 0, 0,
                             nullptr, nullptr, false, false, nullptr, nullptr, nullptr,
                             {}, nullptr, nullptr};

// One row per bridge type, in bridge type order.
constexpr BridgeTraits kBridges[] = {
    {kBridgeNative, L"native", F::kNative, -1, nullptr, nullptr, 0, 0, nullptr, nullptr,
     /*48*/ true, /*power*/ true, /*nvme self-test*/ nullptr, nullptr, nullptr, {}, nullptr, nullptr},
    {kBridgeSat, L"sat", F::kAtaBridge, 0, DoScsiPassthroughCmd, DoScsiPassthroughDirectCmd,
     0xC8, 0x25, nullptr, nullptr, true, true, nullptr,
     "IOCTL_SCSI_PASS_THROUGH (via SAT) succeeded.", nullptr, {}, "DoScsiPassthroughCmd",
     "DoScsiPassthroughDirectCmd"},
    {kBridgeCypress, L"cypress", F::kAtaBridge, 4, DoScsiPassthroughCmd_cypress,
     DoScsiPassthroughDirectCmd_cypress, 0xC8, 0, nullptr, nullptr, false, true, nullptr,
     "IOCTL_SCSI_PASS_THROUGH (via cypress bridge) succeeded.",
     "Warning - Cypress bridge does not support 48bit commands. Attemping 28-bit command", {},
     "DoScsiPassthroughCmd_cypress", "DoScsiPassthroughDirectCmd_cypress"},
    {kBridgeJMicron, L"jmicron", F::kAtaBridge, 5, DoScsiPassthroughCmd_jmicron,
     DoScsiPassthroughDirectCmd_jmicron, 0xC8, 0, nullptr, nullptr, false, true, nullptr,
     "IOCTL_SCSI_PASS_THROUGH (via jmicron bridge) succeeded.",
     "Warning - jmicron bridge does not support 48bit commands. Attemping 28-bit command", {},
     "DoScsiPassthroughCmd_jmicron", "DoScsiPassthroughDirectCmd_jmicron"},
    {kBridgeSunplus, L"sunplus", F::kAtaBridge, 6, DoScsiPassthroughCmd_sunplus,
     DoScsiPassthroughDirectCmd_sunplus, 0x20, 0x24, nullptr, nullptr, false, true, nullptr,
     "IOCTL_SCSI_PASS_THROUGH (via sunplus bridge) succeeded.",
     "Warning - sunplus bridge does not support 48bit commands. Attemping 28-bit command", {},
     "DoScsiPassthroughCmd_sunplus", "DoScsiPassthroughDirectCmd_sunplus"},
    {kBridgeNvmeSamsung, L"samsung-nvme", F::kNvmeHost, 1, nullptr, nullptr, 0, 0,
     DoScsiPassthroughCmd_NVMeSamsung, DoScsiPassthroughCmd_NVMeSamsung, false, false, nullptr,
     "IOCTL_SCSI_PASS_THROUGH (via Samsung NVMe) succeeded.", nullptr,
     {"Samsung NVMe bridge does not support self test"},
     "DoScsiPassthroughCmd_NVMeSamsung", nullptr},
    // The health log goes with the Intel form of the miniport request on both miniports.
    {kBridgeMiniportSamsung, L"miniport-samsung", F::kNvmeHost, 3, nullptr, nullptr, 0, 0,
     DoScsiMiniportCmd_NVMeSamsung, DoScsiMiniportCmd_NVMeIntel, false, false, nullptr,
     "IOCTL_SCSI_MINIPORT  (via Samsung NVMe) succeeded.", nullptr,
     {"Samsung NVMe miniport does not support self test"},
     "DoScsiMiniportCmd_NVMeSamsung", nullptr},
    {kBridgeMiniportIntel, L"miniport-intel", F::kNvmeHost, 2, nullptr, nullptr, 0, 0,
     DoScsiMiniportCmd_NVMeIntel, DoScsiMiniportCmd_NVMeIntel, false, false, nullptr,
     "IOCTL_SCSI_MINIPORT  (via Intel NVMe) succeeded.", nullptr,
     {"Intel NVMe miniport does not support self test"},
     "DoScsiMiniportCmd_NVMeIntel", nullptr},
    {kBridgeStorageQuery, L"storage-query", F::kNvmeHost, 0, nullptr, nullptr, 0, 0,
     DoStorageQueryCmd_NVMe, DoStorageQueryCmd_NVMe, false, false,
     DoStorageProtocolCmd_NVMeSelfTest,
     "IOCTL_STORAGE_QUERY_PROPERTY succeeded.", nullptr, {}, "DoStorageQueryCmd_NVMe", nullptr},
    {kBridgeJms583, L"jms583", F::kNvmeBridge, 1, nullptr, nullptr, 0, 0,
     DoScsiPassthroughCmd_NVMeJMicron, DoScsiPassthroughCmd_NVMeJMicron, false, false,
     DoScsiPassthroughSelfTest_NVMeJMicron,
     "IOCTL_SCSI_PASS_THROUGH (via JMicron JMS583 USB3.1 to PCIe/NVMe Bridge ) succeeded.",
     nullptr, HWSCOPE_REFUSALS("JMicron JMS583 bridge", "Max"),
     "DoScsiPassthroughCmd_NVMeJMicron", nullptr},
    {kBridgeRtl9210, L"rtl9210", F::kNvmeBridge, 2, nullptr, nullptr, 0, 0,
     DoScsiPassthroughCmd_NVMeRealtek, DoScsiPassthroughCmd_NVMeRealtek, false, false,
     DoScsiPassthroughSelfTest_NVMeRealtek,
     "IOCTL_SCSI_PASS_THROUGH (via Realtek RTL9210 USB3.1 to PCIe/NVMe Bridge ) succeeded.",
     nullptr, HWSCOPE_REFUSALS("Realtek RTL9210\tbridge", "MAX"),
     "DoScsiPassthroughCmd_NVMeRealtek", nullptr},
    {kBridgeAsm2362, L"asm2362", F::kNvmeBridge, 3, nullptr, nullptr, 0, 0,
     DoScsiPassthroughCmd_NVMeASMedia, DoScsiPassthroughCmd_NVMeASMedia, false, false,
     DoScsiPassthroughSelfTest_NVMeASMedia,
     "IOCTL_SCSI_PASS_THROUGH (via ASMedia ASM2362 USB3.1 to PCIe/NVMe Bridge ) succeeded.",
     nullptr, HWSCOPE_REFUSALS("ASMedia ASM2362 bridge", "MAX"),
     "DoScsiPassthroughCmd_NVMeASMedia", nullptr},
};

#undef HWSCOPE_REFUSALS

constexpr bool RowsInTypeOrder() {
  for (std::size_t i = 0; i < std::size(kBridges); ++i)
    if (kBridges[i].type != static_cast<int>(i)) return false;
  return true;
}
static_assert(RowsInTypeOrder(), "row n is bridge type n");

bool Probes(ProbeBus bus, const BridgeTraits& b) {
  if (b.probePosition < 0) return false;
  return bus == ProbeBus::kNvme ? b.family == F::kNvmeHost
                                : b.family == F::kAtaBridge || b.family == F::kNvmeBridge;
}

std::vector<const BridgeTraits*> Order(ProbeBus bus) {
  std::vector<const BridgeTraits*> rows;
  for (const BridgeTraits& b : kBridges)
    if (Probes(bus, b)) rows.push_back(&b);
  std::stable_sort(rows.begin(), rows.end(), [](const BridgeTraits* a, const BridgeTraits* b) {
    return a->probePosition < b->probePosition;
  });
  return rows;
}

}  // namespace

const BridgeTraits& TraitsOf(int bridgeType) {
  if (bridgeType < 0 || static_cast<std::size_t>(bridgeType) >= std::size(kBridges)) return kNone;
  return kBridges[bridgeType];
}

const std::vector<const BridgeTraits*>& AllBridges() {
  static const std::vector<const BridgeTraits*> rows = [] {
    std::vector<const BridgeTraits*> all;
    for (const BridgeTraits& b : kBridges) all.push_back(&b);
    return all;
  }();
  return rows;
}

const BridgeTraits* FindBridge(const wchar_t* name) {
  if (name == nullptr) return nullptr;
  for (const BridgeTraits& b : kBridges)
    if (std::wcscmp(b.name, name) == 0) return &b;
  return nullptr;
}

const std::vector<const BridgeTraits*>& ProbeOrder(ProbeBus bus) {
  static const std::vector<const BridgeTraits*> bridged = Order(ProbeBus::kBridged);
  static const std::vector<const BridgeTraits*> nvme = Order(ProbeBus::kNvme);
  return bus == ProbeBus::kNvme ? nvme : bridged;
}

bool IsNvmeBridge(int bridgeType) {
  const BridgeFamily family = TraitsOf(bridgeType).family;
  return family == F::kNvmeBridge || family == F::kNvmeHost;
}

const wchar_t* BridgeName(int bridgeType) { return TraitsOf(bridgeType).name; }

}  // namespace hwscope
