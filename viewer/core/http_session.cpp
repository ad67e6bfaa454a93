/*
 * Parses HTTP/1.0 and 1.1 requests incrementally and answers each through the handler: Feed
 * advances a step machine from the request line through header lines to a fixed-length or chunked
 * body and its trailers, appending each reply to the caller's output string. Only the request
 * target reaches the handler; body bytes are counted and dropped. The public State (Idle, Head,
 * Body, Closing) is what the event server reads for time-outs and eviction. Closing is final: Fail
 * and Refuse write a closing reply, and Feed then reports all input as used.
 */
#include "http_session.h"

#include <cstdio>
#include <cstring>

namespace bookloom {

namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Or-ing 0x20 folds ASCII capitals to lower case, so one range covers both.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also finds the terminating NUL, hence c != 0.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!IsTokenChar(c)) return false;
  return true;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls f for each comma-separated, trimmed element of a header value.
template <class F>
void ForEachElement(std::string_view v, F f) {
  // Empty elements, as in "a,,b", reach f as empty views.
  while (!v.empty()) {
    std::size_t comma = v.find(',');
    f(Trim(v.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
}

// Decimal without sign, at most 15 digits (a petabyte); false otherwise.
bool ParseLength(std::string_view s, std::uint64_t& out) {
  // Fifteen decimal digits stay below 10^15, so v cannot overflow.
  if (s.empty() || s.size() > 15) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + std::uint64_t(c - '0');
  }
  out = v;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A chunk-size line: hex digits (at most 15), then optional extensions.
bool ParseChunkSize(std::string_view line, std::uint64_t& out) {
  std::size_t i = 0;
  std::uint64_t v = 0;
  for (; i < line.size() && HexValue(line[i]) >= 0; ++i) {
    // A sixteenth hex digit is refused, keeping the value within 60 bits; "1A;name=x" gives 26,
    // "1A x" fails.
    if (i == 15) return false;
    v = v * 16 + std::uint64_t(HexValue(line[i]));
  }
  if (i == 0) return false;
  std::string_view rest = Trim(line.substr(i));
  if (!rest.empty() && rest.front() != ';') return false;
  out = v;
  return true;
}

constexpr std::size_t kMaxChunkLine = 1024;

}  // namespace

THttpResponse BadRequestResponse() {
  THttpResponse r;
  r.status = 400;
  r.reason = "Bad Request";
  r.contentType = "text/plain";
  r.body = "Status 400: Bad Request";
  return r;
}

// A HEAD reply keeps the full body's Content-Length but omits the body; keepAlive10 announces
// keep-alive to an HTTP/1.0 client, whose default is to close.
void AppendResponse(std::string& out, const THttpResponse& r, bool headOnly, bool close,
                    bool keepAlive10) {
  const std::string_view body = r.Body();
  // 160 bytes is a margin for the status line and fixed header names.
  out.reserve(out.size() + 160 + r.contentType.size() + (headOnly ? 0 : body.size()));
  char number[24];
  out += "HTTP/1.1 ";
  out.append(number, std::size_t(std::snprintf(number, sizeof number, "%d", r.status)));
  out += ' ';
  out += r.reason;
  out += "\r\n";
  if (!r.contentType.empty()) {
    out += "Content-Type: ";
    out += r.contentType;
    out += "\r\n";
  }
  out += "Content-Length: ";
  out.append(number, std::size_t(std::snprintf(number, sizeof number, "%zu", body.size())));
  out += "\r\n";
  for (const auto& [k, v] : r.headers) {
    out += k;
    out += ": ";
    out += v;
    out += "\r\n";
  }
  if (close)
    out += "Connection: close\r\n";
  else if (keepAlive10)
    out += "Connection: keep-alive\r\n";
  out += "\r\n";
  if (!headOnly) out += body;
}

std::string SerializeResponse(const THttpResponse& r, bool headOnly, bool close, bool keepAlive10) {
  std::string s;
  AppendResponse(s, r, headOnly, close, keepAlive10);
  return s;
}

THttpSession::THttpSession(const THttpHandler& handler, THttpLimits limits)
    : fHandler(handler), fLimits(limits) {}

// Swapping with empty strings frees the buffers of a long line or target; fState is left to the
// caller.
void THttpSession::Reset() {
  fStep = Step::RequestLine;
  std::string().swap(fLine);
  std::string().swap(fTarget);
  fHead = false;
  fHttp11 = true;
  fClose = fKeepAlive = fContinue = fChunked = fHasLength = false;
  fLength = 0;
  fHeaderBytes = 0;
}

// Moves bytes up to and including the next LF into `line` (without CR LF).
// True when a whole line is there. Counts the bytes into *counter when
// given, and sets overflow as soon as the line (or the counter) passes
// `limit`, before storing anything beyond it.
bool THttpSession::TakeLine(std::string_view& data, std::size_t limit, std::size_t* counter,
                            std::string& line, bool& overflow) {
  const std::size_t lf = data.find('\n');
  const bool whole = lf != std::string_view::npos;
  const std::size_t take = whole ? lf + 1 : data.size();
  const std::size_t piece = whole ? lf : take;  // without the LF
  if (counter) {
    // A header total: every byte counts, line ends included.
    if (*counter + take > limit) {
      overflow = true;
      return false;
    }
    *counter += take;
  } else if (line.size() + piece > limit + 1) {  // +1: room for the CR
    overflow = true;
    return false;
  }
  line.append(data.data(), piece);
  data.remove_prefix(take);
  if (!whole) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Catches a line that reached limit + 1 characters with a last one that was not CR.
  if (!counter && line.size() > limit) {
    overflow = true;
    return false;
  }
  return true;
}

// Splits at the first two spaces only, so an extra space lands in the version and is refused.
bool THttpSession::ParseRequestLine(std::string_view line) {
  const std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return false;
  const std::size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return false;
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!IsToken(method) || target.empty()) return false;
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7F) return false;
  if (version == "HTTP/1.1")
    fHttp11 = true;
  else if (version == "HTTP/1.0")
    fHttp11 = false;
  else
    return false;
  fHead = method == "HEAD";
  fTarget.assign(target);
  return true;
}

