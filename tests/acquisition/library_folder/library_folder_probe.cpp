// A program in a folder of its own that loads libhwscope.so from the build's
// program folder: it prints how the bridge of device 0 was chosen, so that
// a test can see which usb_bridges.conf the library read.
#include <cstdio>

#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

int main() {
  if (HwscopeDll_Smart_Init(false, nullptr, false) != 0) return 2;
  wchar_t text[1024] = {};
  int length = 1024;
  const int got = HwscopeExt_Smart_GetBridgeChoice(text, &length, 0);
  HwscopeDll_Smart_Cleanup();
  if (got != 0) return 3;
  std::printf("%ls\n", text);
  return 0;
}
