/*
 * Turns the helper's two refusal codes into their text keys; any other code returns false and
 * leaves the key alone.
 */
#include "core/texts.h"
#include "hwscope/hwscope.h"

namespace appcore {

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
