#include "acquisition/bridge_dispatch.h"

#include <cstring>

#include "platform/wire.h"

namespace hwscope {

bool IsBridgedBus(int busType) {
  using namespace platform::wire;
  return busType == kBusScsi || busType == kBus1394 || busType == kBusUsb ||
         busType == kBusIscsi || busType == kBusSas;
}

bool IsNvmeBus(int busType) { return busType == platform::wire::kBusNvme; }

namespace {
// The probe reaches only the bridges: the driver's own requests are not probed.
bool IsBridgedFamily(int bridgeType) { return TraitsOf(bridgeType).family == BridgeFamily::kAtaBridge; }
}  // namespace

// An ATA request that timed out is sent once more: the host has reset the
// drive that did not answer, and a drive reset out of sleep answers.
bool IdentifyOver(int bridgeType, const Device& device, std::uint8_t* identify) {
  std::memset(identify, 0, 512);
  std::uint32_t size = 512;
  if (IsNvmeBridge(bridgeType))
    return SendNvme(bridgeType, device, nvme::IdentifyController(identify, &size)) != 0;
  if (!IsBridgedFamily(bridgeType)) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    size = 512;
    if (SendAta(bridgeType, device, ata::Identify(identify, &size)) != 0) return true;
    if (device.os.LastError() != platform::kErrorSemTimeout) break;
  }
  return false;
}

}  // namespace hwscope
