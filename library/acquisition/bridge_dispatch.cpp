#include "acquisition/bridge_dispatch.h"

#include <cstring>

#include "platform/wire.h"
#include "transport/transport.h"

namespace hwscope {

bool IsBridgedBus(int busType) {
  using namespace platform::wire;
  return busType == kBusScsi || busType == kBus1394 || busType == kBusUsb ||
         busType == kBusIscsi || busType == kBusSas;
}

bool IsNvmeBus(int busType) { return busType == platform::wire::kBusNvme; }

int AtaBridgeCommand(int bridgeType, const Device& device, std::uint8_t command,
                     std::uint8_t subValue, std::uint32_t addressLow, std::uint32_t addressHigh,
                     void* data, std::uint32_t* dataSize, void* returnRegs,
                     std::uint32_t* returnRegsSize) {
  const AtaTransport ata = TraitsOf(bridgeType).ata;
  if (ata == nullptr) return 0;
  return ata(device, command, subValue, addressLow, addressHigh, data, dataSize, returnRegs,
             returnRegsSize);
}

int NvmeBridgeCommand(int bridgeType, const Device& device, std::uint8_t command, void* data,
                      std::uint32_t* dataSize) {
  const BridgeTraits& bridge = TraitsOf(bridgeType);
  const NvmeTransport nvme = command == kNvmeHealthLog ? bridge.healthLog : bridge.nvme;
  if (nvme == nullptr) return 0;
  return nvme(device, command, data, dataSize);
}

// An ATA request that timed out is sent once more: the host has reset the
// drive that did not answer, and a drive reset out of sleep answers.
bool IdentifyOver(int bridgeType, const Device& device, std::uint8_t* identify) {
  std::memset(identify, 0, 512);
  std::uint32_t size = 512;
  if (IsNvmeBridge(bridgeType))
    return NvmeBridgeCommand(bridgeType, device, kNvmeIdentify, identify, &size) != 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    size = 512;
    if (AtaBridgeCommand(bridgeType, device, 0xEC, 0, 0, 0, identify, &size, nullptr, nullptr) != 0)
      return true;
    if (device.os.LastError() != platform::kErrorSemTimeout) break;
  }
  return false;
}

}  // namespace hwscope
