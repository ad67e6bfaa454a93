// Growth is news: the last counts of each drive (by serial number), kept in
// a small state file so that a count that grows is seen across separate
// runs as well as within one. One line per value: SERIAL TAB WHAT TAB COUNT.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "health/levels.h"

namespace health {

struct DriveVerdict;

struct Growth {
  int device = -1;
  std::wstring model, serial;
  Count count;           // now
  std::uint64_t from = 0;  // before
};

class GrowthMemory {
 public:
  static constexpr std::size_t kMaxFileBytes = 1 << 20;
  // Reads the file; a missing file is an empty memory, bad lines are
  // skipped. False with *error for a file that is there but is no regular
  // file of at most kMaxFileBytes (the memory stays empty).
  bool Load(const std::string& path, std::string* error = nullptr);
  // Writes the file atomically; false with *error when it cannot.
  bool Save(const std::string& path, std::string* error) const;
  // The counts of a judged drive: the ones that grew since they were last
  // seen. The drive's counts are remembered from now on. Drives without a
  // serial number are not remembered.
  std::vector<Growth> Update(const DriveVerdict& drive);
  bool Changed() const { return changed_; }

 private:
  std::map<std::pair<std::string, std::string>, std::uint64_t> counts_;
  bool changed_ = false;
};

}  // namespace health
