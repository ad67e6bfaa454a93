// What the history operations take from the engine: the device's file path
// and the records of one data set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/smart_info.h"
#include "history/history_format.h"

namespace hwscope::history {

// Checks the device, reads its serial number and builds its file path.
// Returns 0, the device check's code, the serial number's code or -1.
// `countTexts` selects the set counter's log text for a serial failure.
int DeviceHistoryPath(CSMARTInfo& engine, int device, const char* op, bool countTexts,
                      std::string* path);

// The device's last history recording: its time (seconds since 1970) and
// its records, found by the serial number alone so that a drive left
// unread can be asked; 0 and no records when it has no history.
std::int64_t LastRecording(CSMARTInfo& engine, int device, std::vector<Record>* records);

// The device's attribute table as the records of a data set.
std::vector<Record> DeviceRecords(const DeviceState& state);

// The other way round, for an ATA drive: a set's records as the SMART data
// and threshold sectors the engine decodes. A set keeps no thresholds or
// flags: those are 0 (not judged against a threshold).
void RecordsAsSmartData(const std::vector<Record>& records, std::uint8_t (&smart)[512],
                        std::uint8_t (&thresholds)[512]);

}  // namespace hwscope::history
