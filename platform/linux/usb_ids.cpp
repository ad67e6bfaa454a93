#include "linux/usb_ids.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "linux/sysfs_util.h"

namespace platform::linux_backend {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// "host6", "usb2": the prefix and digits only.
bool Numbered(const std::string& part, const char* prefix) {
  const std::string p(prefix);
  return part.size() > p.size() && part.compare(0, p.size(), p) == 0 &&
         std::all_of(part.begin() + static_cast<std::ptrdiff_t>(p.size()), part.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A 16-bit hexadecimal attribute ("152d").
std::optional<std::uint16_t> Hex16(const fs::path& file) {
  const std::string text = ReadAttribute(file);
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::uint16_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool ReadUsbDeviceId(const fs::path& root, const std::string& devicePath, UsbDeviceId* id) {
  const std::vector<std::string> parts = Segments(devicePath);
  // The SCSI host the disk hangs from, and a USB bus above it.
  std::size_t host = parts.size();
  for (std::size_t k = 0; k < parts.size(); ++k)
    if (Numbered(parts[k], "host")) host = k;
  if (host == parts.size()) return false;
  const bool usb = std::any_of(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(host),
                               [](const std::string& p) { return Numbered(p, "usb"); });
  if (!usb) return false;
  // Upwards from the host: USB interfaces ("2-1.4:1.0") have no idVendor;
  // the first folder that has one is the device that holds the disk.
  for (std::size_t k = host; k-- > 0;) {
    if (Numbered(parts[k], "usb")) return false;  // the root hub: no enclosure below it
    fs::path folder = root / "sys";
    for (std::size_t i = 0; i <= k; ++i) folder /= parts[i];
    std::error_code ec;
    if (!fs::exists(folder / "idVendor", ec)) continue;
    const auto vendor = Hex16(folder / "idVendor");
    const auto product = Hex16(folder / "idProduct");
    if (!vendor || !product) return false;
    id->vendor = *vendor;
    id->product = *product;
    id->bcdDevice = Hex16(folder / "bcdDevice").value_or(0);
    return true;
  }
  return false;
}

}  // namespace platform::linux_backend
