/*
 * Carries the program from launch to its main work. RunStartup loads the string file, the command
 * line, the crash handler and the settings; StartLibrary then sets the no-wake choice and starts
 * the device library, and ReportLibraryFailure explains a failed start. RunCheckMode judges every
 * drive once, prints the problems and the growth, sends the alerts and turns the worst result into
 * an exit code. They share the process-wide state and the live configuration.
 */
#include "core/startup.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "common/program_path.h"
#include "common/spindlewatch_localization.h"
#include "common/text.h"
#include "core/alert_channels.h"
#include "core/app_config.h"
#include "core/app_state.h"
#include "core/command_line.h"
#include "core/crash_handler.h"
#include "core/debug_log.h"
#include "core/health_check.h"
#include "core/message_sink.h"
#include "health/reason_text.h"
#include "health/smart_source.h"
#include "core/texts.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace appcore {

// Checks the program directory's copy with stat; any stat failure falls back to the bare name,
// which is then looked up in the current directory.
std::wstring StringFilePath() {
  std::wstring path = ProgramFile(L"localization.txt");
  struct stat info {};
  if (stat(common::ToUtf8(path).c_str(), &info) == 0) return path;
  return L"localization.txt";
}

void ReportSettingsNotOurs() {
  const std::wstring path = ConfigFilePath();
  const std::wstring text =
      LocFormat(sw::ERROR_SETTINGS_NOT_OURS, path.c_str(),
                common::FromUtf8(ConfigNotOursReason()).c_str(),
                common::FromUtf8(KeptConfigName(common::ToUtf8(path))).c_str());
  std::fprintf(stderr, "spindlewatch: %s\n", common::ToUtf8(text).c_str());
  // A check run is unattended: standard error is where it reports.
  if (!State().checkMode)
    ShowMessage(text, LocText(sw::MB_TITLE_CONFIGURATION_ERROR), MessageIcon::Warning);
}

bool RunStartup(const std::vector<std::string>& arguments,
                const std::string& crashNoticeProgram, StartupContext* ctx, int* exitCode) {
  AppState& state = State();
  state.programDirectory = FindProgramDirectory();

  std::wstring stringFile = StringFilePath();
  int loaded = sw::CreateLocalization(stringFile.c_str());
  // Any result other than -1 counts as a failure, and that same value is shown as the line of the
  // string file where loading stopped.
  if (loaded != -1) {
    // The reason goes to standard error for whoever reads it there.
    const wchar_t* detail = sw::GetLocError();
    if (detail != nullptr && *detail != L'\0')
      std::fprintf(stderr, "%s: %s\n", common::ToUtf8(stringFile).c_str(),
                   common::ToUtf8(detail).c_str());
    // This text is fixed English, because the translated texts are what failed to load.
    ShowMessage(FormatText(L"Failed to load/parse program string file on line %d", loaded),
                L"Error", MessageIcon::Error);
    *exitCode = kCheckExitNothingChecked;
    return false;
  }

  if (arguments.size() > 1) ParseCommandLine(arguments);
  InstallCrashHandler(crashNoticeProgram);
  // Settings that belong to something else are reported, but start-up still goes on and returns
  // true.
  if (LoadConfig(&LiveConfig()) == kConfigNotOurs) ReportSettingsNotOurs();

  ctx->checkMode = state.checkMode;
  ctx->startHidden = state.startHidden;
  ctx->debugMode = state.debugMode;
  // A null version from the library appears as an empty string in the caption.
  const wchar_t* libraryVersion = HwscopeDll_GetVersion();
  ctx->caption = LocFormat(sw::PROGRAM_INFO_STRING_W_HWSCOPE, kProductName, kProductVersion,
                           kProductBuild, libraryVersion != nullptr ? libraryVersion : L"");
  // Also makes sure the log file exists, so that the library appends to it.
  WriteDebugLog(ctx->caption);
  return true;
}

bool DontWakeDrives() {
  // A non-negative option from the command line overrides the setting: 1 leaves drives asleep and
  // 0 wakes them. A negative one defers to dontWakeStandby, so -1 with the setting at 1 gives
  // true.
  const int option = State().noWakeOption;
  return option >= 0 ? option == 1 : LiveConfig().tail.dontWakeStandby != 0;
}

int StartLibrary() {
  // The no-wake choice goes to the library before Smart_Init, whose first reading of every drive
  // must already follow it.
  HwscopeExt_Smart_SetNoWake(DontWakeDrives() ? 1 : 0);
  return HwscopeDll_Smart_Init(State().debugMode, DebugLogPath().c_str(),
                               LiveConfig().recordSmart != 0);
}

