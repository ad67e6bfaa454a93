/*
 * Looks up translated texts by key, giving an empty string when the lookup returns null, and maps
 * two device-library refusal codes to their message keys.
 */
#include "core/texts.h"

#include "common/spindlewatch_localization.h"
#include "hwscope/hwscope.h"

namespace appcore {

std::wstring LocText(sw::AppKey key) {
  const wchar_t* text = sw::GetLocString(key);
  return text != nullptr ? std::wstring(text) : std::wstring();
}

bool HelperRefusalKey(int rc, sw::AppKey* key) {
  if (rc == HWSCOPE_E_NOT_AUTHORIZED)
    *key = sw::ERROR_NOT_AUTHORIZED;
  else if (rc == HWSCOPE_E_NO_AUTHORITY)
    *key = sw::ERROR_NO_POLKIT_AUTHORITY;
  else
    return false;
  return true;
}

}  // namespace appcore
