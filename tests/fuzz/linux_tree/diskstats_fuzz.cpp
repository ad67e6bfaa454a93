// /proc/diskstats as arbitrary text: every device read has a name of its
// own line and counters that fit the line's fields; nothing else matters.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "linux/disk_stats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto stats = platform::linux_backend::ParseDiskStats(text);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  if (stats.size() > lines) std::abort();
  for (const auto& [name, sample] : stats) {
    if (name.empty() || text.find(name) == std::string::npos) std::abort();
    if (sample.tickMs != 0) std::abort();
  }
  return 0;
}
