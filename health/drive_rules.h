// Per-drive rules: drives.conf lines that ignore a value, accept today's
// count, set the user's own limits, or a drive's own temperature level.
//
//   SERIAL WHAT RULE [# note]
//     SERIAL  a drive's serial number, or * for every drive
//     WHAT    a decimal attribute identifier, an NVMe field name as
//             hwscope-info prints it (spaces or underscores, any case),
//             temperature or error_log
//     RULE    ignore | accept N | limit WARN [FAIL] | level C (temperature)
//
// The admin's file (/etc/spindlewatch/drives.conf) is read first, then the
// user's ($XDG_CONFIG_HOME/spindlewatch/drives.conf); of the lines for one
// drive and value, the later one wins. A bad line is reported with its file
// and line number and skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace health {

enum class RuleKind { Ignore, Accept, Limit, Level };

struct DriveRule {
  std::string serial;  // UTF-8; "*" for every drive
  std::string what;    // normalized: "5", "temperature", "error_log", "media_and_data_integrity_errors"
  RuleKind kind = RuleKind::Ignore;
  std::uint64_t accepted = 0;            // accept N
  std::uint64_t warnAbove = 0;           // limit WARN
  std::optional<std::uint64_t> failAbove;  // limit WARN FAIL
  double levelC = 0;                     // level C
  std::string file;
  int line = 0;
};

struct RuleProblem {
  std::string file;
  int line = 0;
  std::string message;
  std::string Text() const { return file + ":" + std::to_string(line) + ": " + message; }
};

// The rule part of a line: "ignore", "accept 3", "limit 5 20", "level 50".
std::string RuleText(const DriveRule& rule);

// WHAT as the rules compare it: digits as they are; a name in lower case
// with runs of spaces and underscores as one underscore.
std::string NormalizeWhat(const std::string& what);

class DriveRules {
 public:
  // Adds the lines of one file's text; bad lines go to problems.
  void Parse(const std::string& text, const std::string& file, std::vector<RuleProblem>* problems);
  // Reads a file (a missing file is no problem; anything but a regular
  // file of at most kMaxFileBytes is one) and parses it.
  static constexpr std::size_t kMaxFileBytes = 1 << 20;
  void Load(const std::string& path, std::vector<RuleProblem>* problems);

  // The rule in force for a drive's value: the last line that names the
  // drive or *; null when none.
  const DriveRule* Find(const std::wstring& serial, const std::string& what) const;
  bool Empty() const { return rules_.empty(); }
  const std::vector<DriveRule>& All() const { return rules_; }

 private:
  std::vector<DriveRule> rules_;
};

// /etc/spindlewatch/drives.conf, then the user's (nullopt when there is no
// usable $XDG_CONFIG_HOME or $HOME).
std::string AdminRulesPath();
std::optional<std::string> UserRulesPath();

// Both files, in order.
DriveRules LoadRules(std::vector<RuleProblem>* problems);

// Puts a rule line for the drive and value into the user's file, replacing
// the file's earlier lines for the same drive and value; the file is
// replaced atomically. ruleText is e.g. "ignore", "accept 3", "limit 5 20".
bool SetUserRule(const std::string& path, const std::wstring& serial, const std::string& what,
                 const std::string& ruleText, const std::string& note, std::string* error);

}  // namespace health
