// Queries of a device's attribute records: count, First/Next, values by id.
#include <cstring>
#include <cwchar>
#include <iterator>

#include "engine/identify_text.h"
#include "engine/smart_info.h"

namespace hwscope {
namespace {

// Copies the bytes with memcpy, so out need not be aligned for an int32.
void PutInt32(void* out, std::int32_t value) { std::memcpy(out, &value, sizeof value); }

// The value First/Next report for the record under the iterator.
int IteratorValue(const DeviceState& dev) {
  // For NVMe records, the reported value is the record's zero-based position in attributeList. For
  // ATA records, it is the attribute ID.
  if (dev.attributeIter->nvme != 0)
    return static_cast<int>(std::distance(
        dev.attributeList.begin(), std::list<AttributeRecord>::const_iterator(dev.attributeIter)));
  return dev.attributeIter->Id();
}

bool KnownSelector(int valueKind) {
  switch (valueKind) {
    case HWSCOPE_VALUE_CURRENT: case HWSCOPE_VALUE_RAW: case HWSCOPE_VALUE_WORST:
    case HWSCOPE_VALUE_THRESHOLD: case HWSCOPE_VALUE_NAME: case HWSCOPE_VALUE_EXCEEDED:
    case HWSCOPE_VALUE_IS_NVME:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A device that fails validation gets the validity error code back unchanged; otherwise the stored
// count is returned.
int CSMARTInfo::GetNumSmartAttr(int device) {
  const int valid = IsValidSmartDevice(device);
  if (valid != 0) return valid;
  return devices[device].attributeCount;
}

int CSMARTInfo::GetSmartAttributeIDFirst(int device) {
  if (device < 0 || device >= kMaxDevices) return HWSCOPE_E_BAD_DEVICE;
  const int valid = IsValidSmartDevice(device);
  if (valid != 0) return valid;
  DeviceState& dev = devices[device];
  if (dev.attributeList.empty()) return HWSCOPE_E_NO_ATTRIBUTES;
  // Rewinds the iterator and marks it valid so that Next calls can walk the list. An empty list
  // fails above without touching the iterator.
  dev.attributeIter = dev.attributeList.begin();
  dev.attributeIterValid = true;
  return IteratorValue(dev);
}

int CSMARTInfo::GetSmartAttributeIDNext(int device) {
  if (device < 0 || device >= kMaxDevices) return HWSCOPE_E_BAD_DEVICE;
  const int valid = IsValidSmartDevice(device);
  if (valid != 0) return valid;
  DeviceState& dev = devices[device];
  if (dev.attributeList.empty()) return HWSCOPE_E_NO_ATTRIBUTES;
  // Next without First, or at the end already: nothing more.
  if (!dev.attributeIterValid || dev.attributeIter == dev.attributeList.end())
    return HWSCOPE_E_ATTRIBUTES_END;
  ++dev.attributeIter;
  // Once the iterator steps onto end(), this call and every later Next call report the end until
  // First rewinds.
  if (dev.attributeIter == dev.attributeList.end()) return HWSCOPE_E_ATTRIBUTES_END;
  return IteratorValue(dev);
}

const AttributeRecord* CSMARTInfo::FindAttributeRecord(int attrId, int device) const {
  const DeviceState& dev = devices[device];
  // Searches at most kMaxAttributes entries of the fixed array, even if attributeCount is larger.
  const int count = dev.attributeCount < kMaxAttributes ? dev.attributeCount : kMaxAttributes;
  for (int i = 0; i < count; ++i) {
    const AttributeRecord& r = dev.attributes[i];
    const bool match =
        r.nvme != 0 ? i == attrId : (r.Id() == attrId && (r.Id() != 0 || r.Current() != 0));
    if (match) return &r;
  }
  return nullptr;
}

int CSMARTInfo::GetSmartAttributeByID(void* out, int* outLen, int attrId, int valueKind,
                                      int device) {
  const int valid = IsValidSmartDevice(device);
  if (valid != 0) return valid;
  const AttributeRecord* found = FindAttributeRecord(attrId, device);
  // An unknown selector finds the record but writes nothing.
  if (found == nullptr || !KnownSelector(valueKind)) return HWSCOPE_E_ATTRIBUTE_NOT_FOUND;
  if (out == nullptr) return HWSCOPE_E_BUFFER;
  const AttributeRecord& r = *found;
  const bool nvme = r.nvme != 0;
  switch (valueKind) {
    case HWSCOPE_VALUE_CURRENT:
      // NVMe records have no normalized, worst or threshold values, so those selectors write 0 for
      // them.
      PutInt32(out, nvme ? 0 : r.Current());
      return 0;
    case HWSCOPE_VALUE_RAW:
      // ATA: 6 raw bytes (a 32-bit and a 16-bit part); NVMe: the low 64 bits.
      std::memcpy(out, nvme ? r.value : r.value + 5, nvme ? 8 : 6);
      return 0;
    case HWSCOPE_VALUE_WORST:
      PutInt32(out, nvme ? 0 : r.Worst());
      return 0;
    case HWSCOPE_VALUE_THRESHOLD:
      PutInt32(out, nvme ? 0 : r.Threshold());
      return 0;
    case HWSCOPE_VALUE_NAME: {
      // Reads at most 128 wide characters of the name, which need not be terminated, and passes
      // the result through TrimText.
      const std::wstring name = TrimText(std::wstring(r.name, wcsnlen(r.name, 128)));
      // The buffer must hold the name plus its terminator, so a 10-character name needs *outLen of
      // at least 11. On success, *outLen is set to the length without the terminator.
      if (outLen == nullptr || static_cast<long long>(name.size()) >= *outLen)
        return HWSCOPE_E_BUFFER;
      std::wmemcpy(static_cast<wchar_t*>(out), name.c_str(), name.size() + 1);
      *outLen = static_cast<int>(name.size());
      return 0;
    }
    case HWSCOPE_VALUE_EXCEEDED:
      // An attribute counts as exceeded when its threshold is nonzero and at or above the current
      // value. A threshold of 0 never counts, and neither does an NVMe record.
      PutInt32(out, !nvme && r.Threshold() != 0 && r.Threshold() >= r.Current() ? 1 : 0);
      return 0;
    case HWSCOPE_VALUE_IS_NVME:
      PutInt32(out, nvme ? 1 : 0);
      return 0;
    default:
      break;
  }
  return HWSCOPE_E_ATTRIBUTE_NOT_FOUND;
}

}  // namespace hwscope
