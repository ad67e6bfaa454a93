// Feeds arbitrary bytes as the attribute description file. Every record
// kept must carry an identifier from 1 to 255 and be found again by it.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/attribute_descriptions.h"
#include "scratch_folder.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = (fuzz::ScratchFolder("fuzz-smartdesc") / "SMARTdesc.csv").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto& records = appcore::AttributeDescriptions();
  records.clear();
  Check(appcore::LoadAttributeDescriptions(path));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const appcore::AttributeDescription& r = records[i];
    Check(r.id >= 1 && r.id <= 255);
    const int found = appcore::FindAttributeDescription(r.id, r.name);
    Check(found >= 0 && static_cast<std::size_t>(found) <= i);
  }

  // The reader on its own, with another delimiter: rows until the end, each
  // within the line limit, never more rows than bytes.
  appcore::CsvReader reader(L';');
  Check(reader.Open(path));
  std::vector<std::wstring> fields;
  std::size_t rows = 0;
  while (reader.ReadRow(&fields)) {
    Check(++rows <= size);
    std::size_t length = 0;
    for (const auto& f : fields) length += f.size();
    Check(length <= 4095);
  }
  return 0;
}
