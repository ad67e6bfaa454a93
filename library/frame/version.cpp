/*
 * Builds the version text once, on first call, into function-local statics; the wide form is
 * converted from it, so its pointer stays valid afterwards.
 */
#include "frame/version.h"

#include <cstdio>

#include "common/text.h"

namespace hwscope {

const std::string& VersionText() {
  static const std::string text = [] {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s Build: %s", "Hwscope", "v3.0", "1000");
    return std::string(buf);
  }();
  return text;
}

const wchar_t* VersionTextWide() {
  static const std::wstring text = common::FromUtf8(VersionText());
  return text.c_str();
}

}  // namespace hwscope
