// Feeds arbitrary bytes to the SMTP reply reader, whole and in pieces, and
// checks that both ways end at the same byte with the same reply.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/smtp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece size of the second reading.
  size_t piece = 1 + data[0] % 17;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  appcore::SmtpReplyReader whole;
  size_t used = whole.Feed(bytes);
  if (used > bytes.size() || used != whole.consumed()) __builtin_trap();
  // A finished reply ends at a line end; what follows is left alone.
  if (whole.state() == appcore::SmtpReplyReader::State::Complete) {
    if (used == 0 || bytes[used - 1] != '\n') __builtin_trap();
    const appcore::SmtpReply& reply = whole.reply();
    if (reply.code < 100 || reply.code > 599 || reply.lines.empty()) __builtin_trap();
    for (char c : reply.Summary())
      if (c < 0x20 || c > 0x7E) __builtin_trap();
    appcore::ParseEhloReply(reply);
  } else if (whole.state() == appcore::SmtpReplyReader::State::NeedMore) {
    if (used != bytes.size()) __builtin_trap();
  }

  appcore::SmtpReplyReader pieces;
  size_t total = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = pieces.Feed(bytes.substr(at, piece));
    total += n;
    if (n < bytes.substr(at, piece).size()) break;
  }
  if (total != used || pieces.state() != whole.state()) __builtin_trap();
  if (pieces.reply().code != whole.reply().code ||
      pieces.reply().lines != whole.reply().lines)
    __builtin_trap();
  return 0;
}
