// A small HTTP/1.1 client for the alert channels: one POST per connection
// (IPv4 or IPv6), plain or over TLS checked as the mail client checks it,
// the whole exchange (name lookup included) within one time limit.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace appcore {

struct HttpPost {
  std::string url;
  std::string contentType;
  std::string body;
  // Further request headers. A value with a line break or other control
  // character is refused, never sent.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpResult {
  bool delivered = false;  // the server answered 2xx
  int status = 0;          // its status code (0: no answer)
  std::wstring error;      // why it was not delivered, for the status line and log
};

// Sends post and reads the answer, all within timeoutMs.
HttpResult PostHttp(const HttpPost& post, int timeoutMs);

// "=?UTF-8?B?...?=" (RFC 2047) for a header value that is not plain
// printable ASCII; plain text as it is.
std::string HeaderText(const std::string& utf8);

}  // namespace appcore
