// printf-style formatting of translated texts (common/text_format.h), in
// the checker's namespace.
#pragma once

#include "common/text_format.h"

namespace appcore {

using common::FormatArg;
using common::FormatText;
using common::FormatTextV;
using common::ToFormatArg;

}  // namespace appcore
