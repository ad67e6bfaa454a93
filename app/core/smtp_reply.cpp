/*
 * Turns the bytes of an SMTP dialogue into replies. Feed cuts the bytes at each LF and hands every
 * finished line to EndLine, which checks the code and the continuation mark and stores the text. A
 * last line sets Complete and a bad line sets Malformed. Summary condenses a reply for messages,
 * and ParseEhloReply reads the EHLO keywords into SmtpExtensions.
 */
#include "core/smtp_reply.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace appcore {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Splits at blanks.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

// Builds the code plus the first line, with every byte outside 0x20 to 0x7E turned into '?' and
// the result cut to 200 bytes: code 250 with first line "ok" gives "250 ok".
std::string SmtpReply::Summary() const {
  std::string out = std::to_string(code);
  if (!lines.empty() && !lines[0].empty()) out += " " + lines[0];
  // A reply ends up in message boxes and the log: printable ASCII only.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  if (out.size() > 200) out.resize(200);
  return out;
}

void SmtpReplyReader::Reset() {
  state_ = State::NeedMore;
  reply_ = SmtpReply{};
  line_.clear();
  stored_ = 0;
  consumed_ = 0;
  error_.clear();
}

void SmtpReplyReader::Fail(std::string why) {
  state_ = State::Malformed;
  error_ = std::move(why);
}

std::size_t SmtpReplyReader::Feed(std::string_view data) {
  std::size_t used = 0;
  while (state_ == State::NeedMore && used < data.size()) {
    const char* start = data.data() + used;
    std::size_t left = data.size() - used;
    const void* lf = std::memchr(start, '\n', left);
    // take counts the bytes through the LF and text the bytes before it; without an LF all the
    // rest is text and the line waits for more data. Example: "250 OK\r\n220" takes 8 bytes,
    // EndLine sets Complete, the loop stops, and 3 bytes are left for the next reply.
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : left;
    std::size_t text = lf ? take - 1 : take;
    if (line_.size() + text > kMaxLine) {
      used += kMaxLine - line_.size() + 1;  // up to the first byte too many
      Fail("reply line too long");
      break;
    }
    line_.append(start, text);
    used += take;
    if (lf) EndLine();
  }
  consumed_ += used;
  return used;
}

void SmtpReplyReader::EndLine() {
  std::string line = std::move(line_);
  line_.clear();
  // Only a trailing CR is removed, so a line ending in a bare LF is read the same way.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  auto digit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
  // The first digit must be 1 to 5, so codes run from 100 to 599; "250-SIZE 1" yields code 250,
  // not the last line, with text "SIZE 1".
  if (line.size() < 3 || !digit(0) || !digit(1) || !digit(2) || line[0] < '1' ||
      line[0] > '5') {
    Fail("reply line without a reply code");
    return;
  }
  int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  bool last;
  if (line.size() == 3 || line[3] == ' ') {
    last = true;
  } else if (line[3] == '-') {
    last = false;
  } else {
    Fail("reply code not followed by a blank or \"-\"");
    return;
  }
  // Every line of one reply must carry the code of its first line; reply_.code stays 0 until that
  // first line is read.
  if (reply_.code != 0 && code != reply_.code) {
    Fail("reply lines with different codes");
    return;
  }
  reply_.code = code;
  std::string text = line.size() > 4 ? line.substr(4) : std::string();
  // A line that would push the kept text past kMaxStored is dropped and marks the reply truncated,
  // but reading goes on to the last line.
  if (stored_ + text.size() <= kMaxStored) {
    stored_ += text.size();
    reply_.lines.push_back(std::move(text));
  } else {
    reply_.truncated = true;
  }
  if (last) state_ = State::Complete;
}

bool SmtpExtensions::HasAuth(std::string_view mechanism) const {
  return std::find(authMechanisms.begin(), authMechanisms.end(), mechanism) !=
         authMechanisms.end();
}

SmtpExtensions ParseEhloReply(const SmtpReply& reply) {
  SmtpExtensions ext;
  // The first line holds the server's greeting text, not a keyword, so the scan starts at the
  // second line.
  for (std::size_t i = 1; i < reply.lines.size(); ++i) {
    std::vector<std::string> words = Words(reply.lines[i]);
    if (words.empty()) continue;
    std::string keyword = Upper(words[0]);
    if (keyword == "STARTTLS") {
      ext.startTls = true;
    } else if (keyword == "8BITMIME") {
      ext.eightBitMime = true;
    } else if (keyword == "AUTH" || keyword.rfind("AUTH=", 0) == 0) {
      // In the old form the mechanism after "=" joins the word list: "AUTH=LOGIN PLAIN" gives
      // PLAIN, then LOGIN, and each mechanism is kept only once.
      if (keyword.size() > 5) words.push_back(keyword.substr(5));
      for (std::size_t w = 1; w < words.size(); ++w) {
        std::string m = Upper(words[w]);
        if (!ext.HasAuth(m)) ext.authMechanisms.push_back(std::move(m));
      }
    }
  }
  return ext;
}

}  // namespace appcore
