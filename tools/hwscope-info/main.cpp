// hwscope-info: initialises the library and prints every drive it found,
// with identification, capacity, volumes, SMART attributes and verdict.
//   hwscope-info [--json | --prometheus] [--no-wake] [--output FILE] [--log FILE]
//   hwscope-info --run-self-tests short|extended|conveyance [--schedule FILE] [--poll-seconds N]
//   hwscope-info --self-test short|extended|conveyance|abort DEVICE
// --no-wake leaves ATA drives in standby or sleep unread. The self-test
// runner's exit statuses are its own (self_test_runner.h).
// Exit status 0 when it ran; 2 for a bad command line or an output file
// that cannot be written; when initialisation fails, the library's error
// code as a positive number (the system keeps its low 8 bits).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/program_path.h"
#include "common/spindlewatch_localization.h"
#include "common/text.h"
#include "drive_survey.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "prometheus_output.h"
#include "self_test_runner.h"
#include "self_test_schedule.h"
#include "survey_output.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: hwscope-info [--json | --prometheus] [--no-wake] [--output FILE] "
               "[--log FILE]\n"
               "       hwscope-info --run-self-tests short|extended|conveyance [--schedule FILE] "
               "[--poll-seconds N]\n"
               "       hwscope-info --self-test short|extended|conveyance|abort DEVICE\n");
  return 2;
}

std::atomic<bool> g_stop{false};

void OnStopSignal(int) { g_stop.store(true); }

// A drive number: "3" or "PhysicalDrive3".
bool ParseDevice(const char* text, int* device) {
  if (std::strncmp(text, "PhysicalDrive", 13) == 0) text += 13;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 99) return false;
  *device = static_cast<int>(value);
  return true;
}

bool ParseSeconds(const char* text, double* seconds) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0) || value > 86400) return false;
  *seconds = value;
  return true;
}

std::wstring Widen(const char* text) {
  std::wstring out;
  std::mbstate_t state{};
  const char* p = text;
  wchar_t wc;
  std::size_t n;
  while (*p != '\0' && (n = std::mbrtowc(&wc, p, std::strlen(p), &state)) != 0) {
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      out += static_cast<wchar_t>(static_cast<unsigned char>(*p));  // take the byte as it is
      ++p;
      state = std::mbstate_t{};
      continue;
    }
    out += wc;
    p += n;
  }
  return out;
}

