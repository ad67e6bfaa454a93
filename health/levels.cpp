// The levels and reasons of a drive and of each attribute.
#include "health/levels.h"

#include <ctime>

#include "common/text.h"
#include "health/verdict.h"

namespace health {
namespace {

// Seconds in a day, 86400, used to turn predictionDays into a span of time.
constexpr std::int64_t kDay = 24 * 60 * 60;

// Attribute id and name are filled only when a verdict is given, so drive-wide reasons carry
// neither.
Reason Make(ReasonKind kind, Finding finding, Level level, const AttributeVerdict* v = nullptr) {
  Reason r;
  r.kind = kind;
  r.finding = finding;
  r.level = level;
  if (v != nullptr) {
    r.id = v->attribute;
    r.name = v->name;
  }
  return r;
}

// A count against the user's limits or its accepted value (0 by default).
// Adds the reason and returns true when the count is over.
bool JudgeCount(std::uint64_t count, const std::optional<DriveRule>& rule, ReasonKind kind,
                const AttributeVerdict* v, std::vector<Reason>* out, Finding plain = Finding::CountAboveZero,
                std::uint64_t plainLimit = 0) {
  // The fail limit is checked first, so one count gives one reason. With limit 5 20, a count of 25
  // fails against 20, 10 warns against 5, and 5 gives nothing.
  if (rule && rule->kind == RuleKind::Limit) {
    if (rule->failAbove && count > *rule->failAbove) {
      Reason r = Make(kind, Finding::OverFailLimit, Level::Failing, v);
      r.value = static_cast<long long>(count);
      r.limit = static_cast<long long>(*rule->failAbove);
      out->push_back(r);
      return true;
    }
    if (count > rule->warnAbove) {
      Reason r = Make(kind, Finding::OverWarnLimit, Level::Warning, v);
      r.value = static_cast<long long>(count);
      r.limit = static_cast<long long>(rule->warnAbove);
      out->push_back(r);
      return true;
    }
    return false;
  }
  // An Accept rule replaces the default limit; any other rule kind that reaches here leaves
  // plainLimit in force.
  const std::uint64_t limit = rule && rule->kind == RuleKind::Accept ? rule->accepted : plainLimit;
  // Percentage used warns at the limit itself; counts above it.
  const bool over = plain == Finding::LifeUsed && !(rule && rule->kind == RuleKind::Accept)
                        ? count >= limit
                        : count > limit;
  // E.g. a percentage used of 100 with no rule meets 100 and warns; under accept 100 it has to
  // pass 100.
  if (!over) return false;
  Reason r = Make(kind, plain, Level::Warning, v);
  r.value = static_cast<long long>(count);
  r.limit = static_cast<long long>(limit);
  out->push_back(r);
  return true;
}

// Gives the key the rules compare: temperature first, then an NVMe value's name normalized like a
// drives.conf WHAT, otherwise the decimal attribute id.
std::string WhatOf(const AttributeVerdict& v) {
  if (v.temperature) return "temperature";
  return v.isNvme ? NormalizeWhat(common::ToUtf8(v.name)) : std::to_string(v.attribute);
}

std::optional<DriveRule> RuleFor(const Options& options, const DriveSnapshot& drive,
                                 const std::string& what) {
  if (options.rules == nullptr) return std::nullopt;
  const DriveRule* rule = options.rules->Find(drive.Serial(), what);
  // The rule is copied, so the verdict keeps it apart from the DriveRules it came from.
  return rule != nullptr ? std::optional<DriveRule>(*rule) : std::nullopt;
}

void JudgeAttributeLevel(const DriveSnapshot& drive, const Options& options, std::int64_t now,
                         AttributeVerdict* v, std::vector<Count>* counts) {
  const AttributeSnapshot* a = drive.Find(v->attribute);
  // A missing or unreadable attribute gets no reasons and no recorded count.
  if (a == nullptr || v->thresholdUnreadable || v->state == AttributeState::Unreadable) return;
  const std::string what = WhatOf(*v);
  v->rule = RuleFor(options, drive, what);
  // Ignore stops everything for the attribute, including a reached threshold and its count, so its
  // growth is not tracked either.
  if (v->rule && v->rule->kind == RuleKind::Ignore) return;
  std::vector<Reason>& out = v->reasons;
  if (v->temperature) {
    if (!v->hasCelsius) return;
    const bool ownLevel = v->rule && v->rule->kind == RuleKind::Level;
    // The drive's own level replaces the default, and the warning starts at the level itself, so
    // level 50 warns at 50 C. The shown limit passes the level truncated to int, so 45.5 becomes
    // 45.
    const double levelC = ownLevel ? v->rule->levelC : options.warnLevelC;
    if (static_cast<double>(v->celsius) < levelC) return;
    Reason r = Make(ReasonKind::Temperature, Finding::TooHot, Level::Warning, v);
    r.value = v->shownValue;
    r.limit = ownLevel ? ShownDegrees(static_cast<int>(levelC), options) : v->shownLimit;
    r.unit = v->unit;
    out.push_back(r);
    return;
  }
  if (v->isNvme) {
    // The critical warning field is judged only by the attribute's failing state, never by a count
    // rule.
    if (v->attribute == kNvmeCriticalWarning) {
      if (v->state == AttributeState::Failing) {
        Reason r = Make(ReasonKind::Nvme, Finding::CriticalWarning, Level::Failing, v);
        r.value = v->shownValue;
        out.push_back(r);
      }
      return;
    }
    const std::uint64_t count = a->Count();
    // Media errors are recorded for growth and warn above zero, and percentage used warns at 100.
    // Other NVMe fields are judged only under a user limit, so accept has no effect on them.
    if (v->attribute == kNvmeMediaErrors) {
      counts->push_back({what, v->attribute, v->name, count});
      JudgeCount(count, v->rule, ReasonKind::Nvme, v, &out, Finding::MediaErrors);
    } else if (v->attribute == kNvmePercentageUsed) {
      JudgeCount(count, v->rule, ReasonKind::Nvme, v, &out, Finding::LifeUsed, 100);
    } else if (v->rule && v->rule->kind == RuleKind::Limit) {
      JudgeCount(count, v->rule, ReasonKind::Nvme, v, &out);
    }
    return;
  }
  // A reached threshold fails under any rule but ignore, and the count checks below still run.
  if (v->state == AttributeState::Failing) {
    Reason r = Make(ReasonKind::Attribute, Finding::ThresholdReached, Level::Failing, v);
    r.value = v->current;
    r.limit = v->threshold;
    out.push_back(r);
  }
  const std::uint64_t count = a->Count();
  // Counted attributes are recorded for growth and warn above zero unless a rule says otherwise.
  if (IsCountedAttribute(v->attribute)) {
    counts->push_back({what, v->attribute, v->name, count});
    JudgeCount(count, v->rule, ReasonKind::Attribute, v, &out);
  } else if (v->rule && v->rule->kind == RuleKind::Limit) {
    // The user's own limit applies to any attribute's decoded raw value.
    JudgeCount(count, v->rule, ReasonKind::Attribute, v, &out);
  }
  // The prediction is used only when its estimate succeeded, and a time already past still falls
  // inside the window. With 30 days, any predicted time up to now plus 2,592,000 seconds warns.
  const std::int64_t predicted = a->estimateResult == 0 ? a->Predicted() : 0;
  if (v->threshold != 0 && predicted > 0 && options.predictionDays > 0 &&
      predicted <= now + options.predictionDays * kDay) {
    Reason r = Make(ReasonKind::Prediction, Finding::PredictedSoon, Level::Warning, v);
    r.when = predicted;
    r.limit = options.predictionDays;
    out.push_back(r);
  }
}

// Self-test results: from the drive's log when it was read, else the
// status of its last test.
void JudgeSelfTests(const DriveSnapshot& drive, std::vector<Reason>* out) {
  // Only finished tests count: status 0 passed and statuses that SelfTestFailed accepts failed.
  // Every other status is skipped.
  auto completed = [](int status) { return status == 0 || SelfTestFailed(status); };
  if (drive.selfTestLog) {
    // The first finished entry in the log's order is taken as the newest. Only the first failure
    // is reported: it fails the drive when nothing finished before it and warns otherwise, so
    // entries unfinished, 0, failed give EarlierSelfTestFailed.
    bool newest = true;
    for (int status : *drive.selfTestLog) {
      if (!completed(status)) continue;
      if (SelfTestFailed(status)) {
        Reason r = Make(ReasonKind::SelfTest,
                        newest ? Finding::LastSelfTestFailed : Finding::EarlierSelfTestFailed,
                        newest ? Level::Failing : Level::Warning);
        r.value = status;
        out->push_back(r);
        return;
      }
      newest = false;
    }
    return;
  }
  // Without a log, only the last test's status is checked.
  if (drive.selfTestStatus && SelfTestFailed(*drive.selfTestStatus)) {
    Reason r = Make(ReasonKind::SelfTest, Finding::LastSelfTestFailed, Level::Failing);
    r.value = *drive.selfTestStatus;
    out->push_back(r);
  }
}

}  // namespace

// Stable lowercase names; any value other than Warning or Failing gives ok.
const char* LevelName(Level level) {
  switch (level) {
    case Level::Warning: return "warning";
    case Level::Failing: return "failing";
    case Level::Ok: break;
  }
  return "ok";
}

// Values outside the enum give "attribute".
const char* ReasonKindName(ReasonKind kind) {
  switch (kind) {
    case ReasonKind::Attribute: return "attribute";
    case ReasonKind::Temperature: return "temperature";
    case ReasonKind::SelfTest: return "self_test";
    case ReasonKind::ErrorLog: return "error_log";
    case ReasonKind::Nvme: return "nvme";
    case ReasonKind::Firmware: return "firmware";
    case ReasonKind::Prediction: return "prediction";
    case ReasonKind::Space: return "space";
    case ReasonKind::NoAnswer: return "no_answer";
  }
  return "attribute";
}

// Values outside the enum give "unknown".
const char* FindingName(Finding finding) {
  switch (finding) {
    case Finding::ThresholdReached: return "threshold_reached";
    case Finding::CriticalWarning: return "critical_warning";
    case Finding::LastSelfTestFailed: return "last_self_test_failed";
    case Finding::EarlierSelfTestFailed: return "earlier_self_test_failed";
    case Finding::OverFailLimit: return "over_fail_limit";
    case Finding::CountAboveZero: return "count_above_zero";
    case Finding::OverWarnLimit: return "over_warn_limit";
    case Finding::MediaErrors: return "media_errors";
    case Finding::LifeUsed: return "life_used";
    case Finding::TooHot: return "too_hot";
    case Finding::ErrorLogEntries: return "error_log_entries";
    case Finding::FirmwareWarning: return "firmware_warning";
    case Finding::PredictedSoon: return "predicted_soon";
    case Finding::LowSpace: return "low_space";
    case Finding::NoAnswer: return "no_answer";
  }
  return "unknown";
}

// Attributes whose raw count warns above zero by default and is recorded for growth.
bool IsCountedAttribute(int id) {
  switch (id) {
    case 5: case 10: case 184: case 187: case 196: case 197: case 198: return true;
    default: return false;
  }
}

bool IsUncountedAttribute(int id) {
  return id == 1 || id == 7 || id == 188 || id == 195 || id == 190 || id == 194;
}

// The worst level among the reasons, by Worse; Ok when there are none.
Level LevelOf(const std::vector<Reason>& reasons) {
  Level level = Level::Ok;
  for (const Reason& r : reasons) level = Worse(level, r.level);
  return level;
}

void ApplyLevels(const Options& options, bool lowSpace, DriveVerdict* drive) {
  // A non-zero options.now replaces the clock.
  const std::int64_t now = options.now != 0 ? options.now : static_cast<std::int64_t>(std::time(nullptr));
  const DriveSnapshot& s = drive->snapshot;
  for (AttributeVerdict& v : drive->attributes) {
    JudgeAttributeLevel(s, options, now, &v, &drive->counts);
    v.level = LevelOf(v.reasons);
    // Each attribute's reasons are copied to the drive, so the drive's level covers them.
    drive->reasons.insert(drive->reasons.end(), v.reasons.begin(), v.reasons.end());
  }
  JudgeSelfTests(s, &drive->reasons);
  // The error log count is recorded even under ignore, which only silences its reason; by default
  // any entry warns.
  if (s.errorLogCount) {
    const std::optional<DriveRule> rule = RuleFor(options, s, "error_log");
    drive->counts.push_back({"error_log", -1, L"", *s.errorLogCount});
    if (!(rule && rule->kind == RuleKind::Ignore))
      JudgeCount(*s.errorLogCount, rule, ReasonKind::ErrorLog, nullptr, &drive->reasons,
                 Finding::ErrorLogEntries);
  }
  if (s.firmwareWarning && !s.firmwareWarning->empty()) {
    Reason r = Make(ReasonKind::Firmware, Finding::FirmwareWarning, Level::Warning);
    r.name = *s.firmwareWarning;
    drive->reasons.push_back(r);
  }
  if (lowSpace) drive->reasons.push_back(Make(ReasonKind::Space, Finding::LowSpace, Level::Warning));
  if (s.noAnswerMs > 0) {
    // Nothing was read, so nothing says it is fine.
    Reason r = Make(ReasonKind::NoAnswer, Finding::NoAnswer, Level::Warning);
    r.value = s.noAnswerMs;
    drive->reasons.push_back(r);
  }
  // The drive's level is the worst of all its reasons, the attribute reasons included.
  drive->level = LevelOf(drive->reasons);
}

}  // namespace health
