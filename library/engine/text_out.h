// Copying a text into a caller's wchar_t buffer, as the exports do.
#pragma once

#include <cwchar>
#include <string>

#include "hwscope/hwscope.h"

namespace hwscope {

// The text and its terminator into out (capacity *outLen characters); *outLen
// becomes the text's length. HWSCOPE_E_BUFFER when it does not fit.
inline int CopyOut(const std::wstring& text, wchar_t* out, int* outLen) {
  if (out == nullptr || outLen == nullptr || *outLen < 0 ||
      static_cast<std::size_t>(*outLen) < text.size() + 1)
    return HWSCOPE_E_BUFFER;
  std::wmemcpy(out, text.c_str(), text.size() + 1);
  *outLen = static_cast<int>(text.size());
  return 0;
}

}  // namespace hwscope
