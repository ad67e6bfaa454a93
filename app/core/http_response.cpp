/*
 * Reads one HTTP/1.x response in steps: Feed runs a phase-driven loop that collects the header
 * block byte by byte in line_ until a blank line. ParseHead then checks the status line and
 * headers and chooses how the body is framed: a fixed length, chunks, or everything up to the
 * close of the connection. Body bytes pass through KeepBody, which stores no more than bodyLimit_
 * and records any cut. line_ and left_ carry over between Feed calls, so a response may arrive
 * split at any point. Once state_ leaves NeedMore, Feed consumes nothing more, and Finish decides
 * whether a response that was still unfinished when the connection ended counts as complete.
 */
#include "core/http_response.h"

#include <algorithm>
#include <cctype>

namespace appcore {
namespace {

// This bounds a chunk-size or trailer line collected by TakeLine. When line_ passes the bound,
// TakeLine returns false with line_ still over it, and the caller reports that as malformed.
constexpr std::size_t kMaxLine = 1024;  // a chunk-size line

// Header-name characters are letters, digits and the listed symbols. ParseHead applies this with
// std::all_of to everything before the colon.
bool IsTokenChar(char c) {
  static const std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return std::isalnum(static_cast<unsigned char>(c)) || kExtra.find(c) != std::string_view::npos;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Strips spaces and tabs at both ends, so " \t5 " gives "5". An empty or all-blank string gives an
// empty string.
std::string Trim(const std::string& text) {
  std::size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  std::size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

// Lines of a header block, each without its CR LF (or bare LF).
std::vector<std::string> SplitLines(const std::string& block) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t lf = block.find('\n', start);
    if (lf == std::string::npos) lf = block.size();
    std::string line = block.substr(start, lf - start);
    // A CR is removed only when it directly precedes the LF, so both CR LF and bare LF end a line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = lf + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Trailing empty lines, including the one that ended the block, have already been dropped, so
  // lines[0] is the status line.
  return lines;
}

}  // namespace

// A linear scan in stored order, so the first of several headers with the same name wins.
// lowerName must already be lower case, because ParseHead stored the names lowered.
std::string HttpResponse::Header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return value;
  return std::string();
}

// Moves the reader into its final Malformed state. Returning used lets Feed report how many bytes
// it consumed, up to and including the bad one.
std::size_t HttpResponseReader::Malformed(const std::string& why, std::size_t used) {
  state_ = State::Malformed;
  error_ = why;
  return used;
}

void HttpResponseReader::KeepBody(std::string_view data) {
  // room is what the limit still allows. With a limit of 4096, a body of 4000 and 200 new bytes,
  // room is 96: 96 bytes are appended and bodyCut is set. The excess bytes still count as
  // consumed.
  std::size_t room = bodyLimit_ > response_.body.size() ? bodyLimit_ - response_.body.size() : 0;
  if (data.size() > room) response_.bodyCut = true;
  response_.body.append(data.substr(0, room));
}

// Partial lines stay in line_ across Feed calls. A false return means either that the bytes ran
// out or that line_ outgrew kMaxLine, and callers tell the two apart by line_'s size.
bool HttpResponseReader::TakeLine(std::string_view bytes, std::size_t* used, std::string* line) {
  while (*used < bytes.size()) {
    char c = bytes[(*used)++];
    if (c == '\n') {
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      // The swap hands the finished line to the caller without copying it, and the clear leaves
      // line_ ready for the next line.
      line->swap(line_);
      line_.clear();
      return true;
    }
    line_ += c;
    if (line_.size() > kMaxLine) return false;
  }
  return false;
}

bool HttpResponseReader::ParseHead(const std::string& head) {
  std::vector<std::string> lines = SplitLines(head);
  if (lines.empty()) {
    error_ = "an empty response";
    return false;
  }
  const std::string& status = lines[0];
  // HTTP/x.y SP 3DIGIT [SP reason]
  if (status.size() < 12 || status.compare(0, 5, "HTTP/") != 0 ||
      !std::isdigit(static_cast<unsigned char>(status[5])) || status[6] != '.' ||
      !std::isdigit(static_cast<unsigned char>(status[7])) || status[8] != ' ' ||
      !std::isdigit(static_cast<unsigned char>(status[9])) ||
      !std::isdigit(static_cast<unsigned char>(status[10])) ||
      !std::isdigit(static_cast<unsigned char>(status[11])) ||
      (status.size() > 12 && status[12] != ' ')) {
    error_ = "the status line is not HTTP";
    return false;
  }
  // Resetting here means an interim 1xx response leaves no headers behind in the final one.
  response_ = HttpResponse{};
  // "404" gives 4*100 + 0*10 + 4 = 404. A first digit of 0 gives less than 100 and is rejected
  // next.
  response_.status = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');
  if (response_.status < 100) {
    error_ = "the status line is not HTTP";
    return false;
  }
  // The reason phrase starts after the space at index 12. Control bytes in it become blanks.
  for (std::size_t i = 13; i < status.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(status[i]);
    response_.reason += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Obsolete folded continuation lines are rejected rather than joined.
    if (line[0] == ' ' || line[0] == '\t') {
      error_ = "a folded header line";
      return false;
    }
    std::size_t colon = line.find(':');
    // The name must be non-empty and made of token characters only, so "Content-Length : 5" fails
    // on its space before the colon.
    if (colon == std::string::npos || colon == 0 ||
        !std::all_of(line.begin(), line.begin() + static_cast<long>(colon), IsTokenChar)) {
      error_ = "a header line that is not \"name: value\"";
      return false;
    }
    std::string value = Trim(line.substr(colon + 1));
    for (char c : value) {
      unsigned char u = static_cast<unsigned char>(c);
      // Tabs may remain inside a value. Every other control byte makes the response malformed.
      if ((u < 0x20 && c != '\t') || u == 0x7F) {
        error_ = "a control character in a header";
        return false;
      }
    }
    if (response_.headers.size() >= kMaxHeaders) {
      error_ = "too many header lines";
      return false;
    }
    // Names are lowered here so that Header and the framing checks below match them
    // case-insensitively.
    response_.headers.emplace_back(Lower(line.substr(0, colon)), value);
  }
  // A 101 is an error because this reader cannot follow the connection into another protocol.
  if (response_.status == 101) {
    error_ = "the server switched protocols";
    return false;
  }
  // phase_ stays Headers, so Feed collects the next header block. line_ was swapped out, so the
  // next block starts empty.
  if (response_.status < 200) return true;  // interim: the real response follows

  // 204 and 304 carry no body, so the response is finished as soon as its head is.
  if (response_.status == 204 || response_.status == 304) {
    phase_ = Phase::Done;
    return true;
  }
  std::string codings;
  std::vector<std::string> lengths;
  for (const auto& [name, value] : response_.headers) {
    // All Transfer-Encoding values are joined with commas. Content-Length values are split on
    // commas, so both "5, 5" and two separate headers give two entries.
    if (name == "transfer-encoding") codings += (codings.empty() ? "" : ",") + value;
    if (name == "content-length") {
      std::size_t start = 0;
      while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        lengths.push_back(Trim(value.substr(start, comma - start)));
        start = comma + 1;
      }
    }
  }
  // Transfer-Encoding wins over Content-Length. Only a last coding of chunked gives chunk framing:
  // "gzip, chunked" goes to ChunkSize, while "gzip" runs to the close.
  if (!codings.empty()) {
    std::size_t comma = codings.rfind(',');
    std::string last =
        Lower(Trim(comma == std::string::npos ? codings : codings.substr(comma + 1)));
    phase_ = last == "chunked" ? Phase::ChunkSize : Phase::ToClose;
    return true;
  }
  if (!lengths.empty()) {
    for (const std::string& l : lengths) {
      // Every entry must be the same string of 1 to 18 digits, so stoull cannot overflow. "5,5"
      // passes; "5,6" fails, and so do "05" and "5" together.
      if (l != lengths[0] || l.empty() || l.size() > 18 ||
          !std::all_of(l.begin(), l.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        error_ = "a Content-Length that is not one number";
        return false;
      }
    }
    left_ = std::stoull(lengths[0]);
    phase_ = left_ == 0 ? Phase::Done : Phase::FixedBody;
    return true;
  }
  // With no framing header, the body is whatever arrives until the connection closes.
  phase_ = Phase::ToClose;
  return true;
}

std::size_t HttpResponseReader::Feed(std::string_view bytes) {
  std::size_t used = 0;
  // Done is checked before the input runs out, so a response whose head ends exactly at the last
  // byte still becomes Complete in the same call.
  while (state_ == State::NeedMore) {
    if (phase_ == Phase::Done) {
      state_ = State::Complete;
      break;
    }
    if (used >= bytes.size()) break;
    switch (phase_) {
      case Phase::Headers: {
        // Collecting one byte at a time stops exactly at the end of the head, so no body byte is
        // consumed as header text.
        char c = bytes[used++];
        line_ += c;
        if (line_.size() > kMaxHeaderBytes)
          return Malformed("headers of more than 16384 bytes", used);
        if (c != '\n') break;
        // Blank lines before a status line are skipped.
        if (line_ == "\n" || line_ == "\r\n") {
          line_.clear();
          break;
        }
        std::size_t n = line_.size();
        // The block ends at "\n\n" or "\n\r\n". For "...OK\r\n\r\n", n-3 is the earlier LF and n-2
        // is the CR.
        bool blank = (n >= 2 && line_[n - 2] == '\n') ||
                     (n >= 3 && line_[n - 3] == '\n' && line_[n - 2] == '\r');
        if (!blank) break;
        std::string head;
        head.swap(line_);
        if (!ParseHead(head)) return Malformed(error_, used);
        break;
      }
      case Phase::FixedBody:
      case Phase::ChunkData: {
        // The smaller of the bytes still due and the bytes available. left_ keeps the remainder
        // for the next Feed call.
        std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size() - used));
        KeepBody(bytes.substr(used, n));
        used += n;
        left_ -= n;
        // A finished chunk must still be followed by its own line end, which ChunkDataEnd checks.
        if (left_ == 0) phase_ = phase_ == Phase::FixedBody ? Phase::Done : Phase::ChunkDataEnd;
        break;
      }
      case Phase::ChunkSize: {
        std::string line;
        if (!TakeLine(bytes, &used, &line)) {
          if (line_.size() > kMaxLine)
            return Malformed("a chunk-size line that does not end", used);
          break;
        }
        // Chunk extensions after ";" are ignored. At most 15 hex digits keeps the value within 64
        // bits. "1a;x=y" gives 26 bytes.
        std::string size = Trim(line.substr(0, line.find(';')));
        if (size.empty() || size.size() > 15 || !std::all_of(size.begin(), size.end(), [](char c) {
              return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            }))
          return Malformed("a chunk size that is not a hexadecimal number", used);
        left_ = std::stoull(size, nullptr, 16);
        // A zero-size chunk ends the data and starts the trailers.
        phase_ = left_ == 0 ? Phase::Trailers : Phase::ChunkData;
        break;
      }
      case Phase::ChunkDataEnd: {
        std::string line;
        if (!TakeLine(bytes, &used, &line)) {
          // Only an empty line may follow the chunk data. A lone "\r" may still be waiting for its
          // LF; anything else is surplus data.
          if (!line_.empty() && line_ != "\r")
            return Malformed("a chunk longer than its size", used);
          break;
        }
        if (!line.empty()) return Malformed("a chunk longer than its size", used);
        phase_ = Phase::ChunkSize;
        break;
      }
      case Phase::Trailers: {
        std::string line;
        if (!TakeLine(bytes, &used, &line)) {
          if (line_.size() > kMaxLine) return Malformed("a trailer line that does not end", used);
          break;
        }
        // Trailer lines are read and discarded, and the empty line ends the response.
        if (line.empty()) phase_ = Phase::Done;
        break;
      }
      case Phase::ToClose:
        // Every remaining byte belongs to the body. Only Finish can complete this phase.
        KeepBody(bytes.substr(used));
        used = bytes.size();
        break;
      case Phase::Done:
        break;
    }
  }
  return used;
}

void HttpResponseReader::Finish() {
  // Only a response that is still in progress is judged.
  if (state_ != State::NeedMore) return;
  if (phase_ == Phase::ToClose || phase_ == Phase::Done) {
    state_ = State::Complete;
    return;
  }
  state_ = State::Malformed;
  // HeadersDone chooses between the two messages, depending on whether the failure came during the
  // head or during the body.
  error_ = HeadersDone() ? "the connection ended in the middle of the body"
                         : "the connection ended before a whole response";
}

}  // namespace appcore
