// The judgement of a drive and of each of its attributes: what is failing,
// what is too hot, which row is the temperature. Decided here once; the
// health checks, the tray, the device list, the panels and CHECKTEC all
// read these verdicts and only draw or act on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/spindlewatch_keys.h"
#include "core/app_config.h"
#include "core/smart_source.h"

namespace appcore {

// NVMe health-log position of the critical warning byte and of the
// composite temperature.
inline constexpr int kNvmeCriticalWarning = 0;
inline constexpr int kNvmeTemperature = 1;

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
  int threshold = 0;
  std::uint64_t raw = 0;
  // Code of the first query that failed (Unreadable only).
  int readError = 0;
  // Which query failed: the record kind or threshold (true), or a value
  // the temperature or the comparison needs (false).
  bool thresholdUnreadable = false;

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
// value cannot be read.
inline constexpr int kNoTemperature = 2;
int ReadTemperature(SmartSource& source, int device, int attribute, bool isNvme, int* celsius);

// Too hot: the temperature in degrees Celsius at or above the configured
// warning level (compared as floats, whatever unit the user reads).
bool TooHot(const AppConfig& config, int celsius);

AttributeVerdict JudgeAttribute(SmartSource& source, const AppConfig& config, int device,
                                int attribute);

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

// Every attribute of the device in the library's order. Only when no
// attribute is a problem are the device's volumes (at most 8) looked at
// for low free space.
DriveVerdict JudgeDrive(SmartSource& source, const AppConfig& config, int device);

}  // namespace appcore
