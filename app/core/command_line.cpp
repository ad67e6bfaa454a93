/*
 * Handles the program's arguments in two separate passes. ScanCommandLine reads the whole argument
 * list, skipping the first element, and decides between help, version, settings, an error, or a
 * normal run. RunCommandLineRequest carries out each case except the run and returns the exit
 * code. ParseCommandLine starts at the first element and copies the run options into AppState,
 * turning on debug mode and logging each word it knows. UsageText builds the help from fixed text
 * plus the NamedSettings table.
 */
#include "core/command_line.h"

#include <cstdio>

#include "common/text.h"
#include "core/app_state.h"
#include "core/debug_log.h"
#include "core/message_sink.h"
#include "core/named_settings.h"

namespace appcore {
namespace {

void TurnOnDebugMode() {
  AppState& state = State();
  state.debugMode = true;
  // A CHECKTEC run sets debug mode without the message window, but only when CHECKTEC came earlier
  // in the arguments, since checkMode is set when the loop reaches it.
  if (state.checkMode) return;
  Messages().Show(L"Setting debug mode\nLog will be written to the file\n\n \"" + DebugLogPath() +
                      L"\"",
                  L"Spindlewatch Debug mode ON", MessageIcon::None, MessageButtons::Ok);
}

}  // namespace

void ParseCommandLine(const std::vector<std::string>& arguments) {
  AppState& state = State();
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // These long options are matched first; otherwise they would reach the switch on their second
    // character, '-', and be ignored.
    if (arg == "--no-wake" || arg == "--wake") {
      state.noWakeOption = arg == "--no-wake" ? 1 : 0;
    } else if (arg.size() >= 2 && arg[0] == '-') {
      switch (arg[1]) {
        case 'c':
          // A -c with nothing after it is ignored, and the path is not skipped, so the loop
          // examines it again as an argument of its own.
          if (i + 1 < arguments.size()) {
            state.configPath = common::FromUtf8(arguments[i + 1]);
            WriteDebugLog(LogPlace("ParseCommandLine", 1) + L"\"-c " + state.configPath +
                          L"\" is a command line argument");
          }
          break;
        case 'd':
          TurnOnDebugMode();
          WriteDebugLog(LogPlace("ParseCommandLine", 2) + L"\"-d\" is a command line argument");
          break;
        case 'm':
          state.startHidden = true;
          break;
        default:
          break;
      }
    } else if (arg == "CHECKTEC") {
      state.checkMode = true;
      WriteDebugLog(LogPlace("ParseCommandLine", 3) + L"\"CHECKTEC\" is a command line argument");
    } else if (arg == "DEBUGMODE") {
      TurnOnDebugMode();
      WriteDebugLog(LogPlace("ParseCommandLine", 4) + L"\"DEBUGMODE\" is a command line argument");
    }
  }
}

namespace {

// Options ParseCommandLine knows by their second character.
bool IsShortOption(const std::string& arg) {
  return arg.size() >= 2 && arg[0] == '-' && (arg[1] == 'c' || arg[1] == 'd' || arg[1] == 'm');
}

}  // namespace

