// What the kernel holds of a disk without asking it: libata's IDENTIFY
// copy, an identity made from the SCSI inquiry strings, the by-id name and
// the mount points, over the fixture machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "linux/block_devices.h"
#include "linux/kernel_identity.h"
#include "linux/native_platform.h"
#include "platform/platform.h"

namespace lb = platform::linux_backend;

namespace {

const std::string kRoot = std::string(LINUX_FIXTURES) + "/machine";

// A text field of an IDENTIFY image (byte-swapped pairs), trimmed.
std::string Field(const std::uint8_t* id, int word, int words) {
  std::string text;
  for (int i = 0; i < 2 * words; ++i) text.push_back(static_cast<char>(id[2 * word + (i ^ 1)]));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::uint64_t Sectors48(const std::uint8_t* id) {
  std::uint64_t v = 0;
  for (int w = 3; w >= 0; --w) v = (v << 16) | (id[2 * (100 + w)] | (id[2 * (100 + w) + 1] << 8));
  return v;
}

TEST(KernelIdentity, LibataCopyOrInquiryStrings) {
  const struct {
    const char* disk;
    const char* model;
    const char* serial;
    const char* firmware;
    std::uint64_t sectors;
  } cases[] = {
      // libata's copy: the whole model, not sysfs's 16 characters.
      {"sda", "Samsung SSD 860 EVO 500GB", "S3Z9NB0K123456A", "RVT04B6Q", 976773168},
      // An ATA disk whose copy is not there: the inquiry strings ("ATA" left out).
      {"sdd", "OLD PATA DISK", "", "", 400000},
      // A USB enclosure: vendor and model, the VPD serial, the size.
      {"sdb", "JMicron Generic", "DD564198838E9", "", 600000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disk);
    const lb::BlockDevice disk = lb::DescribeBlockDevice(kRoot, c.disk);
    std::uint8_t id[512];
    ASSERT_TRUE(lb::KernelIdentify(kRoot, disk, id));
    EXPECT_EQ(Field(id, 27, 20), c.model);
    EXPECT_EQ(Field(id, 10, 10), c.serial);
    if (*c.firmware != '\0') {
      EXPECT_EQ(Field(id, 23, 4), c.firmware);
    }
    EXPECT_EQ(Sectors48(id), c.sectors);
  }
  // A card reader without a model gives nothing to name it by.
  lb::BlockDevice empty = lb::DescribeBlockDevice(kRoot, "sda");
  empty.libata = false;
  empty.vendor.clear();
  empty.product.clear();
  std::uint8_t id[512];
  EXPECT_FALSE(lb::KernelIdentify(kRoot, empty, id));
}

TEST(KernelIdentity, LibataIdText) {
  std::string good;
  for (int i = 0; i < 256; ++i) good += (i % 8 == 7) ? "00ff\n" : "0a0b ";
  std::uint8_t id[512];
  ASSERT_TRUE(lb::ParseLibataId(good, id));
  EXPECT_EQ(id[0], 0x0b);
  EXPECT_EQ(id[1], 0x0a);
  EXPECT_EQ(id[14], 0xff);
  for (const std::string& bad : {std::string(), good.substr(0, good.size() - 5),
                                 good + "0000 ", std::string("0a0bz ") + good.substr(5),
                                 std::string("a0b ") + good.substr(5)})
    EXPECT_FALSE(lb::ParseLibataId(bad, id)) << bad.substr(0, 20);
}

TEST(KernelIdentity, ByIdNamePrefersTheTellingName) {
  EXPECT_EQ(lb::ByIdName(kRoot, lb::DescribeBlockDevice(kRoot, "sda")),
            "/dev/disk/by-id/ata-Samsung_SSD_860_EVO_500GB_S3Z9NB0K123456A");
  EXPECT_EQ(lb::ByIdName(kRoot, lb::DescribeBlockDevice(kRoot, "sdd")), "");
}

// Through the platform: names and identity of an open disk, the mount point
// of a letter; none for a volume handle.
TEST(KernelIdentity, PlatformAnswersForAnOpenDisk) {
  auto p = lb::CreateLinuxPlatform(kRoot);
  platform::Handle disk = p->OpenDevice(L"\\\\.\\PhysicalDrive4");  // sda
  ASSERT_NE(disk, platform::kInvalidHandle);
  std::string node, byId;
  ASSERT_TRUE(p->GetDeviceNames(disk, &node, &byId));
  EXPECT_EQ(node, "/dev/sda");
  EXPECT_EQ(byId, "/dev/disk/by-id/ata-Samsung_SSD_860_EVO_500GB_S3Z9NB0K123456A");
  std::uint8_t id[512];
  ASSERT_TRUE(p->GetKernelIdentify(disk, id));
  EXPECT_EQ(Field(id, 10, 10), "S3Z9NB0K123456A");
  p->CloseDevice(disk);
  platform::Handle volume = p->OpenDevice(L"\\\\.\\C:");
  ASSERT_NE(volume, platform::kInvalidHandle);
  EXPECT_FALSE(p->GetDeviceNames(volume, &node, &byId));
  EXPECT_FALSE(p->GetKernelIdentify(volume, id));
  p->CloseDevice(volume);
  EXPECT_EQ(p->MountPoint(L'C'), "/");
  EXPECT_EQ(p->MountPoint(L'c'), "/");
  EXPECT_EQ(p->MountPoint(L'Z'), "");
}

}  // namespace
