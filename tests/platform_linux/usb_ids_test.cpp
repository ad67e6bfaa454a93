// The USB IDs of a disk's enclosure, read from sysfs trees built here: the
// walk goes up from the disk's SCSI host to the first USB device, past the
// interface folder and never on to a hub above the enclosure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "linux/usb_ids.h"

namespace {

namespace fs = std::filesystem;
using platform::UsbDeviceId;
using platform::linux_backend::ReadUsbDeviceId;

class UsbIdTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/hwscope-usbids-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // A USB device folder below root/sys with its ID attributes.
  void Device(const std::string& folder, const char* vendor, const char* product,
              const char* bcd) {
    const fs::path dir = root_ / "sys" / folder;
    fs::create_directories(dir);
    std::ofstream(dir / "idVendor") << vendor << "\n";
    std::ofstream(dir / "idProduct") << product << "\n";
    if (bcd != nullptr) std::ofstream(dir / "bcdDevice") << bcd << "\n";
  }
  void Disk(const std::string& path) { fs::create_directories(root_ / "sys" / path); }

  fs::path root_;
};

constexpr const char* kBus = "devices/pci0000:00/0000:00:14.0/usb2";

TEST_F(UsbIdTree, EnclosureOnTheRootHub) {
  Device(std::string(kBus), "1d6b", "0003", "0606");  // the root hub itself
  Device(std::string(kBus) + "/2-1", "152d", "0583", "0214");
  const std::string disk =
      std::string(kBus) + "/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
  Disk(disk);
  UsbDeviceId id;
  ASSERT_TRUE(ReadUsbDeviceId(root_, disk, &id));
  EXPECT_EQ(id.vendor, 0x152d);
  EXPECT_EQ(id.product, 0x0583);
  EXPECT_EQ(id.bcdDevice, 0x0214);
}

TEST_F(UsbIdTree, EnclosureBehindAHubIsTheDeviceNearestTheDisk) {
  Device(std::string(kBus) + "/2-1", "2109", "0813", "9011");  // an external hub
  Device(std::string(kBus) + "/2-1/2-1.4", "0bda", "9210", nullptr);
  const std::string disk =
      std::string(kBus) + "/2-1/2-1.4/2-1.4:1.0/host9/target9:0:0/9:0:0:0/block/sdc";
  Disk(disk);
  UsbDeviceId id;
  ASSERT_TRUE(ReadUsbDeviceId(root_, disk, &id));
  EXPECT_EQ(id.vendor, 0x0bda);
  EXPECT_EQ(id.product, 0x9210);
  EXPECT_EQ(id.bcdDevice, 0);  // unreadable: 0
}

TEST_F(UsbIdTree, NoIdsWhereThereIsNoUsableEnclosure) {
  struct Case {
    const char* label;
    std::string disk;
    const char* vendor;  // of the device 2-1, when made
  };
  const Case cases[] = {
      {"SATA disk", "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda",
       nullptr},
      {"no device folder with IDs", std::string(kBus) + "/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb",
       nullptr},
      {"unreadable vendor", std::string(kBus) + "/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb",
       "zz9"},
      {"no SCSI host", std::string(kBus) + "/2-1/2-1:1.0/block/sdb", "152d"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove_all(root_ / "sys", ec);
    if (c.vendor != nullptr) Device(std::string(kBus) + "/2-1", c.vendor, "0583", "0100");
    Disk(c.disk);
    UsbDeviceId id;
    EXPECT_FALSE(ReadUsbDeviceId(root_, c.disk, &id)) << c.label;
  }
}

}  // namespace
