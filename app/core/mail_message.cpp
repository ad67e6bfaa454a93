/*
 * Builds the wire text of a plain-text mail. BuildMailMessage writes the Date, From and To lines,
 * an encoded Subject, a Message-ID and the MIME headers, and takes its body from EncodeMailBody.
 * EncodeMailBody converts the wide-character body to UTF-8 and splits it into lines, sending it as
 * 7bit when it is all ASCII and as quoted-printable otherwise. Base64Encode serves the RFC 2047
 * encoded words made by EncodeHeaderText. DotStuff works on text that is already built and is
 * applied separately.
 */
#include "core/mail_message.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

#include "common/text.h"

namespace appcore {
namespace {

constexpr std::size_t kMaxLine = 998;        // RFC 5322 2.1.1, without CR LF
constexpr std::size_t kQpLine = 76;          // RFC 2045 6.7
// 39 bytes give 52 Base64 characters; adding the 12 characters of "=?UTF-8?B?" and "?=" makes a
// 64-character word.
constexpr std::size_t kEncodedWordData = 39;  // bytes per "=?UTF-8?B?...?=" (52 Base64)

bool IsAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// UTF-8 continuation bytes have the form 10xxxxxx.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Lines of text without their line ends; CR LF, LF and CR each end a line.
std::vector<std::string> SplitLines(const std::string& text) {
  // The list starts with one empty line, so empty text gives one empty line and a trailing break
  // gives a trailing empty line. "a\r\nb\n" gives "a", "b", "".
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR directly followed by an LF is one break, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// Each piece is added whole, so an "=XX" is never split. The check at the break keeps each line at
// 75 characters at most, plus its soft-break "=".
void AppendQuotedPrintable(const std::string& line, std::vector<std::string>* out) {
  static const char* kHex = "0123456789ABCDEF";
  std::string current;
  for (std::size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    bool lastByte = i + 1 == line.size();
    std::string piece;
    // Blanks are kept except at the end of a line, where transports drop them.
    if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lastByte)) {
      piece = static_cast<char>(c);
    } else {
      // '=', control bytes, non-ASCII bytes and a blank at the end of the line become "=XX". For
      // example, '=' becomes "=3D" and 0xC3 becomes "=C3".
      piece = {'=', kHex[c >> 4], kHex[c & 15]};
    }
    if (current.size() + piece.size() > kQpLine - 1) {
      out->push_back(current + "=\r\n");  // soft line break
      current.clear();
    }
    current += piece;
  }
  // The last piece ends with a hard line break; an empty input line yields just "\r\n".
  out->push_back(current + "\r\n");
}

}  // namespace

std::string Base64Encode(const std::string& bytes) {
  static const char* kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each group of 3 bytes becomes 4 characters. One leftover byte gives 2 characters plus "==",
  // and two give 3 characters plus "="; "ab" becomes "YWI=".
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string EncodeHeaderText(const std::string& utf8) {
  std::string text = utf8;
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  // Text that is ASCII once its control bytes are blanked goes out unchanged.
  if (IsAscii(text)) return text;
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.size(), start + kEncodedWordData);
    while (end < text.size() && end > start + 1 && IsContinuation(text[end])) --end;
    // Each word after the first goes on a folded continuation line.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64Encode(text.substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

std::string MailDate(std::time_t when) {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&when, &local);
  // tm_gmtoff counts seconds east of UTC. 3600 becomes 60 minutes and prints "+0100"; -18000
  // becomes -300 and prints "-0500".
  long offset = local.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buffer[64];
  // % 7 and % 12 keep the name indexes inside the arrays.
  std::snprintf(buffer, sizeof buffer, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[local.tm_wday % 7], local.tm_mday, kMonths[local.tm_mon % 12],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
                offset / 60, offset % 60);
  return buffer;
}

std::string MakeMessageId(const std::string& fromAddress, std::time_t when) {
  // A domain of letters, digits, "-" and "." only, else the host name.
  auto usable = [](const std::string& d) {
    if (d.empty() || d.size() > 253) return false;
    for (char c : d)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    return true;
  };
  std::string domain;
  std::size_t at = fromAddress.rfind('@');
  // rfind takes the part after the last "@".
  if (at != std::string::npos) domain = fromAddress.substr(at + 1);
  if (!usable(domain)) {
    char host[256] = {};
    // Passing size - 1 leaves the zeroed last byte as the string's end.
    domain = gethostname(host, sizeof host - 1) == 0 ? host : "";
    if (!usable(domain)) domain = "localhost";
  }
  unsigned a = 0;
  unsigned b = 0;
  // std::random_device may throw when it has no source.
  try {
    std::random_device random;
    a = random();
    b = random();
  } catch (...) {
    // No entropy source: the process id and a clock still set it apart.
    a = static_cast<unsigned>(getpid());
    b = static_cast<unsigned>(std::clock());
  }
  char unique[64];
  // Two 8-digit hex numbers, then the time in decimal.
  std::snprintf(unique, sizeof unique, "%08x%08x.%lld", a, b, static_cast<long long>(when));
  return "<" + std::string(unique) + "@" + domain + ">";
}

EncodedBody EncodeMailBody(const std::wstring& body) {
  EncodedBody out;
  std::string text = common::ToUtf8(body);
  std::vector<std::string> lines = SplitLines(text);
  if (IsAscii(text)) {
    out.transferEncoding = "7bit";
    for (const std::string& line : lines) {
      std::size_t start = 0;
      do {
        // The do-while emits "\r\n" even for an empty line, and cuts a longer line into 998-byte
        // pieces.
        out.lines.push_back(line.substr(start, kMaxLine) + "\r\n");
        start += kMaxLine;
      } while (start < line.size());
    }
  } else {
    out.transferEncoding = "quoted-printable";
    for (const std::string& line : lines) AppendQuotedPrintable(line, &out.lines);
  }
  return out;
}

MailMessage BuildMailMessage(const std::string& fromAddress,
                             const std::vector<std::string>& recipients,
                             const std::string& subject8, const std::wstring& body,
                             std::time_t when) {
  MailMessage m;
  m.addressLines = "Date: " + MailDate(when) + "\r\n";
  m.addressLines += "From:  <" + fromAddress + ">\r\n";
  std::string to = "To: ";
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    std::string item = "<" + recipients[i] + ">";
    if (i > 0) {
      to += ",";
      // to.size() - lineStart is the length of the current To line. If adding item would pass 998,
      // the line breaks after the comma and lineStart moves to the space that begins the next
      // line.
      if (to.size() - lineStart + item.size() > kMaxLine) {
        to += "\r\n ";
        lineStart = to.size() - 1;
      }
    }
    to += item;
  }
  m.addressLines += to + "\r\n";
  m.subjectLines = "Subject: " + EncodeHeaderText(subject8) + "\r\n";
  m.subjectLines += "Message-ID: " + MakeMessageId(fromAddress, when) + "\r\n";
  // The body is encoded before the headers are finished, because Content-Transfer-Encoding needs
  // its transferEncoding.
  m.body = EncodeMailBody(body);
  m.subjectLines += "MIME-Version: 1.0\r\n";
  m.subjectLines += "Content-Type: text/plain; charset=UTF-8\r\n";
  // The extra CR LF is the empty line between the headers and the body.
  m.subjectLines += "Content-Transfer-Encoding: " + m.body.transferEncoding + "\r\n\r\n";
  return m;
}

// A line starts at the beginning of the text and after every LF, so ".\r\n" becomes "..\r\n".
std::string DotStuff(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

}  // namespace appcore
