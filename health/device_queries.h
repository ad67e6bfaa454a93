// Small reads of one device through the library's exports, as texts and
// numbers, for the views.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hwscope/hwscope.h"

namespace health {

// How long the last reading waited for a drive that did not answer (ms);
// 0 when it answered.
int NoAnswerMs(int device);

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
// The Linux names: "/dev/sda" and "/dev/disk/by-id/..." (either may be empty).
bool ReadDeviceNames(int device, std::wstring* node, std::wstring* byId);
// Where a drive letter's volume is mounted; empty when unknown.
std::wstring MountPointOf(wchar_t letter);
// "C:" or "C: (/mnt/data)": a letter with its mount point.
std::wstring LetterWithMount(wchar_t letter);
// The device's volumes as "C: (/)", "D: (/mnt/data)", in the library's order.
std::vector<std::wstring> VolumesWithMounts(int device);
// When the data shown for the device was read (seconds since 1970; 0: never).
long long ReadTimeOf(int device);
// The last history recording failed: its reason, with the file or folder.
bool ReadHistoryProblem(int device, std::wstring* problem);
// The folder the history is written to (the helper's, in client mode).
bool ReadHistoryFolder(std::wstring* folder);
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
