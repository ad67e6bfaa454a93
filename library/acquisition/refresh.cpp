// Per-device SMART refresh, the device handle slots and the reset of all
// per-device state.
#include <cstring>

#include "acquisition/device_worker.h"
#include "acquisition/smart_read.h"
#include "frame/log.h"

namespace hwscope {

// The range is checked before devices is indexed. The handle is kept in the device's slot, and
// OpenPhysicalDevice returns at once when the slot already holds one.
int CSMARTInfo::OpenSMARTNT(int device, bool logFailure) {
  if (device < 0 || device >= kMaxDevices) return HWSCOPE_E_OPEN_FAILED;
  return OpenPhysicalDevice(platform::Current(), device, logFailure, &devices[device].handle);
}

int CSMARTInfo::RefreshSmartAttributes(int device) {
  const int valid = IsValidSmartDevice(device);
  if (valid != 0) return valid;
  const int index = FindDriveRow(device);
  // The drive row supplies the bus and bridge types that choose the read path, so a device without
  // a valid row cannot be refreshed.
  if (index < 0 || index >= kMaxDriveRows) return HWSCOPE_E_SMART_REFRESH;
  const DriveRow& row = drives[index];

  Logf("RefreshSmartAttributes Opening physical device #%d", device);
  const int opened = OpenSMARTNT(device, true);
  if (opened != 0) {
    Logf("Couldn't open drive.");
    return opened;
  }
  std::uint8_t data[512] = {};
  std::uint8_t thresholds[512] = {};
  const Device drive{platform::Current(), devices[device].handle};
  if (!ReadSMARTData(drive, row.busType, row.bridgeType, device, data, thresholds))
    return HWSCOPE_E_SMART_REFRESH;
  // NVMe bridge rows use the health-log formatter, which takes no thresholds. Every other row uses
  // the ATA formatter and also keeps the bytes from offset 362 of the SMART sector, as many as
  // selfTestStatus holds.
  if (IsNvmeBridge(row.bridgeType)) {
    FormatNVMEAttributeData(data, device, 1);
  } else {
    FormatAttributeData(data, thresholds, device, 1);
    std::memcpy(devices[device].selfTestStatus, data + 362, sizeof devices[device].selfTestStatus);
  }
  Logf("Completed SMART refresh: physical device #%d", device);
  return 0;
}

void CSMARTInfo::InitVars() {
  Logf("InitVars start");
  for (int device = 0; device < kMaxDevices; ++device) {
    std::shared_ptr<AcquisitionWorker>& worker = acquisitionWorkers[device];
    if (!worker) continue;
    // Only records whose worker has finished are freed; the device state below is reset either
    // way.
    if (worker->gate.Done()) {
      worker.reset();
    } else {
      // It cannot be stopped; its record stays so that the next acquisition
      // leaves the device alone until it has ended.
      Logf("GetSMARTInfoThread for Device #%d still running; left to end", device);
    }
  }
  physicalDeviceIds.clear();
  physicalDeviceIter = 0;
  smartDeviceIds.clear();
  smartDeviceIter = 0;
  detectedDriveCount = 0;
  smartDeviceCount = 0;

  for (DeviceState& state : devices) {
    // Handles still open in the device slots are closed before each slot returns to its defaults.
    if (state.handle != platform::kInvalidHandle) platform::Current().CloseDevice(state.handle);
    state = DeviceState();
  }
  for (DriveRow& row : drives) row = DriveRow();
}

}  // namespace hwscope
