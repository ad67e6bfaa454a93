/*
 * Builds a drive database from text files and matches drives and USB enclosures against it. Load
 * and FromTexts run ParseEntries on each text and pass the entries to Add. Add measures every
 * expression with ExpressionCost, compiles it anchored, and records each refusal as a Problem
 * instead of failing. Match applies the DEFAULT entry's presets, then those of the first matching
 * non-USB entry; MatchCached remembers results under cacheLock_. One process-wide database is
 * loaded lazily under processLock and can be swapped.
 */
#include "drivedb/drive_database.h"

#include <regex.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bounded_file.h"

namespace hwscope::drivedb {

// hasModel and hasFirmware are set only after regcomp succeeds, so the destructor frees only
// expressions that were compiled.
struct Database::Entry {
  EntryText text;
  Presets presets;
  bool usb = false;
  regex_t model{};
  regex_t firmware{};
  bool hasModel = false;
  bool hasFirmware = false;

  ~Entry() {
    if (hasModel) regfree(&model);
    if (hasFirmware) regfree(&firmware);
  }
};

namespace {

// The regex engine copies a repeated part once per repetition it may take
// and builds closures over nested repetitions: a few bytes such as
// "(a|b)++++++++++++++++++++" or ten nested "(...)+" take gigabytes or crash
// it. An expression is measured first: repetition symbols that follow one
// another (undefined in POSIX) are refused, and so are repeated groups nested
// deeper than kMaxRepeatedNesting or a size, copies counted, over
// kMaxExpandedSize. The community database's own expressions are far inside.
constexpr int kMaxRepeatedNesting = 2;
// Each atom counts 1, a group counts its contents, and a repetition multiplies. Example: "(ab)+"
// counts 2 × 2 = 4.
constexpr double kMaxExpandedSize = 20000;

// A recursive-descent walk over the text. It holds a reference to the string and never resets i_,
// so it is built per expression and checked once.
class ExpressionCost {
 public:
  explicit ExpressionCost(const std::string& text) : s_(text) {}

  // Empty when the expression is tame; otherwise why not.
  std::string Check() {
    Cost whole;
    // Alternatives stops at a ')' that has no '('. The loop steps over it so the rest of the
    // expression is still measured.
    for (;;) {
      const Cost part = Alternatives();
      whole.size += part.size;
      whole.depth = std::max(whole.depth, part.depth);
      if (!More()) break;
      ++i_;  // a ')' without its '('
    }
    // A reason found during the walk, such as a double repetition, wins over the size and depth
    // limits.
    if (!why_.empty()) return why_;
    if (whole.depth > kMaxRepeatedNesting)
      return "repeated groups nested more than " + std::to_string(kMaxRepeatedNesting) + " deep";
    if (whole.size > kMaxExpandedSize) return "too large once its repetitions are counted";
    return {};
  }

 private:
  struct Cost {
    double size = 0;
    int depth = 0;  // repeated groups nested
  };

