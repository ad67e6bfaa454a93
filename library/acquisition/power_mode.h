// A drive's power mode: the one decoding of CHECK POWER MODE's answer, and
// asking an ATA drive over the transport of its bridge. Asking never spins a
// drive up.
#pragma once

#include <cstdint>

#include "hwscope/hwscope_ext.h"
#include "platform/platform.h"
#include "transport/device.h"

namespace hwscope {

enum class PowerMode : int {
  kUnknown = HWSCOPE_POWER_UNKNOWN,  // not asked, not carried, or refused
  kActive = HWSCOPE_POWER_ACTIVE,    // active or idle (FFh)
  kIdle = HWSCOPE_POWER_IDLE,
  kStandby = HWSCOPE_POWER_STANDBY,
  kSleep = HWSCOPE_POWER_SLEEP,      // the drive did not answer
};

// The count register of CHECK POWER MODE's normal output (ATA/ACS): 00h-03h
// and 40h standby (spun down), 41h and FFh active, 80h-83h idle.
PowerMode DecodePowerMode(std::uint8_t count);

// Reading the drive's data would spin it up.
inline bool SpunDown(PowerMode mode) {
  return mode == PowerMode::kStandby || mode == PowerMode::kSleep;
}

// Sends CHECK POWER MODE (E5h) to the drive over `bridgeType`, when its row
// carries it: ATA pass-through for the native driver, the bridge's own
// command for the ATA bridges. kUnknown for NVMe and anything that cannot
// carry it or refused it; kSleep when the request timed out.
PowerMode CheckPowerMode(int bridgeType, const Device& device);

}  // namespace hwscope
