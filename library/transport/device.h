// A drive as the transports reach it: an open handle, the platform that
// opened it and its device number. A worker passes the platform it holds, so
// that a transport never reaches for the process-wide one.
#pragma once

#include "platform/platform.h"

namespace hwscope {

struct Device {
  platform::Platform& os;
  platform::Handle handle;
  int number = 0;  // of "\\.\PhysicalDrive%d": the driver's SMART requests address it
};

}  // namespace hwscope