void ReportLibraryFailure(int rc) {
  WriteDebugLog(LogPlace("InitDialog", 1) + FormatText(L"HwscopeDll_Smart_Init error = %d", rc));
  std::wstring text = LocText(sw::ERROR_GATHERING_SMART_INFO);
  // Two codes add advice: when the program is not running as administrator the text names the
  // command that starts the helper, and a busy helper gets its own sentence. Any other code keeps
  // the general text.
  if (rc == HWSCOPE_E_NOT_ADMIN)
    text += LocText(sw::ERROR_NO_ACCESS_RIGHTS_RUN_AS_ADMIN) +
            LocFormat(sw::ERROR_HELPER_NOT_RUNNING,
                      common::FromUtf8(common::HelperStartCommand(
                          common::ToUtf8(State().programDirectory))));
  else if (rc == HWSCOPE_E_HELPER_BUSY)
    text += LocText(sw::ERROR_HELPER_BUSY);
  ShowMessage(text, LocText(sw::MB_TITLE_ERROR_INITIALIZE), MessageIcon::Information);
  std::fprintf(stderr, "spindlewatch: no drive could be checked: the device library did not "
                       "start (code %d)\n", rc);
}

namespace {

// Drives the library left unread because they were spun down.
int DrivesLeftAsleep() {
  int count = 0;
  // Walks the physical device IDs until the iterator returns a negative one, counting the drives
  // in standby or sleep.
  for (int device = HwscopeDll_Smart_GetPhysicalDeviceIDFirst(); device >= 0;
       device = HwscopeDll_Smart_GetPhysicalDeviceIDNext()) {
    const int mode = HwscopeExt_Smart_GetPowerMode(device);
    if (mode == HWSCOPE_POWER_STANDBY || mode == HWSCOPE_POWER_SLEEP) ++count;
  }
  return count;
}

}  // namespace

int RunCheckMode() {
  health::LibrarySmartSource source;
  // Sleeping drives are counted only when no drive was judged; then a count above zero ends the
  // check as all fine rather than as nothing checked.
  const int asleep = health::JudgedDevices(source).empty() ? DrivesLeftAsleep() : 0;
  if (asleep > 0) {
    // Asleep is not failed: nothing was read, so nothing is exceeded.
    const std::wstring note =
        FormatText(L"no drive was read: %d drives in standby were left asleep", asleep);
    WriteDebugLog(LogPlace("RunCheckMode", 2) + note);
    std::fprintf(stderr, "spindlewatch: %s\n", common::ToUtf8(note).c_str());
    return kCheckExitAllFine;
  }
  if (health::JudgedDevices(source).empty()) {
    int drives = HwscopeDll_Smart_GetNumDetectedDrives();
    int code = HwscopeDll_Smart_GetSmartDeviceIDFirst();
    std::wstring reason = FormatText(
        L"no drive could be checked: none of the %d drives found answers SMART (code %d)",
        drives < 0 ? 0 : drives, code);
    WriteDebugLog(LogPlace("RunCheckMode", 1) + reason);
    std::fprintf(stderr, "spindlewatch: %s\n", common::ToUtf8(reason).c_str());
    return kCheckExitNothingChecked;
  }
  HealthMonitor& monitor = Health();
  PrepareHealth(&monitor, true);
  monitor.NewRefresh();  // each drive read and judged once
  monitor.CheckSMARTStatus();
  health::Level worst = health::Level::Ok;
  bool unreadable = false;
  // The worst level over all drives decides the exit code, and any threshold or attribute that
  // could not be read counts like a failing drive.
  for (const health::DriveVerdict& drive : monitor.JudgeAll()) {
    worst = health::Worse(worst, drive.level);
    for (const health::AttributeVerdict& v : drive.attributes)
      unreadable = unreadable || v.thresholdUnreadable || v.state == health::AttributeState::Unreadable;
    if (drive.level != health::Level::Ok)
      std::printf("%s\n", common::ToUtf8(health::DriveLine(drive, health::HealthSummary(drive))).c_str());
  }
  // Growth is news even where the level stays the same.
  for (const std::wstring& line : monitor.LastGrowth())
    std::printf("%s\n", common::ToUtf8(line).c_str());
  // Flushed before the alerts go out, so the drive lines are written out before any channel is
  // tried.
  std::fflush(stdout);
  SendAlertsToChannels(source);
  // Example: one Warning drive with every value readable gives kCheckExitWarnings (3); one
  // unreadable value as well makes it kCheckExitLimitExceeded (1).
  if (worst == health::Level::Failing || unreadable) return kCheckExitLimitExceeded;
  return worst == health::Level::Warning ? kCheckExitWarnings : kCheckExitAllFine;
}

void SendAlertsToChannels(health::SmartSource& source) {
  const AppConfig& config = LiveConfig();
  const ChannelSettings settings = ChannelSettingsOf(config);
  // With no channel on, the drives are not checked again and nothing is sent.
  if (!settings.AnyOn()) return;
  // Every condition active now is news to a run that remembers none.
  AlertMemory memory;
  std::vector<DriveAlert> fresh = memory.Update(CheckAllDriveAlerts(source, config, true));
  // Each alert is stamped with this host's name and the current time in seconds; each channel that
  // did not deliver it writes one line to standard error.
  for (const ChannelAlert& alert :
       ChannelAlertsOf(fresh, config, LocalHostName(), static_cast<std::int64_t>(std::time(nullptr))))
    for (const ChannelResult& r : SendToChannels(settings, alert))
      if (!r.delivered)
        std::fprintf(stderr, "spindlewatch: %s\n", common::ToUtf8(ChannelStatusText(r)).c_str());
}

}  // namespace appcore
