/*
 * Turns request targets into archive entry names and answers each with a built-in page, a page of
 * the current book, or a fixed 404 or 500 reply, and runs the event server that calls
 * HandleRequest, trying port after port until one can be bound. The book, its page cache and the
 * URL prefix are swapped under one mutex and copied out at the start of each request, so a request
 * keeps what was current when it began. Book pages come from the cache while the book file's stamp
 * matches; otherwise they are inflated and kept only if the stamp did not change during the read.
 */
#include "page_server.h"

#include <chrono>
#include <ctime>
#include <random>

#include "builtin_pages.h"
#include "text_util.h"

namespace bookloom {

namespace {

// Request bytes as UTF-16 code units of the same value.
std::u16string Widen(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  // No UTF-8 decoding: a two-byte UTF-8 sequence yields two code units.
  for (char c : s) out.push_back(static_cast<unsigned char>(c));
  return out;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

std::u16string DecodePercent(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'%' && i + 1 < s.size()) {
      int hi = HexDigit(s[i + 1]);
      int value = -1, used = 0;
      if (i + 2 < s.size()) {
        int lo = HexDigit(s[i + 2]);
        // Example: "%41" gives hi 4 and lo 1, so 4 * 16 + 1 = 65, the letter 'A'; a non-hex digit
        // leaves the escape as text.
        if (hi >= 0 && lo >= 0) {
          value = hi * 16 + lo;
          used = 2;
        }
      } else if (hi >= 0) {
        // So "a%4" decodes to "a" followed by the code unit 4, while a lone '%' at the end stays.
        value = hi;  // a single digit at the very end
        used = 1;
      }
      // "%00" gives 0 and is left undecoded, so no NUL code unit is produced.
      if (value >= 1) {
        out.push_back(static_cast<char16_t>(value));
        i += used;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::u16string RequestPathToName(std::string_view rawPath, std::u16string_view urlPrefix) {
  std::u16string path = Widen(rawPath);
  if (!urlPrefix.empty() && path.compare(0, urlPrefix.size(), urlPrefix) == 0)
    path.erase(0, urlPrefix.size());
  std::size_t lead = path.find_first_not_of(u'/');
  // Removes all leading slashes, and the whole path when it holds nothing else.
  path.erase(0, lead == std::u16string::npos ? path.size() : lead);
  if (auto q = path.find(u'?'); q != std::u16string::npos) path.erase(q);
  if (auto h = path.find(u'#'); h != std::u16string::npos) path.erase(h);
  for (auto& c : path)
    if (c == u'/') c = u'\\';
  // Decoding runs after the slash swap, so "%2F" yields '/' that stays '/'. Example: prefix "/P/G"
  // and "/P/G/pages/a%20b.htm" give "pages\a b.htm".
  return DecodePercent(path);
}

std::u16string ExtractExt(std::u16string_view name) {
  std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  // Example: "a.b\c" has its dot before the last separator and gets no extension, while
  // "dir\page.HTM" gives ".HTM", dot included.
  std::size_t sep = name.find_last_of(u"\\:");
  if (sep != std::u16string_view::npos && sep > dot) return {};
  return std::u16string(name.substr(dot));
}

std::string HttpDate(std::int64_t unixSeconds) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char clock[16], buf[64];
  std::snprintf(clock, sizeof clock, "%.2d:%.2d:%.2d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::snprintf(buf, sizeof buf, "%s, %.2d %s %.4d %s %s", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, clock, "GMT");
  return buf;
}

namespace {

// "Expires" of a reply made now: one second before it. The text is made
// once per second per thread.
std::string ExpiresNow() {
  // Per-thread copies need no lock; the text is rebuilt only when the wall-clock second changes.
  thread_local std::int64_t second = -1;
  thread_local std::string text;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  if (now != second) {
    // Dated one second in the past, so the reply counts as already expired.
    text = HttpDate(now - 1);
    second = now;
  }
  return text;
}

}  // namespace

std::string NewGuidText() {
  std::uint8_t b[16];
  // std::random_device may throw when no random source can be used; the empty result then makes
  // MakeUrlPrefix use the producer alone.
  try {
    std::random_device rd;
    for (int i = 0; i < 16; i += 4) {
      std::uint32_t v = rd();
      for (int k = 0; k < 4; ++k) b[i + k] = std::uint8_t(v >> (8 * k));
    }
  } catch (...) {
    return {};
  }
  // Sets the version nibble to 4 and the top two variant bits to 10, the layout of a random
  // (version 4) UUID.
  b[6] = std::uint8_t((b[6] & 0x0F) | 0x40);
  b[8] = std::uint8_t((b[8] & 0x3F) | 0x80);
  char out[40];
  std::snprintf(out, sizeof out,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

TPageServer::TPageServer(TMimeTable mime, TViewerLog* log) : fMime(std::move(mime)), fLog(log) {}

TPageServer::~TPageServer() { Stop(); }

void TPageServer::MakeUrlPrefix(const std::u16string& producerID) {
  std::string guid = NewGuidText();
  std::lock_guard<std::mutex> g(fLock);
  fPrefix = u"/" + producerID;
  if (!guid.empty()) fPrefix += u"/" + Utf8ToU16(guid);
}

std::u16string TPageServer::UrlPrefix() const {
  std::lock_guard<std::mutex> g(fLock);
  return fPrefix;
}

std::u16string TPageServer::BaseURL() const {
  return u"http://" + Utf8ToU16(kServerAddr) + u":" + Utf8ToU16(std::to_string(fPort.load())) +
         UrlPrefix() + u"/";
}

void TPageServer::SetBook(std::shared_ptr<const TQzLzhArchive> book) {
  // Each new book gets a fresh, empty cache made outside the lock; a null book gets none, so
  // nothing is cached.
  auto cache = book ? std::make_shared<TPageCache>() : nullptr;
  std::lock_guard<std::mutex> g(fLock);
  fBook = std::move(book);
  fCache = std::move(cache);
}

std::string TPageServer::ContentType(std::u16string_view name, const std::string& body) const {
  bool found = false;
  // Example: "pages\intro.HTM" gives ".HTM", which is case-folded and looked up as text/html; an
  // unknown extension or an empty value falls back to application/octet-stream.
  std::string type = fMime.Lookup(U16ToUtf8(FoldCase(ExtractExt(name))), &found);
  if (!found || type.empty()) type = "application/octet-stream";
  if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) type += "; charset=utf-8";
  return type;
}

TPageResponse TPageServer::HandleRequest(std::string_view target) const {
  // Log lines are made only while the log is on.
  TViewerLog* log = fLog && fLog->Enabled() ? fLog : nullptr;
  std::string_view path = target.substr(0, target.find('?'));
  if (log) log->Debug(u"Request: " + Widen(path));
  std::shared_ptr<const TQzLzhArchive> book;
  std::shared_ptr<TPageCache> cache;
  std::u16string prefix;
  {
    std::lock_guard<std::mutex> g(fLock);
    book = fBook;
    cache = fCache;
    prefix = fPrefix;
  }
  const std::u16string name = RequestPathToName(path, prefix);
  std::shared_ptr<const TCachedPage> page;
  bool handled = false;
  bool failed = false;
  const TQzFileRecord* rec = nullptr;
  // Names starting with ':' are built-in pages and never reach the book; a built-in that yields no
  // bytes ends as 404.
  if (!name.empty() && name[0] == u':') {
    TBytes buffer;
    handled = ProduceBuiltin(name, buffer);
    if (handled && !buffer.empty()) {
      auto body = std::make_shared<std::string>(reinterpret_cast<const char*>(buffer.data()), buffer.size());
      page = std::make_shared<TCachedPage>(TCachedPage{body, ContentType(name, *body)});
    }
  } else if (book && (rec = book->GetFileRecord(name)) != nullptr) {
    handled = true;
    // Served from the cache while the book file is the one it was read from.
    TFileStamp before;
    // Without a stamp (no cache, or stat failed) the cache is neither read nor filled for this
    // request.
    const bool stamped = cache && StampFile(book->FileName(), before);
    if (stamped) page = cache->Find(rec, before);
    if (!page) {
      TBytes buffer;
      std::string error;
      const QzStatus st = book->GetFileAsync(name, buffer, &error);
      // NoData is not a failure: with an empty buffer the request ends as 404, not 500.
      failed = st != QzStatus::Ok && st != QzStatus::NoData;
      if (!buffer.empty()) {
        auto body = std::make_shared<std::string>(reinterpret_cast<const char*>(buffer.data()), buffer.size());
        page = std::make_shared<TCachedPage>(TCachedPage{body, ContentType(name, *body)});
        TFileStamp after;
        // The page is kept only if the file's stamp is the same after inflating as before;
        // otherwise it is served but not kept.
        if (stamped && StampFile(book->FileName(), after) && after == before) cache->Keep(rec, before, page);
      }
    }
    if (log) {
      if (page)
        log->Ok(name);
      else
        log->Debug(u"---> ERROR: " + name + u" found but NOT loaded!");
    }
  } else if (log) {
    log->Debug(u"---> ERROR: " + name + u" NOT found!");
  }

  TPageResponse r;
  // Checked first, so an inflate error gives 500 even when some bytes came back.
  if (failed) {
    // The entry is listed but cannot be inflated (corrupt or oversized).
    r.status = 500;
    r.reason = "Internal Server Error";
    r.contentType = "text/plain";
    r.body = "Status 500: Internal Server Error";
  } else if (handled && page) {
    r.status = 200;
    r.reason = "OK";
    r.contentType = page->contentType;
    r.sharedBody = page->body;
    r.headers.reserve(2);
    r.headers.emplace_back("Expires", ExpiresNow());
    r.headers.emplace_back("Cache-Control", "no-cache");
  } else {
    r.status = 404;
    r.reason = "File not found";
    r.contentType = "text/plain";
    r.body = "Status 404: File not found";
  }
  if (log) log->Debug(std::u16string(u"Request handled: ") + (handled ? u"1" : u"0"));
  return r;
}

bool TPageServer::Start(int firstPort, int lastPort) {
  Stop();
  TViewerLog* log = fLog;
  // The handler captures this, so the server must stop before the page server is destroyed, which
  // the destructor does through Stop.
  auto handler = [this](std::string_view target) { return HandleRequest(target); };
  auto onListenLost = [log](const std::string& why) {
    if (log) log->Debug(u"Error starting Web Server! ListenLost>" + Utf8ToU16(why));
  };
  // A fresh event server per port; one that cannot start is dropped and the next port is tried.
  for (int port = firstPort; port <= lastPort; ++port) {
    auto server = std::make_unique<THttpEventServer>(handler, fOptions, onListenLost);
    if (!server->Start(kServerAddr, port)) continue;
    fServer = std::move(server);
    fPort = port;
    if (fLog) fLog->Debug(u"Server ready");
    return true;
  }
  fPort = 0;
  return false;
}

bool TPageServer::Listening() const { return fServer && fServer->Running(); }

THttpServerStats TPageServer::ServerStats() const {
  return fServer ? fServer->Stats() : THttpServerStats{};
}

void TPageServer::Stop() {
  if (fServer) fServer->Stop();
  fServer.reset();
  fPort = 0;
}

}  // namespace bookloom
