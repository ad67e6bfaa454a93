// The judgement of a drive and of each of its attributes: what is failing,
// what is too hot, which row is the temperature, and the value and limit a
// person is shown for it. Decided here once, over the drive's snapshot; the
// health checks, the alerts, the tray, the device list, the panels,
// CHECKTEC, hwscope-info and the metrics all read these verdicts and only
// draw or act on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/spindlewatch_keys.h"
#include "health/drive_rules.h"
#include "health/levels.h"
#include "health/smart_source.h"
#include "health/snapshot.h"
#include "health/units.h"

namespace health {

// NVMe health-log position of the critical warning byte and of the
// composite temperature.
inline constexpr int kNvmeCriticalWarning = 0;
inline constexpr int kNvmeTemperature = 1;

// What the judgement depends on besides the drive.
struct Options {
  float warnLevelC = 60.0f;   // too hot at or above (compared in Celsius)
  float warnLevelF = 140.0f;  // the same level as the user set it in Fahrenheit
  bool fahrenheit = false;    // temperatures are shown in Fahrenheit
  // A threshold date predicted within this many days is a warning.
  int predictionDays = 30;
  // Now, in seconds since 1970 (0: the clock).
  std::int64_t now = 0;
  // The per-drive rules in force (null: none).
  const DriveRules* rules = nullptr;

  bool operator==(const Options&) const = default;
};

// The one conversion of temperatures for people: degrees in the shown unit,
// the unit's letter, and the warning level in it (as the user set it).
int ShownDegrees(int celsius, const Options& options);
const wchar_t* TemperatureUnit(const Options& options);
float ShownWarnLevel(const Options& options);

enum class AttributeState {
  Ok,
  NotMonitored,  // no threshold and not a temperature: nothing to judge
  TooHot,        // a temperature at or above the warning level
  Failing,       // current value at or below its threshold, or an NVMe critical warning
  Unreadable,    // a value the judgement needs could not be read
};

struct AttributeVerdict {
  int attribute = 0;
  AttributeState state = AttributeState::Unreadable;
  bool isNvme = false;
  bool temperature = false;   // ATA 194, ATA 190 or NVMe record 1
  bool hasCelsius = false;
  int celsius = 0;
  int current = 0;            // ATA normalized value (NVMe: 0)
  int worst = 0;
  int threshold = 0;
  bool thresholdKnown = true;  // see AttributeSnapshot::thresholdKnown
  std::uint64_t raw = 0;
  std::wstring name;          // the library's name (empty when it has none)
  // What a person is shown: a temperature in the user's unit against the
  // warning level, a normalized value against its threshold, an NVMe
  // critical warning byte against 0. unit is "C", "F" or empty.
  int shownValue = 0;
  int shownLimit = 0;
  std::wstring unit;
  // Code of the first query that failed (Unreadable only).
  int readError = 0;
  // Which query failed: the record kind or threshold (true), or a value
  // the temperature or the comparison needs (false).
  bool thresholdUnreadable = false;
  // The level and its reasons (OK: none), and whether a drives.conf rule
  // applies to this value.
  Level level = Level::Ok;
  std::vector<Reason> reasons;
  std::optional<DriveRule> rule;

  bool Problem() const {
    return state == AttributeState::TooHot || state == AttributeState::Failing;
  }
};

// Temperature attributes: ATA 194 and 190, NVMe record 1.
bool IsTemperatureAttribute(int attribute, bool isNvme);

// The model number marks the meaning of ATA 190 ("intel" in any case).
bool IsIntelModel(const std::wstring& model);

// Temperature in degrees Celsius of a temperature attribute. 0 and
// *celsius set; 1 when it is not a temperature attribute; kNoTemperature
// when the drive reports none (an NVMe 0 K); a library code when a needed
// value could not be read.
inline constexpr int kNoTemperature = 2;
int ReadTemperature(const DriveSnapshot& drive, int attribute, int* celsius);

// Too hot: the temperature in degrees Celsius at or above the configured
// warning level (compared as floats, whatever unit the user reads).
bool TooHot(const Options& options, int celsius);

AttributeVerdict JudgeAttribute(const DriveSnapshot& drive, const Options& options, int attribute);

enum class DriveState {
  Ok,
  LowSpace,  // a volume of the drive has less than 10% free
  TooHot,
  Failing,
};

struct DriveVerdict {
  // The most serious problem of the drive (failing over too hot over low
  // space).
  DriveState state = DriveState::Ok;
  // The first attribute with that problem (-1: none, or low space).
  int problemAttribute = -1;
  // The drive's temperature: ATA 194, else ATA 190, else NVMe record 1.
  bool hasTemperature = false;
  int celsius = 0;
  std::vector<AttributeVerdict> attributes;
  // The drive's level and every reason for it: the attributes' reasons,
  // then the self-test, error log, firmware and space reasons.
  Level level = Level::Ok;
  std::vector<Reason> reasons;
  // The counted values, for the growth memory.
  std::vector<Count> counts;
  // What was judged.
  DriveSnapshot snapshot;

  bool Problem() const { return state != DriveState::Ok; }
  // DI_LIST_TEC_EXCEEDED, DI_LIST_TEMP_WARNING or DI_LIST_LOW_DISK_SPACE;
  // MISC_OK when there is no problem.
  sw::AppKey ReasonKey() const;
  const AttributeVerdict* Find(int attribute) const;
};

// ATA self-test execution status (bits 7-4 of the status byte): 3 a fatal
// or unknown error, 4 to 8 a failed test element. Aborted by the host (1)
// or interrupted by a reset (2) is no verdict on the drive.
inline constexpr int kSelfTestInProgress = 15;
bool SelfTestFailed(int status);
// The SELFTEST_STATUS_MAP_ text of a status; false for the values without
// one (9 to 14, or out of range).
bool SelfTestStatusKey(int status, sw::AppKey* key);

// Every attribute of the snapshot in the library's order. Only when no
// attribute is a problem are the drive's volumes (at most 8) looked at for
// low free space (through space.VolumeSpace).
DriveVerdict Judge(DriveSnapshot drive, const Options& options, SmartSource& space);

// Takes the device's snapshot from the source and judges it.
DriveVerdict JudgeDrive(SmartSource& source, const Options& options, int device);

// How many drives Judge has judged in this process (a refresh judges each
// drive once).
std::uint64_t JudgementCount();

}  // namespace health