bool THttpSession::ParseHeaderLine(std::string_view line) {
  // An empty line ends the header before this is called, so front() exists.
  if (line.front() == ' ' || line.front() == '\t') return false;  // obsolete folding
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  if (!IsToken(name)) return false;
  const std::string_view value = Trim(line.substr(colon + 1));
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  if (EqualsNoCase(name, "Content-Length")) {
    std::uint64_t n = 0;
    if (!ParseLength(value, n)) return false;
    // Repeated Content-Length headers are accepted only with equal values.
    if (fHasLength && n != fLength) return false;
    fHasLength = true;
    fLength = n;
  } else if (EqualsNoCase(name, "Transfer-Encoding")) {
    if (!EqualsNoCase(value, "chunked") || fChunked) return false;
    fChunked = true;
  } else if (EqualsNoCase(name, "Connection")) {
    ForEachElement(value, [&](std::string_view e) {
      if (EqualsNoCase(e, "close")) fClose = true;
      if (EqualsNoCase(e, "keep-alive")) fKeepAlive = true;
    });
  } else if (EqualsNoCase(name, "Expect")) {
    if (EqualsNoCase(value, "100-continue")) fContinue = true;
  }
  return true;
}

// The header is complete: decide how the body is framed. False when the
// framing is invalid.
bool THttpSession::EndOfHead(std::string& out) {
  if (fChunked && fHasLength) return false;  // ambiguous framing
  if (fChunked && !fHttp11) return false;
  // HTTP/1.0 closes after the reply unless the client asked for keep-alive.
  if (!fHttp11 && !fKeepAlive) fClose = true;
  if (fChunked) {
    fStep = Step::ChunkSize;
  } else if (fHasLength && fLength > 0) {
    fStep = Step::FixedBody;
  } else {
    // No length, or length 0: answered at once without entering Body.
    Answer(out);
    return true;
  }
  fState = State::Body;
  // The interim reply goes only to HTTP/1.1 clients, and only once a body is expected.
  if (fContinue && fHttp11) out += "HTTP/1.1 100 Continue\r\n\r\n";
  return true;
}

