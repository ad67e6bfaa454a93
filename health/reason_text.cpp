/*
 * Renders levels, reasons, dates and growth as localized text from the string table. ReasonText
 * picks one string per Finding and uses the accepted-count form when the reason carries a nonzero
 * limit. HealthSummary joins the drive's level word with each reason's text, and DriveLine puts
 * the drive's identity before a line.
 */
#include "health/reason_text.h"

#include <ctime>

#include "common/drive_log_texts.h"
#include "common/texts.h"
#include "health/verdict.h"

namespace health {
namespace {

// The log's short result text ("Failed: read element").
std::wstring SelfTestText(long long status) {
  // A status the table has no text of its own for comes back as LOGS_RESULT_OTHER and is shown
  // with the number itself.
  const sw::AppKey key = sw::SelfTestResultKey(static_cast<int>(status));
  if (key == sw::LOGS_RESULT_OTHER) return common::LocFormat(key, std::to_wstring(status));
  return common::LocText(key);
}

}  // namespace

std::wstring LevelText(Level level) {
  switch (level) {
    case Level::Warning: return common::LocText(sw::HEALTH_LEVEL_WARNING);
    case Level::Failing: return common::LocText(sw::HEALTH_LEVEL_FAILING);
    // Ok falls out of the switch, so any value other than Warning or Failing reads as OK.
    case Level::Ok: break;
  }
  return common::LocText(sw::HEALTH_LEVEL_OK);
}

std::wstring DateText(std::int64_t secondsSinceEpoch) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm tm{};
  // A time that gmtime_r cannot convert gives empty text.
  if (gmtime_r(&t, &tm) == nullptr) return std::wstring();
  wchar_t text[32];
  // tm_mon % 12 keeps the index inside the month table; e.g. 0 seconds gives "01 Jan 1970".
  std::swprintf(text, 32, L"%02d %s %04d", tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900);
  return text;
}

std::wstring ReasonText(const Reason& r) {
  using common::LocFormat;
  switch (r.finding) {
    case Finding::ThresholdReached:
      return LocFormat(sw::HEALTH_THRESHOLD_REACHED, r.name, r.value, r.limit);
    case Finding::CriticalWarning:
      return LocFormat(sw::HEALTH_CRITICAL_WARNING, r.value);
    case Finding::LastSelfTestFailed:
      return LocFormat(sw::HEALTH_LAST_SELF_TEST_FAILED, SelfTestText(r.value));
    case Finding::EarlierSelfTestFailed:
      return LocFormat(sw::HEALTH_EARLIER_SELF_TEST_FAILED, SelfTestText(r.value));
    case Finding::OverFailLimit:
      return LocFormat(sw::HEALTH_OVER_FAIL_LIMIT, r.name, r.value, r.limit);
    case Finding::OverWarnLimit:
      return LocFormat(sw::HEALTH_OVER_WARN_LIMIT, r.name, r.value, r.limit);
    case Finding::CountAboveZero:
    case Finding::MediaErrors:
      // A limit of 0 means no accepted count, so a count of 3 reads plainly; a limit of 2 selects
      // the accepted form, which shows both 3 and 2.
      return r.limit == 0 ? LocFormat(sw::HEALTH_COUNT, r.name, r.value)
                          : LocFormat(sw::HEALTH_COUNT_ACCEPTED, r.name, r.value, r.limit);
    case Finding::LifeUsed:
      // A limit of exactly 100 uses the life-used text; any other limit is shown as an accepted
      // count.
      return r.limit == 100 ? LocFormat(sw::HEALTH_LIFE_USED, r.name, r.value)
                            : LocFormat(sw::HEALTH_COUNT_ACCEPTED, r.name, r.value, r.limit);
    case Finding::TooHot:
      return LocFormat(sw::HEALTH_TOO_HOT, r.value, r.unit, r.limit, r.unit);
    case Finding::ErrorLogEntries:
      return r.limit == 0 ? LocFormat(sw::HEALTH_ERROR_LOG, r.value)
                          : LocFormat(sw::HEALTH_ERROR_LOG_ACCEPTED, r.value, r.limit);
    case Finding::FirmwareWarning:
      return LocFormat(sw::HEALTH_FIRMWARE, r.name);
    case Finding::PredictedSoon:
      return LocFormat(sw::HEALTH_PREDICTED, r.name, DateText(r.when));
    case Finding::LowSpace:
      return common::LocText(sw::DI_LIST_LOW_DISK_SPACE);
    case Finding::NoAnswer:
      // The value holds the wait in milliseconds, narrowed to int for the string.
      return LocFormat(sw::MISC_NOT_RESPONDING, static_cast<int>(r.value));
  }
  // Reached only for a value outside the enum, which gives empty text.
  return std::wstring();
}

std::wstring DriveLine(const DriveVerdict& drive, const std::wstring& text) {
  // A drive that never answered has neither: its number alone names it.
  if (drive.snapshot.Model().empty() && drive.snapshot.Serial().empty())
    return common::LocFormat(sw::LABEL_DEVICES_DISK_NUMBER, drive.snapshot.device) + L": " + text;
  return common::LocFormat(sw::HEALTH_DRIVE_LINE, drive.snapshot.device, drive.snapshot.Model(),
                           drive.snapshot.Serial(), text);
}

std::wstring HealthSummary(const DriveVerdict& drive) {
  std::wstring text = LevelText(drive.level);
  for (std::size_t i = 0; i < drive.reasons.size(); ++i)
    text += (i == 0 ? L": " : L"; ") + ReasonText(drive.reasons[i]);
  return text;
}

std::wstring GrowthText(const std::wstring& name, std::uint64_t from, std::uint64_t to) {
  return common::LocFormat(sw::HEALTH_GREW, name, static_cast<long long>(from),
                           static_cast<long long>(to));
}

}  // namespace health
