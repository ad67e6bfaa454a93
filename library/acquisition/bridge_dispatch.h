// The bus types that decide which family of tunnels a device is probed
// with, and the identify of the probe.
#pragma once

#include <cstdint>

#include "transport/bridges.h"

namespace hwscope {

// SCSI, 1394, USB, iSCSI and SAS: ATA or NVMe behind a bridge.
bool IsBridgedBus(int busType);
// The NVMe bus of the in-box driver.
bool IsNvmeBus(int busType);

// Identify over one bridge: IDENTIFY DEVICE (512 bytes) on the ATA bridges,
// Identify Controller on the NVMe ones. `identify` is cleared first.
bool IdentifyOver(int bridgeType, const Device& device, std::uint8_t* identify);

}  // namespace hwscope
