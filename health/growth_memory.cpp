/*
 * Keeps the last count of each drive value, keyed by serial and WHAT, and reports counts that
 * rose. Load merges the tab-separated state file into counts_. Update compares a judged drive's
 * counts with counts_, returns the rises and records the new values, marking changed_. Save writes
 * every entry back. Update finds earlier runs' counts only after Load; without Load every value is
 * new and nothing is reported.
 */
#include "health/growth_memory.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "common/atomic_file.h"
#include "common/bounded_file.h"
#include "common/text.h"
#include "health/verdict.h"

namespace health {

bool GrowthMemory::Load(const std::string& path, std::string* error) {
  std::string text, reason;
  bool missing = false;
  if (!common::ReadBoundedFileReason(path, kMaxFileBytes, &text, &reason, &missing)) {
    if (missing) return true;
    if (error != nullptr) *error = path + ": " + reason;
    return false;
  }
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    // A line needs two tabs and a non-empty serial. A third tab or a trailing carriage return
    // leaves a non-digit in the count, so the line is skipped. A later line for the same key
    // replaces an earlier one.
    if (b == std::string::npos || a == 0) continue;
    const std::string number = line.substr(b + 1);
    if (number.empty() || number.size() > 20 || number.find_first_not_of("0123456789") != std::string::npos)
      continue;
    counts_[{line.substr(0, a), line.substr(a + 1, b - a - 1)}] = std::strtoull(number.c_str(), nullptr, 10);
  }
  return true;
}

bool GrowthMemory::Save(const std::string& path, std::string* error) const {
  std::string text;
  // The map keeps its keys sorted, so the file is written ordered by serial and then by WHAT.
  for (const auto& [key, value] : counts_)
    text += key.first + "\t" + key.second + "\t" + std::to_string(value) + "\n";
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string folder = path.substr(0, slash);
    for (std::size_t p = 1; p <= folder.size(); ++p)
      if (p == folder.size() || folder[p] == '/') mkdir(folder.substr(0, p).c_str(), 0755);
  }
  return common::WriteFileAtomically(path, text, 0644, error);
}

std::vector<Growth> GrowthMemory::Update(const DriveVerdict& drive) {
  std::vector<Growth> grown;
  const std::string serial = common::ToUtf8(drive.snapshot.Serial());
  // Tabs and line ends would break the file's lines.
  if (serial.empty() || serial.find_first_of("\t\r\n") != std::string::npos) return grown;
  for (const Count& c : drive.counts) {
    auto [it, inserted] = counts_.try_emplace({serial, c.what}, c.value);
    // A first sighting is stored without a report, since there is nothing to grow from.
    if (inserted) {
      changed_ = true;
      continue;
    }
    if (c.value > it->second) {
      Growth g;
      g.device = drive.snapshot.device;
      g.model = drive.snapshot.Model();
      g.serial = drive.snapshot.Serial();
      g.count = c;
      g.from = it->second;
      grown.push_back(std::move(g));
    }
    // A drop is stored silently, so growth is then measured from the lower value. With 3 stored
    // and 5 now, growth from 3 to 5 is reported and 5 is stored; a later 5 reports nothing.
    if (c.value != it->second) {
      it->second = c.value;
      changed_ = true;
    }
  }
  return grown;
}

}  // namespace health
