// Fuzzes the page server's request handling without sockets: the bytes a
// client sends go through the HTTP session, in pieces, to the viewer's
// request handler serving a small book from a file. The first byte sets
// the piece size (0: all at once).
//
// Checked besides crashes: every reply is a whole HTTP/1.1 response, the
// session never holds more than the limits allow, and it always reads on.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "book_writer.h"
#include "http_session.h"
#include "page_server.h"

using namespace bookloom;

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "pageserver_fuzz: %s\n", what);
  std::abort();
}

TPageServer& Server() {
  static std::unique_ptr<TPageServer> server = [] {
    std::vector<TBookEntry> e(4);
    e[0].name = u"index.html";
    e[0].data = {'<', 'p', '>', 'i', '<', '/', 'p', '>'};
    e[1].name = u"dir\\a b.png";
    e[1].data = {0x89, 'P', 'N', 'G'};
    e[2].name = u"empty.htm";
    e[3].name = u"caf\u00C3\u00A9.htm";
    e[3].data = {0xEF, 0xBB, 0xBF, 'x'};
    const std::string path = "/tmp/pageserver_fuzz_" + std::to_string(::getpid()) + ".pagemint";
    const TBytes bytes = BuildContainer(e);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    auto s = std::make_unique<TPageServer>(TMimeTable::CreateDefault(), nullptr);
    s->SetBook(std::make_shared<TQzLzhArchive>(path));
    std::remove(path.c_str());  // the book keeps reading through its name
    s->MakeUrlPrefix(u"qz.8");
    return s;
  }();
  return *server;
}

// Every reply in `out` is a status line, headers, and a body of the length
// announced (interim 100 replies have none).
void CheckReplies(const std::string& out) {
  std::size_t pos = 0;
  while (pos < out.size()) {
    Check(out.compare(pos, 9, "HTTP/1.1 ") == 0, "reply does not start with a status line");
    const std::size_t end = out.find("\r\n\r\n", pos);
    Check(end != std::string::npos, "reply header not terminated");
    const std::string head = out.substr(pos, end - pos);
    std::size_t length = 0;
    const std::size_t at = head.find("\r\nContent-Length: ");
    if (head.compare(9, 3, "100") != 0) {
      Check(at != std::string::npos, "reply without Content-Length");
      length = std::strtoul(head.c_str() + at + 18, nullptr, 10);
    }
    pos = end + 4;
    // A reply to HEAD announces a length but carries no body: the next
    // reply (or the end) follows at once.
    if (pos + length == out.size() ||
        (pos + length < out.size() && out.compare(pos + length, 9, "HTTP/1.1 ") == 0))
      pos += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] == 0 ? size : data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const THttpHandler handler = [](std::string_view target) { return Server().HandleRequest(target); };
  THttpSession session(handler);
  std::string out;
  std::size_t pos = 0;
  while (pos < input.size() && session.state() != THttpSession::State::Closing) {
    const std::size_t used = session.Feed(input.substr(pos, piece), out);
    Check(used > 0, "the session stopped reading");
    pos += used;
    Check(session.Buffered() <= 2 * (kMaxRequestSize + 2) + 2 * (kMaxHeaderSize + 2), "over the limits");
  }
  CheckReplies(out);
  return 0;
}
