/*
 * Holds the single process-wide library state, the guard the exports consult, and the conversion
 * of stored settings into engine options; each setting is read atomically at call time.
 */
#include "frame/library_state.h"

#include <cstdio>

#include "frame/log.h"

namespace hwscope {

LibraryState& Library() {
  static LibraryState state;
  return state;
}

bool LibraryReady(const char* exportName, int* result) {
  const int state = Library().state.load();
  // Any non-zero state fails the guard, not only the not-initialised one, so a failed Init blocks
  // the exports just as a missing one does.
  if (state == 0) return true;
  Logf("%s error.  Error: \"%s\"", exportName,
       state == HWSCOPE_E_NOT_INITIALISED ? "HwscopeDll_Smart_Init not called"
                                          : "HwscopeDll_Smart_Init has error");
  *result = state;
  return false;
}

int InitTimeoutMs() { return Library().initTimeoutMs.load(); }

EngineOptions LibraryState::Options() const {
  EngineOptions options;
  options.initTimeoutMs = initTimeoutMs.load();
  options.noWake = noWake.load();
  options.acquireInTurn = acquireInTurn.load();
  return options;
}

void DebugMessageBox(const std::string& textUtf8) {
  if (!Library().debugMessageBoxes.load()) return;
  std::fprintf(stderr, "Corvane Hwscope: %s\n", textUtf8.c_str());
}

}  // namespace hwscope
