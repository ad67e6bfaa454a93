/*
 * Reads one SMTP reply from the pending bytes, receiving more until the reader completes or fails
 * or the single deadline passes; bytes after the reply stay pending for the next one.
 */
#include "core/smtp_connection.h"

namespace appcore {

int SmtpConnection::ReadReply(int timeoutMs, SmtpReply* reply, std::string* malformed) {
  long long deadline = MonotonicMs() + timeoutMs;
  SmtpReplyReader reader;
  while (true) {
    std::size_t used = reader.Feed(Pending());
    Pending().erase(0, used);
    if (reader.state() == SmtpReplyReader::State::Complete) {
      *reply = reader.reply();
      return 0;
    }
    if (reader.state() == SmtpReplyReader::State::Malformed) {
      *malformed = reader.error();
      return kBadReply;
    }
    if (int e = ReceiveSome(deadline)) return e;
  }
}

}  // namespace appcore
