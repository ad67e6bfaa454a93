/*
 * Adapts the hwscope library's SMART calls into methods that return the library's status code and
 * fill caller-owned outputs only when that code is 0. Lists are gathered by walking the library's
 * First and Next calls with a cap on their length. Text arrives in fixed wide-character buffers
 * that are terminated here before being copied into std::wstring.
 */
#include "core/smart_source.h"

#include "core/device_queries.h"

#include <algorithm>

#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace appcore {

std::vector<int> LibrarySmartSource::SmartDevices() {
  std::vector<int> devices;
  // The walk stops at the first negative id or after 100 devices, so an enumeration that never
  // ends cannot grow the list without limit.
  for (int d = HwscopeDll_Smart_GetSmartDeviceIDFirst(); d >= 0 && devices.size() < 100;
       d = HwscopeDll_Smart_GetSmartDeviceIDNext())
    devices.push_back(d);
  return devices;
}

std::vector<int> LibrarySmartSource::AttributeIds(int device) {
  std::vector<int> ids;
  // The same walk, capped at 256 attribute ids per device.
  for (int a = HwscopeDll_Smart_GetSmartAttributeIDFirst(device); a >= 0 && ids.size() < 256;
       a = HwscopeDll_Smart_GetSmartAttributeIDNext(device))
    ids.push_back(a);
  return ids;
}

int LibrarySmartSource::Value(int device, int attribute, int kind, int* value) {
  int out = 0;
  int len = sizeof out;
  int rc = HwscopeDll_Smart_GetSmartAttributeByID(&out, &len, attribute, kind, device);
  if (rc == 0) *value = out;
  return rc;
}

int LibrarySmartSource::Raw(int device, int attribute, std::uint64_t* raw) {
  unsigned char bytes[8] = {};
  int len = sizeof bytes;
  int rc = HwscopeDll_Smart_GetSmartAttributeByID(bytes, &len, attribute, HWSCOPE_VALUE_RAW,
                                                  device);
  if (rc != 0) return rc;
  std::uint64_t v = 0;
  // The bytes are read least significant first, because walking from bytes[7] down shifts the
  // earlier bytes in last. For example, bytes {0x34, 0x12, 0, ...} give 0x1234.
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];
  *raw = v;
  return 0;
}

int LibrarySmartSource::Name(int device, int attribute, std::size_t capacity,
                             std::wstring* name) {
  // The library is told capacity elements, and one more is allocated and zeroed to hold a
  // terminator.
  std::vector<wchar_t> buffer(capacity + 1, L'\0');
  int len = static_cast<int>(capacity);
  int rc = HwscopeDll_Smart_GetSmartAttributeByID(buffer.data(), &len, attribute,
                                                  HWSCOPE_VALUE_NAME, device);
  if (rc != 0) return rc;
  // Forcing the last element to zero keeps the copy within the buffer even when the library fills
  // it completely.
  buffer[capacity] = L'\0';
  *name = buffer.data();
  return 0;
}

int LibrarySmartSource::Model(int device, std::wstring* model) {
  wchar_t buffer[256] = {};
  int len = 256;
  int rc = HwscopeDll_Smart_GetDeviceModelNumber(buffer, &len, device);
  if (rc != 0) return rc;
  // The last element is forced to zero, so a completely filled buffer still ends in a terminator.
  buffer[255] = L'\0';
  *model = buffer;
  return 0;
}

int LibrarySmartSource::Serial(int device, std::wstring* serial) {
  wchar_t buffer[256] = {};
  unsigned len = 256;
  int rc = HwscopeDll_Smart_GetDeviceSerialNumber(buffer, &len, device);
  if (rc != 0) return rc;
  buffer[255] = L'\0';
  *serial = buffer;
  return 0;
}

int LibrarySmartSource::SelfTestStatus(int device, int* status) {
  // The status is read with the SMART data, which would spin up a drive the
  // last refresh left asleep.
  if (LeftAsleep(device)) return HWSCOPE_E_SMART_REFRESH;
  int remaining = 0;
  return HwscopeDll_Smart_GetSelfTestStatus(device, status, &remaining);
}

int LibrarySmartSource::Partitions(int device, std::vector<int>* driveNumbers) {
  int numbers[128] = {};
  int count = 128;
  int rc = HwscopeDll_Smart_GetDevicePartitionInfo(numbers, &count, device);
  if (rc != 0) return rc;
  // count is clamped to 0 through 128 before copying. A negative count gives an empty list, and a
  // count above 128 keeps only the array's 128 entries.
  driveNumbers->assign(numbers, numbers + std::min(std::max(count, 0), 128));
  return 0;
}

int LibrarySmartSource::DriveLetter(int driveNumber, wchar_t* letter) {
  wchar_t text[4] = {};
  int rc = HwscopeDll_Smart_GetDriveLetterFromDriveNum(text, driveNumber);
  // Only the first character of the returned text is kept.
  if (rc == 0) *letter = text[0];
  return rc;
}

bool LibrarySmartSource::VolumeSpace(wchar_t letter, std::uint64_t* total,
                                     std::uint64_t* free) {
  unsigned long long totalBytes = 0, freeBytes = 0;
  if (HwscopeExt_Volume_GetSpace(&totalBytes, &freeBytes, letter) != 0) return false;
  // Either output may be null when the caller needs only one figure.
  if (total != nullptr) *total = totalBytes;
  if (free != nullptr) *free = freeBytes;
  return true;
}

}  // namespace appcore
