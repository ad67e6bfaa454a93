// One HTTP/1.x connection as a pure state machine: request bytes in, reply
// bytes out. The request-line and header limits are enforced while reading,
// so no more than the limits is ever held; only the request target is kept,
// bodies are read and dropped. No sockets: the event server feeds it, and
// tests and the fuzz target drive it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bookloom {

inline constexpr std::size_t kMaxHeaderSize = 16000;    // request line excluded
inline constexpr std::size_t kMaxRequestSize = 128000;  // request line

struct THttpResponse {
  int status = 404;
  std::string reason;
  std::string contentType;
  std::string body;
  // When set, the body instead of `body`: bytes shared with a cache, so a
  // reply does not copy them.
  std::shared_ptr<const std::string> sharedBody;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string_view Body() const { return sharedBody ? std::string_view(*sharedBody) : body; }
};

// Answers one complete request, given its target as received.
using THttpHandler = std::function<THttpResponse(std::string_view target)>;

struct THttpLimits {
  std::size_t maxRequestLine = kMaxRequestSize;  // bytes, line end excluded
  std::size_t maxHeader = kMaxHeaderSize;        // header lines with their line ends
};

// The reply to a request that cannot be parsed or is over a limit.
THttpResponse BadRequestResponse();

class THttpSession {
 public:
  enum class State {
    Idle,     // between requests, nothing of the next one read yet
    Head,     // reading the request line and header
    Body,     // reading (and dropping) the body
    Closing,  // the last reply is out; close once it has been sent
  };

  // `handler` must outlive the session.
  explicit THttpSession(const THttpHandler& handler, THttpLimits limits = {});

  // Reads a prefix of `data` and appends replies to `out`. Stops after each
  // complete request, so the caller sends that reply before feeding the
  // rest (pipelined requests are answered in order, one per call). Reads
  // at least one byte of non-empty data unless the state is Closing; the
  // call that ends the session takes all of `data`.
  std::size_t Feed(std::string_view data, std::string& out);

  // Ends the session with a reply of its own (e.g. 503 when the server is
  // out of memory for requests).
  void Refuse(int status, std::string_view reason, std::string& out);

  State state() const { return fState; }
  // Request bytes held right now (the target and a partial line).
  std::size_t Buffered() const { return Held(fLine) + Held(fTarget); }
  // Requests answered so far.
  std::uint64_t Answered() const { return fAnswered; }

 private:
  enum class Step { RequestLine, HeaderLine, FixedBody, ChunkSize, ChunkData, ChunkEnd, Trailer };

  bool TakeLine(std::string_view& data, std::size_t limit, std::size_t* counter, std::string& line,
                bool& overflow);
  bool ParseRequestLine(std::string_view line);
  bool ParseHeaderLine(std::string_view line);
  bool EndOfHead(std::string& out);
  void Answer(std::string& out);
  void Fail(std::string& out);
  void Reset();
  static std::size_t Held(const std::string& s) {
    return s.capacity() > std::string().capacity() ? s.capacity() : 0;
  }

  const THttpHandler& fHandler;
  THttpLimits fLimits;
  State fState = State::Idle;
  Step fStep = Step::RequestLine;
  std::string fLine;  // partial line being read
  std::string fTarget;
  bool fHead = false;         // method HEAD: no body in the reply
  bool fHttp11 = true;
  bool fClose = false;        // "Connection: close"
  bool fKeepAlive = false;    // "Connection: keep-alive" (HTTP/1.0)
  bool fContinue = false;     // "Expect: 100-continue"
  bool fChunked = false;
  bool fHasLength = false;
  std::uint64_t fLength = 0;  // Content-Length, then bytes of body or chunk left
  std::size_t fHeaderBytes = 0;
  std::uint64_t fAnswered = 0;
};

// The reply's bytes: status line, headers, body (none for HEAD).
std::string SerializeResponse(const THttpResponse& r, bool headOnly, bool close, bool keepAlive10);
// The same, appended to `out`.
void AppendResponse(std::string& out, const THttpResponse& r, bool headOnly, bool close,
                    bool keepAlive10);

}  // namespace bookloom
