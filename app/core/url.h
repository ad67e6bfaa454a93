// Absolute http and https URLs as the alert channels take them from the
// settings: scheme, optional user and password, host (name, IPv4 or
// [IPv6]), port and the request target. Nothing of the text reaches a
// request line or header unchecked.
#pragma once

#include <cstdint>
#include <string>

namespace appcore {

struct Url {
  bool https = false;
  std::string user;      // percent-decoded; with a password: HTTP basic login
  std::string password;
  bool hasLogin = false;
  std::string host;      // lower case; an IPv6 address without brackets
  std::uint16_t port = 0;
  std::string target;    // path and query, "/" at least, percent-encoded

  // The Host header: host[:port], brackets round an IPv6 address, the
  // port only when it is not the scheme's own.
  std::string HostHeader() const;
  // The URL as a person reads it, without the login.
  std::string Display() const;
};

// False with a short English reason when text is not an absolute http or
// https URL. Blanks round the text are dropped; blanks and bytes beyond
// ASCII in the path are percent-encoded; control characters are refused;
// a fragment is dropped.
bool ParseUrl(const std::string& text, Url* url, std::string* reason);

// text for a message: any "user:password@" before the host is left out,
// also when the rest of the text is not a valid URL.
std::string UrlWithoutLogin(const std::string& text);

}  // namespace appcore
