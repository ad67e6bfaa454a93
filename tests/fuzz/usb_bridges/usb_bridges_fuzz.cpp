// Feeds arbitrary text as a bridge table file, read the way the library
// reads it (through the bounded reader). Every line becomes an entry or a
// problem naming its line; an entry names a bridge that may be named and a
// range that does not run backwards; and the lookup agrees with the entries.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "acquisition/usb_bridges.h"
#include "scratch_folder.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = (fuzz::ScratchFolder("fuzz-usb-bridges") / "usb_bridges.conf").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto table = hwscope::LoadUsbBridgeTable({{path, true}, {path + ".missing", true}});
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  if (!text.empty() && text.back() != '\n') ++lines;
  Check(table->lines.size() + table->problems.size() <= lines);
  for (const auto& problem : table->problems) {
    Check(problem.file == path && problem.line >= 1 && problem.line <= static_cast<int>(lines));
    Check(!problem.message.empty());
  }
  for (const auto& line : table->lines) {
    Check(line.productFirst <= line.productLast && line.override && line.file == path);
    platform::UsbDeviceId id;
    id.vendor = line.vendor;
    id.product = line.productLast;
    const hwscope::UsbBridgeLine* found = table->Find(id);
    Check(found != nullptr && found->Matches(id));
    const auto choice = hwscope::BridgeChoice::For(table.get(), id);
    Check(!choice.Describe(0).empty());
  }
  return 0;
}
