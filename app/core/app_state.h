// Process-wide values of the disk checker, set once at start-up.
#pragma once

#include <string>

namespace appcore {

struct AppState {
  std::wstring programDirectory;  // folder of the running executable
  std::wstring configPath;        // from -c, else empty until LoadConfig fills it
  bool debugMode = false;         // -d or DEBUGMODE
  bool checkMode = false;         // CHECKTEC
  bool startHidden = false;       // -m
  int noWakeOption = -1;          // --no-wake 1, --wake 0, neither -1 (the setting decides)
};

AppState& State();

// Folder of the running executable (from /proc/self/exe), cut at the last
// "/"; the current directory when that cannot be read.
std::wstring FindProgramDirectory();

// Program directory + "/" + name.
std::wstring ProgramFile(const std::wstring& name);

// The user's own files: settings (kConfig), debug logs and crash dumps
// (kState).
enum class UserFolder { kConfig, kState };

// Where they go: beside the program in a build tree; once installed, in
// $XDG_CONFIG_HOME/spindlewatch (default ~/.config) and
// $XDG_STATE_HOME/spindlewatch (default ~/.local/state). Relative XDG values
// are ignored, as the XDG base directory rules require.
std::wstring UserFolderFor(UserFolder kind, const std::wstring& programDirectory, bool installed,
                           const char* xdgConfigHome, const char* xdgStateHome, const char* home);
// The folder for this process, created when missing.
std::wstring UserFolderPath(UserFolder kind);
// UserFolderPath + "/" + name.
std::wstring UserFile(UserFolder kind, const std::wstring& name);

// Product identity.
inline constexpr const wchar_t* kProductName = L"Spindlewatch";
inline constexpr const wchar_t* kProductVersion = L"V3.5";
inline constexpr const wchar_t* kProductBuild = L"1004";
inline constexpr const wchar_t* kDebugLogName = L"SpindlewatchLog.txt";
inline constexpr const wchar_t* kConfigFileName = L"Spindlewatch.cfg";
inline constexpr const wchar_t* kDescriptionFileName = L"SMARTdesc.csv";
inline constexpr const wchar_t* kHomePageUrl = L"https://www.corvane.example/spindlewatch/";

}  // namespace appcore
