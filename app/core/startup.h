// The start-up sequence of the disk checker up to the point where the
// window (or the unattended check) takes over.
#pragma once

#include <string>
#include <vector>

namespace appcore {

struct StartupContext {
  bool checkMode = false;    // CHECKTEC: check once and exit
  bool startHidden = false;  // -m
  bool debugMode = false;
  std::wstring caption;  // the window caption / banner line
};

// Loads the string file, reads the command line, installs the crash
// handler and loads the settings. Returns true with ctx filled when the
// program goes on; false with *exitCode set when start-up stopped
// (kCheckExitNothingChecked; the string file's problem is on standard
// error). The failure has been shown through the message sink.
// crashNoticeProgram: program started to show the crash notice when a
// display is there (empty: standard error and the debug log only).
bool RunStartup(const std::vector<std::string>& arguments,
                const std::string& crashNoticeProgram, StartupContext* ctx, int* exitCode);

// Initialises the device library (its first reading of every drive) with
// the debug mode, the debug log and the history setting; the library's
// code. Calls nothing else, so that it may run off the window's thread.
int StartLibrary();
// Automatic reads (start-up, the refresh timer, CHECKTEC) leave drives in
// standby asleep: --no-wake or --wake, else the setting.
bool DontWakeDrives();
// Says why the library did not start: debug log, message, standard error
// (the library's code). The program then stops with kCheckExitNothingChecked.
void ReportLibraryFailure(int rc);

// Exit codes of the unattended check, for a scheduler to read.
inline constexpr int kCheckExitAllFine = 0;        // every checked drive is OK
inline constexpr int kCheckExitLimitExceeded = 1;  // a drive is failing (or a value could not be read)
inline constexpr int kCheckExitNothingChecked = 2; // no drive could be checked (reason on stderr)
inline constexpr int kCheckExitWarnings = 3;       // warnings only, nothing failing

// The unattended check: every SMART device judged once, with the
// configured warning for each new problem and growth; one line per drive
// with a problem on standard output, whatever the setting. Returns one of
// the kCheckExit codes.
int RunCheckMode();

}  // namespace appcore
namespace health {
class SmartSource;
}
namespace appcore {

// The unattended check's alerts to every alert channel that is on (each
// active condition, one message per drive); failures on standard error.
void SendAlertsToChannels(health::SmartSource& source);

// Where the string file is read from: localization.txt in the program
// directory, or in the current directory when the program directory has
// none.
std::wstring StringFilePath();

}  // namespace appcore
