// What the system calls a device, when its data was read, and whether its
// history could be written.
#include "common/text.h"
#include "engine/smart_info.h"
#include "engine/text_out.h"

namespace hwscope {

// Checks the device, then copies its device node and then its by-id name; a nonzero code from the
// first copy is returned at once, so the second copy is not made.
int CSMARTInfo::GetDeviceNames(wchar_t* node, int* nodeLen, wchar_t* byId, int* byIdLen,
                               int device) {
  const int valid = IsValidPhysicalDevice(device);
  if (valid != 0) return valid;
  const DeviceState& state = devices[device];
  const int rc = CopyOut(common::FromUtf8(state.deviceNode), node, nodeLen);
  if (rc != 0) return rc;
  return CopyOut(common::FromUtf8(state.byId), byId, byIdLen);
}

int CSMARTInfo::GetHistoryStatus(wchar_t* text, int* textLen, int device) {
  const int valid = IsValidPhysicalDevice(device);
  if (valid != 0) return valid;
  const DeviceState& state = devices[device];
  const int rc = CopyOut(common::FromUtf8(state.historyProblem), text, textLen);
  // The copy's nonzero code wins; only after a copy returning 0 does the caller get the stored
  // history code, so one int carries either outcome.
  return rc != 0 ? rc : state.historyCode;
}

int CSMARTInfo::GetReadTime(long long* time, int device) {
  const int valid = IsValidPhysicalDevice(device);
  if (valid != 0) return valid;
  if (time == nullptr) return HWSCOPE_E_BUFFER;
  *time = devices[device].readTime;
  return 0;
}

int CSMARTInfo::GetNoAnswerMs(int device) {
  const int valid = IsValidPhysicalDevice(device);
  // A nonzero validity code and the stored no-answer time share the single return value.
  return valid != 0 ? valid : devices[device].noAnswerMs;
}

}  // namespace hwscope
