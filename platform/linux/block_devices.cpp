/*
 * Reads each entry of root/sys/block into a BlockDevice and sorts the devices that are kept by
 * their sysfs device path. DescribeBlockDevice does the per-device work. It resolves the sysfs
 * path and drops virtual or excluded names before reading anything else. It then fills the
 * identity and bus fields along a branch chosen by the kernel name prefix and by the parts of the
 * path. ScanBlockDevices sorts the result with HardwarePathLess, PhysicalDrives keeps the first
 * disks of that order as numbered drives, and NvmeAdapterPorts gives port numbers to the NVMe
 * controllers of a drive list.
 */
#include "linux/block_devices.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <system_error>

#include "linux/sysfs_util.h"
#include "platform/wire.h"

namespace platform::linux_backend {
namespace fs = std::filesystem;

namespace {

// Splits on '/' and drops empty parts, so "/devices//pci0000:00/" gives {"devices", "pci0000:00"}
// and an empty path gives no parts.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs once with start equal to the size, finds no slash and adds nothing, then stops
  // when start passes the size.
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// "ata3", "usb2", "virtio1": the prefix followed by digits only.
bool IsNumbered(const std::string& part, const char* prefix) {
  std::string p(prefix);
  // The part must be longer than the prefix, so "ata" alone is rejected and at least one digit
  // must follow.
  if (part.size() <= p.size() || !StartsWith(part, prefix)) return false;
  return std::all_of(part.begin() + p.size(), part.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Returns -1, 0 or 1, comparing runs of digits by value and every other character by its code, for
// example "host9" before "host10".
int NaturalCompare(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      // Leading zeros are stripped, so the longer run is the larger value; "007" and "7" compare
      // equal and the scan goes on past them.
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
      if (int c = na.compare(nb)) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
      ++i;
      ++j;
    }
  }
  // When every compared character is equal, the string with characters left over sorts last.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// Relative path below root/sys of a resolved sysfs path.
std::string BelowSys(const fs::path& root, const fs::path& resolved) {
  std::error_code ec;
  // The sysfs root is canonicalised too, so that the relative path is taken between two resolved
  // paths.
  fs::path sys = fs::weakly_canonical(root / "sys", ec);
  fs::path rel = resolved.lexically_relative(sys);
  std::string text = rel.generic_string();
  // A path that is not below root/sys is returned whole rather than as a relative path that climbs
  // out with "..".
  if (text.empty() || StartsWith(text, "..")) return resolved.generic_string();
  return text;
}

bool ExcludedByName(const std::string& name) {
  static const char* const kPrefixes[] = {"loop", "ram", "zram", "dm-", "md", "nbd", "fd",
                                          "mtdblock", "ubiblock", "drbd", "rbd", "zd"};
  for (const char* p : kPrefixes)
    if (StartsWith(name, p)) return true;
  // Hidden paths of a multipath NVMe namespace: nvme0c1n1.
  if (StartsWith(name, "nvme") && name.find('c') != std::string::npos) return true;
  // eMMC boot and replay-protected areas.
  if (StartsWith(name, "mmcblk") && (name.find("boot") != std::string::npos ||
                                     name.find("rpmb") != std::string::npos))
    return true;
  return false;
}

// SATA when the libata link reports a SATA speed, else parallel ATA.
std::uint32_t LibataBusType(const fs::path& root, const std::vector<std::string>& parts,
                            std::size_t ataIndex) {
  fs::path port = root / "sys";
  // Rebuilds root/sys plus the path up to and including the ataN part, which is the libata port
  // folder.
  for (std::size_t k = 0; k <= ataIndex; ++k) port /= parts[k];
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(port, ec)) {
    std::string link = entry.path().filename().string();
    if (!StartsWith(link, "link")) continue;
    // Any linkN entry with a known SATA speed makes the port SATA; a missing or empty attribute
    // leaves the search going.
    std::string speed = ReadAttribute(entry.path() / "ata_link" / link / "sata_spd");
    if (!speed.empty() && speed != "<unknown>") return wire::kBusSata;
  }
  return wire::kBusAta;
}

std::string HexEscapedFree(std::string text) {
  // VPD serial pages start with a 4-byte header; keep the printable text.
  std::string out;
  for (unsigned char c : text)
    if (c >= 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
  // Non-printable bytes are already dropped; only spaces are trimmed, and a page of nothing but
  // spaces gives an empty serial.
  auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  auto last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

void ReadScsiDevice(const fs::path& root, const fs::path& deviceLink, BlockDevice* dev) {
  std::error_code ec;
  fs::path resolved = fs::canonical(deviceLink, ec);
  if (ec) return;
  std::string address = resolved.filename().string();  // "H:C:T:L"
  unsigned h, c, t, l;
  char tail;
  // The trailing %c only matches when text follows the four numbers, so "2:0:0:0" gives 4 and is
  // accepted, while "2:0:0:0a" gives 5 and leaves hasScsiAddress false.
  if (std::sscanf(address.c_str(), "%u:%u:%u:%u%c", &h, &c, &t, &l, &tail) == 4) {
    dev->hasScsiAddress = true;
    dev->scsiHost = h;
    dev->scsiChannel = c;
    dev->scsiTarget = t;
    dev->scsiLun = l;
  }
  dev->vendor = ReadAttribute(deviceLink / "vendor");
  dev->product = ReadAttribute(deviceLink / "model");
  dev->revision = ReadAttribute(deviceLink / "rev");
  // The first 4 bytes of the page are skipped, and a page of 4 bytes or fewer leaves the serial
  // unset.
  if (auto page = ReadWholeFile(deviceLink / "vpd_pg80"); page && page->size() > 4)
    dev->serial = HexEscapedFree(page->substr(4));
  (void)root;
}

}  // namespace

bool HardwarePathLess(const std::string& a, const std::string& b) {
  // Compares the parts pairwise, and the first differing pair decides.
  auto pa = SplitPath(a), pb = SplitPath(b);
  for (std::size_t k = 0; k < pa.size() && k < pb.size(); ++k) {
    if (pa[k] == pb[k]) continue;
    // Equal-length parts compare as plain text, so fixed-width PCI addresses such as
    // "0000:00:1f.2" and "0000:00:02.0" keep their hex order.
    if (pa[k].size() == pb[k].size()) return pa[k] < pb[k];
    return NaturalCompare(pa[k], pb[k]) < 0;
  }
  // When one path is a prefix of the other, the shorter one sorts first.
  return pa.size() < pb.size();
}

BlockDevice DescribeBlockDevice(const fs::path& root, const std::string& name) {
  BlockDevice dev;
  dev.name = name;
  std::string nodeName = name;
  // A '!' in the kernel name stands for a folder level in the device node, so a name "a!b" gives
  // "/dev/a/b".
  std::replace(nodeName.begin(), nodeName.end(), '!', '/');
  dev.devNode = "/dev/" + nodeName;
  fs::path block = root / "sys" / "block" / name;
  std::error_code ec;
  fs::path resolved = fs::canonical(block, ec);
  // When the sysfs link does not resolve, "block/<name>" stands in as the path, and the device
  // then sorts by that text.
  dev.devicePath = ec ? ("block/" + name) : BelowSys(root, resolved);
  ParseMajorMinor(ReadAttribute(block / "dev"), &dev.major, &dev.minor);

  // Virtual devices (loop, RAM, dm, md, ...) are left out before anything
  // else is read; a multipath NVMe namespace lives below its subsystem.
  auto parts = SplitPath(dev.devicePath);
  // parts[0] and parts[1] are only read after the size check; an NVMe multipath head is the one
  // virtual device kept.
  bool isVirtualTree = parts.size() >= 2 && parts[0] == "devices" && parts[1] == "virtual";
  bool nvmeHead = isVirtualTree && parts.size() >= 3 && parts[2] == "nvme-subsystem";
  if ((isVirtualTree && !nvmeHead) || ExcludedByName(name)) {
    dev.kind = DeviceKind::kExcluded;
    return dev;
  }
  std::string scsiType = ReadAttribute(block / "device" / "type");
  // An "sr" name or a SCSI peripheral type of 5 makes the device optical, which keeps it in
  // ScanBlockDevices but out of PhysicalDrives.
  dev.kind = (StartsWith(name, "sr") || scsiType == "5") ? DeviceKind::kOptical : DeviceKind::kDisk;
  // The size attribute counts 512-byte units whatever the logical block size, so 1953525168 gives
  // 1000204886016 bytes.
  if (auto sectors = ReadNumber(block / "size")) dev.sizeBytes = *sectors * 512;
  // A value outside 512..65536, or an unreadable one, leaves the default of 512.
  if (auto lbs = ReadNumber(block / "queue" / "logical_block_size"); lbs && *lbs >= 512 && *lbs <= 65536)
    dev.logicalBlockSize = static_cast<std::uint32_t>(*lbs);
  dev.removable = ReadAttribute(block / "removable") == "1";

  std::size_t ataIndex = parts.size();
  bool usb = false, sas = false, iscsi = false, firewire = false, virtio = false;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::string& p = parts[k];
    // Only the first ataN part is kept, as the port used later by LibataBusType.
    if (IsNumbered(p, "ata") && ataIndex == parts.size()) ataIndex = k;
    if (IsNumbered(p, "usb")) usb = true;
    if (StartsWith(p, "end_device-")) sas = true;
    if (IsNumbered(p, "session")) iscsi = true;
    if (IsNumbered(p, "fw")) firewire = true;
    if (IsNumbered(p, "virtio")) virtio = true;
  }

  if (StartsWith(name, "nvme")) {
    dev.busType = wire::kBusNvme;
    fs::path ctrl = block / "device";
    fs::path ctrlResolved = fs::canonical(ctrl, ec);
    // For a plain namespace the device link resolves to the controller folder, whose name such as
    // "nvme0" becomes the controller.
    if (!ec) dev.nvmeController = ctrlResolved.filename().string();
    if (nvmeHead && !ec) {
      // Take the subsystem's first controller for the adapter and the order.
      std::vector<std::string> controllers;
      for (const auto& entry : fs::directory_iterator(ctrlResolved, ec)) {
        std::string c = entry.path().filename().string();
        if (IsNumbered(c, "nvme")) controllers.push_back(c);
      }
      // The natural order puts nvme2 before nvme10, so the same controller is chosen on every run.
      std::sort(controllers.begin(), controllers.end(), HardwarePathLess);
      if (!controllers.empty()) {
        dev.nvmeController = controllers.front();
        fs::path first = fs::canonical(ctrlResolved / controllers.front(), ec);
        // The head's path is moved below its first controller, so it sorts with that controller's
        // hardware path rather than below the subsystem.
        if (!ec) dev.devicePath = BelowSys(root, first) + "/" + name;
      }
    }
    dev.vendor = "NVMe";
    dev.product = ReadAttribute(ctrl / "model");
    dev.revision = ReadAttribute(ctrl / "firmware_rev");
    dev.serial = ReadAttribute(ctrl / "serial");
    // Without an nsid attribute, the digits after the last 'n' are used; "nvme0n1" has it at index
    // 5 and gives 1, and n > 4 skips the 'n' of "nvme" itself.
    if (auto nsid = ReadNumber(block / "nsid")) {
      dev.nvmeNamespace = static_cast<std::uint32_t>(*nsid);
    } else if (auto n = name.rfind('n'); n != std::string::npos && n > 4) {
      dev.nvmeNamespace = static_cast<std::uint32_t>(std::strtoul(name.c_str() + n + 1, nullptr, 10));
    }
    return dev;
  }
  if (StartsWith(name, "mmcblk")) {
    dev.busType = wire::kBusSd;
    dev.product = ReadAttribute(block / "device" / "name");
    dev.revision = ReadAttribute(block / "device" / "fwrev");
    dev.serial = ReadAttribute(block / "device" / "serial");
    return dev;
  }
  if (StartsWith(name, "vd") || StartsWith(name, "xvd")) {
    dev.busType = wire::kBusVirtual;
    dev.serial = ReadAttribute(block / "serial");
    return dev;
  }

  // Every remaining device is read as SCSI, which fills the address and identity fields before the
  // bus is chosen.
  ReadScsiDevice(root, block / "device", &dev);
  // The order of the checks sets the priority: a USB part in the path wins over an ATA port, and
  // SAS, iSCSI, FireWire and virtio follow.
  if (usb) {
    dev.busType = wire::kBusUsb;
  } else if (ataIndex < parts.size()) {
    dev.libata = true;
    dev.busType = LibataBusType(root, parts, ataIndex);
  } else if (sas) {
    dev.busType = wire::kBusSas;
  } else if (iscsi) {
    dev.busType = wire::kBusIscsi;
  } else if (firewire) {
    dev.busType = wire::kBus1394;
  } else if (virtio) {
    dev.busType = wire::kBusScsi;  // virtio-scsi
  } else {
    dev.busType = wire::kBusScsi;
  }
  return dev;
}

std::vector<BlockDevice> ScanBlockDevices(const fs::path& root) {
  std::vector<BlockDevice> devices;
  std::error_code ec;
  // A missing root/sys/block sets ec and yields an empty list instead of throwing.
  for (const auto& entry : fs::directory_iterator(root / "sys" / "block", ec)) {
    BlockDevice dev = DescribeBlockDevice(root, entry.path().filename().string());
    if (dev.kind != DeviceKind::kExcluded) devices.push_back(std::move(dev));
  }
  // Devices with the same path fall back to kernel-name order, so the order does not depend on the
  // directory listing.
  std::sort(devices.begin(), devices.end(), [](const BlockDevice& a, const BlockDevice& b) {
    if (a.devicePath != b.devicePath) return HardwarePathLess(a.devicePath, b.devicePath);
    return a.name < b.name;
  });
  return devices;
}

std::vector<BlockDevice> PhysicalDrives(const fs::path& root) {
  std::vector<BlockDevice> disks;
  // Optical drives are skipped before the cap is checked, so they never take a drive number.
  for (auto& dev : ScanBlockDevices(root)) {
    if (dev.kind != DeviceKind::kDisk) continue;
    // At most kMaxPhysicalDrives disks are kept, and the index in the vector is the drive number.
    if (static_cast<int>(disks.size()) >= kMaxPhysicalDrives) break;
    disks.push_back(std::move(dev));
  }
  return disks;
}

}  // namespace platform::linux_backend

namespace platform::linux_backend {

std::vector<std::pair<std::string, unsigned>> NvmeAdapterPorts(const fs::path& root,
                                                               const std::vector<BlockDevice>& drives) {
  // Port numbers are 8 bits wide: only hosts below 256 can clash.
  std::vector<bool> taken(kMaxAdapterPort + 1, false);
  unsigned next = 0;
  std::error_code ec;
  // Records which numbers 0..255 already belong to SCSI hosts and sets next to one past the
  // highest of them.
  for (const auto& entry : fs::directory_iterator(root / "sys" / "class" / "scsi_host", ec)) {
    std::string name = entry.path().filename().string();
    if (!IsNumbered(name, "host")) continue;
    unsigned host = 0;
    auto parsed = std::from_chars(name.data() + 4, name.data() + name.size(), host);
    // from_chars starts after the 4-character "host", and hosts above 255 are ignored since no
    // 8-bit port can clash with them.
    if (parsed.ec != std::errc() || host > kMaxAdapterPort) continue;
    taken[host] = true;
    next = std::max(next, host + 1);
  }
  // After the highest host while that fits, then the free numbers from 0.
  auto take = [&]() -> int {
    // The first pass runs from next up to 255 and the second from 0; with hosts 0..2 the
    // controllers get 3, 4 and so on, but when host 255 exists next is 256 and only the second
    // pass finds a free number.
    for (unsigned from : {next, 0u}) {
      for (unsigned port = from; port <= kMaxAdapterPort; ++port) {
        if (taken[port]) continue;
        taken[port] = true;
        return static_cast<int>(port);
      }
    }
    return -1;
  };
  std::vector<std::pair<std::string, unsigned>> ports;
  for (const auto& d : drives) {
    if (d.nvmeController.empty()) continue;
    bool known = false;
    // A controller shared by several namespaces gets one port, the one its first drive in the list
    // received.
    for (const auto& p : ports) known = known || p.first == d.nvmeController;
    if (known) continue;
    int port = take();
    // Once take fails every later number is gone as well, so the remaining controllers are left
    // out of the result.
    if (port < 0) break;  // no number left: the controller has no adapter name
    ports.emplace_back(d.nvmeController, static_cast<unsigned>(port));
  }
  return ports;
}

}  // namespace platform::linux_backend
