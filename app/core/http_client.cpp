/*
 * Sends one HTTP POST per connection and reports delivery, or the reason it failed, as a localized
 * message. PostHttp builds the whole request first, then resolves the host through Resolve, tries
 * each address in turn, starts TLS for https, sends, and feeds received bytes into
 * HttpResponseReader until it stops needing more. Every step takes its time from one deadline set
 * at the start, so lookup, connecting, handshake, sending and reading share timeoutMs. Only a 2xx
 * status counts as delivered; other statuses report the reason phrase with the start of the body
 * or the redirect target.
 */
#include "core/http_client.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "common/text.h"
#include "core/app_state.h"
#include "core/http_response.h"
#include "core/mail_message.h"
#include "core/net_connection.h"
#include "core/texts.h"
#include "core/url.h"

namespace appcore {
namespace {

// The answer's body is kept only to say why a server refused.
constexpr std::size_t kBodyKept = 4096;
// Refusal bodies are cut at 200 characters, with "..." appended, in the message.
constexpr std::size_t kBodyShown = 200;

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// A name lookup cannot be given a time limit, so it runs on a thread of
// its own that owns its result; when the time is up the caller goes on and
// the thread finishes alone.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int rc = 0;
  std::vector<Address> addresses;
};

// 0, EAI_* of getaddrinfo, or kSocketTimeout.
int Resolve(const std::string& host, std::uint16_t port, long long deadlineMs,
            std::vector<Address>* out) {
  // Shared ownership lets the detached thread write its result after Resolve has timed out and
  // returned; the Lookup is freed when its last owner drops it.
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host, port] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
      addrinfo* found = nullptr;
      int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
      std::vector<Address> addresses;
      for (addrinfo* a = found; rc == 0 && a != nullptr; a = a->ai_next) {
        // An address longer than sockaddr_storage would not fit the copy below, so it is skipped.
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Address one;
        std::memcpy(&one.storage, a->ai_addr, a->ai_addrlen);
        one.length = a->ai_addrlen;
        addresses.push_back(one);
      }
      if (found != nullptr) freeaddrinfo(found);
      std::lock_guard<std::mutex> lock(lookup->mutex);
      lookup->rc = rc;
      lookup->addresses = std::move(addresses);
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // A thread that cannot be started is reported as a temporary lookup failure.
    return EAI_AGAIN;
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  long long left = deadlineMs - MonotonicMs();
  if (!lookup->done.wait_for(lock, std::chrono::milliseconds(left > 0 ? left : 0),
                             [&] { return lookup->finished; }))
    return kSocketTimeout;
  // A successful lookup whose addresses were all skipped leaves the list empty, and is reported as
  // an unknown name.
  if (lookup->rc == 0 && lookup->addresses.empty()) return EAI_NONAME;
  *out = lookup->addresses;
  return lookup->rc;
}

bool HasControl(const std::string& text) {
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return true;
  return false;
}

