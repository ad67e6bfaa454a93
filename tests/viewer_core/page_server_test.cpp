// The page server: request names, content types, headers, built-in pages,
// and a live server on loopback driven by real HTTP clients.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

#include "../common/odd_files.h"
#include "book_fixtures.h"
#include "builtin_pages.h"
#include "http_client_fixtures.h"
#include "page_server.h"
#include "text_util.h"

namespace bookloom {
namespace {

using test::BodyOf;
using test::PortHolder;
using test::RawExchange;
using test::StatusOf;
using test::TempDir;
using test::Text;

// Compares text with a shape: '9' a decimal digit, 'X' an upper-case hex
// digit, 'A' a letter; any other character stands for itself.
bool HasShape(const std::string& s, const std::string& shape) {
  // Unequal lengths fail at once, so the loop below can index both strings with the same position;
  // for example "0A" against "X9" passes the first character as hex and fails on the second, where
  // 'A' is not a digit.
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // 'X' takes only upper-case A to F, so a lower-case GUID fails the shape, while 'A' takes
    // letters of either case.
    switch (shape[i]) {
      case '9': if (c < '0' || c > '9') return false; break;
      case 'X': if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false; break;
      case 'A': if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false; break;
      default: if (c != shape[i]) return false;
    }
  }
  return true;
}

// Thirty-six characters: hex groups of 8, 4, 4, 4 and 12 joined by hyphens, all upper-case.
const char kGuidShape[] = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";

// The prefix is removed only on an exact, case-sensitive match; otherwise it stays in the name.
// Leading slashes and a fragment are dropped, and slashes become backslashes. Each %XX turns into
// one UTF-16 unit, so UTF-8 C3 A9 gives two units, not one é. Escapes that cannot be decoded (%zz,
// %, and %00) stay literal, a lone trailing digit (%4) still decodes, and a decoded %2F stays a
// slash, unlike a literal one.
TEST(RequestNames, PathToEntryName) {
  const std::u16string prefix = u"/qz.8/0C8F3A4E-1111-4222-8333-444455556666";
  struct Case {
    std::string path;
    std::u16string name;
  } cases[] = {
      {"/qz.8/0C8F3A4E-1111-4222-8333-444455556666/index.html", u"index.html"},
      {"/index.html", u"index.html"},
      {"/qz.8/0C8F3A4E-1111-4222-8333-444455556666//a/b.png", u"a\\b.png"},
      {"/QZ.8/0C8F3A4E-1111-4222-8333-444455556666/x.htm",
       u"QZ.8\\0C8F3A4E-1111-4222-8333-444455556666\\x.htm"},
      {"///deep/er/page.htm#top", u"deep\\er\\page.htm"},
      {"/with%20space.htm", u"with space.htm"},
      {"/100%zz.htm", u"100%zz.htm"},
      {"/caf%C3%A9.htm", u"caf\u00C3\u00A9.htm"},
      {"/a%00b", u"a%00b"},
      {"/end%4", u"end\u0004"},
      {"/end%", u"end%"},
      {"/%2F%3a", u"/:"},
      {"/:default.html", u":default.html"},
      {"", u""},
  };
  // Streaming the path makes a failing case name its input.
  for (const auto& c : cases)
    EXPECT_EQ(RequestPathToName(c.path, prefix), c.name) << c.path;
}

// As the cases show, the extension runs from the last dot, but only if no backslash or colon
// follows it; its case is kept, and a final dot alone gives ".".
TEST(RequestNames, ExtensionOfTheName) {
  EXPECT_EQ(ExtractExt(u"a\\b.PNG"), u".PNG");
  EXPECT_EQ(ExtractExt(u"dir.d\\file"), u"");
  EXPECT_EQ(ExtractExt(u":default.html"), u".html");
  EXPECT_EQ(ExtractExt(u"x.y:z"), u"");
  EXPECT_EQ(ExtractExt(u"noext"), u"");
  EXPECT_EQ(ExtractExt(u"trailing."), u".");
}

TEST(ResponseHeaders, HttpDateAndGuid) {
  // Seconds since the epoch are formatted as an HTTP date in GMT; zero gives the epoch itself.
  EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  const std::string g = NewGuidText();
  EXPECT_TRUE(HasShape(g, kGuidShape)) << g;
  // Index 14 is the first character of the third group (8 + 1 + 4 + 1), and index 19 is the first
  // of the fourth (14 + 4 + 1), where the variant bits allow only 8, 9, A or B.
  EXPECT_EQ(g[14], '4') << g;  // random GUID (version 4, RFC 4122 variant)
  EXPECT_NE(std::string("89AB").find(g[19]), std::string::npos) << g;
  // Two calls in a row must differ; this is a cheap check that each GUID is freshly generated.
  EXPECT_NE(g, NewGuidText());
}

TEST(MimeTable, BuiltinLinesAndSystemOverrides) {
  // Lookup ignores the case of the extension, and when an extension is listed twice, the earlier
  // line wins.
  ASSERT_EQ(TMimeTable::BuiltinLines().size(), 138u);
  TMimeTable t;
  for (const auto& l : TMimeTable::BuiltinLines()) t.AddLine(l);
  EXPECT_EQ(t.Lookup(".xbm"), "image/xbm");  // the first of two lines
  EXPECT_EQ(t.Lookup(".PNG"), "image/x-png");
  EXPECT_EQ(t.Lookup(".svg"), "image/svg-xml");
  // Set to true first so that the check below proves Lookup clears it.
  bool found = true;
  EXPECT_EQ(t.Lookup(".nothing", &found), "");
  EXPECT_FALSE(found);

  TempDir dir;
  // Each line holds a MIME type followed by its extensions, separated by any whitespace; a "#"
  // starts a comment, and a line with no extension adds nothing.
  std::ofstream(dir.file("mime.types")) << "# comment\n"
                                            "image/png\t\tpng\n"
                                            "image/svg+xml svg svgz\n"
                                            "text/x-new   newext # trailing comment\n"
                                            "broken\n";
  ASSERT_TRUE(t.LoadSystemTypes(dir.file("mime.types")));
  EXPECT_EQ(t.Lookup(".png"), "image/png");
  EXPECT_EQ(t.Lookup(".svgz"), "image/svg+xml");
  EXPECT_EQ(t.Lookup(".newext"), "text/x-new");
  EXPECT_EQ(t.Lookup(".htm"), "text/html");
  // 138 built-in lines plus the new keys .svgz and .newext gives 140; .png and .svg already had
  // lines, so they are replaced in place rather than added.
  EXPECT_EQ(t.Lines().size(), 140u);  // two new keys appended, the rest replaced
  EXPECT_FALSE(t.LoadSystemTypes(dir.file("missing")));
}

// Something else in the list's place leaves the table as it was, at once,
// with a message that names the path.
TEST(MimeTable, NoRegularSystemListIsRefusedAtOnce) {
  TempDir dir;
  // Each odd file comes with its path and the message expected about it.
  for (const auto& k : testutil::MakeOddFiles(dir.path(), TMimeTable::kMaxMimeTypesBytes)) {
    TMimeTable t;
    t.AddLine(".big=text/plain");
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.LoadSystemTypes(k.path, &error)) << k.path;
    // The one-second bound shows that the refusal does not hang on whatever stands at that path.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << k.path;
    // rfind with position 0 is a starts-with test: the message opens with the path, then ": ",
    // then the expected text.
    EXPECT_EQ(error.rfind(k.path + ": " + k.says, 0), 0u) << error;
    EXPECT_EQ(t.Lookup(".big"), "text/plain");
    // The line added before the failed load is the only one left, so a refused load changes
    // nothing.
    EXPECT_EQ(t.Lines().size(), 1u);
  }
}

