// Reads one HTTP/1.x response from the bytes a server sends, in any
// pieces: status line, headers, and a body framed by Content-Length, by
// chunks, or by the end of the connection. Interim (1xx) responses are
// skipped. Sizes are bounded; a server cannot make it hold more than
// kMaxHeaderBytes of headers and the body limit of the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace appcore {

struct HttpResponse {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;         // at most the reader's body limit
  bool bodyCut = false;     // the body was longer than that

  // The first header of that name (lower case), empty when there is none.
  std::string Header(const std::string& lowerName) const;
};

class HttpResponseReader {
 public:
  enum class State { NeedMore, Complete, Malformed };
  static constexpr std::size_t kMaxHeaderBytes = 16384;
  static constexpr std::size_t kMaxHeaders = 100;

  explicit HttpResponseReader(std::size_t bodyLimit = 4096) : bodyLimit_(bodyLimit) {}

  // Takes bytes; returns how many belong to the response (the rest, after
  // a complete response, is not its business).
  std::size_t Feed(std::string_view bytes);
  // The connection ended: a body that runs to the end is complete; any
  // other unfinished response is malformed.
  void Finish();

  State state() const { return state_; }
  // The status line and headers have been read (the body may follow).
  bool HeadersDone() const { return phase_ > Phase::Headers; }
  const HttpResponse& response() const { return response_; }
  // Why the response is malformed.
  const std::string& error() const { return error_; }

 private:
  enum class Phase { Headers, FixedBody, ChunkSize, ChunkData, ChunkDataEnd, Trailers, ToClose, Done };

  // Parses a complete header block; false (malformed) on a bad one.
  bool ParseHead(const std::string& head);
  void KeepBody(std::string_view data);
  std::size_t Malformed(const std::string& why, std::size_t used);
  // Takes one line (up to and with LF) out of line_; false while incomplete.
  bool TakeLine(std::string_view bytes, std::size_t* used, std::string* line);

  std::size_t bodyLimit_;
  State state_ = State::NeedMore;
  Phase phase_ = Phase::Headers;
  std::string line_;          // a line (or the header block) being collected
  std::uint64_t left_ = 0;    // bytes of a fixed body or a chunk still due
  HttpResponse response_;
  std::string error_;
};

}  // namespace appcore
