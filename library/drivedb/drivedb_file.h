// The drive database's file format: a C array initializer body, a list of
// `{ FAMILY, MODEL, FIRMWARE, WARNING, PRESETS },` entries whose five
// fields are C string literals (adjacent literals join), with C and C++
// comments between them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hwscope::drivedb {

struct EntryText {
  std::string family;
  std::string model;     // POSIX extended expression (the whole model must match)
  std::string firmware;  // the same for the firmware; empty: any
  std::string warning;
  std::string presets;   // `-v`, `-F` (and `-d` for USB entries) options
  std::string file;
  int line = 0;          // of the entry's opening brace

  std::string Origin() const { return file + ":" + std::to_string(line); }
};

struct Problem {
  std::string file;
  int line = 0;
  std::string message;

  std::string Text() const { return file + ":" + std::to_string(line) + ": " + message; }
};

// Appends the entries of one file's text; a malformed entry becomes a
// problem at its line and is skipped, and reading goes on after it.
void ParseEntries(std::string_view text, const std::string& file, std::vector<EntryText>* entries,
                  std::vector<Problem>* problems);

}  // namespace hwscope::drivedb
