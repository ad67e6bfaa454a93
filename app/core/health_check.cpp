#include "core/health_check.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <ctime>

#include "core/alert_payload.h"
#include "core/app_state.h"
#include "core/debug_log.h"
#include "core/message_sink.h"
#include "core/smtp_client.h"
#include "core/texts.h"
#include "hwscope/hwscope.h"

namespace appcore {
namespace {

constexpr int kAttributesPerDevice = 256;
constexpr size_t kCheckNameSize = 128;
constexpr size_t kTrayNameSize = 256;
constexpr size_t kTrayTipSize = 127;

std::string HostAddress(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    return std::string();
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
            sizeof text);
  freeaddrinfo(found);
  return text;
}

}  // namespace

std::string ClassicTimeText(std::int64_t secondsSinceEpoch) {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_year + 1900);
  return text;
}

HealthMonitor& Health() {
  static LibrarySmartSource source;
  static HealthMonitor monitor(source, LiveConfig());
  return monitor;
}

HealthMonitor::HealthMonitor(SmartSource& source, const AppConfig& config)
    : source_(source),
      config_(config),
      previousValue_(kHealthDeviceSlots * kAttributesPerDevice, 0),
      valueChanged_(kHealthDeviceSlots * kAttributesPerDevice, 0),
      seen_(kHealthDeviceSlots * kAttributesPerDevice, 0),
      deviceProblem_(kHealthDeviceSlots, 0) {}

int HealthMonitor::CheckSMARTAttribute(int device, int attribute) {
  AttributeVerdict verdict = JudgeAttribute(source_, config_, device, attribute);
  if (verdict.thresholdUnreadable) {
    WriteDebugLog(FormatText(L"Failed to get threshold attribute value for attribute ID: %d",
                             attribute));
    return 1;
  }
  if (verdict.state == AttributeState::NotMonitored) return 0;
  if (verdict.state == AttributeState::Unreadable) {
    WriteDebugLog(FormatText(L"Failed to get attribute value for attribute ID: %d", attribute));
    return 1;
  }

  // The value and limit the user reads: a temperature in the configured
  // unit against the warning level, a normalized value against its
  // threshold, an NVMe critical warning byte against 0.
  int value = 0;
  int limit = 0;
  if (verdict.temperature) {
    if (config_.temperatureUnit == 1) {
      value = static_cast<int>(CelsiusToFahrenheit(static_cast<float>(verdict.celsius)));
      limit = static_cast<int>(config_.warnLevelF);
    } else {
      value = verdict.celsius;
      limit = static_cast<int>(config_.warnLevelC);
    }
  } else if (verdict.isNvme) {
    value = static_cast<int>(verdict.raw & 0xFF);
  } else {
    value = verdict.current;
    limit = verdict.threshold;
  }

  // Devices and attributes outside the table are judged but not remembered.
  // A slot not seen before counts as changed, whatever its value.
  bool hasSlot = device >= 0 && device < kHealthDeviceSlots && attribute >= 0 &&
                 attribute < kAttributesPerDevice;
  size_t slot = hasSlot ? static_cast<size_t>(device * kAttributesPerDevice + attribute) : 0;
  bool changed = true;
  if (hasSlot) {
    if (!seen_[slot] || value != previousValue_[slot]) valueChanged_[slot] = 1;
    seen_[slot] = 1;
    previousValue_[slot] = value;
    changed = valueChanged_[slot] != 0;
  }

  std::wstring name;
  if (source_.Name(device, attribute, kCheckNameSize, &name) != 0 || name.empty()) {
    WriteDebugLog(
        FormatText(L"Failed to get attribute description for attribute ID: %d", attribute));
    return 1;
  }
  WriteDebugLog(LogPlace("CheckSMARTAttribute", 1) +
                FormatText(L"Checking SMART status, Attribute: \"%s\", Value: %d, Threshold: %d",
                           name, value, limit));
  if (!changed) return 0;
  if (!verdict.Problem()) return 0;

  switch (config_.tecAction) {
    case 0:
      return 1;
    case 2:
      SendAlert(device, name, value, limit, verdict.temperature);
      break;
    default:
      ShowWarning(device, name, value, limit);
      break;
  }
  if (hasSlot) valueChanged_[slot] = 0;
  return 1;
}

void HealthMonitor::ShowWarning(int device, const std::wstring& name, int value, int limit) {
  std::wstring model;
  std::wstring tail = L"\r\n" + LocText(sw::MISC_ACTUAL_VALUE) + L"," +
                      LocText(sw::MISC_THRESHOLD_VALUE);
  std::wstring text;
  if (source_.Model(device, &model) == 0) {
    text = FormatText(LocText(sw::ERROR_THRESHOLD_LIMIT_REACHED_DEVICE) + tail, name, model,
                      value, limit);
  } else {
    text = FormatText(LocText(sw::ERROR_THRESHOLD_LIMIT_REACHED) + tail, name, value, limit);
  }
  ShowMessage(text, LocText(sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL), MessageIcon::Warning);
}

