// Where a drive's history file lies: the folder of the running program and
// a file name made from the drive's serial number.
#pragma once

#include <string>

namespace hwscope::history {

// Where the machine's history lives once installed (the helper's state
// directory).
inline constexpr char kMachineStateFolder[] = "/var/lib/spindlewatch";

// The history folder (no trailing slash), or false when the program's path
// cannot be read. A folder set for testing takes its place.
bool HistoryFolder(std::string* folder);
// The choice behind it: a build tree (common::IsInstalledFolder) keeps the
// history beside the program; an installed program uses systemd's
// STATE_DIRECTORY when given, else kMachineStateFolder.
std::string HistoryFolderFor(const std::string& programFolder, bool writable,
                             const char* stateDirectory);
// "<serial>.bin" with the serial's characters used as they are, except
// that '%', '/', '\\' and control characters are written as %XX, so the
// name never leaves the folder and two serials never share a name by it.
std::string HistoryFileName(const std::wstring& serial);

// Makes the folder of a history file when it is missing (0755, as the
// helper's state folder). Empty when it is there; else why it could not be
// made, naming the folder.
std::string PrepareFolder(const std::string& filePath);
// Why a history file cannot be written, naming it or its folder: a missing
// folder, or the system's reason (permission denied, read-only, full).
std::string WriteProblem(const std::string& filePath);

// Tests and benchmarks keep their files in a folder of their own; an empty
// folder returns to the program's folder.
void SetHistoryFolderForTesting(const std::string& folder);

}  // namespace hwscope::history
