// The library's version text.
#pragma once

#include <string>

namespace hwscope {

// "Hwscope v3.0 Build: 1000".
const std::string& VersionText();
const wchar_t* VersionTextWide();

}  // namespace hwscope
