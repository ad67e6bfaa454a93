/*
 * Parses the text of a drive database file into entries. ParseEntries drives a Scanner over the
 * text, and the Scanner keeps its position and a line count in step so that every entry and every
 * problem can be tied to a line. Each entry is a brace holding five fields, and each field is one
 * or more adjacent string literals that Strings joins; commas separate the fields and a trailing
 * comma is allowed. SkipSpace passes over whitespace and both comment styles before each token. A
 * malformed entry becomes a Problem, and Recover moves past it so parsing goes on; an unclosed
 * block comment consumes the rest of the text.
 */
#include "drivedb/drivedb_file.h"

#include <cctype>

namespace hwscope::drivedb {
namespace {

// Holds a string_view, so the text must outlive the scanner. Every step that crosses a newline
// increments line_, which keeps the line number in step with pos_.
class Scanner {
 public:
  Scanner(std::string_view text) : text_(text) {}

  // Skips blanks and comments; false at an unterminated comment.
  bool SkipSpace(std::string* error) {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      // Newlines are matched before the isspace branch so that each one is counted in line_.
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "//") {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (text_.substr(pos_, 2) == "/*") {
        // An unclosed block comment runs to the end of the text, and its newlines are still
        // counted, so the error reports the last line of the text.
        const auto end = text_.find("*/", pos_ + 2);
        const auto stop = end == std::string_view::npos ? text_.size() : end + 2;
        for (auto i = pos_; i < stop; ++i)
          if (text_[i] == '\n') ++line_;
        pos_ = stop;
        if (end == std::string_view::npos) {
          *error = "comment not closed";
          return false;
        }
      } else {
        // Any other character stops the skip and is left for the caller to judge.
        break;
      }
    }
    return true;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // Returning '\0' at the end lets callers compare the result directly without calling AtEnd
  // first.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Advance() { ++pos_; }
  int Line() const { return line_; }

  // One or more adjacent string literals, joined.
  bool Strings(std::string* out, std::string* error) {
    // Clears the output first so a field never keeps text from an earlier call.
    out->clear();
    if (!SkipSpace(error)) return false;
    if (Peek() != '"') {
      *error = "expected a string";
      return false;
    }
    // Literals separated only by blanks or comments are appended to the same string, as in C: "ab"
    // "cd" gives abcd.
    while (Peek() == '"') {
      if (!Literal(out, error) || !SkipSpace(error)) return false;
    }
    return true;
  }

  // Skips the rest of a malformed entry: to after its closing '}', or to
  // the '{' of the next entry (entries do not nest).
  void Recover() {
    // inString keeps quotes and braces inside literals from being taken as entry bounds. A
    // backslash inside a string skips the next character, so an escaped quote does not end the
    // string.
    bool inString = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        inString = false;  // a literal never spans lines
      } else if (inString && c == '\\') {
        // Steps onto the escaped character here, and the loop's final increment steps past it. A
        // backslash directly before a newline still counts that line.
        ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++line_;
      } else if (c == '"') {
        inString = !inString;
      } else if (!inString && c == '{') {
        // Stops on the '{' without consuming it, so the main loop starts the next entry there.
        return;
      } else if (!inString && c == '}') {
        ++pos_;
        return;
      }
      ++pos_;
    }
  }

 private:
  // Called with pos_ on the opening quote. Decoded characters are appended to out, and pos_ is
  // left after the closing quote. Reaching a newline or the end of the text before the closing
  // quote fails.
  bool Literal(std::string* out, std::string* error) {
    ++pos_;  // the opening quote
    while (true) {
      if (AtEnd() || text_[pos_] == '\n') {
        *error = "string not closed";
        return false;
      }
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (AtEnd()) {
        *error = "string not closed";
        return false;
      }
      const char e = text_[pos_++];
      switch (e) {
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 'r': out->push_back('\r'); break;
        case 'a': out->push_back('\a'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'v': out->push_back('\v'); break;
        case '\\': case '"': case '\'': case '?': out->push_back(e); break;
        case 'x': {
          unsigned v = 0;
          int digits = 0;
          // Takes at most two hex digits, so \x4142 yields the byte 0x41 followed by the
          // characters 4 and 2.
          while (!AtEnd() && std::isxdigit(static_cast<unsigned char>(text_[pos_])) && digits < 2) {
            const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_++])));
            v = v * 16 + static_cast<unsigned>(d <= '9' ? d - '0' : d - 'a' + 10);
            ++digits;
          }
          if (digits == 0) {
            *error = "\\x without hexadecimal digits";
            return false;
          }
          out->push_back(static_cast<char>(v));
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            unsigned v = static_cast<unsigned>(e - '0');
            // Takes up to three octal digits in all. The value is masked to a byte, so \777 (511)
            // yields 0xFF.
            for (int i = 0; i < 2 && !AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++i)
              v = v * 8 + static_cast<unsigned>(text_[pos_++] - '0');
            out->push_back(static_cast<char>(v & 0xFF));
            break;
          }
          *error = std::string("unknown escape \\") + e;
          return false;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

// Works token by token until the end of the text and appends only entries whose five fields and
// closing brace all parse. Each problem carries the line of the entry's opening brace, or of the
// stray character, not the line where parsing failed.
void ParseEntries(std::string_view text, const std::string& file, std::vector<EntryText>* entries,
                  std::vector<Problem>* problems) {
  Scanner s(text);
  std::string error;
  while (true) {
    if (!s.SkipSpace(&error)) {
      problems->push_back({file, s.Line(), error});
      return;
    }
    if (s.AtEnd()) return;
    // Separators between entries are skipped one at a time, so a missing or doubled comma between
    // entries is not an error.
    if (s.Peek() == ',' || s.Peek() == ';') {  // between entries
      s.Advance();
      continue;
    }
    const int line = s.Line();
    if (s.Peek() != '{') {
      // Recover then skips to the next '{' or past the next '}'. A stray character just before a
      // well-formed entry costs only itself.
      problems->push_back({file, line, std::string("expected '{' of an entry, found '") + s.Peek() + "'"});
      s.Recover();
      continue;
    }
    s.Advance();
    EntryText entry;
    entry.file = file;
    entry.line = line;
    // The order of this array is the field order in the file: family, model, firmware, warning,
    // presets.
    std::string* fields[] = {&entry.family, &entry.model, &entry.firmware, &entry.warning,
                             &entry.presets};
    bool ok = true;
    for (int i = 0; i < 5 && ok; ++i) {
      ok = s.Strings(fields[i], &error);
      // Only the first four fields must be followed by a comma. Strings has already skipped
      // trailing space, so Peek sees the next real character.
      if (ok && i < 4) {
        if (s.Peek() == ',') {
          s.Advance();
        } else {
          error = "expected ',' after field " + std::to_string(i + 1) + " of 5";
          ok = false;
        }
      }
    }
    if (ok) {
      // After an optional trailing comma, space must be skipped again, because Strings skipped it
      // only before the comma.
      if (s.Peek() == ',') s.Advance();  // a trailing comma is allowed
      ok = s.SkipSpace(&error);
      if (ok && s.Peek() != '}') {
        error = "expected '}' after the fifth field";
        ok = false;
      }
    }
    if (!ok) {
      problems->push_back({file, line, "malformed entry: " + error});
      s.Recover();
      continue;
    }
    // Consumes the closing '}' that was checked above.
    s.Advance();
    entries->push_back(std::move(entry));
  }
}

}  // namespace hwscope::drivedb