TEST(BuiltinPages, StartPageAndLogo) {
  const TBytes& page = DefaultHtml();
  ASSERT_GE(page.size(), 3u);
  // 0xEF is the first byte of a UTF-8 byte order mark; the three mark bytes are skipped before the
  // text is searched.
  EXPECT_EQ(page[0], 0xEF);
  const std::string html(page.begin() + 3, page.end());
  // The start page contains no newline.
  EXPECT_EQ(html.find('\n'), std::string::npos);
  for (const char* part : {"<!DOCTYPE html>", "<title>Pagemint Viewer</title>", "IE=Edge",
                           "charset=UTF-8", "<h1>Pagemint Viewer</h1>", "target=\"_blank\"",
                           "src=\":pagemint-logo.png\"", "href=\"cmd:openbook\"",
                           "Click on the logo to open an <b>.pagemint</b> book", "Segoe UI",
                           "margin: 3em", "max-width: 50%", "line-height: 1.2em"})
    EXPECT_NE(html.find(part), std::string::npos) << part;
  const TBytes& png = LogoPng();
  ASSERT_GT(png.size(), 100u);
  // Bytes 1 to 3 of a PNG signature spell "PNG".
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  TBytes out;
  // Built-in names start with a colon and match regardless of case.
  EXPECT_TRUE(ProduceBuiltin(u":DEFAULT.HTML", out));
  EXPECT_TRUE(ProduceBuiltin(u":Pagemint-Logo.png", out));
  EXPECT_FALSE(ProduceBuiltin(u":other", out));
}

