/*
 * Prepares a copy of hwscope-info that finds a three-point SMART history for drive PRED0001, so
 * its export contains a predicted threshold date. ProgramWithHistory copies the program into the
 * folder, along with its localization file when one exists, and then writes the history file under
 * the name the history library gives for that serial. kPredictingMachine describes the machine
 * whose drive 0 carries that serial; its attribute numbers equal those of the latest history set.
 */
#include "history_program.h"

#include "history/history_path.h"
#include "history_test_support.h"

namespace promtest {

const char kPredictingMachine[] = R"({"drives": [
  {"number": 0, "model": "HGST HTS721010A9E630", "serial": "PRED0001", "firmware": "JB0OA3J0",
   "sectors": 1953525168, "attributes": [
     {"id": 1, "flags": 15, "current": 100, "worst": 99, "raw": 12, "threshold": 6},
     {"id": 5, "flags": 51, "current": 94, "worst": 94, "raw": 31, "threshold": 36},
     {"id": 9, "flags": 50, "current": 90, "worst": 90, "raw": 8765, "threshold": 0}]},
  {"number": 1, "kind": "nvme", "model": "Samsung SSD 970 EVO 500GB", "serial": "S466NX0K",
   "firmware": "2B2QEXE7", "sectors": 976773168, "nvme_health": {"temperature": 310}}],
  "volumes": []})";

std::filesystem::path ProgramWithHistory(const std::filesystem::path& program,
                                         const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / program.filename();
  // overwrite_existing lets the same folder be prepared more than once.
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
  // The library's string file, for the attribute names.
  const std::filesystem::path strings = program.parent_path() / "Hwscope_localization.txt";
  if (std::filesystem::exists(strings))
    std::filesystem::copy_file(strings, folder / strings.filename(),
                               std::filesystem::copy_options::overwrite_existing);
  constexpr std::int64_t kDay = 86400;
  using historytest::Set;
  // The sets are 10 days apart, and the last set's numbers reappear in drive 0's attributes in
  // kPredictingMachine, so the current reading continues the recorded trend.
  const std::vector<Set> sets = {
      {kHistoryStart, {{1, 100, 12, 99}, {5, 100, 1, 100}, {9, 92, 8000, 92}}},
      {kHistoryStart + 10 * kDay, {{1, 100, 12, 99}, {5, 97, 15, 97}, {9, 91, 8400, 91}}},
      {kHistoryStart + 20 * kDay, {{1, 100, 12, 99}, {5, 94, 31, 94}, {9, 90, 8765, 90}}},
  };
  // The file name comes from the library's own naming function, so the copied program looks it up
  // under the same name.
  historytest::WriteFile(folder / hwscope::history::HistoryFileName(L"PRED0001"),
                         historytest::HistoryBytes(sets));
  return copy;
}

}  // namespace promtest
