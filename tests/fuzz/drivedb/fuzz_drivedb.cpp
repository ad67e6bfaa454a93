// Feeds arbitrary bytes as a drive database file: every entry that reads
// must match (or not) a drive and a USB ID, and every attribute format it
// gives must decode any entry, without a crash or a hang.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "drivedb/drive_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hwscope::drivedb;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto db = Database::FromTexts({{"fuzz.h", text}});
  for (const Problem& p : db->Problems())
    if (p.line < 1 || p.file != "fuzz.h") std::abort();
  const std::uint8_t entry[12] = {194, 0x22, 0, 100, 99, 0x24, 0x00, 0x15, 0x00, 0x25, 0x80, 0x7F};
  for (const char* model : {"ST2000DM001-1CH164", "FIXTURE", ""}) {
    const DriveKnowledge k = db->Match(model, "CC43", std::nullopt);
    for (const AttributeFormat& f : k.formats) {
      const DecodedRaw d = DecodeRaw(f, entry);
      if (d.text.empty()) std::abort();
    }
  }
  db->FindUsb(0x152d, 0x0578, 0x0204);
  db->StatusText();
  return 0;
}