// While the log is disabled, messages are dropped. Consecutive Ok lines are joined with ", " until
// any other line comes between them.
TEST(ViewerLogLines, OkLinesAreJoined) {
  TViewerLog log;
  log.Debug(u"off");
  EXPECT_TRUE(log.Lines().empty());
  log.SetEnabled(true);
  log.Ok(u"a.htm");
  log.Ok(u"b.css");
  log.Debug(u"Request: /x");
  log.Ok(u"c.png");
  EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"Ok: a.htm, b.css", u"Request: /x", u"Ok: c.png"}));
}

// ---- live server -------------------------------------------------------

class LiveServer : public ::testing::Test {
 protected:
  // The entry names cover the request-name cases tested above: a backslash path, upper-case
  // extensions, a space, a bad escape, raw bytes, no extension, and an entry with no data.
  void SetUp() override {
    std::vector<TBookEntry> e;
    auto add = [&](std::u16string name, TBytes data) {
      TBookEntry x;
      x.name = std::move(name);
      x.data = std::move(data);
      e.push_back(std::move(x));
    };
    add(u"index.html", Text("<html>index</html>"));
    add(u"bom.htm", Text("\xEF\xBB\xBF<html>bom</html>"));
    add(u"image.PNG", Text("\x89PNG-ish"));
    add(u"a\\b.png", Text("ab"));
    add(u"noext", Text("plain"));
    add(u"data.unknownext", Text("data"));
    add(u"with space.htm", Text("space"));
    add(u"100%zz.htm", Text("percent"));
    add(u"caf\u00C3\u00A9.htm", Text("bytes"));
    add(u"empty.htm", {});
    add(u"style.CSS", Text("body{}"));
    path = dir.file("book.pagemint");
    test::WriteBytes(path, BuildContainer(e));
    auto book = std::make_shared<TQzLzhArchive>(path);
    ASSERT_TRUE(book->FOpen);
    TMimeTable mime;
    // The table holds only the built-in lines, so every expected content type below comes from
    // those lines.
    for (const auto& l : TMimeTable::BuiltinLines()) mime.AddLine(l);
    log.SetEnabled(true);
    server = std::make_unique<TPageServer>(std::move(mime), &log);
    ASSERT_TRUE(server->Start());
    server->MakeUrlPrefix(u"qz.8");
    server->SetBook(book);
    // Port and prefix are read after Start and MakeUrlPrefix, so the tests use the values actually
    // being served.
    port = server->ServerPort();
    prefix = U16ToUtf8(server->UrlPrefix());
  }

