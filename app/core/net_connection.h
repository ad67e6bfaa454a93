// One TCP connection, plain or TLS (OpenSSL), with a time limit on every
// step: the transport under the mail and the HTTP clients. The TLS check
// (trust store, host name, wording of a refusal) is decided here, once.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace appcore {

// Error numbers of a connection besides the system's errno values.
inline constexpr int kSocketTimeout = 10060;  // connect, send or receive time-out

// Milliseconds of a clock that never goes back, for deadlines.
long long MonotonicMs();

class NetConnection {
 public:
  NetConnection() = default;
  ~NetConnection();
  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  // 0 or an error number (kSocketTimeout after timeoutMs).
  int Connect(const sockaddr_in& address, int timeoutMs);
  int Connect(const sockaddr* address, socklen_t length, int timeoutMs);

  // TLS handshake over the connection. The server's certificate must chain
  // to the system's trust store (OpenSSL's default paths, which honour
  // SSL_CERT_FILE and SSL_CERT_DIR) and name host (a DNS name or an IP
  // address). False with the reason in *reason otherwise.
  bool StartTls(const std::string& host, int timeoutMs, std::string* reason);
  bool Secure() const { return ssl_ != nullptr; }

  // 0 or an error number.
  int Send(const std::string& data, int timeoutMs);

  // One receive into Pending(), waiting until deadlineMs (MonotonicMs
  // time) at most; 0 or an error number (ECONNRESET when the peer closed).
  int ReceiveSome(long long deadlineMs);
  // Bytes received but not yet taken.
  std::string& Pending() { return pending_; }
  bool HasUnreadInput() const { return !pending_.empty(); }

  // This end's address as an SMTP address literal, "[192.0.2.7]".
  std::string LocalAddressLiteral() const;

  void Close();

 private:
  // Waits for the socket to become readable (events POLLIN) or writable;
  // 0 or an error number.
  int Wait(short events, long long deadlineMs);

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string pending_;
};

}  // namespace appcore
