// Feeds arbitrary bytes as a drive's history file to every reader, the
// estimations and recording. Readers must never change the file; a
// recording that succeeds must leave one more set that reads back.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_probe.h"
#include "engine/smart_info.h"
#include "history/history_path.h"
#include "scratch_folder.h"

namespace {

constexpr int kDev = 0;

struct Setup {
  hwscope::CSMARTInfo engine;
  std::string folder;
  std::string file;

  Setup() {
    folder = fuzz::ScratchFolder("fuzz-history").string();
    hwscope::history::SetHistoryFolderForTesting(folder);
    file = folder + "/FUZZ-1.bin";
    hwscope::DriveRow& row = hwscope::EngineProbe::Drives(engine)[0];
    row.present = 1;
    row.driveType = 3;
    row.smartRow = 0;
    row.smartCapable = 1;
    row.physicalList[0] = kDev;
    row.physicalCount = 1;
    row.bridgeType = hwscope::kBridgeNative;
    hwscope::DeviceState& d = hwscope::EngineProbe::Devices(engine)[kDev];
    std::memset(d.identify + 20, ' ', 20);
    std::memcpy(d.identify + 20, "FUZZ-1", 6);
    d.attributeCount = 4;
    const int ids[] = {1, 5, 9, 194};
    for (int i = 0; i < 4; ++i) {
      d.attributes[i].value[0] = static_cast<std::uint8_t>(ids[i]);
      d.attributes[i].value[3] = 100;
      d.attributes[i].threshold[1] = static_cast<std::uint8_t>(i * 10);
    }
  }
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The set count as the file states it: a 32-bit number the interface hands
// out as an int, so a count of 2^31 or more arrives negative (INT_MIN for
// 2^31). Taken back to its 32 bits here; nullopt when there is no count.
std::optional<std::uint32_t> Count(hwscope::CSMARTInfo& e) {
  int n = 0;
  if (e.GetTECDataSetCount(&n, kDev) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup* s = new Setup();
  hwscope::CSMARTInfo& e = s->engine;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(s->file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Indices around the count are worked out in 64 bits; those an int
  // cannot carry are left out.
  const std::optional<std::uint32_t> count = Count(e);
  const long long last = count ? static_cast<long long>(*count) : -1;
  for (long long index : {-1LL, 0LL, 1LL, 2LL, last - 1, last}) {
    if (index < INT_MIN || index > INT_MAX) continue;
    long long t;
    int v, w;
    unsigned long long r;
    e.GetTECDataAtIndex(&t, &v, &w, &r, static_cast<int>(index), 5, kDev);
  }
  if (count && *count <= 4096) {
    std::vector<long long> ts(static_cast<std::size_t>(*count) + 1);
    std::vector<int> vs(ts.size()), ws(ts.size());
    std::vector<unsigned long long> rs(ts.size());
    for (int id : {1, 5, 194, 0}) {
      unsigned n = *count;
      e.ExportTECData(ts.data(), vs.data(), ws.data(), rs.data(), &n, id, kDev);
    }
  }
  long long a, b;
  int id;
  e.EstimateTECByAttributeID(&a, &b, 9, kDev);
  e.EstimateTEC(&a, &b, &id, kDev);
  if (Read(s->file) != bytes) std::abort();  // a reader changed the file

  if (e.RecordTECData(kDev) == 0) {
    const std::optional<std::uint32_t> after = Count(e);
    const std::uint32_t expected = count ? *count + 1u : 1u;
    if (!after || *after != expected) std::abort();
    if (*after <= 100000) {
      std::vector<long long> ts(*after);
      std::vector<int> vs(ts.size()), ws(ts.size());
      std::vector<unsigned long long> rs(ts.size());
      unsigned n = *after;
      if (e.ExportTECData(ts.data(), vs.data(), ws.data(), rs.data(), &n, 5, kDev) != 0)
        std::abort();  // the recorded file does not read back
    }
  }
  return 0;
}
