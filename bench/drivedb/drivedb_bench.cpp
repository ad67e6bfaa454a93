// What the drive database costs a process: reading and compiling it, then
// matching 24 drives (each once, as an Init does) and decoding their
// attributes, in CPU time; beside it the same decoding without a database
// (every raw value raw48, as before the database was read).
//
// drivedb_bench [MAIN_FILE]   (default: the standard files)
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "drivedb/drive_database.h"

namespace {

using namespace hwscope::drivedb;

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Model and firmware as drives report them: most are in the Debian file,
// some are not (they are compared with every entry).
const std::pair<const char*, const char*> kDrives[24] = {
    {"ST2000DM001-1CH164", "CC43"},        {"ST31000340AS", "SD15"},
    {"WDC WD40EFRX-68N32N0", "82.00A82"},  {"WDC WD10EZEX-00BN5A0", "01.01A01"},
    {"Samsung SSD 850 EVO 500GB", "EMT02B6Q"}, {"Samsung SSD 860 EVO 1TB", "RVT03B6Q"},
    {"Crucial_CT500MX200SSD1", "MU03"},    {"CT1000MX500SSD1", "M3CR023"},
    {"INTEL SSDSC2BB240G4", "D2010355"},   {"Hitachi HDS721010CLA330", "JP4OA3MA"},
    {"HGST HUS724040ALE640", "MJAOA580"},  {"TOSHIBA DT01ACA300", "MX6OABB0"},
    {"KINGSTON SA400S37240G", "SBFKB1D1"}, {"SanDisk SDSSDH3500G", "X61130RL"},
    {"Corsair Force LS SSD", "S9FM01.8"},  {"ST8000VN004-2M2101", "SC60"},
    {"WDC WD80EFZX-68UW8N0", "83.H0A83"},  {"Micron_1100_MTFDDAK512TBN", "M0DL003"},
    {"Hyperion HD2000-7K DT", "HY04A2"},   {"FIXTURE NOWHERE 1", "1"},
    {"QEMU HARDDISK", "2.5+"},             {"VBOX HARDDISK", "1.0"},
    {"NoName SSD 128GB", "V1.0"},          {"Generic Flash 64G", "0001"},
};

}  // namespace

int main(int argc, char** argv) {
  DatabaseFiles files = StandardFiles();
  if (argc > 1) files = {"", {argv[1]}};
  std::uint8_t entry[12] = {194, 0x22, 0, 100, 99, 0x24, 0x00, 0x15, 0x00, 0x25, 0x00, 0};

  // Before: no database, raw48 for every attribute of every drive.
  const double before0 = CpuMs();
  const auto none = Database::Load({"", {"/nonexistent/drivedb.h"}});
  std::size_t chars = 0;
  for (const auto& [model, firmware] : kDrives) {
    const DriveKnowledge k = none->Match(model, firmware, std::nullopt);
    for (int id = 1; id < 31; ++id) chars += DecodeRaw(k.formats[id], entry).text.size();
  }
  const double before = CpuMs() - before0;

  const double load0 = CpuMs();
  const auto db = Database::Load(files);
  const double load = CpuMs() - load0;
  int matched = 0;
  const double match0 = CpuMs();
  for (const auto& [model, firmware] : kDrives) {
    const DriveKnowledge k = db->Match(model, firmware, std::nullopt);
    matched += k.family.empty() ? 0 : 1;
    for (int id = 1; id < 31; ++id) chars += DecodeRaw(k.formats[id], entry).text.size();
  }
  const double match = CpuMs() - match0;

  std::printf("%s\n", db->StatusText().c_str());
  std::printf("without a database (raw48):     %8.2f ms CPU for 24 drives\n", before);
  std::printf("load and compile the database:  %8.2f ms CPU (%zu entries, %zu problems)\n", load,
              db->EntryCount(), db->Problems().size());
  std::printf("match and decode 24 drives:     %8.2f ms CPU (%d matched an entry)\n", match, matched);
  std::printf("total with the database:        %8.2f ms CPU (goal: at most 20 ms)\n", load + match);
  return chars == 0;
}
