// A /proc/PID/stat line of a helper client: its command name is the
// client's choice (spaces, parentheses, digits). The start time is taken
// from field 22 counted after the last ')', or not at all.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::uint64_t start = 0xDEADBEEF;
  const bool ok = helper::ParseStartTime(line.c_str(), &start);
  if (!ok && start != 0xDEADBEEF) std::abort();  // nothing written on failure
  if (ok && std::strrchr(line.c_str(), ')') == nullptr) std::abort();
  // A line whose name holds a fake field list still gives the real field.
  const std::string wrapped = "42 (" + line.substr(0, line.find('\0')) +
                              ") S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 123456 x";
  std::uint64_t real = 0;
  if (!helper::ParseStartTime(wrapped.c_str(), &real) || real != 123456) std::abort();
  return 0;
}