void THttpSession::Answer(std::string& out) {
  const THttpResponse r = fHandler(fTarget);
  AppendResponse(out, r, fHead, fClose, !fHttp11 && !fClose);
  ++fAnswered;
  // Saved because Reset clears fClose.
  const bool close = fClose;
  Reset();
  fState = close ? State::Closing : State::Idle;
}

void THttpSession::Fail(std::string& out) {
  AppendResponse(out, BadRequestResponse(), false, true, false);
  Reset();
  fState = State::Closing;
}

void THttpSession::Refuse(int status, std::string_view reason, std::string& out) {
  THttpResponse r;
  r.status = status;
  r.reason = reason;
  r.contentType = "text/plain";
  r.body = "Status " + std::to_string(status) + ": " + std::string(reason);
  AppendResponse(out, r, false, true, false);
  Reset();
  fState = State::Closing;
}

std::size_t THttpSession::Feed(std::string_view data, std::string& out) {
  const std::size_t total = data.size();
  const std::uint64_t answeredBefore = fAnswered;
  // Stops right after one answer, so the caller sees each reply before the next request's bytes
  // are fed.
  while (!data.empty() && fState != State::Closing && fAnswered == answeredBefore) {
    bool overflow = false;
    switch (fStep) {
      case Step::RequestLine: {
        if (fState == State::Idle) {
          // Blank lines between requests are skipped.
          if (data.front() == '\r' || data.front() == '\n') {
            data.remove_prefix(1);
            continue;
          }
          fState = State::Head;
        }
        // An incomplete line stays in fLine until more data comes; only overflow fails.
        if (!TakeLine(data, fLimits.maxRequestLine, nullptr, fLine, overflow)) {
          if (overflow) Fail(out);
          break;
        }
        const bool ok = ParseRequestLine(fLine);
        std::string().swap(fLine);
        if (!ok) {
          Fail(out);
          break;
        }
        fStep = Step::HeaderLine;
        break;
      }
      case Step::HeaderLine:
      case Step::Trailer: {
        // Header and trailer lines count every byte, line ends included, against maxHeader.
        if (!TakeLine(data, fLimits.maxHeader, &fHeaderBytes, fLine, overflow)) {
          if (overflow) Fail(out);
          break;
        }
        std::string line;
        line.swap(fLine);
        if (line.empty()) {
          // Trailer lines are discarded unparsed; the empty line after them completes the request.
          if (fStep == Step::Trailer) {
            Answer(out);
          } else if (!EndOfHead(out)) {
            Fail(out);
          }
          break;
        }
        if (fStep == Step::HeaderLine && !ParseHeaderLine(line)) Fail(out);
        break;
      }
      case Step::FixedBody: {
        // Body bytes are skipped, not stored; a body split over reads counts down in fLength.
        const std::size_t n = std::size_t(std::min<std::uint64_t>(fLength, data.size()));
        data.remove_prefix(n);
        fLength -= n;
        if (fLength == 0) Answer(out);
        break;
      }
      case Step::ChunkSize: {
        if (!TakeLine(data, kMaxChunkLine, nullptr, fLine, overflow)) {
          if (overflow) Fail(out);
          break;
        }
        std::uint64_t size = 0;
        const bool ok = ParseChunkSize(fLine, size);
        fLine.clear();
        if (!ok) {
          Fail(out);
        } else if (size == 0) {
          fHeaderBytes = 0;  // trailers get a header limit of their own
          fStep = Step::Trailer;
        } else {
          fLength = size;
          fStep = Step::ChunkData;
        }
        break;
      }
      case Step::ChunkData: {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(fLength, data.size()));
        data.remove_prefix(n);
        fLength -= n;
        if (fLength == 0) fStep = Step::ChunkEnd;
        break;
      }
      case Step::ChunkEnd: {
        // CR LF (or a bare LF) after the chunk's data.
        if (!TakeLine(data, 0, nullptr, fLine, overflow)) {
          if (overflow) Fail(out);
          break;
        }
        fStep = Step::ChunkSize;
        break;
      }
    }
  }
  // A session that ends reads no further: the rest is dropped.
  return fState == State::Closing ? total : total - data.size();
}

}  // namespace bookloom
