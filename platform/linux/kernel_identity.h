// What the kernel already knows of a disk, read from sysfs and /dev without
// a request to the drive, so that a drive in standby keeps its name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "linux/block_devices.h"

namespace platform::linux_backend {

// The drive's IDENTIFY DEVICE data (512 bytes, words little-endian): the
// copy libata keeps (/sys/class/ata_device/devN.M/id) for an ATA disk;
// otherwise one made from the SCSI inquiry strings (vendor and model), the
// unit serial number page (VPD 80h) and the size, with model, serial,
// firmware and the 48-bit sector count filled in. False when sysfs names
// no model.
bool KernelIdentify(const std::filesystem::path& root, const BlockDevice& disk,
                    std::uint8_t identify[512]);

// libata's IDENTIFY words as its "id" attribute prints them (256 words of
// four hex digits); false unless there are exactly 256.
bool ParseLibataId(const std::string& text, std::uint8_t identify[512]);

// The disk's name under /dev/disk/by-id ("/dev/disk/by-id/ata-..."), the
// most telling one when there are several (ata-, nvme-, scsi-, usb-, then
// wwn- and the rest); empty when none links to it.
std::string ByIdName(const std::filesystem::path& root, const BlockDevice& disk);

}  // namespace platform::linux_backend
