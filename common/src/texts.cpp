/*
 * Looks up a localized text by key, giving an empty string when the lookup returns null.
 */
#include "common/texts.h"

#include "common/spindlewatch_localization.h"

namespace common {

std::wstring LocText(sw::AppKey key) {
  const wchar_t* text = sw::GetLocString(key);
  return text != nullptr ? std::wstring(text) : std::wstring();
}

}  // namespace common
