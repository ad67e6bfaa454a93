// Physical drive numbering, device description, volume extents, disk
// counters and capability parsing against the fixture machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "linux/block_devices.h"
#include "linux/disk_stats.h"
#include "linux/privileges.h"
#include "linux/volume_extents.h"
#include "platform/wire.h"

namespace lb = platform::linux_backend;
namespace w = platform::wire;

namespace {

// Every test here except the adapter-port and missing-tree ones reads this fixture tree, so the
// expected names, counts and numbers below are facts of that tree.
const std::string kRoot = std::string(LINUX_FIXTURES) + "/machine";

// Keeps only the names, in order, so a whole ordering is compared with one EXPECT_EQ and a failure
// prints both lists.
std::vector<std::string> Names(const std::vector<lb::BlockDevice>& devices) {
  std::vector<std::string> names;
  for (const auto& d : devices) names.push_back(d.name);
  return names;
}

TEST(PhysicalDrives, AreTheWholeDisksInHardwareOrder) {
  // Virtual devices, the optical drive and the hidden NVMe path are not
  // physical drives; ata2 comes before ata10 though sdc is named before sdd;
  // the multipath NVMe namespace takes the place of its controller.
  EXPECT_EQ(Names(lb::PhysicalDrives(kRoot)),
            (std::vector<std::string>{"vda", "sde", "sdb", "nvme0n1", "sda", "sdd", "sdc", "nvme1n1"}));
  // The unfiltered scan keeps the same order and adds sr0 between sdd and sdc, nine entries in
  // all.
  auto all = lb::ScanBlockDevices(kRoot);
  EXPECT_EQ(Names(all),
            (std::vector<std::string>{"vda", "sde", "sdb", "nvme0n1", "sda", "sdd", "sr0", "sdc", "nvme1n1"}));
  // Index 6 is sr0 in the list above; the check shows that the entry absent from PhysicalDrives is
  // the one described as optical.
  EXPECT_EQ(all[6].kind, lb::DeviceKind::kOptical);
}

// Drive numbers are positions in this list (sda is 4 here and in the extent test below), so two
// scans of an unchanged tree must agree exactly.
TEST(PhysicalDrives, NumberingIsStableAcrossScans) {
  EXPECT_EQ(Names(lb::PhysicalDrives(kRoot)), Names(lb::PhysicalDrives(kRoot)));
}

// One disk for each bus type. Sizes are sector counts times 512, the card reader sde reports 0
// bytes, and vda has a serial but an empty vendor and product.
TEST(PhysicalDrives, DescribesEachKindOfDisk) {
  struct Case {
    const char* name;
    std::uint32_t bus;
    bool libata;
    bool removable;
    std::uint64_t bytes;
    const char* vendor;
    const char* product;
    const char* serial;
  } cases[] = {
      {"sda", w::kBusSata, true, false, 1000000ull * 512, "ATA", "Samsung SSD 860", "S3Z9NB0K123456A"},
      {"sdd", w::kBusAta, true, false, 400000ull * 512, "ATA", "OLD PATA DISK", ""},
      {"sdb", w::kBusUsb, false, false, 600000ull * 512, "JMicron", "Generic", "DD564198838E9"},
      {"sde", w::kBusUsb, false, true, 0, "Generic-", "SD/MMC", ""},
      {"nvme0n1", w::kBusNvme, false, false, 2000000ull * 512, "NVMe", "Samsung SSD 970 EVO Plus 1TB",
       "S4EWNX0R123456"},
      {"vda", w::kBusVirtual, false, false, 300000ull * 512, "", "", "VIRTIO-SERIAL-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lb::BlockDevice d = lb::DescribeBlockDevice(kRoot, c.name);
    EXPECT_EQ(d.kind, lb::DeviceKind::kDisk);
    EXPECT_EQ(d.busType, c.bus);
    EXPECT_EQ(d.libata, c.libata);
    EXPECT_EQ(d.removable, c.removable);
    EXPECT_EQ(d.sizeBytes, c.bytes);
    EXPECT_EQ(d.vendor, c.vendor);
    EXPECT_EQ(d.product, c.product);
    EXPECT_EQ(d.serial, c.serial);
    EXPECT_EQ(d.devNode, std::string("/dev/") + c.name);
  }
}

// sdc sits at SCSI address 9:0:0:0. An NVMe namespace has no SCSI address but records its
// controller, namespace number and firmware revision, and the multipath nvme1n1 is still a disk
// whose controller is nvme1.
TEST(PhysicalDrives, ScsiAddressAndNvmeController) {
  lb::BlockDevice sdc = lb::DescribeBlockDevice(kRoot, "sdc");
  ASSERT_TRUE(sdc.hasScsiAddress);
  EXPECT_EQ(sdc.scsiHost, 9u);
  EXPECT_EQ(sdc.scsiChannel, 0u);
  EXPECT_EQ(sdc.scsiTarget, 0u);
  EXPECT_EQ(sdc.scsiLun, 0u);
  lb::BlockDevice nvme = lb::DescribeBlockDevice(kRoot, "nvme0n1");
  EXPECT_FALSE(nvme.hasScsiAddress);
  EXPECT_EQ(nvme.nvmeController, "nvme0");
  EXPECT_EQ(nvme.nvmeNamespace, 1u);
  EXPECT_EQ(nvme.revision, "2B2QEXM7");
  lb::BlockDevice head = lb::DescribeBlockDevice(kRoot, "nvme1n1");
  EXPECT_EQ(head.kind, lb::DeviceKind::kDisk);
  EXPECT_EQ(head.nvmeController, "nvme1");
  EXPECT_EQ(head.serial, "DP0001");
  // NVMe adapters are numbered after the highest SCSI host (host9).
  auto ports = lb::NvmeAdapterPorts(kRoot, lb::PhysicalDrives(kRoot));
  // host9 is the highest SCSI host in the fixture, so nvme0 gets 10 and nvme1 gets 11: one port
  // per controller, in controller order.
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].first, "nvme0");
  EXPECT_EQ(ports[0].second, 10u);
  EXPECT_EQ(ports[1].first, "nvme1");
  EXPECT_EQ(ports[1].second, 11u);
}

