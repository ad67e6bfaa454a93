// Feeds arbitrary bytes as a drives.conf file. Every line ends up as a rule
// or as one reported problem with its line number; a rule names a value and
// prints back as a rule the parser takes again, with the same meaning.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "health/drive_rules.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  health::DriveRules rules;
  std::vector<health::RuleProblem> problems;
  rules.Parse(text, "drives.conf", &problems);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;
  Check(rules.All().size() + problems.size() <= lines);
  for (const health::RuleProblem& p : problems) Check(p.line >= 1 && static_cast<std::size_t>(p.line) <= lines);
  for (const health::DriveRule& r : rules.All()) {
    Check(!r.serial.empty() && !r.what.empty());
    Check(r.line >= 1 && static_cast<std::size_t>(r.line) <= lines);
    health::DriveRules again;
    std::vector<health::RuleProblem> none;
    again.Parse(r.serial + " " + r.what + " " + health::RuleText(r), "again", &none);
    Check(none.empty() && again.All().size() == 1);
    const health::DriveRule& back = again.All()[0];
    Check(back.kind == r.kind && back.what == r.what && back.accepted == r.accepted &&
          back.warnAbove == r.warnAbove && back.failAbove == r.failAbove);
    if (r.kind == health::RuleKind::Level) Check(std::abs(back.levelC - r.levelC) < 1e-3 * (1 + std::abs(r.levelC)));
  }
  return 0;
}
