// Small reads of one device through the library's exports, as texts and
// numbers, for the views.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hwscope/hwscope.h"

namespace health {

bool ReadModelNumber(int device, std::wstring* text);
bool ReadSerialNumber(int device, std::wstring* text);
bool ReadFirmware(int device, std::wstring* text);
bool ReadInterfaceName(int device, std::wstring* text);
bool ReadCapacityMb(int device, unsigned* megabytes);
// The USB ID of the drive's enclosure, its bridge and what chose it (empty
// when the drive is not behind a USB device).
bool ReadBridgeChoice(int device, std::wstring* text);
// A text of the drive database (HWSCOPE_DRIVEDB_*) for the device.
bool ReadDriveDbText(int device, int what, std::wstring* text);
bool ReadDeviceInfo(int device, HwscopeDeviceInfo* record);
// 64-bit address from the two-word form of the maximum address exports.
bool ReadMaxLba(int device, std::uint64_t* address);
bool ReadDcoMaxLba(int device, std::uint64_t* address);
// Physical devices in the library's order (at most 64).
std::vector<int> PhysicalDevices();
bool IsSmartDevice(int device);
// The last refresh left the drive unread because it was in standby or sleep.
bool LeftAsleep(int device);
// Attribute identifiers of a device in the library's order (at most 256).
std::vector<int> AttributeIds(int device);
// The device reports NVMe health values (whatever bus or bridge carries it).
bool HasNvmeRecords(int device);
// The library's name of an attribute (at most 256 characters).
bool ReadAttributeName(int device, int attribute, std::wstring* name);

}  // namespace health
