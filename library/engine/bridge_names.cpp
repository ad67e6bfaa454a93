// The transport a device is reached by, named as the simulated machine files
// name it (the name column of transport/bridges.h).
#include <cwchar>
#include <string>

#include "common/text.h"
#include "engine/smart_info.h"
#include "engine/text_out.h"

namespace hwscope {

int CSMARTInfo::GetBridgeName(wchar_t* name, int* nameLen, int device) {
  const int valid = IsValidPhysicalDevice(device);
  if (valid != 0) return valid;
  const int row = FindDriveRow(device);
  if (row < 0 || row >= kMaxDriveRows) return HWSCOPE_E_BAD_DEVICE;
  return CopyOut(BridgeName(drives[row].bridgeType), name, nameLen);
}

int CSMARTInfo::GetBridgeChoice(wchar_t* text, int* textLen, int device) {
  const int valid = IsValidPhysicalDevice(device);
  if (valid != 0) return valid;
  const int row = FindDriveRow(device);
  if (row < 0 || row >= kMaxDriveRows) return HWSCOPE_E_BAD_DEVICE;
  const std::string line = devices[device].bridgeChoice.Describe(drives[row].bridgeType);
  return CopyOut(common::FromUtf8(line), text, textLen);
}

}  // namespace hwscope
