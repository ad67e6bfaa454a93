/*
 * Runs the SMART health checks. HealthMonitor judges drives through a SmartSource, using the
 * user's options and the loaded rules, and caches the verdicts during a refresh. It turns problems
 * into return codes, message boxes or e-mail alerts according to config_.tecAction. The warned_
 * memory makes each attribute value and each other reason report once; attribute keys use the
 * device number and reason keys use the serial number. GrowthMemory tracks counts that grow and is
 * saved to a file, and PrepareHealth must run first so the rules and that memory are loaded.
 */
#include "core/health_check.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "core/alert_payload.h"
#include "core/app_state.h"
#include "core/debug_log.h"
#include "core/message_sink.h"
#include "core/smtp_client.h"
#include "core/texts.h"
#include "health/reason_text.h"
#include "common/text.h"
#include "hwscope/hwscope.h"

namespace appcore {
namespace {

constexpr size_t kTrayTipSize = 127;

// Resolves host to its first IPv4 address as dotted text; an empty host or a failed lookup gives
// an empty string.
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
  // Day and month abbreviations are English whatever the locale, in local time; the % 7 and % 12
  // keep the table indexes in range.
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_year + 1900);
  return text;
}

HealthMonitor& Health() {
  // Function-local statics give one source and one monitor per process, built on the first call;
  // source is declared first so it exists before the monitor built from it.
  static health::LibrarySmartSource source;
  static HealthMonitor monitor(source, LiveConfig());
  return monitor;
}

health::Options HealthOptions(const AppConfig& config) {
  health::Options options;
  options.warnLevelC = config.warnLevelC;
  options.warnLevelF = config.warnLevelF;
  // temperatureUnit 1 selects Fahrenheit; any other value means Celsius.
  options.fahrenheit = config.temperatureUnit == 1;
  options.predictionDays = config.tail.predictionWarnDays;
  return options;
}

void PrepareHealth(HealthMonitor* monitor, bool toStandardError) {
  std::vector<health::RuleProblem> problems;
  // Rule lines that fail to parse are collected in problems; each is written to the debug log and,
  // when toStandardError is set, also printed to standard error.
  monitor->SetRules(health::LoadRules(&problems));
  for (const health::RuleProblem& p : problems) {
    const std::wstring line = LocFormat(sw::HEALTH_RULES_BAD_LINE, common::FromUtf8(p.Text()));
    WriteDebugLog(line);
    if (toStandardError) std::fprintf(stderr, "spindlewatch: %s\n", common::ToUtf8(line).c_str());
  }
  monitor->SetGrowthFile(common::ToUtf8(UserFile(UserFolder::kState, L"drive_counts")));
}

health::Options HealthMonitor::Options() const {
  health::Options options = HealthOptions(config_);
  // Points at rules_, so these options are valid only while this monitor lives and its rules stay
  // unchanged.
  options.rules = &rules_;
  return options;
}

void HealthMonitor::SetRules(health::DriveRules rules) {
  rules_ = std::move(rules);
  // Cached verdicts were judged under the old rules, so they are dropped.
  verdicts_.clear();
}

void HealthMonitor::SetGrowthFile(const std::string& path) {
  growthFile_ = path;
  // Starts from an empty memory; a failed load is only written to the debug log.
  growth_ = health::GrowthMemory();
  std::string error;
  if (!path.empty() && !growth_.Load(path, &error))
    WriteDebugLog(L"Growth memory not read: " + common::FromUtf8(error));
}

// Kinds of the warning memory's keys beyond the attributes' own (0).
constexpr int kReasonKeyBase = 100;

