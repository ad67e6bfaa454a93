// Reading SMTP replies (RFC 5321 4.2): one or more lines "ddd-text", the
// last one "ddd text" (or just "ddd"), each ending in CR LF or a bare LF.
// The reader takes bytes only up to the end of the reply it reads, so
// whatever follows stays with the caller for the next reply.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace appcore {

struct SmtpReply {
  int code = 0;                    // 100 to 599
  std::vector<std::string> lines;  // text after "ddd-" / "ddd ", line ends removed
  bool truncated = false;          // lines beyond the stored limit were dropped

  // "ddd first line" for messages and logs.
  std::string Summary() const;
};

class SmtpReplyReader {
 public:
  enum class State { NeedMore, Complete, Malformed };

  // Whole reply text kept at most (a longer reply is still read to its
  // end; its further lines are dropped). One line at most kMaxLine bytes.
  static constexpr std::size_t kMaxStored = 1 << 20;
  static constexpr std::size_t kMaxLine = 64 * 1024;

  // Consumes bytes of data up to the end of the reply (or all of them when
  // the reply goes on) and returns how many it took. After Complete or
  // Malformed it takes nothing until Reset.
  std::size_t Feed(std::string_view data);

  State state() const { return state_; }
  const SmtpReply& reply() const { return reply_; }
  // Why the reply is malformed.
  const std::string& error() const { return error_; }
  // Bytes taken since the last Reset.
  std::size_t consumed() const { return consumed_; }
  void Reset();

 private:
  void EndLine();
  void Fail(std::string why);

  State state_ = State::NeedMore;
  SmtpReply reply_;
  std::string line_;
  std::size_t stored_ = 0;
  std::size_t consumed_ = 0;
  std::string error_;
};

// The keywords of an EHLO reply (every line after the first), upper case,
// each with its parameters: "AUTH" -> {"PLAIN", "LOGIN"}. The old form
// "AUTH=LOGIN" counts as AUTH.
struct SmtpExtensions {
  bool startTls = false;
  bool eightBitMime = false;
  std::vector<std::string> authMechanisms;  // upper case

  bool HasAuth(std::string_view mechanism) const;
};
SmtpExtensions ParseEhloReply(const SmtpReply& reply);

}  // namespace appcore
