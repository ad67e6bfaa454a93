// Entry of the spindlewatch program: start-up, then either the unattended
// check (CHECKTEC, no display needed) or the main window.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"
#include "core/app_state.h"
#include "core/command_line.h"
#include "core/message_sink.h"
#include "core/startup.h"
#include "hwscope/hwscope.h"
#include "main_window_entry.h"
#include "qt_message_sink.h"

namespace {

std::string OwnExecutable() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The crash handler starts the program again with the notice in the
// environment; that run only shows the box.
int ShowCrashNotice(int& argc, char** argv, const char* notice) {
  const char* title = std::getenv("SPINDLEWATCH_CRASH_TITLE");
  QtMessageSink sink(argc, argv);
  sink.Show(common::FromUtf8(notice),
            common::FromUtf8(title ? title : ""), appcore::MessageIcon::None,
            appcore::MessageButtons::Ok);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Help, version, settings and a bad command line never need the display.
  std::vector<std::string> arguments(argv, argv + argc);
  const appcore::CommandLineRequest request = appcore::ScanCommandLine(arguments);
  if (request.kind != appcore::CommandLineRequest::kRun) {
    const wchar_t* libraryVersion = HwscopeDll_GetVersion();
    return appcore::RunCommandLineRequest(
        request, common::ToUtf8(libraryVersion != nullptr ? libraryVersion : L""));
  }

  if (const char* notice = std::getenv("SPINDLEWATCH_CRASH_NOTICE")) {
    if (HasDisplay()) return ShowCrashNotice(argc, argv, notice);
    return 0;
  }

  // Message boxes where a display is; standard error and the debug log
  // otherwise (cron, ssh).
  QtMessageSink qtSink(argc, argv);
  bool display = HasDisplay();
  if (display) appcore::SetMessageSink(&qtSink);

  appcore::StartupContext ctx;
  int exitCode = 0;
  if (!appcore::RunStartup(arguments, display ? OwnExecutable() : std::string(), &ctx,
                           &exitCode))
    return exitCode;

  if (ctx.checkMode) {
    int rc = appcore::StartLibrary();
    if (rc != 0) {
      appcore::ReportLibraryFailure(rc);
      return appcore::kCheckExitNothingChecked;
    }
    int result = appcore::RunCheckMode();
    HwscopeDll_Smart_Cleanup();
    return result;
  }
  if (!display && std::getenv("QT_QPA_PLATFORM") == nullptr) {
    // Qt would abort here; say what can be done instead.
    std::fprintf(stderr, "spindlewatch: no display to show the window on (DISPLAY and "
                         "WAYLAND_DISPLAY are unset); CHECKTEC checks the drives without one, "
                         "and --help lists the other options\n");
    return appcore::kCheckExitNothingChecked;
  }
  // The window starts the library on a thread of its own.
  return RunMainWindow(ctx, argc, argv);
}
