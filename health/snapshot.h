// One drive as one refresh read it: identity, volumes, power mode, SMART
// validity, self-test status and every attribute. Taken once per refresh
// (HwscopeExt_Smart_GetSnapshot: one call, one round trip through the
// helper) and judged once; the views read it instead of asking again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct HwscopeSnapshot;

namespace health {

struct AttributeSnapshot {
  int id = 0;  // ATA identifier, or the NVMe health value's position
  bool nvme = false;
  int current = 0;
  int worst = 0;
  int threshold = 0;
  // false: the last reading of a drive left asleep, from the history, which
  // keeps no thresholds (its 0 is not the drive's).
  bool thresholdKnown = true;
  bool exceeded = false;  // the library's threshold-exceeded flag
  std::uint64_t raw = 0;  // ATA: 48 bits; NVMe: low 64 bits
  std::wstring name;
  int nameResult = 0;
  // The threshold date estimate from the drive's history (0: none).
  int estimateResult = 0;
  std::int64_t predictedFirst = 0;
  std::int64_t predictedSecond = 0;
  // Codes of reads that failed (0: read). A snapshot from the library reads
  // records in memory and has none; one assembled from single queries may.
  // The raw value as the drive database decodes it for this drive (a count
  // where the drive packs several); nullopt: not decoded, the 48-bit raw
  // value is taken.
  std::optional<std::uint64_t> decodedRaw;
  int kindResult = 0;     // whether NVMe, and the threshold
  int currentResult = 0;  // the normalized value
  int rawResult = 0;

  // The count the rules judge: the decoded raw value, else the 48 bits.
  std::uint64_t Count() const { return decodedRaw.value_or(nvme ? raw : raw & 0xFFFFFFFFFFFFull); }
  // The earlier predicted date, or 0.
  std::int64_t Predicted() const { return predictedFirst > 0 ? predictedFirst : predictedSecond; }
};

struct VolumeOfDrive {
  int number = 0;        // the library's drive number
  wchar_t letter = 0;    // 0 for rows without a letter (26 and up)
};

struct DriveSnapshot {
  int device = -1;
  std::optional<std::wstring> model, serial, firmware, interfaceName, bridge, bridgeChoice;
  bool solidState = false;
  std::optional<unsigned> capacityMb;
  std::vector<VolumeOfDrive> volumes;
  int powerMode = 0;    // HWSCOPE_POWER_*
  // The power mode asked of the drive when the snapshot was taken (only
  // when asked for; else HWSCOPE_POWER_UNKNOWN).
  int checkedPowerMode = 0;
  int smartResult = 0;  // 0: a SMART device whose attributes follow
  // How long the last read waited for a drive that did not answer (ms; 0:
  // it answered, or was not asked).
  int noAnswerMs = 0;
  // ATA self-test execution status of the last read (nullopt: NVMe, or none).
  std::optional<int> selfTestStatus;
  int selfTestRemaining = 0;
  std::vector<AttributeSnapshot> attributes;
  // From the drive's logs and the drive database, when they were read:
  // self-test results newest first (ATA execution status values, NVMe
  // results in the same values), the error log's error count, and the
  // database's warning about this firmware.
  std::optional<std::vector<int>> selfTestLog;
  std::optional<std::uint64_t> errorLogCount;
  std::optional<std::wstring> firmwareWarning;

  bool Smart() const { return smartResult == 0; }
  bool LeftAsleep() const;
  // The attributes are NVMe health values.
  bool Nvme() const { return !attributes.empty() && attributes.front().nvme; }
  const AttributeSnapshot* Find(int id) const;
  std::wstring Model() const { return model.value_or(L""); }
  std::wstring Serial() const { return serial.value_or(L""); }
  // Letters of the drive's volumes, in order.
  std::vector<wchar_t> Letters() const;
};

// The library's record in the floor's form.
DriveSnapshot FromRecord(const HwscopeSnapshot& record);

}  // namespace health
