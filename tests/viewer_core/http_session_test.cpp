// The HTTP session without sockets: framing, keep-alive, pipelining, bodies,
// malformed requests, and the request-line and header limits enforced while
// reading.
#include "http_session.h"

#include <gtest/gtest.h>

namespace bookloom {
namespace {

// Every request gets a 200 whose body is the raw target, query included, so replies show what the
// session parsed.
const THttpHandler kEcho = [](std::string_view target) {
  THttpResponse r;
  r.status = 200;
  r.reason = "OK";
  r.contentType = "text/plain";
  r.body = std::string(target);
  return r;
};

// extra goes between Content-Length and the blank line, where the session puts its Connection
// header.
std::string Ok(const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// The body "Status 400: Bad Request" is 23 bytes. Every malformed case expects exactly these
// bytes.
const std::string kBad =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 23\r\n"
    "Connection: close\r\n\r\nStatus 400: Bad Request";

// Feeds `input` in pieces of `chunk` bytes, as a socket might deliver it,
// until all is read or the session ends. Returns the replies.
std::string Drive(THttpSession& s, const std::string& input, std::size_t chunk) {
  std::string out;
  std::size_t pos = 0;
  // Feeding stops at Closing, so bytes after a refused or closing request are never given to the
  // session. Feed may take fewer bytes than offered, and the remainder is offered again. Zero
  // taken would loop forever, hence the check.
  while (pos < input.size() && s.state() != THttpSession::State::Closing) {
    const std::size_t end = std::min(input.size(), pos + chunk);
    const std::size_t used = s.Feed(std::string_view(input).substr(pos, end - pos), out);
    EXPECT_GT(used, 0u) << "no progress at byte " << pos;
    if (used == 0) break;
    pos += used;
  }
  return out;
}

using State = THttpSession::State;

TEST(HttpSession, RequestsAndReplies) {
  const std::string get = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    const char* what;
    std::string input;
    std::string output;
    State state;
  } cases[] = {
      {"one request", get, Ok("/a"), State::Idle},
      {"pipelined, answered in order", get + "GET /b?q HTTP/1.1\r\n\r\n", Ok("/a") + Ok("/b?q"),
       State::Idle},
      {"HEAD has no body", "HEAD /abc HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\n", State::Idle},
      {"HTTP/1.0 closes", "GET /a HTTP/1.0\r\n\r\n", Ok("/a", "Connection: close\r\n"),
       State::Closing},
      {"HTTP/1.0 keep-alive", "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
       Ok("/a", "Connection: keep-alive\r\n"), State::Idle},
      {"Connection: close", "GET /a HTTP/1.1\r\nConnection: foo, close\r\n\r\n" + get,
       Ok("/a", "Connection: close\r\n"), State::Closing},
      {"body read and dropped", "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" + get,
       Ok("/p") + Ok("/a"), State::Idle},
      {"chunked body", "PUT /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n"
                       "A\r\n0123456789\r\n0\r\nTrailer: t\r\n\r\n" + get,
       Ok("/c") + Ok("/a"), State::Idle},
      {"100-continue", "POST /e HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 100 Continue\r\n\r\n" + Ok("/e"), State::Idle},
      {"bare LF and blank lines before", "\r\n\nGET /lf HTTP/1.1\nHost: x\n\n", Ok("/lf"),
       State::Idle},
      {"zero Content-Length", "POST /z HTTP/1.1\r\nContent-Length: 0\r\n\r\n", Ok("/z"), State::Idle},
      {"same length twice", "POST /z HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx",
       Ok("/z"), State::Idle},
      {"garbage", "GARBAGE\r\n\r\n", kBad, State::Closing},
      {"unknown version", "GET / HTTP/2.0\r\n\r\n", kBad, State::Closing},
      {"empty target", "GET  HTTP/1.1\r\n\r\n", kBad, State::Closing},
      {"control byte in target", std::string("GET /a\x01 HTTP/1.1\r\n\r\n"), kBad, State::Closing},
      {"header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", kBad, State::Closing},
      {"space in header name", "GET / HTTP/1.1\r\nBad Name: v\r\n\r\n", kBad, State::Closing},
      {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", kBad, State::Closing},
      {"bad length", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", kBad, State::Closing},
      {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", kBad, State::Closing},
      {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", kBad,
       State::Closing},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", kBad,
       State::Closing},
      {"length and chunked",
       "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", kBad,
       State::Closing},
      {"other transfer coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", kBad,
       State::Closing},
      {"bad chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", kBad,
       State::Closing},
      {"chunk data overrun", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", kBad,
       State::Closing},
      {"a 400 ends the connection", "BAD\r\n\r\n" + get, kBad, State::Closing},
  };
  for (const auto& c : cases) {
    // Pieces of 1, 3 and 1 MiB bytes check that parsing does not depend on where reads split.
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(1) << 20}) {
      THttpSession s(kEcho);
      EXPECT_EQ(Drive(s, c.input, chunk), c.output) << c.what << ", pieces of " << chunk;
      EXPECT_EQ(s.state(), c.state) << c.what << ", pieces of " << chunk;
    }
  }
}

TEST(HttpSession, LimitsAtTheirBoundaries) {
  // Request line: method, target, version without the line end.
  auto requestLine = [](std::size_t length) {
    const std::string frame = "GET / HTTP/1.1";
    return "GET /" + std::string(length - frame.size(), 'a') + " HTTP/1.1\r\n";
  };
  // Header lines with their line ends and the blank line, `length` bytes.
  auto header = [](std::size_t length) {
    const std::string frame = "X: \r\n\r\n";
    return "X: " + std::string(length - frame.size(), 'h') + "\r\n\r\n";
  };
  struct Case {
    const char* what;
    std::string input;
    int status;
  } cases[] = {
      {"longest request line", requestLine(kMaxRequestSize) + "\r\n", 200},
      {"request line one over", requestLine(kMaxRequestSize + 1) + "\r\n", 400},
      {"longest request line, bare LF", requestLine(kMaxRequestSize).substr(0, kMaxRequestSize) + "\n\n", 200},
      {"largest header", "GET / HTTP/1.1\r\n" + header(kMaxHeaderSize), 200},
      {"header one over", "GET / HTTP/1.1\r\n" + header(kMaxHeaderSize + 1), 400},
      {"many small headers over", "GET / HTTP/1.1\r\n" + [] {
         std::string h;
         while (h.size() <= kMaxHeaderSize) h += "A: b\r\n";
         return h + "\r\n";
       }(), 400},
      {"largest trailer", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" + header(kMaxHeaderSize), 200},
      {"trailer one over", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" + header(kMaxHeaderSize + 1), 400},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t(7), std::size_t(1) << 20}) {
      THttpSession s(kEcho);
      const std::string out = Drive(s, c.input, chunk);
      // Only "HTTP/1.1 " and the three status digits are compared.
      EXPECT_EQ(out.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.what;
    }
  }
}

TEST(HttpSession, OversizedRequestsAreRefusedWhileReading) {
  // Endless header lines, or an endless request line: the session stops
  // reading just past the limit and never holds more than the limit.
  const std::string headers = [] {
    std::string h = "GET / HTTP/1.1\r\n";
    while (h.size() < (1u << 20)) h += "X-Small: header\r\n";
    return h;
  }();
  const std::string line = "GET /" + std::string(1u << 20, 'a');
  // Neither input ever ends its header block. The session must answer 400 after reading less than
  // both limits plus one 4096-byte piece, and must free its buffer once it has replied.
  for (const std::string* input : {&headers, &line}) {
    THttpSession s(kEcho);
    std::string out;
    std::size_t pos = 0, largest = 0;
    while (pos < input->size() && s.state() != State::Closing) {
      pos += s.Feed(std::string_view(*input).substr(pos, 4096), out);
      largest = std::max(largest, s.Buffered());
    }
    EXPECT_EQ(out, kBad);
    EXPECT_LT(pos, kMaxRequestSize + kMaxHeaderSize + 4096);
    EXPECT_LE(largest, 2 * (kMaxRequestSize + 2));  // string capacity rounding included
    EXPECT_EQ(s.Buffered(), 0u);                      // all given back after the reply
  }
}

TEST(HttpSession, RefuseAndReasonOnTheWire) {
  THttpSession s(kEcho);
  std::string out;
  // Refusing mid-request drops the partial header. The body is "Status <code>: <reason>", 31 bytes
  // here, and the reply always carries Connection: close.
  s.Feed("GET / HTTP/1.1\r\nX-Partial: y", out);
  s.Refuse(503, "Service Unavailable", out);
  EXPECT_EQ(out, "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 31\r\n"
                 "Connection: close\r\n\r\nStatus 503: Service Unavailable");
  EXPECT_EQ(s.state(), State::Closing);

  THttpResponse r;
  r.status = 404;
  r.reason = "File not found";
  r.contentType = "text/plain";
  r.body = "Status 404: File not found";
  r.headers = {{"Cache-Control", "no-cache"}};
  // With these flags the reply has no Connection header. Extra headers follow Content-Length.
  EXPECT_EQ(SerializeResponse(r, false, false, false),
            "HTTP/1.1 404 File not found\r\nContent-Type: text/plain\r\nContent-Length: 26\r\n"
            "Cache-Control: no-cache\r\n\r\nStatus 404: File not found");
}

}  // namespace
}  // namespace bookloom
