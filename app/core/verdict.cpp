/*
 * Turns a device's SMART records, read through SmartSource, into verdicts. JudgeDrive walks the
 * attribute ids in the library's order and has JudgeAttribute judge each one. It keeps the most
 * severe problem and the best-ranked temperature, and only when nothing is wrong does it check the
 * device's volumes for low free space. JudgeAttribute takes one of four paths: temperature, NVMe
 * critical warning, no threshold, or the threshold comparison. The self-test helpers map ATA
 * execution status values to a failure flag and a text key.
 */
#include "core/verdict.h"

#include <cwctype>
#include <iterator>

#include "hwscope/hwscope.h"

namespace appcore {
namespace {

constexpr int kMaxPartitions = 8;

// Relies on the enumerator order Ok, LowSpace, TooHot, Failing, so a larger number is a more
// serious state.
int Severity(DriveState state) { return static_cast<int>(state); }

// Only called for a verdict whose Problem() holds, so anything but Failing here is TooHot.
DriveState DriveStateOf(AttributeState state) {
  return state == AttributeState::Failing ? DriveState::Failing : DriveState::TooHot;
}

bool LowOnSpace(SmartSource& source, int device) {
  std::vector<int> drives;
  if (source.Partitions(device, &drives) != 0) return false;
  // Only the first kMaxPartitions drive numbers are looked at.
  if (drives.size() > kMaxPartitions) drives.resize(kMaxPartitions);
  for (int drive : drives) {
    wchar_t letter = 0;
    // Numbers outside 0 to 25 and drives without a letter are skipped, and so are volumes whose
    // space cannot be read.
    if (drive < 0 || drive > 25 || source.DriveLetter(drive, &letter) != 0) continue;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    if (!source.VolumeSpace(letter, &total, &free)) continue;
    // Low means free space below a tenth of the total: total 500 with free 40 gives 50 > 40, which
    // is true. A zero total is never low.
    if (total != 0 && static_cast<float>(total) * 0.1f > static_cast<float>(free)) return true;
  }
  return false;
}

}  // namespace

bool IsTemperatureAttribute(int attribute, bool isNvme) {
  return isNvme ? attribute == kNvmeTemperature : (attribute == 194 || attribute == 190);
}

bool IsIntelModel(const std::wstring& model) {
  std::wstring lower;
  // Case-folded one character at a time, so "Intel" and "INTEL" both match.
  for (wchar_t c : model) lower.push_back(static_cast<wchar_t>(std::towlower(c)));
  return lower.find(L"intel") != std::wstring::npos;
}

int ReadTemperature(SmartSource& source, int device, int attribute, bool isNvme, int* celsius) {
  if (!IsTemperatureAttribute(attribute, isNvme)) return 1;
  if (isNvme || attribute == 194) {
    std::uint64_t raw = 0;
    if (int rc = source.Raw(device, attribute, &raw)) return rc;
    // NVMe reports kelvin; ATA 194 keeps the current temperature in the
    // low word of its raw value (the higher words hold minimum and maximum).
    // 0 K is no temperature: some USB-NVMe bridges hand back a zeroed log.
    if (isNvme && (raw & 0xFFFF) == 0) return kNoTemperature;
    *celsius = isNvme ? static_cast<int>(static_cast<std::int64_t>(raw & 0xFFFF) - 273)
                      : static_cast<int>(raw & 0xFFFF);
    return 0;
  }
  int current = 0;
  // ATA 190 uses the normalized current value. It is taken as degrees for models named Intel and
  // as 100 minus degrees for the rest, so current 65 gives 35 on other models. A failed model read
  // counts as not Intel.
  if (int rc = source.Value(device, attribute, HWSCOPE_VALUE_CURRENT, &current)) return rc;
  std::wstring model;
  bool intel = source.Model(device, &model) == 0 && IsIntelModel(model);
  *celsius = intel ? current : 100 - current;
  return 0;
}

bool TooHot(const AppConfig& config, int celsius) {
  return static_cast<float>(celsius) >= config.warnLevelC;
}

AttributeVerdict JudgeAttribute(SmartSource& source, const AppConfig& config, int device,
                                int attribute) {
  AttributeVerdict v;
  v.attribute = attribute;
  int isNvme = 0;
  // The record kind and the threshold are read first. If either read fails, the verdict is
  // Unreadable with thresholdUnreadable set, and nothing more is read.
  int rc = source.Value(device, attribute, HWSCOPE_VALUE_IS_NVME, &isNvme);
  if (rc == 0) rc = source.Value(device, attribute, HWSCOPE_VALUE_THRESHOLD, &v.threshold);
  if (rc != 0) {
    v.readError = rc;
    v.thresholdUnreadable = true;
    return v;
  }
  v.isNvme = isNvme != 0;
  v.temperature = IsTemperatureAttribute(attribute, v.isNvme);
  auto unreadable = [&](int code) {
    v.state = AttributeState::Unreadable;
    v.readError = code;
    return v;
  };
  if (v.temperature) {
    if (int code = ReadTemperature(source, device, attribute, v.isNvme, &v.celsius)) {
      if (code != kNoTemperature) return unreadable(code);
      v.state = AttributeState::NotMonitored;  // nothing to judge, nothing failed
      return v;
    }
    v.hasCelsius = true;
    // Raw and current are kept only for display, and their return codes are ignored.
    source.Raw(device, attribute, &v.raw);
    source.Value(device, attribute, HWSCOPE_VALUE_CURRENT, &v.current);
    v.state = TooHot(config, v.celsius) ? AttributeState::TooHot : AttributeState::Ok;
    return v;
  }
  if (v.isNvme && attribute == kNvmeCriticalWarning) {
    if (int code = source.Raw(device, attribute, &v.raw)) return unreadable(code);
    // Any bit set in the low byte of the critical warning counts as a failure.
    v.state = (v.raw & 0xFF) != 0 ? AttributeState::Failing : AttributeState::Ok;
    return v;
  }
  // A zero threshold leaves nothing to compare. Current and raw are still fetched, and their
  // errors are ignored.
  if (v.threshold == 0) {
    v.state = AttributeState::NotMonitored;
    source.Value(device, attribute, HWSCOPE_VALUE_CURRENT, &v.current);
    source.Raw(device, attribute, &v.raw);
    return v;
  }
  if (int code = source.Value(device, attribute, HWSCOPE_VALUE_CURRENT, &v.current))
    return unreadable(code);
  source.Raw(device, attribute, &v.raw);
  // Equal counts as failing: current 10 with threshold 10 gives Failing.
  v.state = v.current <= v.threshold ? AttributeState::Failing : AttributeState::Ok;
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

// Only statuses 3 to 8 are failures; 0 to 2 and kSelfTestInProgress are not.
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
  // kKeys covers statuses 0 to 8 in order, so 9 to 14 and negative values get no key.
  if (status < 0 || status >= static_cast<int>(std::size(kKeys))) return false;
  *key = kKeys[status];
  return true;
}

DriveVerdict JudgeDrive(SmartSource& source, const AppConfig& config, int device) {
  DriveVerdict drive;
  int temperatureRank = 0;  // 3: ATA 194, 2: ATA 190, 1: NVMe record 1
  for (int attribute : source.AttributeIds(device)) {
    AttributeVerdict v = JudgeAttribute(source, config, device, attribute);
    if (v.hasCelsius) {
      // The rank decides which temperature is the drive's, whatever the order of the ids. A later
      // attribute of equal rank does not replace the first.
      int rank = v.isNvme ? 1 : attribute == 194 ? 3 : 2;
      if (rank > temperatureRank) {
        temperatureRank = rank;
        drive.hasTemperature = true;
        drive.celsius = v.celsius;
      }
    }
    if (v.Problem()) {
      DriveState state = DriveStateOf(v.state);
      // The comparison is strictly greater, so problemAttribute stays the first attribute that
      // reached the worst state.
      if (Severity(state) > Severity(drive.state)) {
        drive.state = state;
        drive.problemAttribute = attribute;
      }
    }
    drive.attributes.push_back(v);
  }
  // Low space never outranks a SMART problem, and problemAttribute stays -1 for it.
  if (drive.state == DriveState::Ok && LowOnSpace(source, device))
    drive.state = DriveState::LowSpace;
  return drive;
}

}  // namespace appcore
