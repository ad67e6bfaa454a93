// Builds a machine's /sys and /proc from arbitrary text and reads it as the
// Linux backend does: block devices, physical drives, NVMe adapter ports,
// the USB IDs of enclosures, the disks beneath volumes (holders and
// slaves) and logical drives.
//
// The text is a list of lines below a fresh root folder:
//   path: text       a file holding text ("\n" in it stands for a line end)
//   path -> target   a symbolic link; the target is relative, its ".." come
//                    first, and it may not lead out of the root
//   path/            a folder
// Paths are relative and hold no "." or ".." parts; other lines are skipped.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "linux/block_devices.h"
#include "linux/mount_table.h"
#include "linux/usb_ids.h"
#include "linux/volume_extents.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
namespace lb = platform::linux_backend;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SafeRelative(const fs::path& p) {
  if (p.empty() || p.is_absolute()) return false;
  int parts = 0;
  for (const auto& part : p) {
    if (part == "." || part == ".." || part.empty() || ++parts > 24) return false;
  }
  return true;
}

bool Inside(const fs::path& root, const fs::path& p) {
  const std::string r = root.string() + "/";
  const std::string s = p.lexically_normal().string();
  return s + "/" == r || s.rfind(r, 0) == 0;
}

// "../../devices/x": the ".." parts first, then plain names only.
bool SafeTarget(const fs::path& target) {
  if (target.empty() || target.is_absolute()) return false;
  bool names = false;
  for (const auto& part : target) {
    if (part == "..") {
      if (names) return false;
    } else if (part == "." || part.empty()) {
      return false;
    } else {
      names = true;
    }
  }
  return true;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void Build(const fs::path& root, const std::string& description) {
  std::istringstream lines(description);
  std::string line;
  std::error_code ec;
  int count = 0;
  while (std::getline(lines, line) && ++count <= 600) {
    std::size_t at;
    if ((at = line.find(" -> ")) != std::string::npos) {
      const fs::path link = line.substr(0, at), target = line.substr(at + 4);
      if (!SafeRelative(link) || !SafeTarget(target)) continue;
      fs::create_directories((root / link).parent_path(), ec);
      const fs::path folder = fs::canonical((root / link).parent_path(), ec);
      if (ec || !Inside(root, folder) || !Inside(root, folder / target)) continue;
      fs::create_symlink(target, root / link, ec);
    } else if ((at = line.find(": ")) != std::string::npos) {
      const fs::path file = line.substr(0, at);
      if (!SafeRelative(file)) continue;
      fs::create_directories((root / file).parent_path(), ec);
      const fs::path folder = fs::canonical((root / file).parent_path(), ec);
      if (ec || !Inside(root, folder)) continue;
      std::ofstream(folder / file.filename(), std::ios::binary) << Unescape(line.substr(at + 2));
    } else if (!line.empty() && line.back() == '/') {
      const fs::path folder = line.substr(0, line.size() - 1);
      if (!SafeRelative(folder)) continue;
      fs::create_directories(root / folder, ec);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = fuzz::ScratchFolder("fuzz-sysfs") / "machine";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root, ec);
  Check(!ec);
  Build(root, std::string(reinterpret_cast<const char*>(data), size));

  const auto devices = lb::ScanBlockDevices(root);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    Check(devices[i].kind != lb::DeviceKind::kExcluded);
    Check(!lb::HardwarePathLess(devices[i].devicePath, devices[i].devicePath));
    if (i > 0) Check(!lb::HardwarePathLess(devices[i].devicePath, devices[i - 1].devicePath));
  }
  const auto drives = lb::PhysicalDrives(root);
  Check(drives.size() <= static_cast<std::size_t>(lb::kMaxPhysicalDrives));
  std::set<unsigned> ports;
  for (const auto& [controller, port] : lb::NvmeAdapterPorts(root, drives)) {
    Check(!controller.empty() && port <= lb::kMaxAdapterPort);
    Check(ports.insert(port).second);
  }
  // The USB IDs of each disk's enclosure, and the disks beneath every
  // block device (holders and slaves may form any graph, loops too).
  for (const auto& d : devices) {
    platform::UsbDeviceId id;
    lb::ReadUsbDeviceId(root, d.devicePath, &id);
    for (const auto& e : lb::VolumeExtents(root, d.name, drives))
      Check(e.diskNumber >= 0 && e.diskNumber < lb::kMaxPhysicalDrives);
  }
  for (const auto& entry : fs::directory_iterator(root / "sys/class/block", ec))
    for (const auto& e : lb::VolumeExtents(root, entry.path().filename().string(), drives))
      Check(e.diskNumber >= 0 && e.diskNumber < lb::kMaxPhysicalDrives);
  wchar_t previous = L'B';
  for (const auto& d : lb::LogicalDrives(root)) {
    Check(d.letter > previous && d.letter <= L'Z');
    previous = d.letter;
  }
  return 0;
}
