// One connection to a mail server (see NetConnection). Replies are read
// whole with SmtpReplyReader; bytes that arrive after a reply are kept for
// the next one, never dropped.
#pragma once

#include <string>

#include "core/net_connection.h"
#include "core/smtp_reply.h"

namespace appcore {

inline constexpr int kBadReply = -2;  // a reply that is not SMTP

class SmtpConnection : public NetConnection {
 public:
  // Reads one whole reply; the whole reply must arrive within timeoutMs.
  // 0, kBadReply (reason in *malformed), or an error number (ECONNRESET
  // when the server closed the connection).
  int ReadReply(int timeoutMs, SmtpReply* reply, std::string* malformed);
};

}  // namespace appcore
