// The one warn-once memory: which problems were already delivered, so that
// a condition is told once, and again only when it returns after clearing
// (or, where the value matters, when its value changes). The warning
// messages and e-mails of the health checks and the desktop notifications
// each keep one.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace health {

// The drive (serial number, or "#device"), the kind of condition and the
// attribute it is about (-1: none).
using WarnKey = std::tuple<std::wstring, int, int>;

class WarnMemory {
 public:
  // Notes a condition as checked now. True when it is active and not yet
  // delivered: seen for the first time, active again after it was clear,
  // or (valueMatters) with another value than when last seen.
  bool Observe(const WarnKey& key, bool active, long long value, bool valueMatters);
  // The condition was told: quiet until it changes.
  void Delivered(const WarnKey& key);
  // Conditions the predicate picks are news again (the warning level of
  // temperatures changed).
  void Rearm(const std::function<bool(const WarnKey&)>& pick);
  // The drive's conditions of kinds from kindFrom on that are not in active
  // were found clear.
  void Settle(const std::wstring& drive, int kindFrom, const std::vector<WarnKey>& active);

 private:
  struct Entry {
    bool active = false;
    long long value = 0;
    bool pending = true;
  };
  std::map<WarnKey, Entry> entries_;
};

}  // namespace health
