// Feeds arbitrary bytes to the HTTP response reader, whole and in pieces,
// and checks that both ways agree and stay within their limits; the same
// bytes are also read as a URL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/http_response.h"
#include "core/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece size of the second reading and whether
  // the connection ends after the bytes.
  size_t piece = 1 + data[0] % 13;
  bool finish = (data[0] & 0x80) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr size_t kLimit = 64;
  using State = appcore::HttpResponseReader::State;

  appcore::HttpResponseReader whole(kLimit);
  size_t used = whole.Feed(bytes);
  if (used > bytes.size()) __builtin_trap();
  if (finish) whole.Finish();

  appcore::HttpResponseReader pieces(kLimit);
  size_t total = 0;
  for (size_t at = 0; at < bytes.size() && pieces.state() == State::NeedMore; at += piece)
    total += pieces.Feed(bytes.substr(at, piece));
  if (finish) pieces.Finish();
  if (pieces.state() != whole.state()) __builtin_trap();
  if (whole.state() == State::Complete) {
    const appcore::HttpResponse& a = whole.response();
    const appcore::HttpResponse& b = pieces.response();
    if (total != used || a.status != b.status || a.body != b.body || a.headers != b.headers)
      __builtin_trap();
    if (a.status < 200 || a.status > 999 || a.body.size() > kLimit) __builtin_trap();
    for (const auto& [name, value] : a.headers)
      for (char c : value)
        if (c == '\r' || c == '\n') __builtin_trap();
  }
  if (whole.state() == State::Malformed && whole.error().empty()) __builtin_trap();

  // Whatever the text, an accepted URL puts no control character or blank
  // on the request line or in the Host header.
  appcore::Url url;
  std::string why;
  if (appcore::ParseUrl(std::string(bytes), &url, &why)) {
    for (char c : url.target + url.HostHeader())
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) __builtin_trap();
    if (url.port == 0 || url.target.empty() || url.target[0] != '/') __builtin_trap();
  } else if (why.empty()) {
    __builtin_trap();
  }
  return 0;
}
