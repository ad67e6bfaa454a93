// A machine described in the test: devices, their attributes and volumes,
// answered the way the library's exports answer.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "health/smart_source.h"
#include "hwscope/hwscope.h"

namespace apptest {

// The key is `id` for an ATA attribute but its position in the device's list for an NVMe one. For
// NVMe `current` and `threshold` are never reported, since `Value` returns 0 for both.
struct FakeAttribute {
  int id = 0;
  bool nvme = false;
  int current = 100;
  int threshold = 0;
  unsigned long long raw = 0;
  std::wstring name = L"Attribute";
  bool readable = true;  // false: every query fails
};

// An ATA attribute and an NVMe health value for the fake machines.
inline FakeAttribute Ata(int id, int current, int threshold, unsigned long long raw = 0,
                         const wchar_t* name = L"Attribute") {
  FakeAttribute a;
  a.id = id;
  a.current = current;
  a.threshold = threshold;
  a.raw = raw;
  a.name = name;
  return a;
}

// The NVMe value lives entirely in `raw`, for example a temperature such as 273 + 50 or a
// critical-warning bit mask.
inline FakeAttribute Nvme(unsigned long long raw, const wchar_t* name = L"Temperature") {
  FakeAttribute a;
  a.nvme = true;
  a.raw = raw;
  a.name = name;
  return a;
}

// `Model` and `Serial` fail with HWSCOPE_E_IDENTIFY_EMPTY when the string is empty. `driveNumbers`
// is returned by `Partitions` and turned into letters by `DriveLetter`.
struct FakeDevice {
  std::wstring model = L"TEST DISK";
  std::wstring serial = L"TST0001";
  // ATA self-test execution status; -1: the drive has none (the query fails).
  int selfTestStatus = -1;
  std::vector<FakeAttribute> attributes;
  std::vector<int> driveNumbers;
};

struct FakeVolume {
  unsigned long long total = 0;
  unsigned long long free = 0;
};

// Tests write the public maps directly between calls, and each query reads them at that moment. A
// change such as clearing `readable` therefore shows up on the next check.
class FakeSource : public health::SmartSource {
 public:
  std::map<int, FakeDevice> devices;
  std::map<wchar_t, FakeVolume> volumes;

  // Returns the first entry whose key matches, or null for an unknown device. With {Nvme(0),
  // Nvme(300)} the keys are 0 and 1.
  FakeAttribute* Find(int device, int attribute) {
    auto d = devices.find(device);
    if (d == devices.end()) return nullptr;
    auto& list = d->second.attributes;
    for (size_t i = 0; i < list.size(); ++i) {
      int key = list[i].nvme ? static_cast<int>(i) : list[i].id;
      if (key == attribute) return &list[i];
    }
    return nullptr;
  }
  std::vector<int> SmartDevices() override {
    std::vector<int> out;
    for (auto& [id, d] : devices) out.push_back(id);
    return out;
  }
  std::vector<int> AttributeIds(int device) override {
    std::vector<int> out;
    // `operator[]` adds an empty device for an unknown number, so the result is then an empty
    // list.
    auto& list = devices[device].attributes;
    for (size_t i = 0; i < list.size(); ++i)
      out.push_back(list[i].nvme ? static_cast<int>(i) : list[i].id);
    return out;
  }
  int Value(int device, int attribute, int kind, int* value) override {
    FakeAttribute* a = Find(device, attribute);
    if (a == nullptr || !a->readable) return HWSCOPE_E_ATTRIBUTE_NOT_FOUND;
    switch (kind) {
      case HWSCOPE_VALUE_CURRENT: *value = a->nvme ? 0 : a->current; break;
      case HWSCOPE_VALUE_THRESHOLD: *value = a->nvme ? 0 : a->threshold; break;
      case HWSCOPE_VALUE_EXCEEDED:
        *value = !a->nvme && a->threshold != 0 && a->threshold >= a->current;
        break;
      case HWSCOPE_VALUE_IS_NVME: *value = a->nvme; break;
      default: return HWSCOPE_E_ATTRIBUTE_NOT_FOUND;
    }
    return 0;
  }
  int Raw(int device, int attribute, std::uint64_t* raw) override {
    FakeAttribute* a = Find(device, attribute);
    if (a == nullptr || !a->readable) return HWSCOPE_E_ATTRIBUTE_NOT_FOUND;
    *raw = a->nvme ? a->raw : (a->raw & 0xFFFFFFFFFFFFull);
    return 0;
  }
  int Name(int device, int attribute, std::size_t capacity, std::wstring* name) override {
    FakeAttribute* a = Find(device, attribute);
    if (a == nullptr || !a->readable) return HWSCOPE_E_ATTRIBUTE_NOT_FOUND;
    // The capacity must exceed the name's length, which leaves room for a terminator; otherwise
    // HWSCOPE_E_BUFFER is returned.
    if (a->name.size() >= capacity) return HWSCOPE_E_BUFFER;
    *name = a->name;
    return 0;
  }
  int Model(int device, std::wstring* model) override {
    auto d = devices.find(device);
    if (d == devices.end() || d->second.model.empty()) return HWSCOPE_E_IDENTIFY_EMPTY;
    *model = d->second.model;
    return 0;
  }
  int Serial(int device, std::wstring* serial) override {
    auto d = devices.find(device);
    if (d == devices.end() || d->second.serial.empty()) return HWSCOPE_E_IDENTIFY_EMPTY;
    *serial = d->second.serial;
    return 0;
  }
  int SelfTestStatus(int device, int* status) override {
    auto d = devices.find(device);
    // A negative status stands for a drive with no self-test log and makes the query fail.
    if (d == devices.end() || d->second.selfTestStatus < 0) return HWSCOPE_E_ATTRIBUTE_NOT_FOUND;
    *status = d->second.selfTestStatus;
    return 0;
  }
  int Partitions(int device, std::vector<int>* driveNumbers) override {
    *driveNumbers = devices[device].driveNumbers;
    return 0;
  }
  int DriveLetter(int driveNumber, wchar_t* letter) override {
    *letter = static_cast<wchar_t>(L'A' + driveNumber);
    return 0;
  }
  bool VolumeSpace(wchar_t letter, std::uint64_t* total, std::uint64_t* free) override {
    // Only letters present in `volumes` have space figures; any other letter returns false and
    // leaves the outputs untouched.
    auto v = volumes.find(letter);
    if (v == volumes.end()) return false;
    *total = v->second.total;
    *free = v->second.free;
    return true;
  }
};

}  // namespace apptest
