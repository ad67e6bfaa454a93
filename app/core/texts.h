// The application's translated texts (common/texts.h), in the checker's
// namespace.
#pragma once

#include "common/texts.h"
#include "core/text_format.h"

namespace appcore {

using common::LocFormat;
using common::LocText;

// The text of the helper's refusal of an operation that changes a drive or
// reads its sectors: not authorized, or no polkit authority to ask. False
// for any other result.
bool HelperRefusalKey(int rc, sw::AppKey* key);

}  // namespace appcore