  std::string Get(const std::string& target) {
    // With Connection: close, the server ends the connection after its one reply.
    return RawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  }

  TempDir dir;
  std::string path;
  // Members are destroyed in reverse order, so the server, which holds a pointer to the log, is
  // gone before the log and before the temporary directory holding the book.
  TViewerLog log;
  std::unique_ptr<TPageServer> server;
  int port = 0;
  std::string prefix;
};

TEST_F(LiveServer, ServesEntriesWithTypeAndNoCacheHeaders) {
  EXPECT_GE(port, kFirstPort);
  EXPECT_LE(port, kLastPort);
  EXPECT_EQ(U16ToUtf8(server->BaseURL()), "http://127.0.0.1:" + std::to_string(port) + prefix + "/");
  EXPECT_TRUE(HasShape(prefix, std::string("/qz.8/") + kGuidShape)) << prefix;

  httplib::Client cli("127.0.0.1", port);
  // With encoding off, httplib sends the targets byte for byte, so escapes such as %20 and %zz
  // reach the server as written.
  cli.set_url_encode(false);
  // The query string plays no part in choosing the entry.
  auto res = cli.Get((prefix + "/index.html?hid_overview.htm").c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "<html>index</html>");
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
  const std::string expires = res->get_header_value("Expires");
  EXPECT_TRUE(HasShape(expires, "AAA, 99 AAA 9999 99:99:99 GMT")) << expires;
  {  // one second before the answer was made; time() reads a coarse clock
     // that may lag the server's by up to a tick, so "now" itself can match
    const std::int64_t now = std::time(nullptr);
    EXPECT_TRUE(expires == HttpDate(now) || expires == HttpDate(now - 1) ||
                expires == HttpDate(now - 2) || expires == HttpDate(now - 3))
        << expires << " vs " << HttpDate(now);
  }
  // In "Sun, 06 Nov 1994 …" the weekday starts at 0 and the month at 8.
  EXPECT_NE(std::string("Sun Mon Tue Wed Thu Fri Sat").find(expires.substr(0, 3)), std::string::npos);
  EXPECT_NE(std::string("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec").find(expires.substr(8, 3)),
            std::string::npos);

  // The cases show the following. Lookup of entry names ignores case. Unknown or missing
  // extensions get application/octet-stream. A body that starts with a byte order mark adds a
  // charset. Empty entries and unknown built-ins are 404. A prefix in the wrong case is not
  // stripped and so misses.
  struct Case {
    std::string target;
    int status;
    std::string type;
    std::string body;
  } cases[] = {
      {"/index.html", 200, "text/html", "<html>index</html>"},
      {prefix + "//a/b.png", 200, "image/x-png", "ab"},
      {prefix + "/image.PNG", 200, "image/x-png", "\x89PNG-ish"},
      {prefix + "/STYLE.css", 200, "text/css", "body{}"},
      {prefix + "/noext", 200, "application/octet-stream", "plain"},
      {prefix + "/data.unknownext", 200, "application/octet-stream", "data"},
      {prefix + "/with%20space.htm", 200, "text/html", "space"},
      {prefix + "/100%zz.htm", 200, "text/html", "percent"},
      {prefix + "/caf%C3%A9.htm", 200, "text/html", "bytes"},
      {prefix + "/bom.htm", 200, "text/html; charset=utf-8", "\xEF\xBB\xBF<html>bom</html>"},
      {prefix + "/:default.html", 200, "text/html; charset=utf-8", ""},
      {"/:pagemint-logo.png", 200, "image/x-png", ""},
      {prefix + "/:other", 404, "", "Status 404: File not found"},
      {prefix + "/empty.htm", 404, "", "Status 404: File not found"},
      {prefix + "/missing.htm", 404, "", "Status 404: File not found"},
      {"/QZ.8" + prefix.substr(5) + "/index.html", 404, "", "Status 404: File not found"},
  };
  // The second round is answered from the cache of inflated pages.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      auto r = cli.Get(c.target.c_str());
      ASSERT_TRUE(r) << c.target;
      EXPECT_EQ(r->status, c.status) << c.target << ", round " << round;
      // An empty type or body in a case means that part is not checked, as for the built-ins,
      // whose bytes are checked elsewhere.
      if (!c.type.empty()) {
        EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.target << ", round " << round;
      }
      if (!c.body.empty()) {
        EXPECT_EQ(r->body, c.body) << c.target << ", round " << round;
      }
      // The no-cache headers are only required on successful replies.
      if (c.status == 200) {
        EXPECT_EQ(r->get_header_value("Cache-Control"), "no-cache") << c.target;
        EXPECT_TRUE(r->has_header("Expires")) << c.target;
      }
    }
  }
  auto logo = cli.Get("/:pagemint-logo.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(TBytes(logo->body.begin(), logo->body.end()), LogoPng());

  const auto lines = log.Lines();
  // The empty entry is logged differently from a missing one: it is found, but not loaded.
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"---> ERROR: missing.htm NOT found!"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"---> ERROR: empty.htm found but NOT loaded!"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Request handled: 0"), lines.end());
}

