/*
 * Maps a drive letter to physical disk numbers on a worker thread bounded by the engine's init
 * timeout. StartPhysicalDeviceID creates a VolumeMapping, registers it in volumeMappings by letter
 * and can start GetPhysicalDeviceIDThread through StartMapping. FinishPhysicalDeviceID starts a
 * pending record, waits until its deadline, flushes the letter's buffered log lines and turns the
 * extent list into distinct disk numbers. The record is held by shared_ptr, so a worker past its
 * deadline keeps writing into its own record after the engine drops it. GetPhysicalDeviceID runs
 * both steps in one call.
 */
#include "enumeration/volume_mapping.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine/smart_info.h"
#include "frame/log.h"
#include "platform/wire.h"

namespace hwscope {
namespace {

using platform::wire::kStorageCheckVerify;
using platform::wire::kVolumeGetVolumeDiskExtents;
constexpr std::uint32_t kExtentsReplySize = platform::wire::kVolumeExtentsReplySize;
// The count field comes before the extents array, so this offset is the shortest reply that can be
// read.
constexpr std::uint32_t kExtentsHeader = offsetof(platform::wire::VolumeDiskExtents, extents);
constexpr std::uint32_t kExtentSize = sizeof(platform::wire::DiskExtent);

// memcpy reads the value from any byte offset without an alignment requirement, in host byte
// order.
std::uint32_t ReadU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void GetPhysicalDeviceIDThread(VolumeMapping& record) {
  // Every Logf of this thread goes to the letter's buffer until the sink ends.
  ScopedLogSink sink(record.log.get());
  platform::Platform& os = *record.platform;
  const char letter = static_cast<char>(record.letter);
  Logf("Checking which physical device ID \"%c:\" is on", letter);
  std::wstring path = L"\\\\.\\";
  path += record.letter;
  path += L':';
  const std::string pathUtf8 = Utf8(path);
  platform::Handle volume = os.OpenDevice(path);
  if (volume == platform::kInvalidHandle) {
    const std::uint32_t error = os.LastError();
    Logf("CreateFile failed");
    Logf("CreateFile >> LastError = 0x%lx \"%s\" for \"%s\"", static_cast<unsigned long>(error),
         SystemErrorText(error).c_str(), pathUtf8.c_str());
    // An open failure returns before any ioctl, with HWSCOPE_E_VOLUME_TIMEOUT as the result.
    record.result = HWSCOPE_E_VOLUME_TIMEOUT;
    return;
  }

  Logf("Check for mounted volume");
  std::uint32_t returned = 0;
  // A drive without a medium fails this check; its handle is closed and the result is
  // HWSCOPE_E_DRIVE_NOT_FIXED.
  if (!os.DeviceControl(volume, kStorageCheckVerify, nullptr, 0, nullptr, 0, &returned)) {
    const std::uint32_t error = os.LastError();
    Logf("Mounted volume check failed");
    Logf("IOCTL_STORAGE_CHECK_VERIFY >> LastError = 0x%lx \"%s\" for \"%s\"",
         static_cast<unsigned long>(error), SystemErrorText(error).c_str(), pathUtf8.c_str());
    os.CloseDevice(volume);
    record.result = HWSCOPE_E_DRIVE_NOT_FIXED;
    return;
  }

  std::uint8_t reply[kExtentsReplySize] = {};
  returned = 0;
  const bool ok = os.DeviceControl(volume, kVolumeGetVolumeDiskExtents, nullptr, 0, reply,
                                   sizeof reply, &returned);
  // A successful reply shorter than the count field goes to the failure branch.
  if (ok && returned >= kExtentsHeader) {
    Logf("IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS success - %d", static_cast<int>(returned));
    const std::uint32_t count = ReadU32(reply);
    // The announced count is capped at INT_MAX to fit the int field.
    record.extentCount = static_cast<int>(std::min<std::uint32_t>(count, 0x7FFFFFFF));
    // Only extents that lie wholly inside the bytes returned are read.
    const std::uint32_t inReply = (std::min(returned, kExtentsReplySize) - kExtentsHeader) / kExtentSize;
    // n is the smallest of the announced count, the record capacity and the whole extents
    // returned. With count 3 but a reply of the header plus 2.5 extents, 2 are read.
    const std::uint32_t n = std::min({count, static_cast<std::uint32_t>(kMappingCapacity), inReply});
    for (std::uint32_t i = 0; i < n; ++i) {
      // The disk number is the first 32-bit field of each extent.
      record.diskNumbers[i] = static_cast<int>(ReadU32(reply + kExtentsHeader + i * kExtentSize));
      Logf("%s[%d]: Disk Number = %d, Number of extents = %d", "GetPhysicalDeviceIDThread", 101,
           record.diskNumbers[i], static_cast<int>(count));
    }
    // When the reply was cut short below capacity, extentCount shrinks to the extents read (3
    // announced, 2 read gives 2). When capacity limited the read, it keeps the announced count,
    // for example 150, and FinishPhysicalDeviceID clamps it to 100.
    if (n < count && n < static_cast<std::uint32_t>(kMappingCapacity)) record.extentCount = static_cast<int>(n);
    record.result = 0;
  } else {
    // A success without the header is logged as ERROR_INVALID_FUNCTION and ends with result -1.
    const std::uint32_t error = ok ? static_cast<std::uint32_t>(platform::kErrorInvalidFunction) : os.LastError();
    Logf("IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS failed - %d", static_cast<int>(error));
    if (error == kMoreData) {
      // The partial reply still holds the number of extents.
      record.extentCount = static_cast<int>(std::min<std::uint32_t>(ReadU32(reply), 0x7FFFFFFF));
      Logf("%s[%d]: volDiskExt.NumberOfDiskExtents = %d", "GetPhysicalDeviceIDThread", 102,
           record.extentCount);
      // Result 234 is positive, so callers can tell it from the -1 failures.
      record.result = kMoreData;
    } else {
      record.result = -1;
      Logf("%s[%d]: Error IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, %d: \"%s\"",
           "GetPhysicalDeviceIDThread", 103, static_cast<int>(error), SystemErrorText(error).c_str());
    }
  }
  // Both reply branches reach this line, so the handle is closed on every path after a successful
  // open.
  os.CloseDevice(volume);
  Logf("Exiting GetPhysicalDeviceIDThread \"%c:\"", letter);
}

std::shared_ptr<VolumeMapping> CSMARTInfo::StartPhysicalDeviceID(
    wchar_t letter, bool now, const std::shared_ptr<LogBuffer>& lines) {
  const int index = letter - L'A';
  {
    ScopedLogSink sink(lines.get());
    Logf("Enter GetPhysicalDeviceID %c:", static_cast<char>(letter));
    if (index >= 0 && index < 26) {
      // A worker of this letter left behind by an earlier call keeps its
      // own record; it is dropped here and ends on its own.
      const std::shared_ptr<VolumeMapping>& old = volumeMappings[index];
      if (old && !old->gate.Done())
        Logf("GetPhysicalDeviceIDThread for Drive #%d still running; left to end", index);
    }
  }
  // Letters outside A to Z flush their buffer at once and get no record.
  if (index < 0 || index >= 26) {
    lines->Flush(false);
    return nullptr;
  }
  auto record = std::make_shared<VolumeMapping>();
  record->platform = platform::CurrentShared();
  record->log = lines;
  record->letter = letter;
  record->budgetMs = options_.initTimeoutMs;
  record->extentCount = kMappingCapacity;
  // Replaces any earlier record of the letter; a worker that is still running keeps its own
  // shared_ptr.
  volumeMappings[index] = record;
  if (now) StartMapping(record);
  return record;
}

void StartMapping(const std::shared_ptr<VolumeMapping>& record) {
  // Cleared before the start so FinishPhysicalDeviceID does not start the same record again.
  record->pending = false;
  // The deadline counts from the start, so an in-turn worker gets its full budget however long the
  // earlier letters took.
  record->deadline = WorkerClock::now() + std::chrono::milliseconds(record->budgetMs);
  record->started = StartBounded(record, GetPhysicalDeviceIDThread);
}

int CSMARTInfo::FinishPhysicalDeviceID(const std::shared_ptr<VolumeMapping>& started, int* count,
                                       int* ids, int capacity) {
  // -1 also covers the null record that StartPhysicalDeviceID returns for an out-of-range letter.
  if (!started || count == nullptr) return -1;
  VolumeMapping& record = *started;
  // In turn: the worker starts only now.
  if (record.pending) StartMapping(started);
  const WorkerOutcome outcome = record.started ? AwaitBounded(record, record.deadline)
                                               : WorkerOutcome::kStartFailed;
  // A worker left behind writes its later lines straight to the log.
  record.log->Flush(outcome == WorkerOutcome::kTimedOut);
  // Start failure and timeout both return -1 and leave the record in volumeMappings, where the
  // next StartPhysicalDeviceID for the letter finds it.
  switch (outcome) {
    case WorkerOutcome::kStartFailed:
      Logf("CreateThread(GetPhysicalDeviceIDThread) failed.");
      return -1;
    case WorkerOutcome::kTimedOut:
      Logf("GetPhysicalDeviceIDThread timed out.");
      return -1;
    case WorkerOutcome::kFinished:
      break;
  }
  // Only a finished worker's slot is cleared; the letter index is in range because records exist
  // only for A to Z.
  volumeMappings[record.letter - L'A'].reset();
  *count = record.extentCount;
  // For any other result, *count keeps extentCount: the extent total for 234, or kMappingCapacity
  // where the worker never set it.
  if (record.result == 0 && record.extentCount > 0) {
    // A volume over several partitions of one disk (LVM, md) has an extent
    // per partition: each disk is listed once, in the order first seen.
    const int extents = std::min(record.extentCount, kMappingCapacity);
    int disks = 0;
    // Deduplicates in place, since kept entries are written at the front and disks never passes i:
    // {2,2,3} gives {2,3} and a count of 2.
    for (int i = 0; i < extents; ++i) {
      const int disk = record.diskNumbers[i];
      if (std::find(record.diskNumbers, record.diskNumbers + disks, disk) != record.diskNumbers + disks)
        continue;
      record.diskNumbers[disks++] = disk;
    }
    *count = disks;
    if (ids != nullptr) {
      // *count stays the full distinct count even when ids has room for fewer.
      const int n = std::min(disks, capacity);
      for (int i = 0; i < n; ++i) ids[i] = record.diskNumbers[i];
    }
  }
  return record.result;
}

int CSMARTInfo::GetPhysicalDeviceID(wchar_t letter, int* count, int* ids, int capacity) {
  // With no count to fill, only the entry line is logged.
  if (count == nullptr) {
    Logf("Enter GetPhysicalDeviceID %c:", static_cast<char>(letter));
    return -1;
  }
  // Runs synchronously, with a fresh buffer and an immediate start.
  return FinishPhysicalDeviceID(StartPhysicalDeviceID(letter, true, std::make_shared<LogBuffer>()),
                                count, ids, capacity);
}

}  // namespace hwscope
