// The USB enclosure of a disk, read from sysfs: the nearest USB device above
// the disk's SCSI host. A hub between the enclosure and the host controller
// is passed over, because the walk goes upwards from the disk and stops at
// the first USB device it meets.
#pragma once

#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace platform::linux_backend {

// devicePath: the disk's sysfs device path below root/sys (as BlockDevice
// keeps it, e.g. "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4:1.0/
// host6/target6:0:0/6:0:0:0/block/sdb"). False when the path has no SCSI
// host below a USB bus, or when the USB device's idVendor and idProduct
// cannot be read. bcdDevice is 0 when it cannot be read.
bool ReadUsbDeviceId(const std::filesystem::path& root, const std::string& devicePath,
                     UsbDeviceId* id);

}  // namespace platform::linux_backend
