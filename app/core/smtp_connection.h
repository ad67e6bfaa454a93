// One TCP connection to a mail server, plain or TLS (OpenSSL), with a time
// limit on every step. Replies are read whole with SmtpReplyReader; bytes
// that arrive after a reply are kept for the next one, never dropped.
#pragma once

#include <netinet/in.h>

#include <string>

#include "core/smtp_reply.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace appcore {

// Error numbers of this connection besides the system's errno values.
inline constexpr int kSocketTimeout = 10060;  // connect, send or receive time-out
inline constexpr int kBadReply = -2;          // a reply that is not SMTP

class SmtpConnection {
 public:
  SmtpConnection() = default;
  ~SmtpConnection();
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  // 0 or an error number (kSocketTimeout after timeoutMs).
  int Connect(const sockaddr_in& address, int timeoutMs);

  // TLS handshake over the connection. The server's certificate must chain
  // to the system's trust store (OpenSSL's default paths, which honour
  // SSL_CERT_FILE and SSL_CERT_DIR) and name host (a DNS name or an IP
  // address). False with the reason in *reason otherwise.
  bool StartTls(const std::string& host, int timeoutMs, std::string* reason);
  bool Secure() const { return ssl_ != nullptr; }

  // Bytes received but not yet taken by a reply.
  bool HasUnreadInput() const { return !pending_.empty(); }

  // 0 or an error number.
  int Send(const std::string& data, int timeoutMs);

  // Reads one whole reply; the whole reply must arrive within timeoutMs.
  // 0, kBadReply (reason in *malformed), or an error number (ECONNRESET
  // when the server closed the connection).
  int ReadReply(int timeoutMs, SmtpReply* reply, std::string* malformed);

  // This end's address as an SMTP address literal, "[192.0.2.7]", the
  // name the client gives in EHLO and HELO.
  std::string LocalAddressLiteral() const;

  void Close();

 private:
  // Waits for the socket to become readable (events POLLIN) or writable;
  // 0 or an error number.
  int Wait(short events, long long deadlineMs);
  // One receive into pending_; 0 or an error number.
  int ReceiveSome(long long deadlineMs);

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string pending_;
};

}  // namespace appcore
