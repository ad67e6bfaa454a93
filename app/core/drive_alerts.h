// Which alerts are active on which drive, and which of them are new since
// the last check. An alert is what the health rules judge a problem (a
// threshold reached, an NVMe critical warning, a temperature at or over the
// warning level) or a failed last self-test. A condition is reported once
// and again only after it has cleared.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "core/app_config.h"
#include "health/smart_source.h"
#include "health/verdict.h"
#include "health/warn_memory.h"

namespace appcore {

enum class AlertReason {
  ThresholdReached,  // a normalized value at or below its threshold
  CriticalWarning,   // NVMe critical warning byte not zero
  TooHot,            // temperature at or over the warning level
  SelfTestFailed,    // the last self-test ended with a failure
  Health,            // any other reason of the judgement (a count, a limit, the logs, ...)
};

// One condition of one drive as the last check saw it.
struct DriveAlert {
  int device = -1;
  std::wstring model;
  std::wstring serial;
  std::vector<wchar_t> letters;  // drive letters of the drive's volumes
  AlertReason reason = AlertReason::ThresholdReached;
  int attribute = -1;       // the attribute that decided it (-1: self-test)
  std::wstring name;        // the attribute's name
  std::wstring text;        // Health: the level and reason in words
  int finding = -1;         // Health: the reason's finding
  int value = 0;            // current value, critical warning byte, degrees Celsius or self-test status
  int threshold = 0;        // threshold reached
  bool active = false;      // false: looked at and found clear

  // The drive (by serial number and model, whatever its device number
  // this time) and the condition on it.
  health::WarnKey Key() const;
};

// Every condition of a judged drive, active or clear; what could not be
// read is left out. The self-test status counts only from ATA drives and
// only when useSelfTest is set.
std::vector<DriveAlert> DriveAlertsOf(const health::DriveVerdict& drive, bool useSelfTest);

// The same, judging the device first.
std::vector<DriveAlert> CheckDriveAlerts(health::SmartSource& source, const AppConfig& config,
                                         int device, bool readSelfTest);

// The same for every SMART device.
std::vector<DriveAlert> CheckAllDriveAlerts(health::SmartSource& source, const AppConfig& config,
                                            bool readSelfTest);

// Remembers the active conditions between checks.
class AlertMemory {
 public:
  // The conditions of this check that are active and were not at the
  // last; conditions seen clear are forgotten (and are new again when they
  // return). A condition that could not be read this time stays as it was.
  std::vector<DriveAlert> Update(const std::vector<DriveAlert>& checked);

 private:
  health::WarnMemory memory_;
};

// "C:, D:" for the drive's letters.
std::wstring LettersText(const std::vector<wchar_t>& letters);

// The notification's summary and body lines: the drive (model, serial
// number, letters) and the reason, in the user's temperature unit.
std::wstring AlertSummary(const DriveAlert& alert);
std::wstring AlertBody(const DriveAlert& alert, const AppConfig& config);
// The reason line alone.
std::wstring AlertReasonText(const DriveAlert& alert, const AppConfig& config);

}  // namespace appcore
