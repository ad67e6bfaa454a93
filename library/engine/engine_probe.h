// The unit tests' door to an engine's private records: they set up fixtures
// and look at what a step left. Library code never includes it.
#pragma once

#include <map>
#include <vector>

#include "engine/smart_info.h"

namespace hwscope {

struct EngineProbe {
  static DeviceState* Devices(CSMARTInfo& e) { return e.devices; }
  static DriveRow* Drives(CSMARTInfo& e) { return e.drives; }
  static int& SmartDeviceCount(CSMARTInfo& e) { return e.smartDeviceCount; }
  static int& DetectedDriveCount(CSMARTInfo& e) { return e.detectedDriveCount; }
  static std::vector<int>& SmartDeviceIds(CSMARTInfo& e) { return e.smartDeviceIds; }
  static std::vector<int>& PhysicalDeviceIds(CSMARTInfo& e) { return e.physicalDeviceIds; }
  static std::map<int, KeptRead>& KeptReads(CSMARTInfo& e) { return e.keptReads; }
  static auto& AcquisitionWorkers(CSMARTInfo& e) { return e.acquisitionWorkers; }
  static auto& VolumeMappings(CSMARTInfo& e) { return e.volumeMappings; }
  static const DeviceState* Devices(const CSMARTInfo& e) { return e.devices; }
  static const DriveRow* Drives(const CSMARTInfo& e) { return e.drives; }
  static int SmartDeviceCount(const CSMARTInfo& e) { return e.smartDeviceCount; }
  static int DetectedDriveCount(const CSMARTInfo& e) { return e.detectedDriveCount; }
  static const std::vector<int>& SmartDeviceIds(const CSMARTInfo& e) { return e.smartDeviceIds; }
  static const std::vector<int>& PhysicalDeviceIds(const CSMARTInfo& e) {
    return e.physicalDeviceIds;
  }
};

}  // namespace hwscope