// Numbering starts after the highest host below 256 and ignores hosts of 256 and above. Once 255
// is used it moves to the lowest free number, and when 0 to 255 are all taken no port is given.
// Example {0,254}: nvme0 gets 255, 256 does not fit in a byte, so nvme1 takes 1.
TEST(PhysicalDrives, NvmeAdapterPortsStayWithinEightBits) {
  // A machine that has seen many USB plug-ins numbers its SCSI hosts past
  // 255; a port number is one byte and must not be cut into another's.
  struct Case {
    const char* name;
    std::vector<unsigned> hosts;
    std::vector<unsigned> ports;  // of nvme0 and nvme1
  };
  // Hosts 0 through 255 fill every one-byte port number.
  std::vector<unsigned> all(256);
  for (unsigned i = 0; i < 256; ++i) all[i] = i;
  const Case cases[] = {
      {"after the highest host", {0, 1, 9}, {10, 11}},
      {"the last number, then the first free one", {0, 254}, {255, 1}},
      {"hosts past 255 cannot clash", {0, 1, 2, 300}, {3, 4}},
      {"only hosts past 255", {256, 1000}, {0, 1}},
      {"every number taken", all, {}},
  };
  // Only nvmeController is set. drives[2] repeats nvme0, so the two expected ports per case also
  // show that a controller is numbered once, however many namespaces it has.
  std::vector<lb::BlockDevice> drives(3);
  drives[0].nvmeController = "nvme0";
  drives[1].nvmeController = "nvme1";
  drives[2].nvmeController = "nvme0";  // a second namespace
  // The process id keeps concurrent runs from sharing one tree.
  const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                     ("adapter-ports-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first keeps the hosts of the previous case out of this one; on the first pass the
    // folder may not exist, which remove_all accepts.
    std::filesystem::remove_all(root);
    // The tree holds nothing but empty hostN folders under sys/class/scsi_host, so the ports come
    // from these folder names alone.
    for (unsigned host : c.hosts)
      std::filesystem::create_directories(root / "sys" / "class" / "scsi_host" / ("host" + std::to_string(host)));
    std::vector<unsigned> ports;
    for (const auto& [controller, port] : lb::NvmeAdapterPorts(root, drives)) ports.push_back(port);
    EXPECT_EQ(ports, c.ports);
  }
  std::filesystem::remove_all(root);
}

// A root without a sysfs tree yields an empty list rather than an error.
TEST(PhysicalDrives, MissingTreeGivesNoDrives) {
  EXPECT_TRUE(lb::PhysicalDrives(std::string(LINUX_FIXTURES) + "/no-such-machine").empty());
}

