// Levels and reasons: OK, Warning (watch it, back it up) and Failing
// (replace it), per attribute and per drive, each with the reasons that
// decided it. Part of the one judgement (health/verdict.h fills them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace health {

enum class Level { Ok = 0, Warning = 1, Failing = 2 };

// "ok", "warning", "failing".
const char* LevelName(Level level);

enum class ReasonKind { Attribute, Temperature, SelfTest, ErrorLog, Nvme, Firmware, Prediction, Space, NoAnswer };

// "attribute", "temperature", "self_test", "error_log", "nvme", "firmware",
// "prediction", "space", "no_answer".
const char* ReasonKindName(ReasonKind kind);

// What exactly was found; each has its own text.
enum class Finding {
  ThresholdReached,      // normalized value at or below its threshold
  CriticalWarning,       // NVMe critical warning bits set
  LastSelfTestFailed,    // the most recent completed self-test failed
  EarlierSelfTestFailed, // an earlier one failed, a later one passed
  OverFailLimit,         // a count over the user's failing limit
  CountAboveZero,        // a counted raw value above 0 (or above its accepted value)
  OverWarnLimit,         // a count over the user's warning limit
  MediaErrors,           // NVMe media and data integrity errors
  LifeUsed,              // NVMe percentage used at 100 or more
  TooHot,                // temperature at or over the warning level
  ErrorLogEntries,       // errors in the drive's error log
  FirmwareWarning,       // the drive database warns about the firmware
  PredictedSoon,         // threshold date predicted within the window
  LowSpace,              // a volume with less than 10% free
  NoAnswer,              // the drive did not answer within its wait (value: ms)
};

// A stable name for each finding ("count_above_zero", ...), for metrics.
const char* FindingName(Finding finding);

struct Reason {
  ReasonKind kind = ReasonKind::Attribute;
  Finding finding = Finding::ThresholdReached;
  Level level = Level::Warning;
  int id = -1;          // attribute identifier or NVMe position (-1: none)
  std::wstring name;    // attribute or field name, firmware warning text
  long long value = 0;  // the shown value: count, normalized value, degrees, status
  long long limit = 0;  // the limit it was held against (or the accepted count)
  std::wstring unit;    // "C"/"F" for temperatures
  std::int64_t when = 0;  // PredictedSoon: the date
};

// A counted value of a drive, kept to see it grow.
struct Count {
  std::string what;   // as drives.conf names it: "197", "media_and_data_integrity_errors", "error_log"
  int id = -1;
  std::wstring name;
  std::uint64_t value = 0;
};

// ATA attributes whose decoded raw value is a count of trouble.
bool IsCountedAttribute(int id);
// Attributes never judged by their raw value: vendor-packed or not counts.
bool IsUncountedAttribute(int id);

// NVMe health-log positions judged beside the critical warning.
inline constexpr int kNvmePercentageUsed = 4;
inline constexpr int kNvmeMediaErrors = 13;

// The worse of two levels.
inline Level Worse(Level a, Level b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

// The level of a set of reasons.
Level LevelOf(const std::vector<Reason>& reasons);

struct DriveVerdict;
struct Options;
// Sets the levels and reasons of a judged drive and of its attributes, and
// its counts (verdict.cpp calls it once per judgement).
void ApplyLevels(const Options& options, bool lowSpace, DriveVerdict* drive);

}  // namespace health
