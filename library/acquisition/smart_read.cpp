/*
 * Opens physical drives and reads a drive's SMART data and thresholds over the path its bus type
 * picks. ReadSMARTData sends any bus that is neither bridged nor NVMe to the driver's SMART
 * request. NVMe buses go to their host's health log, and bridged buses to the bridge's ATA or NVMe
 * command. Each reader returns nonzero on success and logs its own failures.
 */
#include "acquisition/smart_read.h"

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "acquisition/bridge_dispatch.h"
#include "engine/smart_info.h"
#include "frame/log.h"
#include "transport/bridges.h"

namespace hwscope {
namespace {

NvmeAdminCommand HealthLog(std::uint8_t* data, std::uint32_t* size) {
  return nvme::GetLogPage(nvme::kHealthLog, 0, nvme::kHealthLogSize, data, size);
}

int ThreadId() {
  // The hash of the thread id, cut to 31 bits so that it logs as a non-negative int.
  return static_cast<int>(std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0x7FFFFFFF);
}

// A sector read with the driver's SMART request: the data and the buffer
// size its status block claims.
struct NativeRead {
  bool ok = false;
  std::uint8_t sector[512] = {};
  // claimed can differ from the 512 bytes asked for; CopyNativeReply decides on it.
  std::uint32_t claimed = 0;
};

NativeRead ReadNativeSector(const Device& disk, AtaCommand (*build)(void*, std::uint32_t*)) {
  NativeRead r;
  std::uint32_t size = sizeof r.sector;
  AtaReply reply;
  r.ok = kSmartRequestTunnel.Send(disk, build(r.sector, &size), &reply) != 0;
  r.claimed = reply.claimedSize;
  return r;
}

// Copies the data of a native SMART reply whose buffer-size field claims
// `claimed` bytes; more than a sector is refused.
bool CopyNativeReply(const NativeRead& read, std::uint8_t* out) {
  // For example, claimed 512 copies the whole sector, 600 copies nothing and fails, and 0 copies
  // nothing and succeeds.
  if (read.claimed > 512) return false;
  std::memcpy(out, read.sector, read.claimed);
  return true;
}

int ReadNative(const Device& drive, int device, std::uint8_t* data, std::uint8_t* thresholds) {
  Logf("Getting SMART attributes for SATA device #%d", device);
  // The copy adds the device number to the drive's platform and handle for both native requests.
  const Device disk{drive.os, drive.handle, device};
  int result = 0;
  const NativeRead values = ReadNativeSector(disk, ata::SmartReadData);
  if (values.ok) {
    // Thresholds are read only after the data read succeeded; their failure is logged but leaves
    // the result at 1.
    const NativeRead limits = ReadNativeSector(disk, ata::SmartReadThresholds);
    if (!limits.ok) Logf("Failed to get SMART thresholds.");
    Logf("Retrieved all SMART data for device #%d", device);
    result = 1;
    // An oversized claim on either sector turns the result to 0 even though the read itself
    // succeeded.
    if (!CopyNativeReply(values, data)) {
      Logf("Retrieved all SMART data for device #%d. Attribute buffer too big %u", device,
           values.claimed);
      result = 0;
    }
    if (limits.ok && !CopyNativeReply(limits, thresholds)) {
      Logf("Retrieved all SMART data for device #%d. Threshold buffer too big %u", device,
           limits.claimed);
      result = 0;
    }
  } else {
    Logf("Failed to get SMART Attributes.");
    Logf("Device #%d does not support SMART", device);
  }
  Logf("Completed retrive of all SMART data for device #%d", device);
  return result;
}

// An ATA drive's data and thresholds over its bridge's ATA transport, or an
// NVMe drive's health log over its USB bridge's (no thresholds).
int ReadBridged(const Device& drive, int bridgeType, int device, std::uint8_t* data,
                std::uint8_t* thresholds) {
  Logf("Getting SMART attributes for device #%d (bridge type %d)", device, bridgeType);
  const BridgeFamily family = TraitsOf(bridgeType).family;
  // The result reflects the data read alone; a failed threshold read is only logged.
  int result = 0;
  std::uint32_t size = 512;
  if (family == BridgeFamily::kAtaBridge) {
    result = SendAta(bridgeType, drive, ata::SmartReadData(data, &size));
  } else if (family == BridgeFamily::kNvmeBridge) {
    result = SendNvme(bridgeType, drive, HealthLog(data, &size));
  } else {
    Logf("We should not reach this point...");
  }
  if (!result) Logf("Failed to get SMART Attributes.");

  if (family == BridgeFamily::kAtaBridge) {
    std::uint32_t thresholdSize = 512;
    if (!SendAta(bridgeType, drive, ata::SmartReadThresholds(thresholds, &thresholdSize)))
      Logf("Failed to get SMART thresholds.");
  } else if (family == BridgeFamily::kNvmeBridge) {
    Logf("No SMART thresholds for NVMe drives...");
  } else {
    Logf("We should not reach this point...");
  }
  return result;
}

// The health log of a drive on the NVMe bus over its host's request.
int ReadNvme(const Device& drive, int bridgeType, int device, std::uint8_t* data) {
  Logf("Getting SMART attributes for NVMe device #%d (bridge type %d)", device, bridgeType);
  std::uint32_t size = 512;
  int result = 0;
  if (TraitsOf(bridgeType).family == BridgeFamily::kNvmeHost)
    result = SendNvme(bridgeType, drive, HealthLog(data, &size));
  else
    Logf("We should not reach this point...");
  if (!result) Logf("Failed to get SMART Attributes.");
  return result;
}

}  // namespace

int OpenPhysicalDevice(platform::Platform& os, int device, bool logFailure,
                       platform::Handle* handle) {
  if (device < 0 || device >= kMaxDevices) return HWSCOPE_E_OPEN_FAILED;
  Logf("OpenSMARTNT #%d: Opening physical device (threadid: %d)", device, ThreadId());
  // Returns 0 without reopening when the slot already holds a handle, so repeated calls share one
  // open.
  if (*handle != platform::kInvalidHandle) {
    Logf("OpenSMARTNT #%d: already open SMART_STATUS_SUCCESS (threadid: %d)", device, ThreadId());
    return 0;
  }
  const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(device);
  *handle = os.OpenDevice(path);
  int result = 0;
  if (*handle == platform::kInvalidHandle) {
    const std::uint32_t error = os.LastError();
    if (logFailure)
      Logf("CreateFile >> LastError = 0x%lx \"%s\"", static_cast<unsigned long>(error),
           SystemErrorText(error).c_str());
    // logFailure only silences the log line; the error code is returned either way.
    result = HWSCOPE_E_OPEN_FAILED;
  }
  Logf("OpenSMARTNT #%d: physical device ret %d (threadid: %d)", device, result, ThreadId());
  return result;
}

int ReadSMARTData(const Device& drive, int busType, int bridgeType, int device,
                  std::uint8_t* data, std::uint8_t* thresholds) {
  if (device < 0 || device >= kMaxDevices) {
    Logf("Error with SMART device id #%d (2)", device);
    return 0;
  }
  // A bus type of -1 from an unread descriptor also lands here, on the native path.
  if (!IsBridgedBus(busType) && !IsNvmeBus(busType)) return ReadNative(drive, device, data, thresholds);
  const int result = IsNvmeBus(busType) ? ReadNvme(drive, bridgeType, device, data)
                                        : ReadBridged(drive, bridgeType, device, data, thresholds);
  if (result)
    Logf("Retrieved all SMART data for device #%d", device);
  else
    Logf("Device #%d does not support SMART", device);
  Logf("Completed retrive of all SMART data for device #%d", device);
  return result;
}

}  // namespace hwscope
