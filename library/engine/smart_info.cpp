// Construction and destruction of the engine.
#include "engine/smart_info.h"

namespace hwscope {

// Every record starts in its reset state: counts 0, handles none, device
// lists empty (the member initialisers).
CSMARTInfo::CSMARTInfo(const EngineOptions& options) : options_(options) {}

const DeviceState& CSMARTInfo::DeviceRecord(int device) const {
  static const DeviceState kNone;
  return device >= 0 && device < kMaxDevices ? devices[device] : kNone;
}

const DriveRow& CSMARTInfo::Row(int row) const {
  static const DriveRow kNone;
  return row >= 0 && row < kMaxDriveRows ? drives[row] : kNone;
}

const DriveRow* CSMARTInfo::RowOf(int device) const {
  const int row = FindDriveRow(device);
  return row >= 0 && row < kMaxDriveRows ? &drives[row] : nullptr;
}

// InitVars stops leftover acquisition workers and closes every open device
// handle, which is all that destruction has to release.
CSMARTInfo::~CSMARTInfo() { InitVars(); }

}  // namespace hwscope
