// The command hook: a program run with the alert in its environment and
// the JSON body on its standard input. There is no shell: the command line
// is split into words here, and the first word is the program (looked up
// in PATH when it has no slash).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace appcore {

// Words of a command line: blanks separate words; '...' keeps everything
// as it is; "..." keeps everything but \" and \\; a backslash outside
// quotes keeps the next character. No variables, no ~, no wildcards, no
// pipes or redirections. False with the reason on an unclosed quote or a
// trailing backslash.
bool SplitCommandLine(const std::string& line, std::vector<std::string>* words,
                      std::string* reason);

struct CommandRun {
  bool started = false;   // the program could be started
  int startError = 0;     // errno when it could not
  bool timedOut = false;  // stopped (with its process group) at the limit
  int exitStatus = -1;    // when it exited
  int signal = 0;         // when a signal ended it
  std::string output;     // the end of what it wrote on standard output and error
};

// Runs words[0] with words as its arguments, the environment of this
// process plus env (which replaces variables of the same names), input on
// its standard input. Waits for it at most timeoutMs; then it and its
// process group are killed.
CommandRun RunCommand(const std::vector<std::string>& words,
                      const std::vector<std::pair<std::string, std::string>>& env,
                      const std::string& input, int timeoutMs);

}  // namespace appcore
