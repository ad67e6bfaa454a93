/*
 * Wraps one non-blocking TCP socket, with an optional OpenSSL session on top, so that connecting,
 * the handshake, sending and receiving all run against deadlines taken from MonotonicMs. Each step
 * first tries the operation. When the socket or OpenSSL says it would block, the step calls Wait,
 * which polls until the deadline. Received bytes collect in pending_, and callers take them
 * through Pending(). StartTls belongs after Connect and before any input has arrived. Close frees
 * the session, then the context, then the socket, and leaves the object ready for another Connect.
 */
#include "core/net_connection.h"

#include "core/sigpipe_guard.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace appcore {

// steady_clock never goes backwards, so "now plus a timeout" keeps its meaning when the wall clock
// is changed.
long long MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// ERR_get_error takes the oldest queued error, and the rest of the queue is cleared so it cannot
// be blamed on a later call. The fallback covers an empty queue or a code that has no reason
// string.
std::string OpenSslError(const char* fallback) {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return fallback;
  const char* reason = ERR_reason_error_string(e);
  return reason != nullptr ? reason : fallback;
}

bool IsIpAddress(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

NetConnection::~NetConnection() { Close(); }

// Safe to repeat, because each resource is checked, freed and reset. Both the destructor and every
// Connect go through here.
void NetConnection::Close() {
  if (ssl_ != nullptr) {
    // SSL_shutdown may write a close_notify to a server that has already gone, which would raise
    // SIGPIPE.
    SigpipeGuard guard;
    SSL_shutdown(ssl_);  // one try; the socket is non-blocking
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ctx_ != nullptr) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Leftover input and queued OpenSSL errors belong to the closed connection and would otherwise
  // carry over into the next one.
  pending_.clear();
  ERR_clear_error();
}

std::string NetConnection::LocalAddressLiteral() const {
  sockaddr_in local{};
  socklen_t len = sizeof local;
  char text[INET_ADDRSTRLEN] = {};
  // With no socket, or when the local address cannot be read, the loopback literal stands in, so
  // the result is bracketed on every path.
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
      inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr)
    return "[127.0.0.1]";
  return "[" + std::string(text) + "]";
}

int NetConnection::Wait(short events, long long deadlineMs) {
  while (true) {
    // The remaining time is recomputed on each pass, so a poll interrupted by a signal resumes
    // with what is left. For example, with 5000 ms left and an interruption after 3000 ms, the
    // next poll waits 2000 ms.
    long long left = deadlineMs - MonotonicMs();
    if (left <= 0) return kSocketTimeout;
    pollfd pfd{fd_, events, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return kSocketTimeout;
    // Any event, including an error or hang-up flag in revents, ends the wait with 0. The read or
    // write that follows then reports what happened.
    return 0;
  }
}

int NetConnection::Connect(const sockaddr_in& address, int timeoutMs) {
  return Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address, timeoutMs);
}

int NetConnection::Connect(const sockaddr* address, socklen_t length, int timeoutMs) {
  Close();
  fd_ = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return errno != 0 ? errno : EIO;
  // The deadline is fixed before connect, so the poll below gets only what remains of timeoutMs.
  long long deadline = MonotonicMs() + timeoutMs;
  if (::connect(fd_, address, length) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  // A non-blocking connect returns EINPROGRESS and finishes in the background. Writability marks
  // its end, and SO_ERROR then holds the outcome, 0 on success.
  if (int e = Wait(POLLOUT, deadline)) return e;
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
  return error;
}

bool NetConnection::StartTls(const std::string& host, int timeoutMs, std::string* reason) {
  // Bytes the server sent before the handshake would otherwise be read as
  // if they had come over TLS (for SMTP, RFC 3207 6): refuse them.
  if (!pending_.empty()) {
    *reason = "the server sent data before the secure connection was set up";
    return false;
  }
  ERR_clear_error();
  // ctx_ and ssl_ stay set even when a later step fails; Close frees them.
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (ctx_ == nullptr) {
    *reason = OpenSslError("TLS could not be initialised");
    return false;
  }
  // Versions below TLS 1.2 are refused. SSL_VERIFY_PEER with no callback makes a failed chain or
  // name check abort the handshake.
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  // A write retried after WANT_READ or WANT_WRITE may then pass its bytes from a different buffer
  // address without OpenSSL rejecting it.
  SSL_CTX_set_mode(ctx_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_set_default_verify_paths(ctx_) != 1) {
    *reason = OpenSslError("the system's trusted certificates could not be loaded");
    return false;
  }
  ssl_ = SSL_new(ctx_);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1) {
    *reason = OpenSslError("TLS could not be initialised");
    return false;
  }
  bool ip = IsIpAddress(host);
  // An IP literal is matched against the certificate's IP entries and is not sent as SNI, which
  // carries only DNS names. A DNS name is sent as SNI and checked by SSL_set1_host.
  if (ip) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, host.c_str());
    SSL_set1_host(ssl_, host.c_str());
  }
  // One deadline covers the whole handshake, however many round trips it needs.
  long long deadline = MonotonicMs() + timeoutMs;
  SigpipeGuard guard;
  while (true) {
    int r = SSL_connect(ssl_);
    if (r == 1) break;
    int error = SSL_get_error(ssl_, r);
    int waited = 0;
    if (error == SSL_ERROR_WANT_READ) {
      waited = Wait(POLLIN, deadline);
    } else if (error == SSL_ERROR_WANT_WRITE) {
      waited = Wait(POLLOUT, deadline);
    } else {
      // The verification result is checked first, so a refused certificate is reported as such
      // rather than as a generic handshake failure.
      long verify = SSL_get_verify_result(ssl_);
      if (verify != X509_V_OK) {
        *reason = std::string("certificate not accepted: ") +
                  X509_verify_cert_error_string(verify);
      } else if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) {
        *reason = OpenSslError("the server closed the connection during the TLS handshake");
      } else {
        *reason = OpenSslError("TLS handshake failed");
      }
      return false;
    }
    if (waited == kSocketTimeout) {
      *reason = "the server did not complete the TLS handshake in time";
      return false;
    }
    if (waited != 0) {
      *reason = std::string("TLS handshake failed: ") + std::strerror(waited);
      return false;
    }
  }
  // SSL_VERIFY_PEER has already failed the handshake on a bad certificate;
  // check once more that there was one to verify.
  X509* peer = SSL_get1_peer_certificate(ssl_);
  if (peer == nullptr) {
    *reason = "the server presented no certificate";
    return false;
  }
  X509_free(peer);
  return true;
}