double SecondsSince1970() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Standard output, or the file replaced as a whole (its readers never see a
// part of it).
bool Emit(const std::string& text, const char* outputFile) {
  if (outputFile == nullptr) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  }
  std::string error;
  if (common::WriteFileAtomically(outputFile, text, 0644, &error)) return true;
  std::fprintf(stderr, "hwscope-info: %s\n", error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  bool json = false;
  bool prometheus = false;
  const char* logFile = nullptr;
  const char* outputFile = nullptr;
  std::optional<hwscope_info::SelfTestKind> runKind;
  const char* scheduleFile = hwscope_info::kSelfTestScheduleFile;
  double pollSeconds = 60;
  int singleTest = -1;  // ExecuteSelfTest type for --self-test
  int singleDevice = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--no-wake") == 0) {
      HwscopeExt_Smart_SetNoWake(1);
    } else if (std::strcmp(argv[i], "--prometheus") == 0) {
      prometheus = true;
    } else if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
      outputFile = argv[++i];
    } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      logFile = argv[++i];
    } else if (std::strcmp(argv[i], "--run-self-tests") == 0 && i + 1 < argc) {
      hwscope_info::SelfTestKind kind;
      if (!hwscope_info::ParseSelfTestKind(argv[++i], &kind)) return Usage();
      runKind = kind;
    } else if (std::strcmp(argv[i], "--schedule") == 0 && i + 1 < argc) {
      scheduleFile = argv[++i];
    } else if (std::strcmp(argv[i], "--poll-seconds") == 0 && i + 1 < argc) {
      if (!ParseSeconds(argv[++i], &pollSeconds)) return Usage();
    } else if (std::strcmp(argv[i], "--self-test") == 0 && i + 2 < argc) {
      hwscope_info::SelfTestKind kind;
      if (std::strcmp(argv[i + 1], "abort") == 0)
        singleTest = 0;
      else if (hwscope_info::ParseSelfTestKind(argv[i + 1], &kind))
        singleTest = hwscope_info::SelfTestKindType(kind);
      else
        return Usage();
      if (!ParseDevice(argv[i + 2], &singleDevice)) return Usage();
      i += 2;
    } else {
      return Usage();
    }
  }
  if (json && prometheus) return Usage();
  const bool selfTests = runKind.has_value() || singleTest >= 0;
  if (selfTests && (json || prometheus || outputFile != nullptr || (runKind && singleTest >= 0)))
    return Usage();

  std::wstring logPath;
  if (logFile != nullptr) {
    // The library appends to a file that exists; create it so that the path
    // is taken as the log file itself.
    if (std::FILE* f = std::fopen(logFile, "a")) {
      std::fclose(f);
    } else {
      std::fprintf(stderr, "hwscope-info: cannot write the log file %s\n", logFile);
      return 2;
    }
    logPath = Widen(logFile);
  }

  const auto started = std::chrono::steady_clock::now();
  auto runFacts = [&] {
    hwscope_info::RunFacts run;
    run.finishedAt = SecondsSince1970();
    run.durationSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return run;
  };
  hwscope_info::SelfTestSchedule schedule;
  if (runKind) {
    std::vector<std::string> problems;
    schedule = hwscope_info::LoadSelfTestSchedule(scheduleFile, &problems);
    for (const std::string& problem : problems) std::fprintf(stderr, "hwscope-info: %s\n", problem.c_str());
    // "standby skip": drives in standby are not read, so not woken.
    if (!schedule.testInStandby) HwscopeExt_Smart_SetNoWake(1);
  }
  const int result = HwscopeDll_Smart_Init(logFile != nullptr, logFile ? logPath.c_str() : nullptr, false);
  if (result != 0) {
    std::fprintf(stderr, "hwscope-info: the library could not be initialised (error %d)\n", result);
    HwscopeDll_Cleanup();
    // The metrics say so, rather than leaving the last drive data in place.
    if (prometheus && !Emit(hwscope_info::PrometheusFailureText(result, runFacts()), outputFile))
      return 2;
    return result < 0 ? -result : result;
  }
  if (selfTests) {
    int status = 0;
    if (runKind) {
      // A test already running on a drive goes on after the runner is gone.
      std::signal(SIGTERM, OnStopSignal);
      std::signal(SIGINT, OnStopSignal);
      hwscope_info::SelfTestRunOptions options;
      options.kind = *runKind;
      options.pollSeconds = pollSeconds;
      options.stop = &g_stop;
      status = hwscope_info::RunScheduledSelfTests(schedule, options);
    } else {
      status = hwscope_info::StartOneSelfTest(singleDevice, singleTest, stdout);
    }
    HwscopeDll_Smart_Cleanup();
    if (logFile != nullptr) HwscopeDll_StopLogging();
    HwscopeDll_Cleanup();
    return status;
  }
  // The reasons' words come from the string file beside the program; the
  // rules from the drives.conf files (a bad line is reported and skipped).
  sw::CreateLocalization(common::FromUtf8(common::ProgramDirectory() + "/localization.txt").c_str());
  std::vector<health::RuleProblem> problems;
  const health::DriveRules rules = health::LoadRules(&problems);
  for (const health::RuleProblem& p : problems)
    std::fprintf(stderr, "hwscope-info: %s\n", p.Text().c_str());
  const hwscope_info::Survey survey = hwscope_info::TakeSurvey(rules);
  const std::string text = prometheus ? hwscope_info::PrometheusText(survey, runFacts())
                           : json     ? hwscope_info::SurveyJson(survey)
                                      : hwscope_info::SurveyText(survey);
  HwscopeDll_Smart_Cleanup();
  if (logFile != nullptr) HwscopeDll_StopLogging();
  HwscopeDll_Cleanup();
  return Emit(text, outputFile) ? 0 : 2;
}
