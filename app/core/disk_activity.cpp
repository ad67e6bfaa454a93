/*
 * Thin wrapper over the hwscope activity calls. ActivityDisks lists the disk numbers and enlarges
 * its buffer when the library reports more, and SampleDiskActivity copies one set of counters into
 * the application's own struct.
 */
#include "core/disk_activity.h"

#include "hwscope/hwscope_ext.h"

namespace appcore {

std::vector<int> ActivityDisks() {
  std::vector<int> disks(32);
  // The list can grow between the two calls when a disk is plugged in.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int count = static_cast<int>(disks.size());
    const int rc = HwscopeExt_Activity_GetDisks(disks.data(), &count);
    if (rc == 0) {
      disks.resize(static_cast<std::size_t>(count));
      return disks;
    }
    // Retries only when the library reports a too-small buffer and asks for more entries than were
    // offered; any other failure gives an empty list.
    if (rc != HWSCOPE_E_BUFFER || count <= static_cast<int>(disks.size())) break;
    disks.resize(static_cast<std::size_t>(count));
  }
  return {};
}

bool SampleDiskActivity(int disk, DiskActivitySample* sample) {
  HwscopeDiskActivity s{};
  if (sample == nullptr || HwscopeExt_Activity_Sample(&s, disk) != 0) return false;
  *sample = DiskActivitySample{s.tickMs, s.bytesRead, s.bytesWritten, s.reads,
                               s.writes, s.busyMs,    s.readTimeMs,   s.writeTimeMs};
  return true;
}

}  // namespace appcore
