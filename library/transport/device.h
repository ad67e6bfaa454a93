// A drive as the transports reach it: an open handle and the platform that
// opened it. A worker passes the platform it holds, so that a transport never
// reaches for the process-wide one.
#pragma once

#include "platform/platform.h"

namespace hwscope {

struct Device {
  platform::Platform& os;
  platform::Handle handle;
};

}  // namespace hwscope
