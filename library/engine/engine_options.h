// How the engine acquires drives. The frame passes them in at construction
// and before each refresh; the engine reads no process-wide setting.
#pragma once

namespace hwscope {

inline constexpr int kDefaultInitTimeoutMs = 5000;

struct EngineOptions {
  // Time budget of one device's acquisition and of one volume's mapping, ms
  // (HwscopeDll_Smart_SetInitTimeout).
  int initTimeoutMs = kDefaultInitTimeoutMs;
  // Leave ATA drives in standby or sleep unread (HwscopeExt_Smart_SetNoWake).
  bool noWake = false;
  // false: every volume's and device's worker starts at once and runs under
  // its own budget; true: one at a time, each awaited before the next, as
  // the library once did (kept to compare against: bench, tests).
  bool acquireInTurn = false;
};

}  // namespace hwscope
