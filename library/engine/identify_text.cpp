/*
 * Turns raw identify byte fields into wide text, one byte per character and stopping at the first
 * NUL, then strips the padding; the device queries widen a field first and trim it afterwards.
 */
#include "engine/identify_text.h"

namespace hwscope {

std::wstring WidenField(const std::uint8_t* bytes, std::size_t size) {
  std::wstring text;
  text.reserve(size);
  for (std::size_t i = 0; i < size && bytes[i] != 0; ++i) text += static_cast<wchar_t>(bytes[i]);
  return text;
}

std::wstring TrimText(const std::wstring& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == L' ' || text[end - 1] == L'\0')) --end;
  std::size_t begin = 0;
  while (begin < end && text[begin] == L' ') ++begin;
  return text.substr(begin, end - begin);
}

}  // namespace hwscope
