/*
 * Turns drives.conf text into DriveRule records and finds the rule in force for a drive's value.
 * Parse drops any # comment, splits the line on whitespace and checks each rule kind's arguments;
 * bad lines become RuleProblem entries. LoadRules loads the admin file and then the user's file
 * into one DriveRules, and Find scans from the end, so later lines win. SetUserRule rewrites the
 * user's file, parsing it one line at a time to find the lines the new rule replaces.
 */
#include "health/drive_rules.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "common/atomic_file.h"
#include "common/bounded_file.h"
#include "common/text.h"

namespace health {
namespace {

bool ParseCount(const std::string& text, std::uint64_t* value) {
  // Only 1 to 20 decimal digits pass, so signs that strtoull would accept are refused. A 20-digit
  // value past the 64-bit range sets ERANGE and fails.
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *value = v;
  return true;
}

bool ParseCelsius(const std::string& text, double* value) {
  if (text.empty() || text.size() > 16) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // The negated range test also refuses NaN, since every comparison with NaN is false; "nan"
  // parses but fails here.
  if (errno != 0 || *end != '\0' || !(v >= -200.0 && v <= 200.0)) return false;
  *value = v;
  return true;
}

bool IsRuleWord(const std::string& w) {
  return w == "ignore" || w == "accept" || w == "limit" || w == "level";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string RuleText(const DriveRule& rule) {
  switch (rule.kind) {
    case RuleKind::Ignore: return "ignore";
    case RuleKind::Accept: return "accept " + std::to_string(rule.accepted);
    case RuleKind::Limit:
      return "limit " + std::to_string(rule.warnAbove) +
             (rule.failAbove ? " " + std::to_string(*rule.failAbove) : std::string());
    case RuleKind::Level: {
      char text[32];
      // %g drops trailing zeros: 50 gives "level 50" and 45.5 gives "level 45.5".
      std::snprintf(text, sizeof text, "level %g", rule.levelC);
      return text;
    }
  }
  return std::string();
}

std::string NormalizeWhat(const std::string& what) {
  std::string out;
  bool gap = false;
  for (char c : what) {
    if (c == ' ' || c == '_' || c == '\t') {
      // gap is set only after some output, and an underscore is written only before a following
      // character, so leading and trailing separators vanish: "  Media and_ Data " gives
      // "media_and_data".
      gap = !out.empty();
      continue;
    }
    if (gap) out += '_';
    gap = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

void DriveRules::Parse(const std::string& text, const std::string& file,
                       std::vector<RuleProblem>* problems) {
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  auto bad = [&](const std::string& message) {
    if (problems != nullptr) problems->push_back({file, number, message});
  };
  while (std::getline(in, raw)) {
    // number counts every line, blank and comment lines included, so problems give the line number
    // an editor shows.
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::size_t hash = raw.find('#');
    std::string line = hash == std::string::npos ? raw : raw.substr(0, hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    // A line that changes on a round trip through wide text is refused before any field is read.
    if (common::ToUtf8(common::FromUtf8(line)) != line) {
      bad("not UTF-8 text");
      continue;
    }
    // w[0] is the serial and w[1] always belongs to WHAT, so the search for a rule word starts at
    // the third word. For "ABC123 Media and Data Integrity Errors limit 5 20", limit is found at k
    // = 6, WHAT becomes media_and_data_integrity_errors and the arguments are 5 and 20.
    std::size_t k = 2;
    while (k < w.size() && !IsRuleWord(Lower(w[k]))) ++k;
    if (w.size() < 3 || k >= w.size()) {
      bad("expected SERIAL WHAT RULE (ignore, accept N, limit WARN [FAIL] or level C)");
      continue;
    }
    DriveRule rule;
    rule.serial = w[0];
    std::string what;
    for (std::size_t i = 1; i < k; ++i) what += (i > 1 ? " " : "") + w[i];
    rule.what = NormalizeWhat(what);
    if (rule.what.empty()) {
      bad("no value named");
      continue;
    }
    rule.file = file;
    rule.line = number;
    const std::string word = Lower(w[k]);
    const std::vector<std::string> args(w.begin() + static_cast<long>(k) + 1, w.end());
    bool ok = true;
    // ignore takes no argument and accept takes one count. limit takes one or two counts, with
    // FAIL not below WARN. Anything else is level, which is allowed only on temperature and takes
    // one Celsius value.
    if (word == "ignore") {
      rule.kind = RuleKind::Ignore;
      ok = args.empty();
    } else if (word == "accept") {
      rule.kind = RuleKind::Accept;
      ok = args.size() == 1 && ParseCount(args[0], &rule.accepted) && rule.what != "temperature";
    } else if (word == "limit") {
      rule.kind = RuleKind::Limit;
      std::uint64_t fail = 0;
      ok = (args.size() == 1 || args.size() == 2) && ParseCount(args[0], &rule.warnAbove) &&
           rule.what != "temperature";
      if (ok && args.size() == 2) {
        ok = ParseCount(args[1], &fail) && fail >= rule.warnAbove;
        rule.failAbove = fail;
      }
    } else {
      rule.kind = RuleKind::Level;
      ok = rule.what == "temperature" && args.size() == 1 && ParseCelsius(args[0], &rule.levelC);
    }
    if (!ok) {
      bad("bad arguments for '" + word + "' on '" + rule.what + "'");
      continue;
    }
    rules_.push_back(std::move(rule));
  }
}

void DriveRules::Load(const std::string& path, std::vector<RuleProblem>* problems) {
  std::string text, error;
  bool missing = false;
  if (!common::ReadBoundedFileReason(path, kMaxFileBytes, &text, &error, &missing)) {
    if (!missing && problems != nullptr) problems->push_back({path, 0, error});
    return;
  }
  Parse(text, path, problems);
}

const DriveRule* DriveRules::Find(const std::wstring& serial, const std::string& what) const {
  const std::string s = common::ToUtf8(serial);
  // Scanning from the back lets a later line win, whether it names the serial or *. With "X 5
  // ignore" in the admin file and "* 5 accept 2" in the user's file, drive X gets accept 2.
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it)
    if ((it->serial == "*" || it->serial == s) && it->what == what) return &*it;
  return nullptr;
}

std::string AdminRulesPath() { return "/etc/spindlewatch/drives.conf"; }

std::optional<std::string> UserRulesPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only absolute paths are used; a relative $XDG_CONFIG_HOME falls through to $HOME.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/spindlewatch/drives.conf";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/spindlewatch/drives.conf";
  return std::nullopt;
}

DriveRules LoadRules(std::vector<RuleProblem>* problems) {
  DriveRules rules;
  rules.Load(AdminRulesPath(), problems);
  if (auto user = UserRulesPath()) rules.Load(*user, problems);
  return rules;
}

bool SetUserRule(const std::string& path, const std::wstring& serial, const std::string& what,
                 const std::string& ruleText, const std::string& note, std::string* error) {
  const std::string s = common::ToUtf8(serial);
  // Parse splits on whitespace and cuts at #, so a serial containing either could never be read
  // back as one word.
  if (s.empty() || s.find_first_of(" \t\r\n#") != std::string::npos) {
    *error = "the drive has no serial number a rule can name";
    return false;
  }
  std::string old, readError;
  bool missing = false;
  if (!common::ReadBoundedFileReason(path, DriveRules::kMaxFileBytes, &old, &readError, &missing) &&
      !missing) {
    *error = path + ": " + readError;
    return false;
  }
  // Keep every other line as it is; drop this drive's earlier lines for the value.
  std::string out;
  std::istringstream in(old);
  const std::string key = NormalizeWhat(what);
  for (std::string line; std::getline(in, line);) {
    DriveRules one;
    one.Parse(line, path, nullptr);
    // A line is dropped only when its single rule names this exact serial (not *) and the same
    // normalized WHAT. Comments, bad lines and all other rules are kept.
    if (!one.Empty() && one.All()[0].serial == s && one.All()[0].what == key) continue;
    out += line + "\n";
  }
  // WHAT is written as the caller gave it; Parse normalizes it when the file is read back.
  out += s + " " + what + " " + ruleText;
  if (!note.empty()) out += "  # " + note;
  out += "\n";
  // The folder may not exist yet.
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::string folder = path.substr(0, slash);
    // Each prefix that ends at a slash, and then the folder itself, is created in turn. Failures,
    // such as a folder that already exists, are ignored.
    for (std::size_t p = 1; p <= folder.size(); ++p)
      if (p == folder.size() || folder[p] == '/') mkdir(folder.substr(0, p).c_str(), 0755);
  }
  return common::WriteFileAtomically(path, out, 0644, error);
}

}  // namespace health