TEST_F(LiveServer, OtherMethodsAndTheBookSwap) {
  httplib::Client cli("127.0.0.1", port);
  // A POST with a body is answered like a GET, with the entry.
  auto post = cli.Post((prefix + "/index.html").c_str(), std::string(5000, 'x'), "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 200);
  EXPECT_EQ(post->body, "<html>index</html>");
  auto head = cli.Head((prefix + "/index.html").c_str());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);

  // Another book replaces the first; the prefix stays.
  std::vector<TBookEntry> e(1);
  e[0].name = u"other.htm";
  e[0].data = Text("other");
  test::WriteBytes(dir.file("other.pagemint"), BuildContainer(e));
  server->SetBook(std::make_shared<TQzLzhArchive>(dir.file("other.pagemint")));
  // After the swap, only the new book's entries are found.
  EXPECT_EQ(cli.Get((prefix + "/index.html").c_str())->status, 404);
  EXPECT_EQ(cli.Get((prefix + "/other.htm").c_str())->body, "other");
  // With no book, entries are 404 but the built-in pages are still served.
  server->SetBook(nullptr);
  EXPECT_EQ(cli.Get((prefix + "/other.htm").c_str())->status, 404);
  EXPECT_EQ(cli.Get("/:default.html")->status, 200);
}

