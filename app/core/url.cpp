/*
 * Parses http and https addresses into a Url. ParseUrl trims the text and splits it into scheme,
 * login, host, port and target, checks each part, percent-encodes the target and fills reason at
 * the first problem. HostHeader and Display rebuild the host and the whole address from those
 * fields, and UrlWithoutLogin removes a login from raw text so that it can be shown.
 */
#include "core/url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>

namespace appcore {
namespace {

bool IsUnreservedHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns each %XX into its byte, so "a%40b" becomes "a@b"; a % without two hex digits after it
// fails the whole decode.
bool PercentDecode(const std::string& in, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      *out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return false;
    int high = HexValue(in[i + 1]);
    int low = HexValue(in[i + 2]);
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Sets the reason and returns false, so that each check ends in a single return.
bool Fail(std::string* reason, const char* why) {
  *reason = why;
  return false;
}

}  // namespace

std::string Url::HostHeader() const {
  // A host with a colon is an IPv6 literal and gets brackets, and the port is added only when it
  // differs from the scheme's default: "::1" over https on port 8443 gives "[::1]:8443".
  std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != (https ? 443 : 80)) text += ":" + std::to_string(port);
  return text;
}

std::string Url::Display() const {
  return std::string(https ? "https://" : "http://") + HostHeader() + target;
}

std::string UrlWithoutLogin(const std::string& text) {
  std::size_t scheme = text.find("://");
  std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  std::size_t end = text.find_first_of("/?#", start);
  std::size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return text;
  return text.substr(0, start) + text.substr(at + 1);
}

bool ParseUrl(const std::string& text, Url* url, std::string* reason) {
  *url = Url{};
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  std::string s = text.substr(begin, end - begin);
  if (s.empty()) return Fail(reason, "no address");
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return Fail(reason, "control characters in the address");

  std::size_t colon = s.find("://");
  if (colon == std::string::npos) return Fail(reason, "it does not begin with http:// or https://");
  std::string scheme = s.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "https") {
    url->https = true;
  } else if (scheme != "http") {
    return Fail(reason, "only http:// and https:// addresses are supported");
  }
  std::string rest = s.substr(colon + 3);
  std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, authorityEnd);
  std::string tail = authorityEnd == std::string::npos ? "" : rest.substr(authorityEnd);

  // The last @ ends the login, and the first : inside it splits the user from the password; both
  // parts are percent-decoded, and a login without : leaves the password unset.
  std::size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string login = authority.substr(0, at);
    authority = authority.substr(at + 1);
    std::size_t split = login.find(':');
    if (!PercentDecode(login.substr(0, split), &url->user) ||
        (split != std::string::npos && !PercentDecode(login.substr(split + 1), &url->password)))
      return Fail(reason, "a broken %-escape in the user name or password");
    url->hasLogin = true;
  }

  std::string portText;
  // A bracketed host must be an IPv6 address that inet_pton accepts, and only ":port" may follow
  // the closing bracket.
  if (!authority.empty() && authority[0] == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string::npos) return Fail(reason, "an IPv6 address without its closing ]");
    url->host = authority.substr(1, close - 1);
    in6_addr ignored;
    if (inet_pton(AF_INET6, url->host.c_str(), &ignored) != 1)
      return Fail(reason, "not a valid IPv6 address");
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return Fail(reason, "text after the IPv6 address");
      portText = after.substr(1);
    }
  } else {
    std::size_t portColon = authority.find(':');
    url->host = authority.substr(0, portColon);
    if (portColon != std::string::npos) portText = authority.substr(portColon + 1);
    // A plain host may hold only letters, digits and -._~, so percent escapes and other signs are
    // refused.
    for (char c : url->host)
      if (!IsUnreservedHostChar(c)) return Fail(reason, "a character a host name cannot hold");
  }
  if (url->host.empty()) return Fail(reason, "no host name");
  for (char& c : url->host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  url->port = url->https ? 443 : 80;
  if (!portText.empty()) {
    unsigned long port = 0;
    for (char c : portText) {
      // More than five digits is refused before any sum is built; five-digit values are then
      // checked against the range 1 to 65535, so "65536" and "0" both fail.
      if (!std::isdigit(static_cast<unsigned char>(c)) || portText.size() > 5)
        return Fail(reason, "the port is not a number from 1 to 65535");
      port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port == 0 || port > 65535) return Fail(reason, "the port is not a number from 1 to 65535");
    url->port = static_cast<std::uint16_t>(port);
  }

  // The fragment is dropped; each byte above 0x7E, each space and each of the listed signs becomes
  // %XX, so a space becomes "%20".
  std::size_t fragment = tail.find('#');
  if (fragment != std::string::npos) tail.resize(fragment);
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : tail) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u > 0x7E || c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}') {
      url->target += '%';
      url->target += kHex[u >> 4];
      url->target += kHex[u & 15];
    } else {
      url->target += c;
    }
  }
  if (url->target.empty() || url->target[0] != '/') url->target.insert(0, "/");
  return true;
}

}  // namespace appcore
