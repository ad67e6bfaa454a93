// The loopback page server: serves the open book's entries over HTTP on
// 127.0.0.1, first free port of 8000 to 8099, under a per-run URL prefix.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "http_event_server.h"
#include "mime_table.h"
#include "page_cache.h"
#include "qz_archive.h"
#include "viewer_log.h"

namespace bookloom {

inline constexpr char kServerAddr[] = "127.0.0.1";
inline constexpr int kFirstPort = 8000;
inline constexpr int kLastPort = 8099;

// Request target -> entry name: drop the prefix (when present), leading
// slashes, "?..." and "#...", turn "/" into "\" and decode percent escapes.
std::u16string RequestPathToName(std::string_view path, std::u16string_view urlPrefix);
// Percent decoding as the viewer does it: each escape yields one character
// of value 1 to 255; anything else stays.
std::u16string DecodePercent(std::u16string_view s);
// Extension from the last "." after the last "\" or ":"; empty when none.
std::u16string ExtractExt(std::u16string_view name);
// HTTP date of `t` ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string HttpDate(std::int64_t unixSeconds);
// A new GUID, 36 upper-case hex characters in 8-4-4-4-12 groups; empty on
// failure.
std::string NewGuidText();

using TPageResponse = THttpResponse;

class TPageServer {
 public:
  TPageServer(TMimeTable mime, TViewerLog* log);
  ~TPageServer();
  TPageServer(const TPageServer&) = delete;
  TPageServer& operator=(const TPageServer&) = delete;

  // Connection handling (limits, time-outs, loops) for the next Start().
  void SetServerOptions(const THttpServerOptions& options) { fOptions = options; }
  // Listens on the first free port of first..last on 127.0.0.1 and serves
  // from event loops. False when no port could be used.
  bool Start(int firstPort = kFirstPort, int lastPort = kLastPort);
  void Stop();
  bool Listening() const;
  int ServerPort() const { return fPort; }
  THttpServerStats ServerStats() const;

  // "/" + producer + "/" + GUID (or "/" + producer when none can be made).
  void MakeUrlPrefix(const std::u16string& producerID);
  std::u16string UrlPrefix() const;
  // "http://127.0.0.1:" + port + prefix + "/".
  std::u16string BaseURL() const;

  // The book served from now on (may be null). Requests in flight keep the
  // book they started with. Each book gets a cache of its inflated pages,
  // kept while its file is unchanged on disk.
  void SetBook(std::shared_ptr<const TQzLzhArchive> book);

  // Handles one request target (path and query as received).
  TPageResponse HandleRequest(std::string_view target) const;

 private:
  THttpServerOptions fOptions;
  std::unique_ptr<THttpEventServer> fServer;
  // The content type a page is served with: by the name's extension, with
  // "; charset=utf-8" when the body begins with a UTF-8 byte-order mark.
  std::string ContentType(std::u16string_view name, const std::string& body) const;

  TMimeTable fMime;
  TViewerLog* fLog;
  std::atomic<int> fPort{0};
  mutable std::mutex fLock;  // guards fBook, fCache and fPrefix
  std::shared_ptr<const TQzLzhArchive> fBook;
  std::shared_ptr<TPageCache> fCache;  // fBook's pages
  std::u16string fPrefix;
};

}  // namespace bookloom
