// The viewer's debug log: lines written from the UI thread and from the page
// server's worker threads, serialised; shown by the window when enabled.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace bookloom {

class TViewerLog {
 public:
  // Lines are kept only while enabled (the book's "Debug" setting). Writers
  // test Enabled() first and make no line while it is off; it takes no lock.
  void SetEnabled(bool on);
  bool Enabled() const { return fEnabled.load(std::memory_order_relaxed); }
  void Debug(const std::u16string& msg);
  // "Ok: " + name, or ", " + name appended when the last line begins "Ok:".
  void Ok(const std::u16string& name);
  std::vector<std::u16string> Lines() const;
  void Clear();
  // Called (outside the lock) after every change, from the writing thread.
  void SetListener(std::function<void()> listener);

 private:
  mutable std::mutex fLock;
  std::atomic<bool> fEnabled{false};
  std::vector<std::u16string> fLines;
  std::function<void()> fListener;
  void Notify();
};

}  // namespace bookloom
