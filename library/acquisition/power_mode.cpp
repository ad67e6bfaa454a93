/*
 * Decodes the count register of CHECK POWER MODE and asks a drive for it over the transport its
 * bridge traits name. CheckPowerMode reads the count from the native pass-through reply or from a
 * bridge's return-register block, and maps a timed-out request to sleep. The CSMARTInfo methods
 * return the stored mode, or ask the drive now and store the answer.
 */
#include "acquisition/power_mode.h"

#include "acquisition/bridge_dispatch.h"
#include "engine/smart_info.h"
#include "frame/log.h"
#include "platform/wire.h"
#include "transport/bridges.h"

namespace hwscope {
namespace {

constexpr std::uint32_t kCountByte = 13;  // of the return-register block

// A request that failed because the drive never answered.
bool TimedOut(const Device& device) {
  // Only a semaphore timeout counts as no answer; any other failure leaves the mode unknown.
  return device.os.LastError() == platform::kErrorSemTimeout;
}

}  // namespace

// For example, 0x40 gives standby, 0x41 active, 0x81 idle, and 0x10 unknown.
PowerMode DecodePowerMode(std::uint8_t count) {
  switch (count) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x40:
      return PowerMode::kStandby;
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
      return PowerMode::kIdle;
    case 0x41:
    case 0xFF:
      return PowerMode::kActive;
    default:
      return PowerMode::kUnknown;
  }
}

PowerMode CheckPowerMode(int bridgeType, const Device& device) {
  const BridgeTraits& bridge = TraitsOf(bridgeType);
  PowerMode mode = PowerMode::kUnknown;
  if (!bridge.carriesPowerMode) {
    // Not carried: nothing is sent.
  } else if (bridge.family == BridgeFamily::kNative) {
    AtaReply reply;
    if (SendAta(bridgeType, device, ata::CheckPowerMode(), &reply))
      mode = DecodePowerMode(reply.taskFiles.current.count);
    else if (TimedOut(device))
      mode = PowerMode::kSleep;
  } else if (bridge.ata != nullptr) {
    std::uint8_t regs[platform::wire::kReturnRegisterBlockSize] = {};
    std::uint32_t regsSize = sizeof regs;
    AtaReply reply;
    reply.registers = regs;
    reply.registersSize = &regsSize;
    // The count is read only when the bridge returned the whole register block; a shorter block
    // leaves the mode unknown unless the request timed out.
    if (SendAta(bridgeType, device, ata::CheckPowerMode(), &reply) && regsSize >= sizeof regs)
      mode = DecodePowerMode(regs[kCountByte]);
    else if (TimedOut(device))
      mode = PowerMode::kSleep;
  }
  Logf("CheckPowerMode: bridge %d, power mode %d", bridgeType, static_cast<int>(mode));
  return mode;
}

int CSMARTInfo::GetPowerMode(int device) {
  const int valid = IsValidPhysicalDevice(device);
  if (valid != 0) return valid;
  return devices[device].powerMode;
}

int CSMARTInfo::CheckPowerModeNow(int device) {
  const int valid = IsValidPhysicalDevice(device);
  if (valid != 0) return valid;
  const int opened = OpenSMARTNT(device, true);
  if (opened != 0) return opened;
  // OpenSMARTNT keeps an already open handle, so asking again reuses it; each answer replaces the
  // stored mode.
  const PowerMode mode = CheckPowerMode(drives[FindDriveRow(device)].bridgeType,
                                       Device{platform::Current(), devices[device].handle});
  devices[device].powerMode = static_cast<int>(mode);
  return devices[device].powerMode;
}

}  // namespace hwscope
