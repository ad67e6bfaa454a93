/*
 * Links the engine to the history file. It finds a device's file from its serial number and reads
 * back the newest data set. It also converts between the engine's attribute table and set records
 * in both directions. DeviceHistoryPath checks the device first; LastRecording skips that check
 * and returns 0 on any failure.
 */
#include "history/history_device.h"

#include <algorithm>
#include <cstring>

#include "frame/log.h"
#include "history/history_path.h"
#include "history/history_reader.h"

namespace hwscope::history {

int DeviceHistoryPath(CSMARTInfo& engine, int device, const char* op, bool countTexts,
                      std::string* path) {
  int rc = engine.IsValidSmartDevice(device);
  if (rc != 0) return rc;
  wchar_t serial[256] = {};
  unsigned length = 256;
  rc = engine.GetDeviceSerialNumber(serial, &length, device);
  if (rc != 0) {
    if (countTexts)
      Logf("Error <%s:%d>, GetDeviceSerialNumber: %d", op, __LINE__, rc);
    else
      Logf("Error <%s:%d>, GetDeviceSerialNumber err = %d", op, __LINE__, rc);
    return rc;
  }
  std::string folder;
  if (!HistoryFolder(&folder)) {
    Logf("Error <%s:%d>, error code: %d", op, __LINE__, kNoProgramPath);
    return kNoProgramPath;
  }
  *path = folder + "/" + HistoryFileName(std::wstring(serial, length));
  return kOk;
}

std::int64_t LastRecording(CSMARTInfo& engine, int device, std::vector<Record>* records) {
  records->clear();
  wchar_t serial[256] = {};
  unsigned length = 256;
  std::string folder;
  if (engine.GetDeviceSerialNumber(serial, &length, device) != 0 || !HistoryFolder(&folder))
    return 0;
  HistoryReader reader;
  if (reader.Open(folder + "/" + HistoryFileName(std::wstring(serial, length)),
                  "LastRecording") != 0 ||
      reader.SetCount() == 0)
    return 0;
  std::int64_t time = 0;
  reader.Walk(
      reader.SetCount(),
      [&](const SetView& set) {
        // Walk hands over the sets in order; only the last one (index SetCount() - 1) sets the
        // time and reads its records, and every earlier set returns 0.
        if (set.index + 1 < reader.SetCount()) return 0;
        time = set.header.time;
        return reader.ReadRecords(set, records);
      },
      nullptr);
  return time;
}

std::vector<Record> DeviceRecords(const DeviceState& state) {
  std::vector<Record> records;
  // A negative count gives no records, and the count is capped at kMaxAttributes, so a table
  // reporting more than that yields only kMaxAttributes records.
  int count = state.attributeCount < 0 ? 0 : std::min(state.attributeCount, kMaxAttributes);
  for (int i = 0; i < count; ++i) {
    const AttributeRecord& a = state.attributes[i];
    Record r;
    // NVMe entries have no identifier: the table position becomes the id, and the first six value
    // bytes, least significant first, become the raw value; current and worst stay 0.
    if (a.nvme) {
      r.id = static_cast<std::uint8_t>(i);
      for (int k = 5; k >= 0; --k) r.raw = (r.raw << 8) | a.value[k];
    } else {
      r.id = a.Id();
      r.current = a.Current();
      r.raw = a.Raw48();
      r.worst = a.Worst();
    }
    records.push_back(r);
  }
  return records;
}

void RecordsAsSmartData(const std::vector<Record>& records, std::uint8_t (&smart)[512],
                        std::uint8_t (&thresholds)[512]) {
  // ATA SMART data: revision word, then 12-byte entries (identifier, flags,
  // current, worst, 48-bit raw, reserved); the threshold sector pairs its
  // entries (identifier, threshold) with them by position.
  constexpr std::size_t kEntryOffset = 2, kEntrySize = 12;
  std::memset(smart, 0, sizeof smart);
  std::memset(thresholds, 0, sizeof thresholds);
  std::size_t slot = 0;
  for (const Record& r : records) {
    // Records with id 0 are dropped without taking a slot, and any beyond kMaxRecords are ignored;
    // e.g. ids {0, 5, 9} fill slots 0 and 1.
    if (r.id == 0 || slot >= kMaxRecords) continue;
    std::uint8_t* entry = smart + kEntryOffset + slot * kEntrySize;
    entry[0] = r.id;
    entry[3] = r.current;
    entry[4] = r.worst;
    for (int i = 0; i < 6; ++i) entry[5 + i] = static_cast<std::uint8_t>(r.raw >> (8 * i));
    // Only the identifier goes into the threshold entry; its threshold byte stays 0 from the
    // memset.
    thresholds[kEntryOffset + slot * kEntrySize] = r.id;
    ++slot;
  }
}

}  // namespace hwscope::history