// Parts that carry numbers compare by value (ata2 before ata10, 1-2 before 1-10). PCI functions
// are fixed-width hex, so text order holds. A path sorts before its own extensions, and equal
// paths are not less, as a strict ordering for sorting needs.
TEST(HardwarePathLess, OrdersPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"devices/pci0000:00/0000:00:09.0/x", "devices/pci0000:00/0000:00:0a.0/x", true},  // hex, fixed width
      {"devices/pci0000:00/0000:00:1f.2/ata2/h", "devices/pci0000:00/0000:00:1f.2/ata10/h", true},
      {"devices/pci0000:00/0000:00:1f.2/ata10/h", "devices/pci0000:00/0000:00:1f.2/ata2/h", false},
      {"devices/usb1/1-2/x", "devices/usb1/1-10/x", true},
      {"devices/a", "devices/a/b", true},
      {"devices/a", "devices/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lb::HardwarePathLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// diskNumber is the position in PhysicalDrives, and offsets are bytes. sda1 starts at sector 2048
// (1048576 bytes), and dm-0 at 206848, which is 2048 + 204800, the first sector after sda1. Each
// RAID member gives its own extent, also under a partition of the array.
TEST(VolumeExtents, MapVolumesToTheDisksBeneathThem) {
  auto drives = lb::PhysicalDrives(kRoot);  // vda sde sdb nvme0n1 sda sdd sdc
  auto sda1 = lb::VolumeExtents(kRoot, "sda1", drives);
  ASSERT_EQ(sda1.size(), 1u);
  EXPECT_EQ(sda1[0].diskNumber, 4);
  EXPECT_EQ(sda1[0].startingOffset, 2048u * 512);
  EXPECT_EQ(sda1[0].length, 204800u * 512);
  auto dm = lb::VolumeExtents(kRoot, "dm-0", drives);  // LVM on sda2
  ASSERT_EQ(dm.size(), 1u);
  EXPECT_EQ(dm[0].diskNumber, 4);
  EXPECT_EQ(dm[0].startingOffset, 206848u * 512);
  auto md = lb::VolumeExtents(kRoot, "md127", drives);  // RAID over two whole disks
  ASSERT_EQ(md.size(), 2u);
  std::vector<int> disks{md[0].diskNumber, md[1].diskNumber};
  // Member extents come in no promised order, so the disk numbers are sorted first; 5 and 6 are
  // sdd and sdc.
  std::sort(disks.begin(), disks.end());
  EXPECT_EQ(disks, (std::vector<int>{5, 6}));
  EXPECT_EQ(md[0].startingOffset, 0u);
  auto mdPart = lb::VolumeExtents(kRoot, "md127p1", drives);  // partition of the array
  EXPECT_EQ(mdPart.size(), 2u);
  auto whole = lb::VolumeExtents(kRoot, "sdb", drives);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].diskNumber, 2);
  // Loop and RAM devices and unknown names map to no physical disk.
  EXPECT_TRUE(lb::VolumeExtents(kRoot, "loop0", drives).empty());
  EXPECT_TRUE(lb::VolumeExtents(kRoot, "ram0", drives).empty());
  EXPECT_TRUE(lb::VolumeExtents(kRoot, "nosuch", drives).empty());
}

// Fields after the name follow /proc/diskstats: reads, merged reads, sectors read, read ms,
// writes, merged writes, sectors written, write ms, in-flight, busy ms; sectors become bytes at
// 512 each. A short line is dropped, an unreadable one is skipped without losing the rest, and
// nvme0n1's 11 fields suffice.
TEST(DiskStats, ParsesCumulativeCounters) {
  auto stats = lb::ParseDiskStats(
      "   8       0 sda 1200 30 96000 500 800 20 64000 900 0 1100 1400 0 0 0 0\n"
      "   8      16 sdb 5 0\n"
      "bad line\n"
      " 259       0 nvme0n1 10 0 2048 4 20 0 4096 8 0 12 12\n");
  ASSERT_EQ(stats.count("sda"), 1u);
  EXPECT_EQ(stats.count("sdb"), 0u);  // too few fields
  const auto& s = stats["sda"];
  EXPECT_EQ(s.reads, 1200u);
  EXPECT_EQ(s.bytesRead, 96000u * 512);
  EXPECT_EQ(s.readTimeMs, 500u);
  EXPECT_EQ(s.writes, 800u);
  EXPECT_EQ(s.bytesWritten, 64000u * 512);
  EXPECT_EQ(s.writeTimeMs, 900u);
  EXPECT_EQ(s.busyMs, 1100u);
  EXPECT_EQ(stats["nvme0n1"].bytesWritten, 4096u * 512);
}

// CapEff is a hex mask with bit n for capability n. 0x20000 is bit 17, CAP_SYS_RAWIO, and
// 0x1ffffffffff covers bits 0 to 40, including CAP_SYS_ADMIN at 21. Unparseable hex or a missing
// CapEff line counts as not held.
TEST(Privileges, EffectiveCapabilityBits) {
  const char* status = "Name:\tx\nCapInh:\t0000000000000000\nCapEff:\t0000000000020000\n";
  EXPECT_TRUE(lb::HasEffectiveCapability(status, lb::kCapSysRawio));
  EXPECT_FALSE(lb::HasEffectiveCapability(status, lb::kCapSysAdmin));
  EXPECT_TRUE(lb::HasEffectiveCapability("CapEff:\t000001ffffffffff\n", lb::kCapSysAdmin));
  EXPECT_FALSE(lb::HasEffectiveCapability("CapEff:\tzz\n", lb::kCapSysRawio));
  EXPECT_FALSE(lb::HasEffectiveCapability("Name:\tx\n", lb::kCapSysRawio));
}

}  // namespace