std::vector<std::wstring> HealthMonitor::CheckNews(const std::vector<DriveVerdict>& drives) {
  std::vector<std::wstring> lines;
  lastGrowth_.clear();
  for (const DriveVerdict& drive : drives) {
    const health::DriveSnapshot& s = drive.snapshot;
    // Reason keys use the serial number, or #device when there is none, while attribute keys in
    // CheckAttribute always use #device.
    const std::wstring who = s.Serial().empty() ? L"#" + std::to_wstring(s.device) : s.Serial();
    // Threshold, critical warning and temperature are the attribute checks'
    // own (CheckAttribute); every other reason is news here.
    std::vector<health::WarnKey> active;
    for (const health::Reason& r : drive.reasons) {
      if (r.finding == health::Finding::ThresholdReached ||
          r.finding == health::Finding::CriticalWarning || r.finding == health::Finding::TooHot)
        continue;
      health::WarnKey key{who, kReasonKeyBase + static_cast<int>(r.finding), r.id};
      active.push_back(key);
      // Only a reason that Observe reports as new produces a line. With tecAction 0 the line is
      // returned but is neither delivered nor marked as delivered.
      if (!warned_.Observe(key, true, r.value, false)) continue;
      const std::wstring line = health::DriveLine(drive, health::LevelText(r.level) + L": " + health::ReasonText(r));
      lines.push_back(line);
      if (config_.tecAction != 0) {
        DeliverNews(s.device, line);
        warned_.Delivered(key);
      }
    }
    // Settles this drive's reason keys (kind 100 and up) against the ones active now.
    warned_.Settle(who, kReasonKeyBase, active);
    // Each count that grew since the last update becomes a line, named after the count, or after
    // the error log when the count has no name.
    for (const health::Growth& g : growth_.Update(drive)) {
      const std::wstring name = g.count.name.empty() ? LocText(sw::HEALTH_ERROR_LOG_NAME) : g.count.name;
      const std::wstring line = health::DriveLine(drive, health::GrowthText(name, g.from, g.count.value));
      lines.push_back(line);
      lastGrowth_.push_back(line);
      if (config_.tecAction != 0) DeliverNews(s.device, line);
    }
  }
  // Saved only when Update changed something, so the file is not rewritten on every check.
  if (!growthFile_.empty() && growth_.Changed()) {
    std::string error;
    if (!growth_.Save(growthFile_, &error))
      WriteDebugLog(L"Growth memory not saved: " + common::FromUtf8(error));
  }
  return lines;
}

void HealthMonitor::DeliverNews(int device, const std::wstring& line) {
  // tecAction 1 shows a message box. Any other non-zero value sends mail, through alertSender_
  // when one is set and otherwise through SMTP.
  if (config_.tecAction == 1) {
    ShowMessage(line, LocText(sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL), MessageIcon::Warning);
    return;
  }
  std::wstring subject, body;
  BuildNewsAlert(device, line, &subject, &body);
  if (alertSender_)
    alertSender_(config_, subject, body);
  else
    SendMailMessage(config_, &subject, &body, false, nullptr);
}

HealthMonitor::HealthMonitor(SmartSource& source, const AppConfig& config)
    : source_(source), config_(config), deviceProblem_(kHealthDeviceSlots, 0) {}

DriveVerdict HealthMonitor::Judge(int device) {
  const health::Options options = Options();
  // Caching is on only after NewRefresh; before that, every call judges the drive afresh.
  if (cacheVerdicts_) {
    // Other settings (a unit, a level) make other verdicts of the same read.
    if (!(options == cachedOptions_)) verdicts_.clear();
    cachedOptions_ = options;
    auto found = verdicts_.find(device);
    if (found != verdicts_.end()) return found->second;
  }
  DriveVerdict drive = health::JudgeDrive(source_, options, device);
  if (cacheVerdicts_) verdicts_[device] = drive;
  return drive;
}

std::vector<DriveVerdict> HealthMonitor::JudgeAll() {
  std::vector<DriveVerdict> all;
  for (int device : health::JudgedDevices(source_)) all.push_back(Judge(device));
  return all;
}

void HealthMonitor::NewRefresh() {
  cacheVerdicts_ = true;
  verdicts_.clear();
}

int HealthMonitor::CheckSMARTAttribute(int device, int attribute) {
  const DriveVerdict drive = Judge(device);
  // An attribute missing from the drive's verdicts is judged on its own from the same snapshot.
  if (const AttributeVerdict* v = drive.Find(attribute)) return CheckAttribute(drive, *v);
  return CheckAttribute(drive, health::JudgeAttribute(drive.snapshot, Options(), attribute));
}

