// Building the drive table: one row per drive letter, then one per disk that
// carries no mounted volume.
#include <string>

#include "engine/smart_info.h"
#include "enumeration/volume_mapping.h"
#include "frame/log.h"

namespace hwscope {
namespace {

// Fills drives[] from the logical-drive bitmask, one row per letter A to Z at its own index, then
// extra rows from kFirstDiskRow for openable physical devices that no letter maps to. Mapping
// workers for fixed and non-floppy removable letters all start first, each logging into its own
// LogBuffer. A second pass collects them in letter order through FinishPhysicalDeviceID, so their
// log lines come out in order. A fixed volume on a disk already mapped by an earlier letter is
// appended to that earlier row and marks its own row covered.
constexpr std::uint64_t kUnknownSize = ~0ull;

std::uint64_t VolumeTotalBytes(wchar_t letter) {
  std::uint64_t total = 0;
  std::uint64_t freeBytes = 0;
  platform::Platform& os = platform::Current();
  if (os.GetDiskFreeSpace(letter, &total, &freeBytes)) {
    // The capacity is logged in MiB, truncated to int.
    Logf("GetDiskFreeSpaceEx succeeded.  Volume \"%c:\" capacity: %d MB", static_cast<char>(letter),
         static_cast<int>(total / 1048576));
    return total;
  }
  const std::uint32_t error = os.LastError();
  Logf("GetDiskFreeSpaceEx failed with: %d, %s", static_cast<int>(error),
       SystemErrorText(error).c_str());
  // All bits set marks an unknown size, so it cannot be confused with a real total of 0 bytes.
  return kUnknownSize;
}

void AppendVolume(DriveRow& row, int driveNumber, wchar_t letter, std::uint64_t size) {
  // A full or negative count drops the volume silently; a row holds at most kMaxVolumesPerRow.
  if (row.volumeCount < 0 || row.volumeCount >= kMaxVolumesPerRow) return;
  row.volumeList[row.volumeCount] = driveNumber;
  row.volumeLetters[row.volumeCount] = letter;
  row.volumeSizes[row.volumeCount] = size;
  ++row.volumeCount;
}

void LogGettingDriveId(wchar_t letter, int driveType) {
  Logf("Getting physical drive ID of drive %c:  - drive type %d", static_cast<char>(letter), driveType);
}

bool RowListsDevice(const DriveRow& row, int device) {
  // Reads at most kMaxDevices entries even if physicalCount is larger.
  for (int i = 0; i < row.physicalCount && i < kMaxDevices; ++i) {
    if (row.physicalList[i] == device) return true;
  }
  return false;
}

}  // namespace

int CSMARTInfo::BuildDrivesInfo(int flag) {
  (void)flag;
  Logf("%s[%d]: Building drives info", "CSMARTInfo::BuildDrivesInfo", 201);
  platform::Platform& os = platform::Current();
  const std::uint32_t present = os.LogicalDrives();
  int counter = 0;

  // The volumes' workers all start first, each under its own budget; their
  // results and lines are then taken letter by letter.
  std::int32_t types[26] = {};
  std::shared_ptr<VolumeMapping> mappings[26];
  for (int index = 0; index < 26; ++index) {
    // The bit index is the letter: bit 0 is A:, bit 2 is C:.
    if ((present >> index & 1u) == 0) continue;
    const wchar_t letter = static_cast<wchar_t>(L'A' + index);
    types[index] = static_cast<std::int32_t>(os.GetDriveType(letter));
    const bool removable = types[index] == platform::kDriveRemovable;
    // Only fixed drives and removable ones from C: on get a worker; removable A: and B: count as
    // floppies, and other types are only labelled.
    if (!((removable && index >= 2) || types[index] == platform::kDriveFixed)) continue;
    // The letter's lines, the worker's included, go out together.
    auto lines = std::make_shared<LogBuffer>();
    {
      ScopedLogSink sink(lines.get());
      LogGettingDriveId(letter, types[index]);
    }
    // With acquireInTurn set, the record is only created here and its worker starts when
    // FinishPhysicalDeviceID takes it, so letters are mapped one after another instead of in
    // parallel.
    mappings[index] = StartPhysicalDeviceID(letter, !options_.acquireInTurn, lines);
  }

  std::uint32_t mask = present;
  // mask shifts with index, so bit 0 always belongs to the current letter.
  for (int index = 0; index < 26; ++index, mask >>= 1) {
    if ((mask & 1u) == 0) continue;
    const wchar_t letter = static_cast<wchar_t>(L'A' + index);
    DriveRow& row = drives[index];
    std::string label;
    label += static_cast<char>(letter);
    label += ": ";
    row.driveLetter = letter;
    row.present = 1;
    row.driveType = types[index];
    // Letters without a worker log this line directly, as they have no buffer.
    if (!mappings[index]) LogGettingDriveId(letter, row.driveType);

    const bool removable = row.driveType == platform::kDriveRemovable;
    if (removable && index < 2) {
      label += " [Floppy]";
    } else if (removable || row.driveType == platform::kDriveFixed) {
      label += removable ? " [Removable]" : "";
      int count = 0;
      const int result = FinishPhysicalDeviceID(mappings[index], &count, row.physicalList, kMaxDevices);
      // A failed or timed-out mapping skips the label line and the counter, though present, letter
      // and type are already set on the row.
      if (result < 0) {
        Logf("Error getting physical drive ID of drive \"%c:\"", static_cast<char>(letter));
        continue;
      }
      // From here a non-floppy removable is stored as fixed, but the local removable still keeps
      // it out of the shared-disk merge and labels it [Removable].
      if (removable) row.driveType = platform::kDriveFixed;

      // Row set-up.
      row.detectedOrdinal = detectedDriveCount++;
      row.smartRow = index;
      row.volumeCount = 0;
      // A volume with more extents than the reply holds (234) has no device
      // numbers: its count is not a list length.
      row.physicalCount = result == 0 ? (count < 0 ? 0 : (count > kMaxDevices ? kMaxDevices : count)) : 0;
      for (int i = 0; i < row.physicalCount; ++i) {
        Logf("Fixed drive found, %c:\\, phyID = %d", static_cast<char>(letter), row.physicalList[i]);
      }
      // Each row lists its own volume first, using its letter index as the volume number.
      const std::uint64_t size = VolumeTotalBytes(letter);
      AppendVolume(row, index, letter, size);

      if (!removable) {
        // Shared-disk merge: an earlier row on the same disk lists this volume too.
        for (int earlier = 0; earlier < index; ++earlier) {
          DriveRow& other = drives[earlier];
          for (int i = 0; i < row.physicalCount; ++i) {
            for (int j = 0; j < other.physicalCount && j < kMaxDevices; ++j) {
              if (row.physicalList[i] != other.physicalList[j]) continue;
              row.covered = 1;
              // The volume is appended to the earlier row for each matching pair of disk numbers,
              // and this row is marked covered while keeping its own entry.
              AppendVolume(other, index, letter, size);
            }
          }
        }
        label += " [Local Drive]";
      }
    } else if (row.driveType == platform::kDriveRemote) {
      label += " [Networked]";
    } else if (row.driveType == platform::kDriveCdrom) {
      label += " [CD/DVD]";
    } else if (row.driveType == platform::kDriveRamdisk) {
      label += " [Ramdisk]";
    } else {
      label += " [Unknown type]";
    }
    ++counter;
    Logf("Drive #%d detected, \"%s\"", index, label.c_str());
  }

  Logf("Looking for unformatted devices...");
  int unformatted = 0;
  int nextRow = kFirstDiskRow;
  // Disk rows fill from kFirstDiskRow up to kMaxDriveRows; devices beyond the last free row are
  // not examined.
  for (int device = 0; device < kMaxDevices && nextRow < kMaxDriveRows; ++device) {
    // A device that OpenSMARTNT does not open with 0 is skipped.
    if (OpenSMARTNT(device, false) != 0) continue;
    Logf("Opening phyID = %d successful!", device);
    bool found = false;
    // A device listed by any letter row already has a place in the table.
    for (int index = 0; index < kFirstDiskRow && !found; ++index) found = RowListsDevice(drives[index], device);
    if (found) {
      Logf("PhyID = %d already found!", device);
      continue;
    }
    DriveRow& row = drives[nextRow];
    row.detectedOrdinal = detectedDriveCount++;
    row.smartRow = nextRow;
    row.volumeCount = 0;
    // volumeList[0] holds the row index, but volumeCount stays 0, so no volume is listed for the
    // disk.
    row.volumeList[0] = nextRow;
    row.driveLetter = 0;
    row.present = 1;
    row.driveType = platform::kDriveFixed;
    row.physicalList[0] = device;
    row.physicalCount = 1;
    Logf("Unformated fixed drive found, phyID = %d", device);
    ++nextRow;
    ++unformatted;
    ++counter;
  }
  Logf("Number of unformatted fixed drives found: %d!", unformatted);
  // The count covers letter rows that passed the mapping plus the disk rows added above.
  return counter;
}

}  // namespace hwscope
