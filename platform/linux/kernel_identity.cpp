/*
 * Fills a 512-byte ATA IDENTIFY image for a disk and picks its preferred /dev/disk/by-id name.
 * KernelIdentify first looks for the libata id file below the disk's ataN port and parses its 256
 * hex words. When that fails, it builds an image from the sysfs vendor, product, serial, revision
 * and size. ByIdName reads the by-id links and ranks the ones that resolve to the disk's device
 * node.
 */
#include "linux/kernel_identity.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "linux/sysfs_util.h"

namespace platform::linux_backend {
namespace fs = std::filesystem;

namespace {

// IDENTIFY DEVICE text fields: words, characters in byte-swapped pairs.
constexpr int kSerialWord = 10, kSerialWords = 10;
constexpr int kFirmwareWord = 23, kFirmwareWords = 4;
constexpr int kModelWord = 27, kModelWords = 20;

// Stores a word little-endian: the low byte at 2*word and the high byte after it.
void PutWord(std::uint8_t* id, int word, std::uint16_t value) {
  id[2 * word] = static_cast<std::uint8_t>(value);
  id[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutText(std::uint8_t* id, int word, int words, const std::string& text) {
  for (int i = 0; i < 2 * words; ++i) {
    const char c = i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : ' ';
    // i ^ 1 swaps each pair of characters, so "AB" is stored as 'B','A'; the text is padded with
    // spaces or cut to 2*words characters.
    id[2 * word + (i ^ 1)] = static_cast<std::uint8_t>(c);
  }
}

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  return text.substr(first);
}

// The model text of an IDENTIFY image.
std::string ModelOf(const std::uint8_t* id) {
  std::string model;
  for (int i = 0; i < 2 * kModelWords; ++i)
    model.push_back(static_cast<char>(id[2 * kModelWord + (i ^ 1)]));
  return Trimmed(model);
}

// The ata_device folder of a libata disk: below its ataN port, the device
// "devN.T" (or "devN.C.T" behind a port multiplier) whose numbers match
// the disk's SCSI channel and target.
bool ReadLibataIdentify(const fs::path& root, const BlockDevice& disk, std::uint8_t* id) {
  if (!disk.libata) return false;
  fs::path port = root / "sys";
  bool found = false;
  // Walks the device path one component at a time up to the first ataN folder, which becomes the
  // port.
  for (const auto& part : fs::path(disk.devicePath)) {
    port /= part;
    const std::string name = part.string();
    if (name.size() > 3 && name.compare(0, 3, "ata") == 0 &&
        std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  const std::string number = port.filename().string().substr(3);
  // For ata3 with channel 0 and target 1 this gives "dev3.1"; a non-zero channel 2 gives
  // "dev3.2.1".
  const std::string wanted =
      "dev" + number + "." +
      (disk.scsiChannel != 0 ? std::to_string(disk.scsiChannel) + "." : std::string()) +
      std::to_string(disk.scsiTarget);
  std::vector<fs::path> ids;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(port, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // When the entry is more than 4 levels down, the iterator does not step into it.
    if (it.depth() > 4) it.disable_recursion_pending();
    // Only files named id whose grandparent folder is ata_device are taken, that is
    // .../ata_device/<dev>/id.
    if (it->path().filename() == "id" && it->path().parent_path().parent_path().filename() == "ata_device")
      ids.push_back(it->path());
  }
  for (const fs::path& file : ids) {
    // The folder name is checked only when several id files exist; a single one is used without
    // the check.
    if (ids.size() > 1 && file.parent_path().filename() != wanted) continue;
    const auto text = ReadWholeFile(file);
    if (!text || !ParseLibataId(*text, id)) continue;
    // sysfs shows the first 16 characters of the model: they must agree.
    const std::string model = ModelOf(id);
    // The parsed model must begin with the sysfs product text, or this file is skipped for the
    // next one.
    if (!disk.product.empty() && model.compare(0, disk.product.size(), disk.product) != 0) continue;
    return true;
  }
  return false;
}

}  // namespace

// Accepts exactly 256 whitespace-separated tokens of 4 hex digits each, stored as words in order.
bool ParseLibataId(const std::string& text, std::uint8_t identify[512]) {
  int words = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
    // A token that is not exactly 4 hex digits, a non-space right after the digits, or a 257th
    // token rejects the whole text.
    if (end - i != 4 || (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ||
        words == 256)
      return false;
    const auto value = static_cast<std::uint16_t>(std::stoul(text.substr(i, 4), nullptr, 16));
    PutWord(identify, words++, value);
    i = end;
  }
  // Fewer than 256 tokens also fail; on failure the words already stored remain in the image.
  return words == 256;
}

bool KernelIdentify(const fs::path& root, const BlockDevice& disk, std::uint8_t identify[512]) {
  std::memset(identify, 0, 512);
  if (ReadLibataIdentify(root, disk, identify)) return true;
  // The image is cleared again, because a failed libata parse may have left words behind.
  std::memset(identify, 0, 512);
  // A SAT bridge reports "ATA" as vendor: the model alone names the drive.
  std::string model = disk.product;
  // A vendor other than "ATA" is put in front of the product, giving for example "vendor product";
  // with no model text at all there is no image.
  if (!disk.vendor.empty() && disk.vendor != "ATA") model = disk.vendor + " " + model;
  model = Trimmed(model);
  if (model.empty()) return false;
  PutText(identify, kSerialWord, kSerialWords, disk.serial);
  PutText(identify, kFirmwareWord, kFirmwareWords, disk.revision);
  PutText(identify, kModelWord, kModelWords, model);
  const std::uint64_t sectors = disk.sizeBytes / 512;
  // Bit 10 of words 83 and 86 marks 48-bit addressing as supported and enabled, so readers use the
  // sector count in words 100..103.
  PutWord(identify, 83, 1u << 10);  // 48-bit addresses
  PutWord(identify, 86, 1u << 10);
  // The 48-bit sector count goes into four words, lowest 16 bits first, in units of 512 bytes
  // whatever the logical block size.
  for (int w = 0; w < 4; ++w) PutWord(identify, 100 + w, static_cast<std::uint16_t>(sectors >> (16 * w)));
  // Words 60..61 hold the 28-bit count, capped at 0x0FFFFFFF; 1953525168 sectors exceeds the cap
  // and stores 0x0FFFFFFF.
  const std::uint64_t lba28 = std::min<std::uint64_t>(sectors, 0x0FFFFFFF);
  PutWord(identify, 60, static_cast<std::uint16_t>(lba28));
  PutWord(identify, 61, static_cast<std::uint16_t>(lba28 >> 16));
  return true;
}

std::string ByIdName(const fs::path& root, const BlockDevice& disk) {
  static const char* const kPreference[] = {"ata-", "nvme-", "scsi-", "usb-", "mmc-", "virtio-",
                                            "wwn-"};
  const fs::path folder = root / "dev" / "disk" / "by-id";
  const fs::path node = root / fs::path(disk.devNode).relative_path();
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(node, ec);
  std::string best;
  // A link with no preferred prefix ranks one past the list, and the start value is one more
  // again, so any matching link replaces the empty best.
  std::size_t bestRank = std::size(kPreference) + 1;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::error_code linkError;
    if (!entry.is_symlink(linkError)) continue;
    const fs::path resolved = fs::weakly_canonical(entry.path(), linkError);
    // Only symlinks that resolve to the same path as the disk's node under root are candidates.
    if (linkError || resolved != target) continue;
    const std::string name = entry.path().filename().string();
    std::size_t rank = std::size(kPreference);
    for (std::size_t k = 0; k < std::size(kPreference); ++k)
      if (name.rfind(kPreference[k], 0) == 0) {
        rank = k;
        break;
      }
    // Ties: the shorter name, then the first in name order (stable).
    if (rank < bestRank || (rank == bestRank && (name.size() < best.size() ||
                                                 (name.size() == best.size() && name < best)))) {
      best = name;
      bestRank = rank;
    }
  }
  // The name is returned under /dev/disk/by-id without root in front, and as an empty string when
  // no link matched.
  return best.empty() ? std::string() : "/dev/disk/by-id/" + best;
}

}  // namespace platform::linux_backend
