// The disk activity counters of this machine, as the device library reports
// them: cumulative per physical disk, so that a rate comes from two samples.
#pragma once

#include <cstdint>
#include <vector>

namespace appcore {

struct DiskActivitySample {
  std::uint64_t tickMs = 0;         // when the sample was taken (monotonic)
  std::uint64_t bytesRead = 0;      // since boot
  std::uint64_t bytesWritten = 0;   // since boot
  std::uint64_t reads = 0;          // completed read requests
  std::uint64_t writes = 0;         // completed write requests
  std::uint64_t busyMs = 0;         // time the disk had requests in flight
  std::uint64_t readTimeMs = 0;     // summed time of read requests
  std::uint64_t writeTimeMs = 0;    // summed time of write requests
};

// Physical disk numbers that have activity counters now.
std::vector<int> ActivityDisks();

// One sample of a disk's counters; false when the disk has none.
bool SampleDiskActivity(int disk, DiskActivitySample* sample);

}  // namespace appcore
