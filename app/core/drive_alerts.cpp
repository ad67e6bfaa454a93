#include "core/drive_alerts.h"

#include "core/texts.h"
#include "core/verdict.h"

namespace appcore {
namespace {

constexpr std::size_t kNameSize = 256;
constexpr int kMaxLetters = 26;

DriveAlert DriveOf(SmartSource& source, int device) {
  DriveAlert drive;
  drive.device = device;
  if (source.Model(device, &drive.model) != 0) drive.model.clear();
  if (source.Serial(device, &drive.serial) != 0) drive.serial.clear();
  std::vector<int> numbers;
  if (source.Partitions(device, &numbers) == 0) {
    for (int number : numbers) {
      wchar_t letter = 0;
      // Rows 26 and up are disks without a volume: no letter.
      if (number < 0 || number >= kMaxLetters || source.DriveLetter(number, &letter) != 0)
        continue;
      drive.letters.push_back(letter);
    }
  }
  return drive;
}

}  // namespace

std::tuple<std::wstring, std::wstring, int, int> DriveAlert::Key() const {
  std::wstring drive = serial;
  if (drive.empty() && model.empty()) drive = L"#" + std::to_wstring(device);
  return {drive, model, static_cast<int>(reason), attribute};
}

std::vector<DriveAlert> CheckDriveAlerts(SmartSource& source, const AppConfig& config, int device,
                                         bool readSelfTest) {
  const DriveAlert drive = DriveOf(source, device);
  std::vector<DriveAlert> out;
  bool nvme = false;
  for (const AttributeVerdict& v : JudgeDrive(source, config, device).attributes) {
    nvme = nvme || v.isNvme;
    if (v.state == AttributeState::Unreadable || v.state == AttributeState::NotMonitored) continue;
    if (v.thresholdUnreadable) continue;
    DriveAlert a = drive;
    a.attribute = v.attribute;
    a.active = v.Problem();
    if (v.temperature) {
      a.reason = AlertReason::TooHot;
      a.value = v.celsius;
    } else if (v.isNvme) {
      a.reason = AlertReason::CriticalWarning;
      a.value = static_cast<int>(v.raw & 0xFF);
    } else {
      a.reason = AlertReason::ThresholdReached;
      a.value = v.current;
      a.threshold = v.threshold;
    }
    if (a.active && source.Name(device, v.attribute, kNameSize, &a.name) != 0) a.name.clear();
    out.push_back(std::move(a));
  }
  int status = 0;
  if (readSelfTest && !nvme && source.SelfTestStatus(device, &status) == 0) {
    DriveAlert a = drive;
    a.reason = AlertReason::SelfTestFailed;
    a.value = status;
    a.active = SelfTestFailed(status);
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<DriveAlert> CheckAllDriveAlerts(SmartSource& source, const AppConfig& config,
                                            bool readSelfTest) {
  std::vector<DriveAlert> out;
  for (int device : source.SmartDevices()) {
    std::vector<DriveAlert> one = CheckDriveAlerts(source, config, device, readSelfTest);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

std::vector<DriveAlert> AlertMemory::Update(const std::vector<DriveAlert>& checked) {
  std::vector<DriveAlert> fresh;
  for (const DriveAlert& a : checked) {
    if (!a.active) {
      active_.erase(a.Key());
    } else if (active_.insert(a.Key()).second) {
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
      bool fahrenheit = config.temperatureUnit == 1;
      int shown = fahrenheit ? static_cast<int>(CelsiusToFahrenheit(static_cast<float>(alert.value)))
                             : alert.value;
      const wchar_t* unit = fahrenheit ? L"F" : L"C";
      reason = LocFormat(sw::NOTIFY_TOO_HOT, shown, unit,
                         static_cast<double>(fahrenheit ? config.warnLevelF : config.warnLevelC),
                         unit);
      break;
    }
    case AlertReason::SelfTestFailed: {
      sw::AppKey key;
      if (SelfTestStatusKey(alert.value, &key)) reason = LocText(key);
      break;
    }
  }
  return reason;
}

std::wstring AlertBody(const DriveAlert& alert, const AppConfig& config) {
  std::wstring drive =
      alert.letters.empty()
          ? LocFormat(sw::NOTIFY_DRIVE_NO_LETTER, alert.model, alert.serial)
          : LocFormat(sw::NOTIFY_DRIVE, alert.model, alert.serial, LettersText(alert.letters));
  return drive + L"\n" + AlertReasonText(alert, config);
}

}  // namespace appcore