TEST_F(LiveServer, MalformedAndOversizedRequestsGet400) {
  std::string r = RawExchange(port, "GARBAGE\r\n\r\n");
  EXPECT_EQ(StatusOf(r), 400) << r;
  EXPECT_EQ(BodyOf(r), "Status 400: Bad Request");

  // Over a limit: the reply arrives whole even though the server stops
  // reading part-way.
  const std::string bad =
      "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 23\r\n"
      "Connection: close\r\n\r\nStatus 400: Bad Request";
  // 130000 bytes in the request line is over the limit.
  r = RawExchange(port, "GET /" + std::string(130000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(r, bad) << r.substr(0, 200);

  r = RawExchange(port, "GET /index.html HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(17000, 'b') +
                            "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(r, bad) << r.substr(0, 200);

  // The reason phrase of a missing entry goes on the wire.
  r = Get(prefix + "/missing.htm");
  EXPECT_EQ(r.substr(0, r.find("\r\n")), "HTTP/1.1 404 File not found");

  std::string many;
  for (int i = 0; i < 4; ++i) many += "X-Part" + std::to_string(i) + ": " + std::string(5000, 'c') + "\r\n";
  // Each header line here is about 5000 bytes, less than the 7000-byte one that passes below, so
  // the 400 comes from the header block as a whole being too large.
  r = RawExchange(port, "GET /index.html HTTP/1.1\r\nHost: x\r\n" + many + "Connection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(r), 400) << r.substr(0, 200);

  // A header just under the limit is fine, and the server still serves.
  r = RawExchange(port, "GET /index.html HTTP/1.1\r\nHost: x\r\nX-Ok: " + std::string(7000, 'o') +
                            "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(r), 200);
  EXPECT_EQ(BodyOf(Get(prefix + "/index.html")), "<html>index</html>");
}

TEST_F(LiveServer, ListensOnLoopbackOnly) {
  bool seen = false;
  // The first line of each table is a heading. State 0A marks a listening socket, and the local
  // address is hex IP:port, so the port is read in base 16.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream w(line);
      std::string slot, local, remote, state;
      w >> slot >> local >> remote >> state;
      if (state != "0A") continue;  // listening
      const int lport = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
      if (lport != port) continue;
      seen = true;
      EXPECT_STREQ(table, "/proc/net/tcp");
      EXPECT_EQ(local.substr(0, local.find(':')), "0100007F");
    }
  }
  EXPECT_TRUE(seen);
}

TEST(PageServerPorts, BusyPortsAreSkipped) {
  // Find three consecutive free ports and take them, as other programs would.
  for (int base = 8000; base + 5 <= 8099; ++base) {
    PortHolder a(base), b(base + 1), c(base + 2);
    if (a.fd < 0 || b.fd < 0 || c.fd < 0) continue;
    TPageServer s(TMimeTable::CreateDefault(), nullptr);
    ASSERT_TRUE(s.Start(base, 8099));
    // The three held ports are busy, so the server must skip past them.
    EXPECT_GE(s.ServerPort(), base + 3);
    s.Stop();
    EXPECT_FALSE(s.Listening());
    return;
  }
  GTEST_SKIP() << "no three free ports in 8000..8099";
}

TEST(PageServerPorts, TwoServersNeverShareAPort) {
  TPageServer a(TMimeTable::CreateDefault(), nullptr), b(TMimeTable::CreateDefault(), nullptr);
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  EXPECT_NE(a.ServerPort(), b.ServerPort());
}

TEST(PageServerPorts, StartAndStopAtOnceReleaseThePort) {
  for (int round = 0; round < 20; ++round) {
    TPageServer s(TMimeTable::CreateDefault(), nullptr);
    ASSERT_TRUE(s.Start());
    const int port = s.ServerPort();
    s.Stop();
    // Nothing listens there any more (unless another program took it).
    PortHolder again(port);
    // A failed bind means something took the port again; the check is that it is not this viewer
    // still answering.
    if (again.fd < 0) {
      std::string r = RawExchange(port, "GET /:default.html HTTP/1.1\r\nHost: x\r\n\r\n");
      EXPECT_EQ(r.find("Pagemint Viewer"), std::string::npos) << "port " << port << " still served";
    }
  }
}

TEST(PageServerPorts, NoFreePortFails) {
  // If every port in the range is busy, the loop ends and the test passes without checking
  // anything.
  for (int port = 8050; port <= 8099; ++port) {
    PortHolder hold(port);
    if (hold.fd < 0) continue;
    TPageServer s(TMimeTable::CreateDefault(), nullptr);
    // A range of one port, already held, leaves no choice, so Start fails and the port stays 0.
    EXPECT_FALSE(s.Start(port, port));
    EXPECT_EQ(s.ServerPort(), 0);
    return;
  }
}

TEST(PageServerUrls, PrefixWithProducerAndGuid) {
  TPageServer s(TMimeTable::CreateDefault(), nullptr);
  s.MakeUrlPrefix(u"acme");
  EXPECT_TRUE(HasShape(U16ToUtf8(s.UrlPrefix()), std::string("/acme/") + kGuidShape));
  // Without a running server the handler still answers.
  TPageResponse r = s.HandleRequest("/:default.html?x=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
}

}  // namespace
}  // namespace bookloom