void HealthMonitor::BuildAlert(int device, const std::wstring& name, int value, int limit,
                               bool temperature, std::wstring* subject, std::wstring* body) {
  std::string host = LocalHostName();
  std::string address = HostAddress(host);
  std::string time = ClassicTimeText(std::time(nullptr));
  *subject = LocFormat(sw::EMAIL_THRESHOLD_EXCEED_CONDITION_W_INFO, host, address, time);

  std::wstring unit = temperature ? (config_.temperatureUnit == 1 ? L"F" : L"C") : L"";
  const std::wstring crlf = L"\r\n";
  std::wstring text = LocText(sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL) + crlf;
  text += LocFormat(sw::EMAIL_TIME, time) + crlf;
  text += LocFormat(sw::EMAIL_MACHINE, host) + crlf;
  text += LocFormat(sw::EMAIL_IP, address) + crlf;
  std::wstring model;
  if (source_.Model(device, &model) == 0) text += LocFormat(sw::EMAIL_DEVICE, model) + crlf;
  text += LocFormat(sw::EMAIL_ATTRIBUTE, name) + crlf;
  text += LocFormat(sw::EMAIL_ACTUAL, value, unit) + crlf;
  text += LocFormat(sw::EMAIL_THRESHOLD, limit, unit) + crlf + crlf + crlf;
  text += LocFormat(sw::EMAIL_SPINDLEWATCH_INFO, kProductName, kProductVersion, kProductBuild);
  *body = text;
}

void HealthMonitor::SendAlert(int device, const std::wstring& name, int value, int limit,
                              bool temperature) {
  std::wstring subject;
  std::wstring body;
  BuildAlert(device, name, value, limit, temperature, &subject, &body);
  if (alertSender_)
    alertSender_(config_, subject, body);
  else
    SendMailMessage(config_, &subject, &body, false, nullptr);
}

int HealthMonitor::CheckSMARTStatus() {
  WriteDebugLog(LogPlace("CheckSMARTStatus", 1) +
                L"Checking SMART status for all drives and all attributes");
  int result = 0;
  for (int device : source_.SmartDevices())
    for (int attribute : source_.AttributeIds(device))
      if (CheckSMARTAttribute(device, attribute) == 1) result = 1;
  return result;
}

int HealthMonitor::CheckSMARTStatusForDevice(int device) {
  WriteDebugLog(LogPlace("CheckSMARTStatus", 2) +
                FormatText(L"Checking SMART status for device #%d", device));
  int result = 0;
  for (int attribute : source_.AttributeIds(device))
    if (CheckSMARTAttribute(device, attribute) == 1) result = 1;
  return result;
}

TrayState HealthMonitor::UpdateTrayStatus() {
  bool any = false;
  std::wstring problemName;
  int problemDevice = 0;
  for (int device : source_.SmartDevices()) {
    DriveVerdict drive = JudgeDrive(source_, config_, device);
    for (const AttributeVerdict& v : drive.attributes) {
      if (!v.Problem()) continue;
      any = true;
      problemName.clear();
      source_.Name(device, v.attribute, kTrayNameSize, &problemName);
      problemDevice = device;
    }
  }
  TrayState state;
  state.warning = any;
  state.tip = any ? LocFormat(sw::TASKBAR_WARNING, problemName, problemDevice + 1)
                  : LocText(sw::TASKBAR_ALL_OK);
  if (state.tip.size() > kTrayTipSize) state.tip.resize(kTrayTipSize);
  return state;
}

DriveVerdict HealthMonitor::Judge(int device) { return JudgeDrive(source_, config_, device); }

std::wstring StatusText(const DriveVerdict& drive) {
  if (!drive.Problem()) return LocText(sw::MISC_OK);
  return FormatText(L"%s (%s)", LocText(sw::MISC_WARNING), LocText(drive.ReasonKey()));
}

std::wstring HealthMonitor::ProblemText(int device, const DriveVerdict& drive) {
  if (!drive.Problem()) return std::wstring();
  std::wstring text = StatusText(drive);
  const AttributeVerdict* decided = drive.Find(drive.problemAttribute);
  if (decided == nullptr) return text;
  if (decided->state == AttributeState::TooHot) {
    bool fahrenheit = config_.temperatureUnit == 1;
    int shown = fahrenheit ? static_cast<int>(CelsiusToFahrenheit(
                                 static_cast<float>(decided->celsius)))
                           : decided->celsius;
    return text + FormatText(L": %d %s", shown, fahrenheit ? L"F" : L"C");
  }
  std::wstring name;
  if (source_.Name(device, decided->attribute, kTrayNameSize, &name) == 0 && !name.empty())
    text += L": " + name;
  return text;
}

std::wstring HealthMonitor::GetDeviceStatusText(int device) {
  DriveVerdict drive = Judge(device);
  if (device >= 0 && device < kHealthDeviceSlots)
    deviceProblem_[static_cast<size_t>(device)] = drive.Problem() ? 1 : 0;
  return StatusText(drive);
}

bool HealthMonitor::DeviceProblem(int device) const {
  return device >= 0 && device < kHealthDeviceSlots &&
         deviceProblem_[static_cast<size_t>(device)] != 0;
}

void HealthMonitor::MarkTemperatureChanged() {
  // Every temperature attribute: ATA 194 and 190 and NVMe record 1 alike.
  for (int device : source_.SmartDevices()) {
    if (device < 0 || device >= kHealthDeviceSlots) continue;
    for (int attribute : source_.AttributeIds(device)) {
      int isNvme = 0;
      if (attribute < 0 || attribute >= kAttributesPerDevice ||
          source_.Value(device, attribute, HWSCOPE_VALUE_IS_NVME, &isNvme) != 0 ||
          !IsTemperatureAttribute(attribute, isNvme != 0))
        continue;
      valueChanged_[static_cast<size_t>(device * kAttributesPerDevice + attribute)] = 1;
    }
  }
}

}  // namespace appcore