// The start of a refusal's body, on one line, for the message.
std::string BodySnippet(const HttpResponse& response) {
  std::string text;
  for (char c : response.body) {
    if (text.size() >= kBodyShown) {
      text += "...";
      break;
    }
    unsigned char u = static_cast<unsigned char>(c);
    // Runs of control characters such as line breaks collapse into one space; trailing spaces are
    // dropped after the loop.
    if (u < 0x20 || u == 0x7F) {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else {
      text += c;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Rounds milliseconds up to whole seconds for the timeout message: 1500 gives 2, 1000 gives 1.
int Seconds(int ms) { return (ms + 999) / 1000; }

}  // namespace

std::string HeaderText(const std::string& utf8) {
  std::string text = EncodeHeaderText(utf8);
  // Encoded words side by side on one line: HTTP has no folding.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Replaces each CRLF-plus-space fold with a single space and skips its two extra characters.
    if (text.compare(i, 3, "\r\n ") == 0) {
      out += ' ';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

HttpResult PostHttp(const HttpPost& post, int timeoutMs) {
  HttpResult result;
  const long long deadline = MonotonicMs() + timeoutMs;
  auto fail = [&](std::wstring text) {
    result.error = std::move(text);
    return result;
  };

  Url url;
  std::string why;
  if (!ParseUrl(post.url, &url, &why))
    return fail(LocFormat(sw::CHANNEL_BAD_URL, UrlWithoutLogin(post.url), why));
  const std::string where = url.Display();

  std::string request = "POST " + url.target + " HTTP/1.1\r\n";
  request += "Host: " + url.HostHeader() + "\r\n";
  request += std::string("User-Agent: ") + common::ToUtf8(kProductName) + "/" +
             common::ToUtf8(kProductVersion) + "\r\n";
  if (!post.contentType.empty()) request += "Content-Type: " + post.contentType + "\r\n";
  request += "Content-Length: " + std::to_string(post.body.size()) + "\r\n";
  request += "Connection: close\r\n";
  bool authorization = false;
  for (const auto& [name, value] : post.headers) {
    if (name.empty() || HasControl(name) || HasControl(value) ||
        name.find(':') != std::string::npos || name.find(' ') != std::string::npos)
      return fail(LocFormat(sw::CHANNEL_BAD_HEADER, name));
    if (strcasecmp(name.c_str(), "Authorization") == 0) authorization = true;
    request += name + ": " + value + "\r\n";
  }
  // Login details in the URL add Basic authorization only when the caller gave no Authorization
  // header.
  if (url.hasLogin && !authorization)
    request += "Authorization: Basic " + Base64Encode(url.user + ":" + url.password) + "\r\n";
  request += "\r\n";
  request += post.body;

  std::vector<Address> addresses;
  int rc = Resolve(url.host, url.port, deadline, &addresses);
  if (rc == kSocketTimeout) return fail(LocFormat(sw::CHANNEL_TIMEOUT, where, Seconds(timeoutMs)));
  if (rc != 0)
    return fail(LocFormat(sw::CHANNEL_NO_SERVER, url.host, std::string(gai_strerror(rc))));

  NetConnection connection;
  int error = ECONNREFUSED;
  // The loop stops at the first connection or at a timeout; otherwise the last address's error is
  // the one reported.
  for (const Address& a : addresses) {
    long long left = deadline - MonotonicMs();
    if (left <= 0) {
      error = kSocketTimeout;
      break;
    }
    error = connection.Connect(reinterpret_cast<const sockaddr*>(&a.storage), a.length,
                               static_cast<int>(left));
    if (error == 0 || error == kSocketTimeout) break;
  }
  if (error == kSocketTimeout)
    return fail(LocFormat(sw::CHANNEL_TIMEOUT, where, Seconds(timeoutMs)));
  if (error != 0)
    return fail(LocFormat(sw::CHANNEL_CANNOT_CONNECT, where, std::string(std::strerror(error))));

  if (url.https) {
    long long left = deadline - MonotonicMs();
    std::string reason;
    // The handshake gets what is left of the deadline, or zero when none is.
    if (!connection.StartTls(url.host, static_cast<int>(left > 0 ? left : 0), &reason))
      return fail(LocFormat(sw::CHANNEL_TLS_FAILED, where, reason));
  }

  auto leftMs = [&] {
    long long left = deadline - MonotonicMs();
    return static_cast<int>(left > 0 ? left : 0);
  };
  error = connection.Send(request, leftMs());
  if (error == kSocketTimeout)
    return fail(LocFormat(sw::CHANNEL_TIMEOUT, where, Seconds(timeoutMs)));
  // Any other failure to send: a server may have answered (and closed)
  // before it read the whole request, so its answer is read all the same.

  HttpResponseReader reader(kBodyKept);
  bool answered = false;
  while (reader.state() == HttpResponseReader::State::NeedMore) {
    std::string& pending = connection.Pending();
    // Records whether any byte arrived, so a close with nothing read is told apart from a
    // malformed reply.
    answered = answered || !pending.empty();
    pending.erase(0, reader.Feed(pending));
    if (reader.state() != HttpResponseReader::State::NeedMore) break;
    int e = connection.ReceiveSome(deadline);
    // A reset is treated as the end of the stream: Finish is called and the loop re-checks the
    // reader's state.
    if (e == ECONNRESET) {
      reader.Finish();
    } else if (e != 0) {
      // Out of time with the status known: that is the answer.
      if (reader.HeadersDone()) break;
      if (e == kSocketTimeout)
        return fail(LocFormat(sw::CHANNEL_TIMEOUT, where, Seconds(timeoutMs)));
      return fail(LocFormat(sw::CHANNEL_CANNOT_CONNECT, where, std::string(std::strerror(e))));
    }
  }
  // A reply that went wrong after its headers still yields its status below.
  if (reader.state() == HttpResponseReader::State::Malformed && !reader.HeadersDone()) {
    if (!answered) return fail(LocFormat(sw::CHANNEL_CLOSED, where));
    return fail(LocFormat(sw::CHANNEL_BAD_REPLY, where, reader.error()));
  }
  const HttpResponse& response = reader.response();
  result.status = response.status;
  if (response.status >= 200 && response.status < 300) {
    result.delivered = true;
    return result;
  }
  std::string detail = BodySnippet(response);
  // For a 3xx answer with a Location header, the target replaces the body snippet.
  if (response.status >= 300 && response.status < 400 && !response.Header("location").empty())
    detail = "moved to " + response.Header("location");
  return fail(LocFormat(sw::CHANNEL_HTTP_STATUS, where, response.status, response.reason,
                        detail.empty() ? std::string() : ": " + detail));
}

}  // namespace appcore