int HealthMonitor::CheckAttribute(const DriveVerdict& drive, const AttributeVerdict& verdict) {
  const int device = drive.snapshot.device;
  const int attribute = verdict.attribute;
  // Returns 1 for a read failure or a reported problem; 0 means nothing to report or already
  // reported.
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
  const int value = verdict.shownValue;
  const int limit = verdict.shownLimit;
  // Each value is warned about once; a value not seen before counts as changed.
  const health::WarnKey key{L"#" + std::to_wstring(device), 0, attribute};
  // Observed before the name check, so the memory records the value even when no warning follows.
  const bool changed = warned_.Observe(key, verdict.Problem(), value, true);

  const std::wstring& name = verdict.name;
  if (name.empty()) {
    WriteDebugLog(
        FormatText(L"Failed to get attribute description for attribute ID: %d", attribute));
    return 1;
  }
  WriteDebugLog(LogPlace("CheckSMARTAttribute", 1) +
                FormatText(L"Checking SMART status, Attribute: \"%s\", Value: %d, Threshold: %d",
                           name, value, limit));
  // An unchanged value was already handled at an earlier check.
  if (!changed) return 0;
  if (!verdict.Problem()) return 0;

  switch (config_.tecAction) {
    // tecAction 0 signals the problem through the return value only and leaves it undelivered.
    case 0:
      return 1;
    case 2:
      SendAlert(device, name, value, limit, verdict.temperature);
      break;
    default:
      ShowWarning(device, name, value, limit);
      break;
  }
  // Marked delivered only after a warning was shown or a mail was sent.
  warned_.Delivered(key);
  return 1;
}

void HealthMonitor::ShowWarning(int device, const std::wstring& name, int value, int limit) {
  std::wstring model;
  std::wstring tail = L"\r\n" + LocText(sw::MISC_ACTUAL_VALUE) + L"," +
                      LocText(sw::MISC_THRESHOLD_VALUE);
  std::wstring text;
  // The source returns 0 when the model was read; the text then names the device.
  if (source_.Model(device, &model) == 0) {
    text = FormatText(LocText(sw::ERROR_THRESHOLD_LIMIT_REACHED_DEVICE) + tail, name, model,
                      value, limit);
  } else {
    text = FormatText(LocText(sw::ERROR_THRESHOLD_LIMIT_REACHED) + tail, name, value, limit);
  }
  ShowMessage(text, LocText(sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL), MessageIcon::Warning);
}

// The alert's subject and its body up to the device line.
std::wstring HealthMonitor::AlertHead(int device, bool temperature, std::wstring* subject) {
  // The subject carries the host name, its IPv4 address and the time. The body has a label line
  // followed by time, machine, address, model, serial and disk number lines, each ending in CRLF;
  // the serial line appears only when the serial is non-empty.
  std::string host = LocalHostName();
  std::string address = HostAddress(host);
  std::string time = ClassicTimeText(std::time(nullptr));
  // A hot drive has reached no SMART threshold: its mail says what it is.
  *subject = LocFormat(temperature ? sw::EMAIL_TEMPERATURE_EXCEED_W_INFO
                                   : sw::EMAIL_THRESHOLD_EXCEED_CONDITION_W_INFO,
                       host, address, time);
  const std::wstring crlf = L"\r\n";
  std::wstring text = LocText(temperature ? sw::EMAIL_TEMPERATURE_EXCEED_LABEL
                                          : sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL) +
                      crlf;
  text += LocFormat(sw::EMAIL_TIME, time) + crlf;
  text += LocFormat(sw::EMAIL_MACHINE, host) + crlf;
  text += LocFormat(sw::EMAIL_IP, address) + crlf;
  std::wstring model;
  if (source_.Model(device, &model) == 0) text += LocFormat(sw::EMAIL_DEVICE, model) + crlf;
  // Which of several like drives it is.
  std::wstring serial;
  if (source_.Serial(device, &serial) == 0 && !serial.empty())
    text += LocFormat(sw::EMAIL_SERIAL, serial) + crlf;
  text += LocFormat(sw::EMAIL_DISK_NUMBER, device) + crlf;
  return text;
}

static std::wstring AlertFoot() {
  return L"\r\n\r\n" + LocFormat(sw::EMAIL_SPINDLEWATCH_INFO, kProductName, kProductVersion, kProductBuild);
}

