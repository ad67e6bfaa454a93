#include "core/debug_log.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "common/text.h"
#include "core/app_state.h"

namespace appcore {

std::wstring DebugLogPath() { return UserFile(UserFolder::kState, kDebugLogName); }

void WriteDebugLog(const std::wstring& message) {
  if (!State().debugMode) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char timeText[64];
  char dateText[64];
  std::strftime(timeText, sizeof timeText, "%H:%M:%S", &local);
  std::strftime(dateText, sizeof dateText, "%d-%b-%Y", &local);
  // The library writes its lines into the same file as UTF-16LE: so do we,
  // so that the file holds one encoding; a new file starts with the mark.
  std::FILE* file = std::fopen(common::ToUtf8(DebugLogPath()).c_str(), "ab");
  if (file == nullptr) return;
  std::string bytes;
  if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == 0) bytes = "\xFF\xFE";
  bytes += common::ToUtf16Le(L"Spindlewatch: " + common::FromUtf8(timeText) + L" " +
                             common::FromUtf8(dateText) + L" - " + message + L"\n");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::wstring LogPlace(const char* function, int place) {
  return common::FromUtf8(function) + L"[" + std::to_wstring(place) + L"]: ";
}

}  // namespace appcore
