// The transport a device is reached by, named as the simulated machine files
// name it.
#include <cwchar>
#include <string>

#include "engine/smart_info.h"

namespace hwscope {
namespace {

// Indexed by bridge type 0 to 11.
constexpr const wchar_t* kBridgeNames[] = {
    L"native",           L"sat",            L"cypress",       L"jmicron",
    L"sunplus",          L"samsung-nvme",   L"miniport-samsung", L"miniport-intel",
    L"storage-query",    L"jms583",         L"rtl9210",       L"asm2362"};
static_assert(sizeof kBridgeNames / sizeof kBridgeNames[0] == kBridgeAsm2362 + 1);

}  // namespace

const wchar_t* BridgeName(int bridge) {
  return bridge >= kBridgeNative && bridge <= kBridgeAsm2362 ? kBridgeNames[bridge] : L"none";
}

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
