// Feeds arbitrary bytes as a self-test schedule. Whatever the text, the
// schedule keeps limits the runner can use and every reported problem names
// the file and a line of it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "self_test_schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  const auto schedule = hwscope_info::ParseSelfTestSchedule(text, "selftest.conf", &problems);
  for (auto kind : {hwscope_info::SelfTestKind::kShort, hwscope_info::SelfTestKind::kExtended,
                    hwscope_info::SelfTestKind::kConveyance}) {
    const int limit = schedule.Concurrent(kind);
    if (limit < 1 || limit > 64) std::abort();
    schedule.Wants("SERIAL", kind);
  }
  for (const std::string& problem : problems)
    if (problem.rfind("selftest.conf:", 0) != 0 || problem.find("; line ignored.") == std::string::npos)
      std::abort();
  return 0;
}
