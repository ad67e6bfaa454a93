/*
 * Converts the library's fixed-size snapshot record into a DriveSnapshot and answers simple
 * questions about one. FromRecord copies each text only when its read succeeded and caps the
 * volume and attribute counts at the record's array sizes. It uses the power mode to decide what a
 * sleeping drive's data can say: no self-test status, and no threshold for an ATA attribute whose
 * threshold reads 0.
 */
#include "health/snapshot.h"

#include <cwchar>

#include "hwscope/hwscope_ext.h"

namespace health {
namespace {

template <std::size_t N>
std::optional<std::wstring> TextOf(int result, const wchar_t (&text)[N]) {
  // A failed read gives nullopt. The text ends at its first null or after N characters, so a text
  // filling the whole array needs no terminator.
  if (result != 0) return std::nullopt;
  return std::wstring(text, wcsnlen(text, N));
}

}  // namespace

bool DriveSnapshot::LeftAsleep() const {
  // Any other power mode counts as awake.
  return powerMode == HWSCOPE_POWER_STANDBY || powerMode == HWSCOPE_POWER_SLEEP;
}

const AttributeSnapshot* DriveSnapshot::Find(int id) const {
  // The first match wins if ids repeat.
  for (const AttributeSnapshot& a : attributes)
    if (a.id == id) return &a;
  return nullptr;
}

std::vector<wchar_t> DriveSnapshot::Letters() const {
  std::vector<wchar_t> letters;
  for (const VolumeOfDrive& v : volumes)
    if (v.letter != 0) letters.push_back(v.letter);
  return letters;
}

DriveSnapshot FromRecord(const HwscopeSnapshot& r) {
  DriveSnapshot s;
  s.device = r.device;
  s.model = TextOf(r.modelResult, r.model);
  s.serial = TextOf(r.serialResult, r.serial);
  s.firmware = TextOf(r.firmwareResult, r.firmware);
  s.interfaceName = TextOf(r.interfaceResult, r.interfaceName);
  s.bridge = TextOf(r.bridgeResult, r.bridge);
  s.bridgeChoice = TextOf(r.bridgeChoiceResult, r.bridgeChoice);
  // An empty bridge choice is treated as none.
  if (s.bridgeChoice && s.bridgeChoice->empty()) s.bridgeChoice.reset();
  s.solidState = r.solidState != 0;
  if (r.capacityResult == 0) s.capacityMb = r.capacityMb;
  // A count above HWSCOPE_SNAPSHOT_VOLUMES is capped; a negative count lists no volumes.
  const int volumes = r.volumeCount < HWSCOPE_SNAPSHOT_VOLUMES ? r.volumeCount : HWSCOPE_SNAPSHOT_VOLUMES;
  for (int i = 0; i < volumes; ++i) s.volumes.push_back({r.volumeNumbers[i], r.volumeLetters[i]});
  s.powerMode = r.powerMode;
  s.checkedPowerMode = r.checkedPowerMode;
  s.smartResult = r.smartResult;
  // A drive left asleep keeps its last read's status: not news.
  if (r.selfTestResult == 0 && !s.LeftAsleep()) s.selfTestStatus = r.selfTestStatus;
  s.selfTestRemaining = r.selfTestRemaining;
  const int count =
      r.attributeCount < HWSCOPE_SNAPSHOT_ATTRIBUTES ? r.attributeCount : HWSCOPE_SNAPSHOT_ATTRIBUTES;
  for (int i = 0; i < count; ++i) {
    const HwscopeSnapshotAttribute& a = r.attributes[i];
    AttributeSnapshot out;
    out.id = a.id;
    out.nvme = a.isNvme != 0;
    out.current = a.current;
    out.worst = a.worst;
    out.threshold = a.threshold;
    // Unknown only for an ATA attribute of a drive left asleep whose threshold reads 0; e.g.
    // threshold 0 on an awake drive stays known.
    out.thresholdKnown = !(s.LeftAsleep() && !out.nvme && a.threshold == 0);
    out.exceeded = a.exceeded != 0;
    out.raw = a.raw;
    out.nameResult = a.nameResult;
    // Read up to HWSCOPE_SNAPSHOT_TEXT characters, so a name filling the field needs no
    // terminator.
    if (a.nameResult == 0) out.name = std::wstring(a.name, wcsnlen(a.name, HWSCOPE_SNAPSHOT_TEXT));
    out.estimateResult = a.estimateResult;
    out.predictedFirst = a.predictedFirst;
    out.predictedSecond = a.predictedSecond;
    s.attributes.push_back(std::move(out));
  }
  return s;
}

}  // namespace health
