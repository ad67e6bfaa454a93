// The health rules: each SMART attribute against its threshold and the
// temperature against the user's warning level, the once-per-change warning
// memory, the warning message and alert e-mail, the tray state and the
// device status line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <map>

#include "core/app_config.h"
#include "health/growth_memory.h"
#include "health/smart_source.h"
#include "health/verdict.h"
#include "health/warn_memory.h"

namespace appcore {

using health::AttributeState;
using health::AttributeVerdict;
using health::DriveState;
using health::DriveVerdict;
using health::SmartSource;

// Devices the status memory has slots for (every device number the
// library can give).
inline constexpr int kHealthDeviceSlots = 100;

// The judgement's options under these settings.
health::Options HealthOptions(const AppConfig& config);

// What the tray icon shows.
struct TrayState {
  std::wstring tip;      // at most 127 characters
  bool warning = false;  // warning icon instead of the application icon
  health::Level level = health::Level::Ok;  // the worst drive's level
};

class HealthMonitor {
 public:
  // source and config must outlive the monitor.
  HealthMonitor(SmartSource& source, const AppConfig& config);

  // 1 when the attribute is in a threshold-exceeded condition (or could not
  // be read), else 0; delivers the configured warning once per change.
  int CheckSMARTAttribute(int device, int attribute);
  // Every attribute of every SMART device; 1 when any gave 1.
  int CheckSMARTStatus();
  // Every attribute of one device.
  int CheckSMARTStatusForDevice(int device);

  // The tray's tip and icon for the current data.
  TrayState UpdateTrayStatus();

  // The verdict on one device under the live settings. Within a refresh
  // (after NewRefresh) each drive is read and judged once and every view
  // gets that verdict; otherwise each call judges anew.
  DriveVerdict Judge(int device);
  // The verdicts of every SMART device.
  std::vector<DriveVerdict> JudgeAll();
  // A refresh read the drives again: forget the verdicts of the last one.
  void NewRefresh();

  // The per-drive rules the judgement applies (none until set).
  void SetRules(health::DriveRules rules);
  const health::DriveRules& Rules() const { return rules_; }
  // Where the growth memory is kept (empty: in this process only). Loads it.
  void SetGrowthFile(const std::string& path);

  // The judgement's options: the settings and the rules.
  health::Options Options() const;

  // Reasons and growth that are news since the last check, delivered by the
  // configured action like the threshold warnings; each line names the
  // disk number, model and serial number. Also returned, for CHECKTEC.
  std::vector<std::wstring> CheckNews(const std::vector<DriveVerdict>& drives);
  // The growth lines of the last CheckSMARTStatus.
  const std::vector<std::wstring>& LastGrowth() const { return lastGrowth_; }

  // Why the drive is in trouble, for its tooltip: the status text with the
  // attribute or the temperature that decided it; empty without a problem.
  std::wstring ProblemText(int device, const DriveVerdict& drive);

  // The device status line; sets or clears DeviceProblem(device).
  std::wstring GetDeviceStatusText(int device);
  bool DeviceProblem(int device) const;

  // Where alert e-mails go: by default they are sent at once on the
  // calling thread; a window hands them to a worker instead.
  using AlertSender = std::function<void(const AppConfig& config, const std::wstring& subject,
                                         const std::wstring& body)>;
  void SetAlertSender(AlertSender sender) { alertSender_ = std::move(sender); }

  // After the warning level changed: the temperature warning of attribute
  // 194 may fire again on every device.
  void MarkTemperatureChanged();

  // Alert subject and body for an exceeded attribute (for the e-mail).
  void BuildAlert(int device, const std::wstring& name, int value, int limit, bool temperature,
                  std::wstring* subject, std::wstring* body);
  // Alert subject and body for a line of news (a new reason, a growth).
  void BuildNewsAlert(int device, const std::wstring& line, std::wstring* subject,
                      std::wstring* body);

 private:
  void ShowWarning(int device, const std::wstring& name, int value, int limit);
  void SendAlert(int device, const std::wstring& name, int value, int limit, bool temperature);

  int CheckAttribute(const DriveVerdict& drive, const AttributeVerdict& verdict);
  void DeliverNews(int device, const std::wstring& line);
  std::wstring AlertHead(int device, std::wstring* subject);

  SmartSource& source_;
  const AppConfig& config_;
  health::WarnMemory warned_;
  health::DriveRules rules_;
  health::GrowthMemory growth_;
  std::string growthFile_;
  std::vector<std::wstring> lastGrowth_;
  bool cacheVerdicts_ = false;
  health::Options cachedOptions_;
  std::map<int, DriveVerdict> verdicts_;
  std::vector<std::uint8_t> deviceProblem_;
  AlertSender alertSender_;
};

// "Warning (reason)" for a drive with a problem, else "OK".
std::wstring StatusText(const DriveVerdict& drive);

// The process-wide monitor over the library and the live settings (its
// warning memory lives for the whole run).
HealthMonitor& Health();

// Gives the monitor the drives.conf rules (a bad line goes to the debug log,
// and with toStandardError to standard error too) and the growth memory's
// state file.
void PrepareHealth(HealthMonitor* monitor, bool toStandardError);

// "Wed Jan 02 02:03:55 1980": English names, local time.
std::string ClassicTimeText(std::int64_t secondsSinceEpoch);

}  // namespace appcore
