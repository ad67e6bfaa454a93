// hwscope-info: initialises the library and prints every drive it found,
// with identification, capacity, volumes, SMART attributes and verdict.
//   hwscope-info [--json | --prometheus] [--no-wake] [--output FILE] [--log FILE]
// --no-wake leaves ATA drives in standby or sleep unread.
// Exit status 0 when it ran; 2 for a bad command line or an output file
// that cannot be written; when initialisation fails, the library's error
// code as a positive number (the system keeps its low 8 bits).
#include <chrono>
#include <cstdio>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>

#include "common/atomic_file.h"
#include "common/program_path.h"
#include "common/spindlewatch_localization.h"
#include "common/text.h"
#include "drive_survey.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "prometheus_output.h"
#include "survey_output.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: hwscope-info [--json | --prometheus] [--no-wake] [--output FILE] "
               "[--log FILE]\n");
  return 2;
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
    } else {
      return Usage();
    }
  }
  if (json && prometheus) return Usage();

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
  const int result = HwscopeDll_Smart_Init(logFile != nullptr, logFile ? logPath.c_str() : nullptr, false);
  if (result != 0) {
    std::fprintf(stderr, "hwscope-info: the library could not be initialised (error %d)\n", result);
    HwscopeDll_Cleanup();
    // The metrics say so, rather than leaving the last drive data in place.
    if (prometheus && !Emit(hwscope_info::PrometheusFailureText(result, runFacts()), outputFile))
      return 2;
    return result < 0 ? -result : result;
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
