/*
 * Remembers, per drive, kind and attribute, whether a condition has been told. Observe records
 * each check and reports when an active condition is news. Delivered clears that flag. Settle
 * marks conditions as clear, so their return counts as news again. Rearm forces picked conditions
 * to be told again.
 */
#include "health/warn_memory.h"

namespace health {

bool WarnMemory::Observe(const WarnKey& key, bool active, long long value, bool valueMatters) {
  auto [it, inserted] = entries_.try_emplace(key);
  Entry& e = it->second;
  // A new entry starts pending, so its first active sighting is news. For example, value 5 is
  // delivered, then value 6 arrives with valueMatters set, and the condition becomes pending
  // again.
  if (!inserted && ((valueMatters && value != e.value) || (active && !e.active))) e.pending = true;
  e.value = value;
  e.active = active;
  return active && e.pending;
}

void WarnMemory::Delivered(const WarnKey& key) {
  auto it = entries_.find(key);
  if (it != entries_.end()) it->second.pending = false;
}

void WarnMemory::Rearm(const std::function<bool(const WarnKey&)>& pick) {
  for (auto& [key, entry] : entries_)
    if (pick(key)) entry.pending = true;
}

void WarnMemory::Settle(const std::wstring& drive, int kindFrom, const std::vector<WarnKey>& active) {
  for (auto& [key, entry] : entries_) {
    if (std::get<0>(key) != drive || std::get<1>(key) < kindFrom) continue;
    bool still = false;
    for (const WarnKey& a : active) still = still || a == key;
    // Only active is cleared here; the next active Observe then sets pending.
    if (!still) entry.active = false;
  }
}

}  // namespace health
