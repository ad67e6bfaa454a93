/*
 * Turns a drive's snapshot into verdicts, one per attribute and one for the whole drive.
 * JudgeDrive takes a snapshot from the source and passes it to Judge. Judge runs JudgeAttribute on
 * each attribute in snapshot order, picks the drive's temperature and its worst problem, then
 * checks free space and passes the result to ApplyLevels. JudgeAttribute gets temperatures through
 * ReadTemperature and fills the shown value and limit with SetShown. A process-wide atomic count
 * records how many times Judge has run.
 */
#include "health/verdict.h"

#include <atomic>
#include <cwctype>
#include <iterator>

#include "hwscope/hwscope.h"

namespace health {
namespace {

// Caps how many entries of drive.volumes are looked at, skipped ones included.
constexpr int kMaxPartitions = 8;

// Atomic because Judge may run on several threads; JudgementCount only reads it.
std::atomic<std::uint64_t> judgements{0};

// Relies on the declared DriveState order Ok, LowSpace, TooHot, Failing, so a larger number is a
// worse problem.
int Severity(DriveState state) { return static_cast<int>(state); }

// Only reached for TooHot or Failing attributes, because Judge calls it only after Problem(), so
// anything not Failing maps to TooHot.
DriveState DriveStateOf(AttributeState state) {
  return state == AttributeState::Failing ? DriveState::Failing : DriveState::TooHot;
}

// True as soon as one volume has less than a tenth of its size free. For example, total 500 and
// free 40 gives 50 > 40, so the drive is low.
bool LowOnSpace(const DriveSnapshot& drive, SmartSource& space) {
  std::size_t looked = 0;
  for (const VolumeOfDrive& volume : drive.volumes) {
    // Counts before any skip, so volumes skipped below still use up the limit of eight.
    if (looked++ >= kMaxPartitions) break;
    // Only volume numbers 0 to 25 that carry a drive letter are asked about.
    if (volume.number < 0 || volume.number > 25 || volume.letter == 0) continue;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    if (!space.VolumeSpace(volume.letter, &total, &free)) continue;
    // A zero total is never judged low, because ten percent of it could not exceed any free
    // amount.
    if (total != 0 && static_cast<float>(total) * 0.1f > static_cast<float>(free)) return true;
  }
  return false;
}

// The value and limit a person reads for the verdict.
void SetShown(const Options& options, AttributeVerdict* v) {
  // Temperatures are shown in the user's unit against the warning level as the user set it. NVMe
  // values are shown as their low raw byte against 0. ATA values are shown as the normalized
  // current value against its threshold.
  if (v->temperature) {
    v->shownValue = ShownDegrees(v->celsius, options);
    v->shownLimit = static_cast<int>(ShownWarnLevel(options));
    v->unit = TemperatureUnit(options);
  } else if (v->isNvme) {
    v->shownValue = static_cast<int>(v->raw & 0xFF);
    v->shownLimit = 0;
  } else {
    v->shownValue = v->current;
    v->shownLimit = v->threshold;
  }
}

}  // namespace

int ShownDegrees(int celsius, const Options& options) {
  return options.fahrenheit ? static_cast<int>(CelsiusToFahrenheit(static_cast<float>(celsius)))
                            : celsius;
}

const wchar_t* TemperatureUnit(const Options& options) { return options.fahrenheit ? L"F" : L"C"; }

float ShownWarnLevel(const Options& options) {
  return options.fahrenheit ? options.warnLevelF : options.warnLevelC;
}

bool IsTemperatureAttribute(int attribute, bool isNvme) {
  return isNvme ? attribute == kNvmeTemperature : (attribute == 194 || attribute == 190);
}

bool IsIntelModel(const std::wstring& model) {
  std::wstring lower;
  for (wchar_t c : model) lower.push_back(static_cast<wchar_t>(std::towlower(c)));
  return lower.find(L"intel") != std::wstring::npos;
}

int ReadTemperature(const DriveSnapshot& drive, int attribute, int* celsius) {
  const AttributeSnapshot* a = drive.Find(attribute);
  if (a == nullptr) return HWSCOPE_E_ATTRIBUTE_NOT_FOUND;
  if (a->kindResult != 0) return a->kindResult;
  // 1 is the documented "not a temperature attribute" code, distinct from library codes and from
  // kNoTemperature.
  if (!IsTemperatureAttribute(attribute, a->nvme)) return 1;
  if (a->nvme || attribute == 194) {
    if (a->rawResult != 0) return a->rawResult;
    // NVMe reports kelvin; ATA 194 keeps the current temperature in the
    // low word of its raw value (the higher words hold minimum and maximum).
    // 0 K is no temperature: some USB-NVMe bridges hand back a zeroed log.
    if (a->nvme && (a->raw & 0xFFFF) == 0) return kNoTemperature;
    *celsius = a->nvme ? static_cast<int>(static_cast<std::int64_t>(a->raw & 0xFFFF) - 273)
                       : static_cast<int>(a->raw & 0xFFFF);
    return 0;
  }
  if (a->currentResult != 0) return a->currentResult;
  // On a model without "intel", ATA 190 stores 100 minus the temperature, so current 65 reads as
  // 35 °C. On an Intel model the current value is the temperature itself.
  const bool intel = drive.model && IsIntelModel(*drive.model);
  *celsius = intel ? a->current : 100 - a->current;
  return 0;
}

bool TooHot(const Options& options, int celsius) {
  // The Celsius level is used even when Fahrenheit is shown, so the unit setting never changes the
  // outcome.
  return static_cast<float>(celsius) >= options.warnLevelC;
}

AttributeVerdict JudgeAttribute(const DriveSnapshot& drive, const Options& options, int attribute) {
  AttributeVerdict v;
  v.attribute = attribute;
  const AttributeSnapshot* a = drive.Find(attribute);
  // A missing attribute and an unreadable kind are treated alike: state stays at its default
  // Unreadable, and SetShown is skipped.
  const int kind = a == nullptr ? HWSCOPE_E_ATTRIBUTE_NOT_FOUND : a->kindResult;
  if (kind != 0) {
    v.readError = kind;
    v.thresholdUnreadable = true;
    return v;
  }
  v.isNvme = a->nvme;
  v.threshold = a->threshold;
  v.thresholdKnown = a->thresholdKnown;
  v.worst = a->worst;
  v.name = a->name;
  v.temperature = IsTemperatureAttribute(attribute, v.isNvme);
  // Returns a copy of v as it stands, so raw, current and name filled above still reach the
  // caller.
  auto unreadable = [&](int code) {
    v.state = AttributeState::Unreadable;
    v.readError = code;
    return v;
  };
  // raw and current are copied only when their reads succeeded, otherwise they keep 0.
  if (a->rawResult == 0) v.raw = a->raw;
  if (a->currentResult == 0) v.current = a->current;
  if (v.temperature) {
    if (int code = ReadTemperature(drive, attribute, &v.celsius)) {
      // A drive reporting no temperature is left NotMonitored and gets no shown value, since this
      // returns before SetShown.
      if (code != kNoTemperature) return unreadable(code);
      v.state = AttributeState::NotMonitored;  // nothing to judge, nothing failed
      return v;
    }
    v.hasCelsius = true;
    v.state = TooHot(options, v.celsius) ? AttributeState::TooHot : AttributeState::Ok;
  } else if (v.isNvme && attribute == kNvmeCriticalWarning) {
    if (a->rawResult != 0) return unreadable(a->rawResult);
    v.state = (v.raw & 0xFF) != 0 ? AttributeState::Failing : AttributeState::Ok;
  } else if (v.threshold == 0) {
    v.state = AttributeState::NotMonitored;
  } else {
    if (a->currentResult != 0) return unreadable(a->currentResult);
    // Equality already fails: current 36 with threshold 36 is Failing.
    v.state = v.current <= v.threshold ? AttributeState::Failing : AttributeState::Ok;
  }
  SetShown(options, &v);
  return v;
}

sw::AppKey DriveVerdict::ReasonKey() const {
  switch (state) {
    case DriveState::Failing: return sw::DI_LIST_TEC_EXCEEDED;
    case DriveState::TooHot: return sw::DI_LIST_TEMP_WARNING;
    case DriveState::LowSpace: return sw::DI_LIST_LOW_DISK_SPACE;
    case DriveState::Ok: break;
  }
  return sw::MISC_OK;
}

const AttributeVerdict* DriveVerdict::Find(int attribute) const {
  for (const AttributeVerdict& v : attributes)
    if (v.attribute == attribute) return &v;
  return nullptr;
}

bool SelfTestFailed(int status) { return status >= 3 && status <= 8; }

bool SelfTestStatusKey(int status, sw::AppKey* key) {
  static const sw::AppKey kKeys[] = {
      sw::SELFTEST_STATUS_MAP_NO_ERROR,
      sw::SELFTEST_STATUS_MAP_ABORTED,
      sw::SELFTEST_STATUS_MAP_INTERRUPTED,
      sw::SELFTEST_STATUS_MAP_STOPPED_UNKNOWN_ERROR,
      sw::SELFTEST_STATUS_MAP_FAILURE_UNKNOWN_TEST_ELEMENT,
      sw::SELFTEST_STATUS_MAP_FAILURE_ELECTRICAL_ELEMENT,
      sw::SELFTEST_STATUS_MAP_FAILURE_SEEK_ELEMENT,
      sw::SELFTEST_STATUS_MAP_FAILURE_READ_ELEMENT,
      sw::SELFTEST_STATUS_MAP_FAILURE_HANDLING_DAMAGE};
  if (status == kSelfTestInProgress) {
    *key = sw::SELFTEST_STATUS_MAP_IN_PROGRESS;
    return true;
  }
  // Statuses 0 to 8 index kKeys directly. Statuses 9 to 14, negative values and anything from 16
  // up have no text.
  if (status < 0 || status >= static_cast<int>(std::size(kKeys))) return false;
  *key = kKeys[status];
  return true;
}

DriveVerdict Judge(DriveSnapshot snapshot, const Options& options, SmartSource& space) {
  ++judgements;
  DriveVerdict drive;
  // Higher rank wins. With equal rank, the strict comparison below keeps the first such attribute
  // in snapshot order.
  int temperatureRank = 0;  // 3: ATA 194, 2: ATA 190, 1: NVMe record 1
  for (const AttributeSnapshot& a : snapshot.attributes) {
    AttributeVerdict v = JudgeAttribute(snapshot, options, a.id);
    if (v.hasCelsius) {
      int rank = v.isNvme ? 1 : a.id == 194 ? 3 : 2;
      if (rank > temperatureRank) {
        temperatureRank = rank;
        drive.hasTemperature = true;
        drive.celsius = v.celsius;
      }
    }
    if (v.Problem()) {
      DriveState state = DriveStateOf(v.state);
      // Strictly greater, so problemAttribute names the first attribute in snapshot order with the
      // worst problem.
      if (Severity(state) > Severity(drive.state)) {
        drive.state = state;
        drive.problemAttribute = a.id;
      }
    }
    drive.attributes.push_back(std::move(v));
  }
  // The space check always runs and its result is always passed to ApplyLevels. The drive state
  // becomes LowSpace only when no attribute was a problem.
  const bool lowSpace = LowOnSpace(snapshot, space);
  if (drive.state == DriveState::Ok && lowSpace) drive.state = DriveState::LowSpace;
  // Moved only after the loop, because JudgeAttribute reads the snapshot for every attribute.
  drive.snapshot = std::move(snapshot);
  ApplyLevels(options, lowSpace, &drive);
  return drive;
}

DriveVerdict JudgeDrive(SmartSource& source, const Options& options, int device) {
  DriveSnapshot snapshot;
  const int rc = source.Snapshot(device, &snapshot);
  // A failed read discards whatever partial data Snapshot wrote, so only the device number and
  // noAnswerMs reach Judge.
  if (rc != 0) snapshot = DriveSnapshot{};
  snapshot.device = device;
  // A drive that did not answer is not fine: asked only of those not read.
  if (rc != 0 || !snapshot.Smart()) snapshot.noAnswerMs = source.NoAnswerMs(device);
  return Judge(std::move(snapshot), options, source);
}

std::uint64_t JudgementCount() { return judgements.load(); }

}  // namespace health
