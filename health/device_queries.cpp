/*
 * Wraps the hwscope library's exports, which return 0 on success, as bool reads that fill one
 * device's text or number. Texts come back through fixed wide buffers whose length is passed in
 * and out; ReadText serves the 256-character exports whatever their length type. Devices are
 * listed through the library's first/next pair. Attribute queries go through a LibrarySmartSource
 * made for each call.
 */
#include "health/device_queries.h"

#include "health/smart_source.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace health {

namespace {
// Len follows each export's length type. On failure *text is left unchanged. The last element is
// forced to null so that a full buffer still ends in bounds, and the copy stops at the first null,
// not at the returned length.
template <typename Len, typename Fn>
bool ReadText(Fn fn, std::wstring* text) {
  wchar_t buffer[257] = {};
  Len len = 256;
  if (fn(buffer, &len) != 0) return false;
  buffer[256] = L'\0';
  *text = buffer;
  return true;
}
}  // namespace

bool ReadModelNumber(int device, std::wstring* text) {
  return ReadText<int>([&](wchar_t* b, int* l) { return HwscopeDll_Smart_GetDeviceModelNumber(b, l, device); }, text);
}
bool ReadSerialNumber(int device, std::wstring* text) {
  return ReadText<unsigned>([&](wchar_t* b, unsigned* l) { return HwscopeDll_Smart_GetDeviceSerialNumber(b, l, device); }, text);
}
bool ReadFirmware(int device, std::wstring* text) {
  return ReadText<int>([&](wchar_t* b, int* l) { return HwscopeDll_Smart_GetDeviceFirmWareRev(b, l, device); }, text);
}
bool ReadInterfaceName(int device, std::wstring* text) {
  bool solidState = false;
  // The export also reports whether the drive is solid state; that flag is dropped here.
  return ReadText<int>([&](wchar_t* b, int* l) { return HwscopeDll_Smart_GetDeviceInterface(b, l, &solidState, device); }, text);
}

bool ReadBridgeChoice(int device, std::wstring* text) {
  wchar_t buffer[1024] = {};
  // The length given is one less than the zeroed buffer, so its last element stays a terminator as
  // long as the library writes no more than it is told.
  int len = 1023;
  if (HwscopeExt_Smart_GetBridgeChoice(buffer, &len, device) != 0) return false;
  *text = buffer;
  return true;
}

bool ReadDriveDbText(int device, int what, std::wstring* text) {
  std::wstring buffer(2048, L'\0');
  int len = static_cast<int>(buffer.size());
  if (HwscopeExt_Smart_GetDriveDbText(buffer.data(), &len, what, device) != 0) return false;
  // Unlike the other texts, this one is cut to the returned length rather than at a null.
  buffer.resize(static_cast<std::size_t>(len));
  *text = buffer;
  return true;
}

bool ReadCapacityMb(int device, unsigned* megabytes) {
  return HwscopeDll_Smart_GetDeviceCapacity(megabytes, device) == 0;
}

bool ReadDeviceInfo(int device, HwscopeDeviceInfo* record) {
  *record = HwscopeDeviceInfo{};
  return HwscopeDll_Smart_GetDeviceInfo(record, device) == 0;
}

bool ReadMaxLba(int device, std::uint64_t* address) {
  unsigned words[2] = {};
  if (HwscopeDll_Smart_GetMaxLBA(device, words) != 0) return false;
  *address = (static_cast<std::uint64_t>(words[1]) << 32) | words[0];
  return true;
}

bool ReadDcoMaxLba(int device, std::uint64_t* address) {
  unsigned words[2] = {};
  if (HwscopeDll_Smart_GetDCOMaxLBA(device, words) != 0) return false;
  *address = (static_cast<std::uint64_t>(words[1]) << 32) | words[0];
  return true;
}

std::vector<int> PhysicalDevices() {
  std::vector<int> devices;
  for (int d = HwscopeDll_Smart_GetPhysicalDeviceIDFirst(); d >= 0 && devices.size() < 64;
       d = HwscopeDll_Smart_GetPhysicalDeviceIDNext())
    devices.push_back(d);
  return devices;
}

bool IsSmartDevice(int device) { return HwscopeDll_Smart_IsValidSmartDevice(device) == 0; }

bool LeftAsleep(int device) {
  const int mode = HwscopeExt_Smart_GetPowerMode(device);
  return mode == HWSCOPE_POWER_STANDBY || mode == HWSCOPE_POWER_SLEEP;
}

std::vector<int> AttributeIds(int device) {
  LibrarySmartSource source;
  return source.AttributeIds(device);
}

bool HasNvmeRecords(int device) {
  LibrarySmartSource source;
  std::vector<int> ids = source.AttributeIds(device);
  int isNvme = 0;
  // The NVMe flag is read from the first attribute. A device with no attributes, or whose value
  // query fails, counts as not NVMe.
  return !ids.empty() && source.Value(device, ids.front(), HWSCOPE_VALUE_IS_NVME, &isNvme) == 0 &&
         isNvme != 0;
}

bool ReadAttributeName(int device, int attribute, std::wstring* name) {
  LibrarySmartSource source;
  return source.Name(device, attribute, 256, name) == 0;
}

}  // namespace health
