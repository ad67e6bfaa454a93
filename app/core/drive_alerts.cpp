/*
 * Turns a drive's health verdict into DriveAlert records: one for each readable attribute, one for
 * each other judged reason, and one for the ATA self-test status. AlertMemory keeps a
 * health::WarnMemory to decide which of them are new. Each record carries a WarnKey built from the
 * drive's serial number and model, so a drive is recognised even when its device number changes.
 * The text helpers turn one alert into the notification's summary, body and reason lines, using
 * the localized formats and the configured temperature unit.
 */
#include "core/drive_alerts.h"

#include <map>

#include "core/health_check.h"
#include "core/texts.h"
#include "health/reason_text.h"

namespace appcore {

health::WarnKey DriveAlert::Key() const {
  std::wstring drive = serial;
  // A drive with neither a serial number nor a model falls back to its device number, for example
  // "#3" for device 3.
  if (drive.empty() && model.empty()) drive = L"#" + std::to_wstring(device);
  // The kind is reason*1000 + finding + 1. An attribute alert (finding -1) with reason
  // ThresholdReached gives 0, and a Health alert with finding 7 gives 4008; the attribute tells
  // apart conditions of the same kind.
  return {drive + L"\n" + model, static_cast<int>(reason) * 1000 + finding + 1, attribute};
}

std::vector<DriveAlert> DriveAlertsOf(const health::DriveVerdict& verdict, bool useSelfTest) {
  const health::DriveSnapshot& snapshot = verdict.snapshot;
  // Template holding the drive's identity; each alert starts as a copy of it.
  DriveAlert drive;
  drive.device = snapshot.device;
  drive.model = snapshot.Model();
  drive.serial = snapshot.Serial();
  drive.letters = snapshot.Letters();
  std::vector<DriveAlert> out;
  for (const health::AttributeVerdict& v : verdict.attributes) {
    // Conditions that could not be judged get no record, so the memory keeps their last state.
    if (v.state == health::AttributeState::Unreadable ||
        v.state == health::AttributeState::NotMonitored || v.thresholdUnreadable)
      continue;
    DriveAlert a = drive;
    a.attribute = v.attribute;
    a.active = v.Problem();
    if (v.temperature) {
      a.reason = AlertReason::TooHot;
      a.value = v.celsius;
    } else if (v.isNvme) {
      a.reason = AlertReason::CriticalWarning;
      a.value = v.shownValue;
    } else {
      a.reason = AlertReason::ThresholdReached;
      a.value = v.current;
      a.threshold = v.threshold;
    }
    if (a.active) a.name = v.name;
    out.push_back(std::move(a));
  }
  // The judgement's other reasons: counts, limits, logs, firmware,
  // predictions, space. Threshold, critical warning, temperature and the
  // self-test are the conditions above and below.
  for (const health::Reason& r : verdict.reasons) {
    if (r.finding == health::Finding::ThresholdReached ||
        r.finding == health::Finding::CriticalWarning || r.finding == health::Finding::TooHot ||
        r.kind == health::ReasonKind::SelfTest)
      continue;
    DriveAlert a = drive;
    a.reason = AlertReason::Health;
    a.finding = static_cast<int>(r.finding);
    a.attribute = r.id;
    a.name = r.name;
    a.value = static_cast<int>(r.value);
    a.text = health::LevelText(r.level) + L": " + health::ReasonText(r);
    a.active = true;
    out.push_back(std::move(a));
  }
  // NVMe drives are skipped here; the alert is active only when the status means the test failed.
  if (useSelfTest && !snapshot.Nvme() && snapshot.selfTestStatus) {
    DriveAlert a = drive;
    a.reason = AlertReason::SelfTestFailed;
    a.value = *snapshot.selfTestStatus;
    a.active = health::SelfTestFailed(a.value);
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<DriveAlert> CheckDriveAlerts(health::SmartSource& source, const AppConfig& config,
                                         int device, bool readSelfTest) {
  return DriveAlertsOf(health::JudgeDrive(source, HealthOptions(config), device), readSelfTest);
}

std::vector<DriveAlert> CheckAllDriveAlerts(health::SmartSource& source, const AppConfig& config,
                                            bool readSelfTest) {
  std::vector<DriveAlert> out;
  for (int device : health::JudgedDevices(source)) {
    std::vector<DriveAlert> one = CheckDriveAlerts(source, config, device, readSelfTest);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

std::vector<DriveAlert> AlertMemory::Update(const std::vector<DriveAlert>& checked) {
  std::vector<DriveAlert> fresh;
  // The judgement's other reasons are listed only while they hold: one
  // missing from this check has cleared.
  std::map<std::wstring, std::vector<health::WarnKey>> listed;
  for (const DriveAlert& a : checked) {
    // Every drive in the check gets an entry, even one without Health alerts, so Settle also runs
    // for that drive with an empty list.
    auto& keys = listed[std::get<0>(a.Key())];
    if (a.reason == AlertReason::Health) keys.push_back(a.Key());
  }
  for (const auto& [drive, keys] : listed)
    memory_.Settle(drive, static_cast<int>(AlertReason::Health) * 1000, keys);
  for (const DriveAlert& a : checked) {
    // A condition that Observe reports as new is marked delivered and returned, so later checks
    // stay quiet about it.
    if (memory_.Observe(a.Key(), a.active, a.value, false)) {
      memory_.Delivered(a.Key());
      fresh.push_back(a);
    }
  }
  return fresh;
}

std::wstring LettersText(const std::vector<wchar_t>& letters) {
  std::wstring text;
  for (wchar_t letter : letters) {
    if (!text.empty()) text += L", ";
    text += letter;
    text += L':';
  }
  return text;
}

std::wstring AlertSummary(const DriveAlert& alert) {
  return LocFormat(sw::NOTIFY_SUMMARY, alert.model);
}

std::wstring AlertReasonText(const DriveAlert& alert, const AppConfig& config) {
  std::wstring reason;
  switch (alert.reason) {
    case AlertReason::ThresholdReached:
      reason = LocFormat(sw::NOTIFY_THRESHOLD_REACHED, alert.name, alert.value, alert.threshold);
      break;
    case AlertReason::CriticalWarning:
      reason = LocFormat(sw::NOTIFY_CRITICAL_WARNING, alert.name, alert.value);
      break;
    case AlertReason::TooHot: {
      const health::Options options = HealthOptions(config);
      const wchar_t* unit = health::TemperatureUnit(options);
      reason = LocFormat(sw::NOTIFY_TOO_HOT, health::ShownDegrees(alert.value, options), unit,
                         static_cast<double>(health::ShownWarnLevel(options)), unit);
      break;
    }
    case AlertReason::Health:
      reason = alert.text;
      break;
    case AlertReason::SelfTestFailed: {
      sw::AppKey key;
      // A status with no text key leaves the reason line empty.
      if (health::SelfTestStatusKey(alert.value, &key)) reason = LocText(key);
      break;
    }
  }
  return reason;
}

std::wstring AlertBody(const DriveAlert& alert, const AppConfig& config) {
  // Without drive letters the drive line holds only the model and serial number.
  std::wstring drive =
      alert.letters.empty()
          ? LocFormat(sw::NOTIFY_DRIVE_NO_LETTER, alert.model, alert.serial)
          : LocFormat(sw::NOTIFY_DRIVE, alert.model, alert.serial, LettersText(alert.letters));
  return drive + L"\n" + AlertReasonText(alert, config);
}

}  // namespace appcore
