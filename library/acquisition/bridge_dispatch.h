// The bus types that decide which family of transports a device is probed
// with, and one request over a bridge type's transport (transport/bridges.h).
#pragma once

#include <cstdint>

#include "transport/bridges.h"

namespace hwscope {

// SCSI, 1394, USB, iSCSI and SAS: ATA or NVMe behind a bridge.
bool IsBridgedBus(int busType);
// The NVMe bus of the in-box driver.
bool IsNvmeBus(int busType);

// A canned ATA command over the bridge's ATA transport. A bridge without one
// answers 0 without a request.
int AtaBridgeCommand(int bridgeType, const Device& device, std::uint8_t command,
                     std::uint8_t subValue, std::uint32_t addressLow, std::uint32_t addressHigh,
                     void* data, std::uint32_t* dataSize, void* returnRegs,
                     std::uint32_t* returnRegsSize);

// An NVMe request (health log 0xD0 or identify 0xEC) over the bridge's NVMe
// transport: the health log over its health-log request. A bridge without
// one answers 0 without a request.
int NvmeBridgeCommand(int bridgeType, const Device& device, std::uint8_t command, void* data,
                      std::uint32_t* dataSize);

// Identify over one bridge: IDENTIFY DEVICE (512 bytes) on the ATA bridges,
// Identify Controller on the NVMe ones. `identify` is cleared first.
bool IdentifyOver(int bridgeType, const Device& device, std::uint8_t* identify);

}  // namespace hwscope
