// The transport a device is reached by, named as the simulated machine files
// name it (the name column of transport/bridges.h).
#include <cwchar>
#include <string>

#include "engine/smart_info.h"

namespace hwscope {

int CSMARTInfo::GetBridgeName(wchar_t* name, int* nameLen, int device) {
  const int valid = IsValidPhysicalDevice(device);
  if (valid != 0) return valid;
  const int row = FindDriveRow(device);
  if (row < 0 || row >= kMaxDriveRows) return HWSCOPE_E_BAD_DEVICE;
  const std::wstring text = BridgeName(drives[row].bridgeType);
  if (name == nullptr || nameLen == nullptr || *nameLen < 0 ||
      static_cast<std::size_t>(*nameLen) < text.size() + 1)
    return HWSCOPE_E_BUFFER;
  std::wmemcpy(name, text.c_str(), text.size() + 1);
  *nameLen = static_cast<int>(text.size());
  return 0;
}

}  // namespace hwscope