  // Once a reason is recorded, More turns false, so every level of the walk unwinds at once.
  bool More() const { return i_ < s_.size() && why_.empty(); }
  static bool Repeats(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

  // All branches are summed, because each one is built; depth is the deepest branch.
  Cost Alternatives() {
    Cost total;
    for (;;) {
      const Cost one = Sequence();
      total.size += one.size;
      total.depth = std::max(total.depth, one.depth);
      if (!More() || s_[i_] != '|') return total;
      ++i_;
    }
  }

  Cost Sequence() {
    Cost total;
    // A '|' or ')' is left for the caller: Alternatives consumes '|', and the group code consumes
    // ')'.
    while (More() && s_[i_] != '|' && s_[i_] != ')') {
      Cost atom{1, 0};
      bool group = false;
      const char c = s_[i_++];
      if (c == '(') {
        atom = Alternatives();
        // An unclosed '(' reaches the end with no ')' to skip; regcomp reports it later.
        if (More()) ++i_;  // ')'
        group = true;
      } else if (c == '[') {
        Bracket();
      } else if (c == '\\') {
        // The backslash and the escaped character are one atom of size 1.
        if (i_ < s_.size()) ++i_;
      }
      // Its repetition, if any: how many copies the engine makes of it.
      if (More() && Repeats(s_[i_])) {
        // Example: "(a|b){3}" is a group of size 2, Copies gives 4, so its size is 8 and its depth
        // is 1.
        atom.size *= Copies();
        if (group) ++atom.depth;
        // After Copies has stepped over one repetition, a second one straight away (for example
        // "a+*") is refused.
        if (More() && Repeats(s_[i_])) why_ = "one repetition right after another";
      }
      total.size += atom.size;
      total.depth = std::max(total.depth, atom.depth);
    }
    return total;
  }

  // s_[i_] is a repetition symbol; steps over it.
  double Copies() {
    const char c = s_[i_++];
    if (c == '*' || c == '?') return 1;
    // '*' and '?' count as one copy and '+' as two.
    if (c == '+') return 2;
    long low = 0, high = -1;
    const std::size_t close = s_.find('}', i_);
    // Without a '}', i_ stays just after '{' and the brace counts as 1.
    if (close == std::string::npos) return 1;  // the engine says what is wrong
    // "{3}" reads low 3 and high -1, giving max(3,-1,1)+1 = 4. "{2,5}" gives 5. "{,5}" reads
    // nothing, so low becomes 1 and the result is 2.
    if (std::sscanf(s_.substr(i_, close - i_).c_str(), "%ld,%ld", &low, &high) < 1) low = 1;
    i_ = close + 1;
    return static_cast<double>(std::max({low, high, 1L}) + (high < 0 ? 1 : 0));
  }

  // After '[': up to its ']', classes such as [:digit:] included.
  void Bracket() {
    // A leading '^', and a ']' right after "[" or "[^", are members of the set, not its end.
    if (i_ < s_.size() && s_[i_] == '^') ++i_;
    if (i_ < s_.size() && s_[i_] == ']') ++i_;
    while (i_ < s_.size() && s_[i_] != ']') {
      if (s_[i_] == '[' && i_ + 1 < s_.size() &&
          (s_[i_ + 1] == ':' || s_[i_ + 1] == '.' || s_[i_ + 1] == '=')) {
        // "[:", "[." and "[=" skip to their matching ":]", ".]" or "=]", so a ']' inside them does
        // not close the bracket. Without a match, the walk runs to the end.
        const std::size_t end = s_.find(std::string{s_[i_ + 1], ']'}, i_ + 2);
        i_ = end == std::string::npos ? s_.size() : end + 2;
        continue;
      }
      ++i_;
    }
    if (i_ < s_.size()) ++i_;
  }

  // A reference only: the ExpressionCost must not outlive the string it measures.
  const std::string& s_;
  std::size_t i_ = 0;
  std::string why_;
};

// An expression that must match the whole string.
bool Compile(const std::string& expression, regex_t* out, std::string* error) {
  // The cost check runs before regcomp, so a refused expression never reaches the engine. Its
  // message quotes at most 80 characters.
  const std::string why = ExpressionCost(expression).Check();
  if (!why.empty()) {
    *error = "regular expression \"" + expression.substr(0, 80) +
             (expression.size() > 80 ? "..." : "") + "\" refused: " + why;
    return false;
  }
  // The group makes the anchors cover every alternative: "a|b" becomes "^(a|b)$", not "^a|b$".
  const std::string anchored = "^(" + expression + ")$";
  // REG_NOSUB is enough, because callers need only match or no match.
  const int code = regcomp(out, anchored.c_str(), REG_EXTENDED | REG_NOSUB);
  if (code == 0) return true;
  char message[256];
  regerror(code, out, message, sizeof message);
  *error = "bad regular expression \"" + expression + "\": " + message;
  return false;
}

bool Matches(const regex_t& expression, const std::string& text) {
  return regexec(&expression, text.c_str(), 0, nullptr, 0) == 0;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

Database::~Database() = default;

// SPINDLEWATCH_DRIVEDB replaces the whole list of main files with one path.
DatabaseFiles StandardFiles() {
  DatabaseFiles files;
  const char* add = std::getenv("SPINDLEWATCH_DRIVEDB_ADD");
  files.addFile = add != nullptr ? add : "/etc/spindlewatch/drivedb-add.h";
  if (const char* main = std::getenv("SPINDLEWATCH_DRIVEDB")) {
    files.mainFiles = {main};
  } else {
    files.mainFiles = {"/var/lib/smartmontools/drivedb/drivedb.h",
                       "/usr/share/smartmontools/drivedb.h"};
  }
  return files;
}

void Database::Add(const std::vector<EntryText>& texts) {
  for (const EntryText& text : texts) {
    // The checks run in order: switched-off entries, then VERSION, then presets. Only then come
    // DEFAULT and the expressions, so a DEFAULT entry with bad presets is skipped.
    if (StartsWith(text.family, "$")) continue;  // switched off
    if (StartsWith(text.family, "VERSION:")) {
      // The first VERSION entry read wins. The add file is read first, so a VERSION there is kept
      // over the main file's.
      if (version_.empty()) version_ = text.family.substr(8);
      continue;
    }
    auto entry = std::make_unique<Entry>();
    entry->text = text;
    entry->usb = StartsWith(text.family, "USB:");
    std::string error;
    if (!ParsePresets(text.presets, &entry->presets, &error)) {
      problems_.push_back({text.file, text.line, "entry skipped: " + error});
      continue;
    }
    if (text.family == "DEFAULT") {  // applies to every drive; matched by nothing
      // Later DEFAULT entries are dropped without a problem.
      if (default_ == nullptr) default_ = std::move(entry);
      continue;
    }
    if (text.model.empty()) {
      problems_.push_back({text.file, text.line, "entry skipped: empty model expression"});
      continue;
    }
    if (!Compile(text.model, &entry->model, &error)) {
      problems_.push_back({text.file, text.line, "entry skipped: " + error});
      continue;
    }
    entry->hasModel = true;
    // With no firmware expression, the entry matches any firmware.
    if (!text.firmware.empty()) {
      if (!Compile(text.firmware, &entry->firmware, &error)) {
        problems_.push_back({text.file, text.line, "entry skipped: " + error});
        continue;
      }
      entry->hasFirmware = true;
    }
    // entries_ keeps the order of reading, and that order decides which match wins.
    entries_.push_back(std::move(entry));
  }
}

std::shared_ptr<const Database> Database::FromTexts(
    const std::vector<std::pair<std::string, std::string>>& texts) {
  auto db = std::make_shared<Database>();
  for (const auto& [name, text] : texts) {
    std::vector<EntryText> entries;
    ParseEntries(text, name, &entries, &db->problems_);
    db->Add(entries);
    db->files_.push_back(name);
  }
  // found_ is true whenever any text is given, even one with no usable entries.
  db->found_ = !texts.empty();
  return db;
}

std::shared_ptr<const Database> Database::Load(const DatabaseFiles& files) {
  auto db = std::make_shared<Database>();
  // False only for a file that does not exist; one that cannot be read is a problem.
  auto read = [&db](const std::string& path) {
    std::string text, reason;
    bool missing = false;
    if (!common::ReadBoundedFileReason(path, kMaxFileBytes, &text, &reason, &missing)) {
      if (!missing) db->problems_.push_back({path, 0, "not read: " + reason});
      return !missing;
    }
    std::vector<EntryText> entries;
    ParseEntries(text, path, &entries, &db->problems_);
    db->Add(entries);
    db->files_.push_back(path);
    return true;
  };
  // A missing add file is neither a problem nor a reason to clear found_.
  if (!files.addFile.empty()) read(files.addFile);
  for (const std::string& path : files.mainFiles) {
    if (!read(path)) continue;
    // The first main file that exists ends the search. found_ is set only if that file was read,
    // so a refused one leaves found_ false and MissingText names it.
    db->found_ = !db->files_.empty() && db->files_.back() == path;
    break;
  }
  return db;
}

std::size_t Database::UsbEntryCount() const {
  std::size_t n = 0;
  for (const auto& e : entries_) n += e->usb ? 1 : 0;
  return n;
}

void Database::Apply(const Presets& presets, std::optional<bool> solidState,
                     DriveKnowledge* out) const {
  for (const AttributePreset& p : presets.attributes) {
    // When the media is known, presets for the other media are skipped; when unknown, both apply.
    if (solidState && p.media == (*solidState ? Media::kHdd : Media::kSsd)) continue;
    // ID 0 means every attribute from 1 to 255; any other ID sets only itself. Later presets
    // overwrite earlier ones.
    for (int id = p.id == 0 ? 1 : p.id; id <= (p.id == 0 ? 255 : p.id); ++id) {
      out->formats[id] = p.format;
      // A preset without a name keeps the name set by an earlier preset.
      if (!p.name.empty()) out->names[id] = p.name;
    }
  }
  out->firmwareBugs |= presets.firmwareBugs;
}

DriveKnowledge Database::Match(const std::string& model, const std::string& firmware,
                               std::optional<bool> solidState) const {
  DriveKnowledge out;
  // The default presets go first, so the matching entry's presets override them.
  if (default_ != nullptr) Apply(default_->presets, solidState, &out);
  for (const auto& e : entries_) {
    if (e->usb) continue;
    if (!Matches(e->model, model)) continue;
    if (e->hasFirmware && !Matches(e->firmware, firmware)) continue;
    out.family = e->text.family;
    out.warning = e->text.warning;
    out.origin = e->text.Origin();
    Apply(e->presets, solidState, &out);
    // Only the first matching entry counts.
    break;
  }
  return out;
}

std::shared_ptr<const DriveKnowledge> Database::MatchCached(const std::string& model,
                                                            const std::string& firmware,
                                                            std::optional<bool> solidState) const {
  // The '\0' separators keep "ab"+"c" and "a"+"bc" apart. The last part encodes the media as
  // solid, hard or unknown.
  const std::string key = model + '\0' + firmware + '\0' +
                          (solidState ? (*solidState ? "s" : "h") : "?");
  {
    std::lock_guard<std::mutex> lock(cacheLock_);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  // Match runs without the lock, so lookups do not wait on each other.
  auto knowledge = std::make_shared<const DriveKnowledge>(Match(model, firmware, solidState));
  std::lock_guard<std::mutex> lock(cacheLock_);
  // If two threads computed the same key, emplace keeps the first stored result, and both callers
  // return that one.
  return cache_.emplace(key, knowledge).first->second;
}

std::optional<UsbKnowledge> Database::FindUsb(std::uint16_t vendor, std::uint16_t product,
                                              std::uint16_t bcdDevice) const {
  char id[16], bcd[8];
  // "0xvvvv:0xpppp" is 13 characters plus the terminator, so it fits in 16.
  std::snprintf(id, sizeof id, "0x%04x:0x%04x", vendor, product);
  std::snprintf(bcd, sizeof bcd, "0x%04x", bcdDevice);
  std::vector<const Entry*> candidates;
  for (const auto& e : entries_)
    if (e->usb && Matches(e->model, id)) candidates.push_back(e.get());
  for (const Entry* e : candidates) {
    // The firmware (bcdDevice) expression only counts among entries of one ID.
    if (candidates.size() > 1 && e->hasFirmware && !Matches(e->firmware, bcd)) continue;
    return UsbKnowledge{e->presets.deviceType, e->text.family, e->text.Origin()};
  }
  return std::nullopt;
}

const char* NotFoundText() {
  return "The drive database was not found: raw values are shown as 48-bit numbers. "
         "Installing smartmontools adds vendor raw formats, model families and firmware "
         "warnings.";
}

namespace {

// The files that exist but were refused (a FIFO, a folder, too large...).
std::string Unread(const std::vector<Problem>& problems) {
  std::string text;
  for (const Problem& p : problems)
    if (p.line == 0) text += (text.empty() ? "" : "; ") + p.file + ": " + p.message;
  return text;
}

}  // namespace

std::string Database::MissingText() const {
  if (found_) return {};
  const std::string unread = Unread(problems_);
  // With no refused file, the database is reported as simply absent.
  if (unread.empty()) return NotFoundText();
  return "The drive database could not be read (" + unread +
         "): raw values are shown as 48-bit numbers.";
}

std::string Database::StatusText() const {
  if (!found_) return MissingText();
  std::string files;
  for (const std::string& f : files_) files += (files.empty() ? "" : ", ") + f;
  std::string text = "Drive database: " + files + " (" + std::to_string(EntryCount()) +
                     " entries";
  std::size_t skipped = 0;  // entries; refused files are named below
  // Only problems tied to a line count as skipped entries.
  for (const Problem& p : problems_) skipped += p.line != 0 ? 1 : 0;
  if (skipped != 0) text += ", " + std::to_string(skipped) + " skipped";
  text += ")";
  const std::string unread = Unread(problems_);
  return unread.empty() ? text : text + "; " + unread;
}

namespace {
std::mutex processLock;
std::shared_ptr<const Database> processDatabase;
}  // namespace

std::shared_ptr<const Database> ProcessDatabase() {
  std::lock_guard<std::mutex> lock(processLock);
  // Loading under the lock makes concurrent first callers wait and share one load. After
  // ReplaceProcessDatabase(nullptr), the next call loads again.
  if (!processDatabase) processDatabase = Database::Load(StandardFiles());
  return processDatabase;
}

void ReplaceProcessDatabase(std::shared_ptr<const Database> db) {
  std::lock_guard<std::mutex> lock(processLock);
  // Callers that still hold the old pointer keep that database alive.
  processDatabase = std::move(db);
}

}  // namespace hwscope::drivedb
