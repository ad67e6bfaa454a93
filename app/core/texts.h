// The application's translated texts (common/texts.h), in the checker's
// namespace.
#pragma once

#include "common/texts.h"
#include "core/text_format.h"

namespace appcore {

using common::LocFormat;
using common::LocText;

}  // namespace appcore