int NetConnection::Send(const std::string& data, int timeoutMs) {
  // The deadline covers the whole message, not each chunk.
  long long deadline = MonotonicMs() + timeoutMs;
  std::size_t done = 0;
  SigpipeGuard guard;
  while (done < data.size()) {
    const char* p = data.data() + done;
    std::size_t left = data.size() - done;
    if (ssl_ != nullptr) {
      // Each SSL_write is given at most 1 << 20 bytes, so the length always fits its int
      // parameter.
      int n = SSL_write(ssl_, p, static_cast<int>(std::min<std::size_t>(left, 1 << 20)));
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      int error = SSL_get_error(ssl_, n);
      ERR_clear_error();
      int waited;
      if (error == SSL_ERROR_WANT_READ) {
        waited = Wait(POLLIN, deadline);
      } else if (error == SSL_ERROR_WANT_WRITE) {
        waited = Wait(POLLOUT, deadline);
      } else {
        // A system-call failure keeps its errno unless that errno is 0 or EPIPE. Every other
        // failure, a TLS close included, becomes ECONNRESET.
        return error == SSL_ERROR_SYSCALL && errno != 0 && errno != EPIPE ? errno : ECONNRESET;
      }
      if (waited != 0) return waited;
    } else {
      // MSG_NOSIGNAL keeps this plain send from raising SIGPIPE itself.
      ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (int e = Wait(POLLOUT, deadline)) return e;
        continue;
      }
      // EPIPE and ECONNRESET both say the server closed the connection.
      return n < 0 && errno != EPIPE ? errno : ECONNRESET;
    }
  }
  return 0;
}

int NetConnection::ReceiveSome(long long deadlineMs) {
  // Returns as soon as one read delivers bytes, up to 4096 of them, with no wait for a full line.
  // Callers loop and parse Pending() themselves.
  char buffer[4096];
  while (true) {
    if (ssl_ != nullptr) {
      int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n > 0) {
        pending_.append(buffer, static_cast<std::size_t>(n));
        return 0;
      }
      int error = SSL_get_error(ssl_, n);
      ERR_clear_error();
      int waited;
      if (error == SSL_ERROR_WANT_READ) {
        waited = Wait(POLLIN, deadlineMs);
      } else if (error == SSL_ERROR_WANT_WRITE) {
        // OpenSSL may need to write while reading, so WANT_WRITE waits for the socket to become
        // writable.
        waited = Wait(POLLOUT, deadlineMs);
      } else {
        return ECONNRESET;  // closed, or a broken TLS record
      }
      if (waited != 0) return waited;
    } else {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        pending_.append(buffer, static_cast<std::size_t>(n));
        return 0;
      }
      // recv returning 0 means the peer closed its side in order. It is reported as ECONNRESET,
      // like any other closed connection.
      if (n == 0) return ECONNRESET;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
      if (int e = Wait(POLLIN, deadlineMs)) return e;
    }
  }
}

}  // namespace appcore
