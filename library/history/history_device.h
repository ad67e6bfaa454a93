// What the history operations take from the engine: the device's file path
// and the records of one data set.
#pragma once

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

// When the device's history was last recorded (seconds since 1970), found
// by the serial number alone so that a drive left unread can be asked; 0
// when it has no history.
std::int64_t LastRecordingTime(CSMARTInfo& engine, int device);

// The device's attribute table as the records of a data set.
std::vector<Record> DeviceRecords(const DeviceState& state);

}  // namespace hwscope::history