CommandLineRequest ScanCommandLine(const std::vector<std::string>& arguments) {
  CommandLineRequest request;
  // fail sets the kind and the message and returns a copy of the request, so every caller returns
  // at once with whatever settings were gathered so far.
  auto fail = [&request](const std::string& error) {
    request.kind = CommandLineRequest::kError;
    request.error = error;
    return request;
  };
  bool help = false, version = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version" || arg == "-V") {
      version = true;
    } else if (arg == "--setting") {
      if (i + 1 >= arguments.size()) return fail("option '--setting' needs NAME or NAME=VALUE");
      request.settings.push_back(arguments[++i]);
      if (request.settings.back().empty()) return fail("option '--setting' needs NAME or NAME=VALUE");
    } else if (arg.rfind("--setting=", 0) == 0 && arg.size() > 10) {
      request.settings.push_back(arg.substr(10));
    } else if (arg == "--settings") {
      // --settings adds an empty entry, and it is the only way one gets in, because both --setting
      // forms reject an empty value.
      request.settings.emplace_back();
    } else if (arg == "--no-wake" || arg == "--wake") {
    } else if (IsShortOption(arg)) {
      // -c takes the next argument as the path (examined again, as
      // ParseCommandLine does, so a word there still counts).
      if (arg[1] == 'c' && i + 1 < arguments.size()) {
        request.configPath = arguments[i + 1];
        // A following argument that starts with a dash is consumed, so "-c -x" stores "-x" as the
        // path instead of failing on an unknown option; any other word is visited again and
        // ignored.
        if (arguments[i + 1].rfind('-', 0) == 0) ++i;
      }
    } else if (arg.size() >= 2 && arg[0] == '-') {
      // Every other dash argument is an error, while plain words such as CHECKTEC pass without
      // one.
      return fail("unknown option '" + arg + "'");
    }
  }
  // Help beats version, which beats settings, so "--version --help" prints the help; with none of
  // them the request keeps its initial kind.
  if (help) request.kind = CommandLineRequest::kHelp;
  else if (version) request.kind = CommandLineRequest::kVersion;
  else if (!request.settings.empty()) request.kind = CommandLineRequest::kSettings;
  return request;
}

std::string UsageText() {
  std::string text =
      "Usage: spindlewatch [-c FILE] [-d] [-m] [--no-wake|--wake] [CHECKTEC] [DEBUGMODE]\n"
      "       spindlewatch [-c FILE] --setting NAME[=VALUE] ... | --settings\n"
      "       spindlewatch --help | --version\n"
      "\n"
      "Shows the health of this computer's drives (SMART). Without a display, use\n"
      "CHECKTEC or --setting.\n"
      "\n"
      "  -c FILE        settings file to use instead of the user's own\n"
      "  -d, DEBUGMODE  write the debug log SpindlewatchLog.txt\n"
      "  -m             start with only the tray icon\n"
      "  --no-wake      automatic reads leave drives in standby asleep\n"
      "  --wake         automatic reads wake drives in standby\n"
      "  CHECKTEC       check every drive once, act as configured, and exit:\n"
      "                 0 all fine, 1 a limit is exceeded, 2 no drive could be checked\n"
      "  --setting NAME        print one setting\n"
      "  --setting NAME=VALUE  change it (several may be given; saved together)\n"
      "  --settings            print every setting\n"
      "  -h, --help     print this text\n"
      "  -V, --version  print the version\n"
      "\n"
      "Settings:\n";
  for (const NamedSetting& s : NamedSettings()) {
    std::string line = std::string("  ") + s.name + "=" + s.values;
    // Pads "name=values" to column 46 so the descriptions line up; a longer entry puts its
    // description on the next line, indented to the same column.
    if (line.size() < 46) line.resize(46, ' ');
    else line += "\n" + std::string(46, ' ');
    text += line + s.about + "\n";
  }
  return text;
}

int RunCommandLineRequest(const CommandLineRequest& request, const std::string& libraryVersion) {
  switch (request.kind) {
    case CommandLineRequest::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case CommandLineRequest::kVersion:
      std::printf("spindlewatch %s (build %s), %s\n",
                  common::ToUtf8(kProductVersion).c_str(), common::ToUtf8(kProductBuild).c_str(),
                  libraryVersion.c_str());
      return 0;
    case CommandLineRequest::kSettings:
      // Setting requests read the program directory and any -c path from AppState, so both are
      // filled in here from the scan.
      State().programDirectory = FindProgramDirectory();
      if (!request.configPath.empty()) State().configPath = common::FromUtf8(request.configPath);
      return RunSettingRequests(request.settings, stdout, stderr);
    case CommandLineRequest::kError:
      std::fprintf(stderr, "spindlewatch: %s\n%s", request.error.c_str(), UsageText().c_str());
      // Usage errors exit with 2, and the usage text follows the message on stderr.
      return 2;
    // A normal run prints nothing here and gives 0.
    case CommandLineRequest::kRun:
      break;
  }
  return 0;
}

}  // namespace appcore
