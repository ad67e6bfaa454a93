// Feeds arbitrary text as /proc/self/mountinfo, then gives the parsed mounts
// drive letters against a fixed sysfs tree (the Linux backend's fixture
// machine).
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "linux/mount_table.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace lb = platform::linux_backend;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto mounts = lb::ParseMountInfo(text);
  Check(mounts.size() <= size / 12 + 1);  // a line that counts has at least 12 characters
  for (const auto& m : mounts) Check(!m.fsType.empty() && !m.mountPoint.empty());

  const auto drives = lb::AssignDriveLetters(SW_FIXTURE_MACHINE, mounts);
  std::set<wchar_t> letters;
  wchar_t previous = L'B';
  for (const auto& d : drives) {
    Check(d.letter > previous && d.letter <= L'Z');
    previous = d.letter;
    Check(letters.insert(d.letter).second);
  }
  return 0;
}