void HealthMonitor::BuildAlert(int device, const std::wstring& name, int value, int limit,
                               bool temperature, std::wstring* subject, std::wstring* body) {
  // Only a temperature has a unit after its value and limit.
  std::wstring unit = temperature ? health::TemperatureUnit(HealthOptions(config_)) : L"";
  const std::wstring crlf = L"\r\n";
  std::wstring text = AlertHead(device, temperature, subject);
  text += LocFormat(sw::EMAIL_ATTRIBUTE, name) + crlf;
  text += LocFormat(sw::EMAIL_ACTUAL, value, unit) + crlf;
  text += LocFormat(sw::EMAIL_THRESHOLD, limit, unit) + crlf + AlertFoot();
  *body = text;
}

void HealthMonitor::BuildNewsAlert(int device, const std::wstring& line, std::wstring* subject,
                                   std::wstring* body) {
  *body = AlertHead(device, false, subject) + line + L"\r\n" + AlertFoot();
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
  // Every attribute of every drive is checked first, so each can warn; CheckNews then looks at the
  // other reasons of the same verdicts, and its lines are not used here.
  const std::vector<DriveVerdict> drives = JudgeAll();
  for (const DriveVerdict& drive : drives)
    for (const AttributeVerdict& v : drive.attributes)
      if (CheckAttribute(drive, v) == 1) result = 1;
  CheckNews(drives);
  return result;
}

int HealthMonitor::CheckSMARTStatusForDevice(int device) {
  WriteDebugLog(LogPlace("CheckSMARTStatus", 2) +
                FormatText(L"Checking SMART status for device #%d", device));
  int result = 0;
  // Checks a single device's attributes only; CheckNews does not run.
  const DriveVerdict drive = Judge(device);
  for (const AttributeVerdict& v : drive.attributes)
    if (CheckAttribute(drive, v) == 1) result = 1;
  return result;
}

TrayState HealthMonitor::UpdateTrayStatus() {
  bool any = false;
  std::wstring problemName;
  int problemDevice = 0;
  TrayState state;
  // The level is the worst over all drives; the tip names the last reason of the last drive that
  // has one.
  for (const DriveVerdict& drive : JudgeAll()) {
    state.level = health::Worse(state.level, drive.level);
    for (const health::Reason& r : drive.reasons) {
      any = true;
      problemName = r.name.empty() ? health::ReasonText(r) : r.name;
      problemDevice = drive.snapshot.device;
    }
  }
  state.warning = any;
  // The device number is shown counting from 1, so device 0 appears as 1.
  state.tip = any ? LocFormat(sw::TASKBAR_WARNING, problemName, problemDevice + 1)
                  : LocText(sw::TASKBAR_ALL_OK);
  // The tip is cut to kTrayTipSize (127) characters.
  if (state.tip.size() > kTrayTipSize) state.tip.resize(kTrayTipSize);
  return state;
}

std::wstring StatusText(const DriveVerdict& drive) {
  if (!drive.Problem()) return LocText(sw::MISC_OK);
  return FormatText(L"%s (%s)", LocText(sw::MISC_WARNING), LocText(drive.ReasonKey()));
}

std::wstring HealthMonitor::ProblemText(int, const DriveVerdict& drive) {
  if (!drive.Problem()) return std::wstring();
  std::wstring text = StatusText(drive);
  // Only the attribute that decided the verdict is named; a temperature shows its value and unit
  // in place of a name.
  const AttributeVerdict* decided = drive.Find(drive.problemAttribute);
  if (decided == nullptr) return text;
  if (decided->state == AttributeState::TooHot)
    return text + FormatText(L": %d %s", decided->shownValue, decided->unit);
  if (!decided->name.empty()) text += L": " + decided->name;
  return text;
}

std::wstring HealthMonitor::GetDeviceStatusText(int device) {
  DriveVerdict drive = Judge(device);
  // Devices outside 0..kHealthDeviceSlots-1 are judged but not recorded; DeviceProblem reports the
  // flag left by the last call here.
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
  std::vector<health::WarnKey> temperatures;
  for (const DriveVerdict& drive : JudgeAll())
    for (const AttributeVerdict& v : drive.attributes)
      if (v.temperature)
        temperatures.emplace_back(L"#" + std::to_wstring(drive.snapshot.device), 0, v.attribute);
  // Temperature keys are rearmed so each can warn again under the new warning level.
  warned_.Rearm([&](const health::WarnKey& key) {
    for (const health::WarnKey& t : temperatures)
      if (t == key) return true;
    return false;
  });
  // The level changed: the verdicts of this refresh no longer hold.
  verdicts_.clear();
}

}  // namespace appcore
