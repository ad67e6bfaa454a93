/*
 * Expands printf-style directives in a wide format string against a list of variant arguments:
 * wide text, UTF-8 text, 64-bit integers or doubles. FormatTextV walks the format and gathers each
 * directive's flags, width and precision into a narrow string. It then either cuts text itself for
 * s and S, or passes numbers to FormatNumber, which rebuilds a narrow printf format and decodes
 * the result from UTF-8. Arguments are used in order, one for each recognised conversion.
 */
#include "common/text_format.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "common/text.h"

namespace common {
namespace {

// Plain text for any argument: UTF-8 strings are decoded, integers are written in decimal, and
// doubles go through to_wstring, so 1.5 becomes 1.500000.
std::wstring ArgAsText(const FormatArg& arg) {
  if (const auto* w = std::get_if<std::wstring>(&arg)) return *w;
  if (const auto* s = std::get_if<std::string>(&arg)) return common::FromUtf8(*s);
  if (const auto* i = std::get_if<std::int64_t>(&arg)) return std::to_wstring(*i);
  return std::to_wstring(std::get<double>(arg));
}

// Formats one numeric conversion; directive holds its flags, width and precision.
std::wstring FormatNumber(const std::string& directive, char conv, const FormatArg& arg) {
  char buf[128];
  // Floating conversions take a double or an integer widened to double; a text argument is written
  // as plain text and its directive is ignored.
  if (conv == 'f' || conv == 'e' || conv == 'g' || conv == 'E' || conv == 'G') {
    double v = 0;
    if (const auto* d = std::get_if<double>(&arg)) v = *d;
    else if (const auto* i = std::get_if<std::int64_t>(&arg)) v = static_cast<double>(*i);
    else return ArgAsText(arg);
    std::snprintf(buf, sizeof buf, ("%" + directive + conv).c_str(), v);
  } else {
    long long v = 0;
    if (const auto* i = std::get_if<std::int64_t>(&arg)) v = *i;
    else if (const auto* d = std::get_if<double>(&arg)) v = static_cast<long long>(*d);
    else return ArgAsText(arg);
    if (conv == 'c') return std::wstring(1, static_cast<wchar_t>(v));
    // Length modifiers in the format were skipped, so ll is added here to match the 64-bit value,
    // and i is written as lld. E.g. directive 05 with 42 under d gives %05lld, which prints
    // "00042".
    if (conv == 'u' || conv == 'x' || conv == 'X' || conv == 'o')
      std::snprintf(buf, sizeof buf, ("%" + directive + "ll" + conv).c_str(),
                    static_cast<unsigned long long>(v));
    else
      std::snprintf(buf, sizeof buf, ("%" + directive + "lld").c_str(), v);
  }
  return common::FromUtf8(buf);
}

}  // namespace

std::wstring FormatTextV(const std::wstring& format, const std::vector<FormatArg>& args) {
  std::wstring out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    wchar_t c = format[i];
    if (c != L'%') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == L'%') {
      out += L'%';
      ++i;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    size_t j = i + 1;
    std::string directive;
    // wcschr also matches the terminating null, so the != 0 test keeps a null character in the
    // format from being taken as a flag.
    while (j < format.size() && std::wcschr(L"-+ #0", format[j]) && format[j] != 0)
      directive += static_cast<char>(format[j++]);
    int digits = 0;
    // Width and precision take at most three digits each. With a fourth digit, that digit becomes
    // an unknown conversion, so "%1234d" is copied as written and uses no argument.
    while (j < format.size() && format[j] >= L'0' && format[j] <= L'9' && digits < 3)
      directive += static_cast<char>(format[j++]), ++digits;
    if (j < format.size() && format[j] == L'.') {
      directive += '.';
      ++j;
      digits = 0;
      while (j < format.size() && format[j] >= L'0' && format[j] <= L'9' && digits < 3)
        directive += static_cast<char>(format[j++]), ++digits;
    }
    while (j < format.size() && std::wcschr(L"hlLqjzt", format[j]) && format[j] != 0) ++j;
    if (j >= format.size()) {  // a lone % at the end stays as written
      out.append(format, i, std::wstring::npos);
      break;
    }
    wchar_t conv = format[j];
    bool known = std::wcschr(L"sSdiuxXocfeEgG", conv) != nullptr && conv != 0;
    if (!known) {  // not a conversion: keep the text as written
      out.append(format, i, j - i + 1);
      i = j;
      continue;
    }
    i = j;
    // The directive is still consumed, so "%d" with no argument left adds nothing.
    if (next >= args.size()) continue;  // missing argument: nothing written
    const FormatArg& arg = args[next++];
    if (conv == L's' || conv == L'S') {
      std::wstring text = ArgAsText(arg);
      size_t dot = directive.find('.');
      if (dot != std::string::npos) {
        size_t limit = std::strtoul(directive.c_str() + dot + 1, nullptr, 10);
        if (text.size() > limit) text.resize(limit);
      }
      out += text;
    } else {
      out += FormatNumber(directive, static_cast<char>(conv), arg);
    }
  }
  return out;
}

}  // namespace common
