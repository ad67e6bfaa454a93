// The program's command line: -c <settings path>, -d, -m, CHECKTEC,
// DEBUGMODE, --no-wake, --wake, --help, --version, --setting.
#pragma once

#include <string>
#include <vector>

namespace appcore {

// Examines every argument, the program path included, in order, and sets
// the application state (configPath, debugMode, checkMode, startHidden).
// An argument of two or more characters starting with "-" is an option
// named by its second character (case matters, the rest is ignored); "-c"
// takes the following argument as the settings path, which is then
// examined in its own right; "-c" as the last argument is ignored. Other
// arguments are compared exactly with "CHECKTEC" and "DEBUGMODE".
// "--no-wake" and "--wake" (exactly; the last one counts) override the
// setting that keeps automatic reads from waking drives in standby. Turning
// on debug mode outside check mode shows the "Spindlewatch Debug mode ON"
// message.
void ParseCommandLine(const std::vector<std::string>& arguments);

// What the command line asks for before anything else starts: the window
// or the check (kRun), a text to print (kHelp, kVersion), settings to read
// or change (kSettings), or nothing because an option is unknown (kError).
// Decided without the display, the string file or the settings.
struct CommandLineRequest {
  enum Kind { kRun, kHelp, kVersion, kSettings, kError } kind = kRun;
  std::string error;                  // kError: what is wrong, naming the option
  std::vector<std::string> settings;  // kSettings: "NAME", "NAME=VALUE", "" (all)
  std::string configPath;             // -c, if given
};
// Options are those of ParseCommandLine plus "--help" ("-h"), "--version"
// ("-V"), "--setting NAME[=VALUE]" (repeatable) and "--settings" (every
// setting). An argument starting with "-" that is none of these (the -c
// path and the program path aside) is an error.
CommandLineRequest ScanCommandLine(const std::vector<std::string>& arguments);

// The usage text for --help and errors.
std::string UsageText();

// Carries out a request that is not kRun: prints help, version or the
// error with usage, or runs the settings. Returns the exit status (0, or 2
// for a bad command line; the settings' own status).
int RunCommandLineRequest(const CommandLineRequest& request, const std::string& libraryVersion);

}  // namespace appcore
