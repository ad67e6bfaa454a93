/*
 * Parses the self-test schedule file into a SelfTestSchedule and answers questions about it. A
 * file is read with a size cap, split into lines, and each line's words are matched as a
 * concurrency limit, a standby setting or a drive line. Bad lines are skipped with a located
 * message, so a partly wrong file still applies its good lines. Test kinds are stored as one bit
 * each in an unsigned mask, which Wants tests against.
 */
#include "self_test_schedule.h"

#include <sstream>

#include "common/bounded_file.h"

namespace hwscope_info {
namespace {

// The enumerator value is the bit position: short is 1, extended 2, conveyance 4, so the default
// mask is 3.
constexpr unsigned Bit(SelfTestKind kind) { return 1u << static_cast<unsigned>(kind); }
constexpr unsigned kDefaultKinds = Bit(SelfTestKind::kShort) | Bit(SelfTestKind::kExtended);
constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr int kMaxConcurrent = 64;

// Drops everything from the first '#' on, then splits on whitespace; a comment-only or blank line
// yields no words.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line.substr(0, line.find('#')));
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// "short,extended" or "none"; false with *why on an unknown word.
bool ParseKinds(const std::string& list, unsigned* kinds, std::string* why) {
  *kinds = 0;
  if (list == "none") return true;
  std::size_t start = 0;
  // Splits on commas, including after the last one: "short,extended" sets bits 1|2, while "short,"
  // or an empty list yields an empty word and fails with the whole line rejected.
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string word = list.substr(start, comma - start);
    SelfTestKind kind;
    if (!ParseSelfTestKind(word, &kind)) {
      *why = "unknown test \"" + word + "\" (short, extended, conveyance or none)";
      return false;
    }
    *kinds |= Bit(kind);
    start = comma + 1;
  }
  return true;
}

// The length cap of three digits keeps stoi from overflowing before the range check; "007" is
// accepted as 7, "0" and "65" are rejected.
bool ParseCount(const std::string& word, int* value) {
  if (word.empty() || word.size() > 3 || word.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::stoi(word);
  return *value >= 1 && *value <= kMaxConcurrent;
}

}  // namespace

const char* SelfTestKindName(SelfTestKind kind) {
  switch (kind) {
    case SelfTestKind::kShort: return "short";
    case SelfTestKind::kExtended: return "extended";
    case SelfTestKind::kConveyance: return "conveyance";
  }
  return "?";
}

int SelfTestKindType(SelfTestKind kind) {
  switch (kind) {
    case SelfTestKind::kShort: return 1;
    case SelfTestKind::kExtended: return 2;
    case SelfTestKind::kConveyance: return 3;
  }
  return 0;
}

bool ParseSelfTestKind(const std::string& word, SelfTestKind* kind) {
  for (SelfTestKind k : {SelfTestKind::kShort, SelfTestKind::kExtended, SelfTestKind::kConveyance}) {
    if (word == SelfTestKindName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

// Every matching line is scanned and the last one wins, so "* none" followed by a serial line
// re-enables that drive, and a later "*" line overrides earlier serial lines.
bool SelfTestSchedule::Wants(const std::string& serial, SelfTestKind kind) const {
  unsigned kinds = kDefaultKinds;
  for (const DriveLine& line : drives)
    if (line.serial == "*" || line.serial == serial) kinds = line.kinds;
  return (kinds & Bit(kind)) != 0;
}

int SelfTestSchedule::Concurrent(SelfTestKind kind) const {
  return kind == SelfTestKind::kExtended ? concurrentExtended : concurrentShort;
}

SelfTestSchedule ParseSelfTestSchedule(const std::string& text, const std::string& name,
                                       std::vector<std::string>* problems) {
  SelfTestSchedule schedule;
  std::istringstream in(text);
  int number = 0;
  // Line numbers count every physical line, blank and comment lines included, so messages point at
  // the right line of the file.
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    std::string why;
    if (w[0] == "concurrent") {
      SelfTestKind kind;
      int count = 0;
      if (w.size() != 3 || !ParseSelfTestKind(w[1], &kind) || kind == SelfTestKind::kConveyance)
        why = "expected \"concurrent short|extended N\"";
      else if (!ParseCount(w[2], &count))
        why = "the number of drives must be 1 to " + std::to_string(kMaxConcurrent);
      else if (kind == SelfTestKind::kExtended)
        schedule.concurrentExtended = count;
      else
        schedule.concurrentShort = count;
    } else if (w[0] == "standby") {
      if (w.size() == 2 && (w[1] == "test" || w[1] == "skip"))
        schedule.testInStandby = w[1] == "test";
      else
        why = "expected \"standby test\" or \"standby skip\"";
    } else if (w.size() == 2) {
      // Any two-word line not starting with a keyword is a drive line; its kinds start at 0 so
      // "none" yields an empty mask.
      SelfTestSchedule::DriveLine drive{w[0], 0};
      if (ParseKinds(w[1], &drive.kinds, &why)) schedule.drives.push_back(drive);
    } else {
      why = "expected \"SERIAL TESTS\", \"concurrent\" or \"standby\"";
    }
    // A line with a problem has not changed the schedule, so reporting it here is all that is left
    // to do.
    if (!why.empty() && problems != nullptr)
      problems->push_back(name + ":" + std::to_string(number) + ": " + why + "; line ignored.");
  }
  return schedule;
}

SelfTestSchedule LoadSelfTestSchedule(const std::string& path, std::vector<std::string>* problems) {
  std::string text, why;
  bool missing = false;
  // A missing file is silent; any other read failure is reported, and both cases fall back to the
  // default schedule.
  if (!common::ReadBoundedFileReason(path, kMaxFileBytes, &text, &why, &missing)) {
    if (!missing && problems != nullptr)
      problems->push_back(path + ": " + why + "; the default schedule is used.");
    return {};
  }
  return ParseSelfTestSchedule(text, path, problems);
}

}  // namespace hwscope_info
