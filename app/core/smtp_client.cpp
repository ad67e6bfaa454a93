/*
 * Sends an alert or a test message over SMTP. SendMailMessage builds the message, checks the
 * configuration, resolves the server and runs up to two Dialogue tries. Each try opens a new
 * connection and goes through the greeting, EHLO or HELO, optional TLS and login, MAIL, RCPT, DATA
 * and QUIT. Each command goes through Dialogue::Step, which records a failure in an Ending.
 * SendMailMessage turns that Ending into the text shown through MailProgress, and retries only
 * after a 4xx reply to MAIL, RCPT or the final dot. ProgressTracker moves the bar in steps of 10.
 */
#include "core/smtp_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "common/text.h"
#include "core/debug_log.h"
#include "core/texts.h"

namespace appcore {
namespace {

constexpr std::size_t kMaxSubjectBytes = 511;

// UTF-8 of text cut to at most limit bytes at a character boundary.
std::string Utf8Limited(const std::wstring& text, std::size_t limit) {
  std::string out = common::ToUtf8(text);
  if (out.size() <= limit) return out;
  // Continuation bytes look like 10xxxxxx, so stepping back over them puts the cut on a
  // character's first byte. For example, with limit 511 and a three-byte character starting at
  // byte 510, the cut becomes 510 and the whole character is dropped.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  return out;
}

// The reply-code table of a dialogue that ended early.
sw::AppKey KeyOfEndCode(int code, bool* mapped) {
  *mapped = true;
  switch (code) {
    case 421: return sw::ERROR_SEND_TEST_SMTP_UNAVAILABLE;
    case 450:
    case 550: return sw::ERROR_SEND_TEST_MAILBOX_UNAVAIABLE;
    case 452: return sw::ERROR_SEND_TEST_INSUFFICIENT_STORAGE;
    case 521: return sw::ERROR_SEND_TEST_SERVER_NOT_ACCEPT;
    case 530: return sw::ERROR_SEND_TEST_ACCESS_DENIED;
    case 535: return sw::ERROR_SEND_TEST_AUTHENTICATION_FAILED;
    case 552: return sw::ERROR_SEND_TEST_EXCEED_STORAGE;
    case 554: return sw::ERROR_SEND_TEST_TRANSACTION_FAILED;
    case kSocketTimeout: return sw::ERROR_SEND_TEST_TIMEOUT;
    default: *mapped = false; return sw::ERROR_SENDING_TEST_EMAIL;
  }
}

// A 4xx reply is the only kind of failure that earns a second try.
bool IsTemporary(int code) { return code >= 400 && code < 500; }

}  // namespace

// For error numbers 1 to 199 the strerror words are added, with their first letter lowered. When
// text already holds "(error N)", the words go inside it as "(error N: words)"; otherwise "
// (words)" is appended.
std::wstring WithErrorWords(const std::wstring& text, int error) {
  // Reply codes (3 digits) and our own codes speak for themselves.
  if (error <= 0 || error >= 200) return text;
  std::string words = std::strerror(error);
  if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  const std::wstring number = L"(error " + std::to_wstring(error) + L")";
  const std::size_t at = text.find(number);
  const std::wstring told = L"(error " + std::to_wstring(error) + L": " + common::FromUtf8(words) + L")";
  if (at != std::wstring::npos) return text.substr(0, at) + told + text.substr(at + number.size());
  return text + L" (" + common::FromUtf8(words) + L")";
}

namespace {

// How one try of the dialogue ended.
struct Ending {
  int number = 0;            // reply code or error number; 0 delivered
  std::wstring text;         // a message of its own, else from number
  bool temporary = false;    // 4xx to MAIL, RCPT or the final "."
  bool notConnected = false; // the connection itself failed
};

// Remembers the last position so Advance can add 10. One tracker serves both tries, and a retry
// resets it to 30.
class ProgressTracker {
 public:
  explicit ProgressTracker(MailProgress* p) : p_(p) {}
  void Set(int pos) {
    pos_ = pos;
    p_->SetPosition(pos_);
  }
  void Advance() { Set(pos_ + 10); }

 private:
  MailProgress* p_;
  int pos_ = 0;
};

// One try: connect, talk, deliver.
class Dialogue {
 public:
  // Keeps references to config and timings, so both must outlive the Dialogue. Each Dialogue has
  // its own connection_, so every try starts on a new connection.
  Dialogue(const AppConfig& config, const sockaddr_in& address, const SmtpTimings& timings,
           MailProgress* sink, ProgressTracker* pos)
      : config_(config), address_(address), timings_(timings), sink_(sink), pos_(pos) {}

  Ending Run(const std::vector<std::string>& recipients, const MailMessage& message);

 private:
  // Sends line (unless empty), reads the reply and checks its code; the
  // failed step's Ending is left in end_. False on any failure.
  bool Step(const std::string& line, const char* step, int expected, const char* failText,
            int timeoutMs = 0);
  bool Send(const std::string& data, const char* step);
  // EHLO with this computer's address (RFC 5321 4.1.4); keeps the extensions.
  bool Hello();
  bool Login();
  void Fail(int number, std::wstring text = {}) {
    end_.number = number;
    end_.text = std::move(text);
  }

  const AppConfig& config_;
  sockaddr_in address_;
  const SmtpTimings& timings_;
  MailProgress* sink_;
  ProgressTracker* pos_;
  SmtpConnection connection_;
  SmtpReply reply_;
  SmtpExtensions extensions_;
  Ending end_;
  bool refusedByReply_ = false;  // the last failed Step got a reply code
};

bool Dialogue::Send(const std::string& data, const char* step) {
  // A send failure goes through CheckSocketResult, which logs the step and turns a zero error
  // number into ECONNRESET.
  int e = connection_.Send(data, timings_.replyMs);
  if (e == 0) return true;
  Fail(CheckSocketResult(-1, step, e));
  return false;
}

bool Dialogue::Step(const std::string& line, const char* step, int expected,
                    const char* failText, int timeoutMs) {
  // Reset first, so it ends up true only when this call got a reply with the wrong code, not after
  // a socket or parse failure.
  refusedByReply_ = false;
  if (!line.empty() && !Send(line, step)) return false;
  std::string malformed;
  // A timeout of 0 means replyMs; only the reply to the final dot gets finalReplyMs.
  int e = connection_.ReadReply(timeoutMs > 0 ? timeoutMs : timings_.replyMs, &reply_,
                                &malformed);
  // An unparsable reply gets its own text and does not count as a refusal.
  if (e == kBadReply) {
    std::wstring text = LocFormat(sw::ERROR_SMTP_BAD_REPLY, malformed);
    if (sink_) sink_->SetStatus(common::FromUtf8(failText));
    WriteDebugLog(FormatText(L"%S: %s", step, text));
    Fail(kBadReply, text);
    return false;
  }
  if (e != 0) {
    Fail(CheckSocketResult(-1, step, e));
    return false;
  }
  // The code goes back into text because CheckSmtpReply reads a reply string. It returns 0 for the
  // expected code, else the code or -1.
  int code = CheckSmtpReply(std::to_string(reply_.code), expected, failText, sink_);
  if (code != 0) {
    WriteDebugLog(FormatText(L"%S: the server answered \"%S\"", step, reply_.Summary()));
    Fail(code);
    refusedByReply_ = true;
    return false;
  }
  return true;
}

bool Dialogue::Hello() {
  const char* kNotReady = "SMTP Service not ready";
  if (!Step("EHLO " + connection_.LocalAddressLiteral() + "\r\n", "EHLO", 250, kNotReady))
    return false;
  // These extensions decide whether STARTTLS is possible and which AUTH mechanism is used. After
  // STARTTLS, Hello runs again and replaces them.
  extensions_ = ParseEhloReply(reply_);
  return true;
}

bool Dialogue::Login() {
  std::string user = FieldText(config_.smtpUser, kAddressSize);
  std::string password = FieldText(config_.smtpPassword, kAddressSize);
  const char* kNoAuth = "Authentication not supported";
  const char* kBadLogin = "Incorrect username/password";
  if (extensions_.HasAuth("PLAIN")) {
    // PLAIN sends an empty authorisation identity, a NUL, the user, a NUL and the password, all as
    // one Base64 string.
    std::string credentials = std::string(1, '\0') + user + std::string(1, '\0') + password;
    return Step("AUTH PLAIN " + Base64Encode(credentials) + "\r\n", "AUTH PLAIN", 235,
                kBadLogin);
  }
  // LOGIN also when the server lists no mechanism at all, as before.
  if (!extensions_.HasAuth("LOGIN") && !extensions_.authMechanisms.empty()) {
    std::string offered;
    // The offered mechanisms are joined with single spaces for the error text, for example
    // "CRAM-MD5 XOAUTH2".
    for (const std::string& m : extensions_.authMechanisms)
      offered += (offered.empty() ? "" : " ") + m;
    std::wstring text = LocFormat(sw::ERROR_SMTP_NO_AUTH_METHOD, offered);
    WriteDebugLog(text);
    sink_->SetStatus(common::FromUtf8(kNoAuth));
    Fail(-1, text);
    return false;
  }
  // LOGIN takes three steps: the command and the Base64 user name each expect 334, and the
  // password must draw 235. The && chain stops at the first failure.
  return Step("AUTH LOGIN\r\n", "AUTH LOGIN", 334, kNoAuth) &&
         Step(Base64Encode(user) + "\r\n", "AUTH user", 334, kNoAuth) &&
         Step(Base64Encode(password) + "\r\n", "AUTH password", 235, kBadLogin);
}

Ending Dialogue::Run(const std::vector<std::string>& recipients, const MailMessage& message) {
  const char* kNotReady = "SMTP Service not ready";
  const char* kUnexpected = "Unexpected error";
  std::string server = FieldText(config_.smtpServer, kAddressSize);
  std::string from = FieldText(config_.fromAddress, kAddressSize);
  SmtpSecurity security = SecurityOf(config_);

  if (int error = connection_.Connect(address_, timings_.connectMs)) {
    end_.notConnected = true;
    Fail(error, WithErrorWords(LocFormat(sw::ERROR_CANNOT_CONNECT_MAIL_SERVER, error), error));
    return end_;
  }
  pos_->Set(40);
  // Shared by implicit TLS and STARTTLS. A failed handshake sets end_ to -1 with the reason in its
  // text.
  auto tls = [&]() {
    std::string reason;
    if (connection_.StartTls(server, timings_.tlsHandshakeMs, &reason)) return true;
    std::wstring text = LocFormat(sw::ERROR_SMTP_TLS_FAILED, reason);
    WriteDebugLog(text);
    Fail(-1, text);
    return false;
  };
  // With implicit TLS the handshake comes before the 220 greeting, which is then read over the
  // secure channel.
  if (security == SmtpSecurity::Tls && !tls()) return end_;
  // An empty line sends nothing, so this Step only reads the greeting.
  if (!Step("", "recv greeting", 220, kNotReady)) return end_;
  pos_->Advance();

  bool login = config_.smtpAuth != 0;
  // EHLO is needed for a login or for any TLS, because only its reply lists AUTH and STARTTLS;
  // otherwise HELO is enough.
  if (login || security != SmtpSecurity::None) {
    if (!Hello()) return end_;
    if (security == SmtpSecurity::StartTls) {
      // Never go on in plain text when the server does not offer it: that
      // is what a downgrade attack looks like.
      if (!extensions_.startTls) {
        std::wstring text = LocText(sw::ERROR_SMTP_NO_STARTTLS);
        WriteDebugLog(text);
        Fail(-1, text);
        return end_;
      }
      if (!Step("STARTTLS\r\n", "STARTTLS", 220, kNotReady)) {
        // A STARTTLS refused by reply gets a TLS-specific text, while a socket failure keeps its
        // number.
        if (end_.text.empty() && refusedByReply_) {
          end_.text = LocFormat(sw::ERROR_SMTP_TLS_FAILED,
                                "the server refused STARTTLS: " + reply_.Summary());
        }
        return end_;
      }
      if (!tls()) return end_;
      if (!Hello()) return end_;  // what the server offers may change (RFC 3207)
    }
    if (login) {
      // After either form of TLS the connection is secure. A login over plain text goes ahead only
      // when smtpAllowPlainAuth allows it.
      if (!connection_.Secure() && config_.tail.smtpAllowPlainAuth == 0) {
        Fail(-1, LocText(sw::ERROR_SMTP_PLAIN_LOGIN));
        return end_;
      }
      if (!Login()) return end_;
    }
  } else if (!Step("HELO " + connection_.LocalAddressLiteral() + "\r\n", "HELO", 250,
                   kNotReady)) {
    return end_;
  }
  pos_->Advance();

  if (!Step("MAIL FROM:<" + from + ">\r\n", "MAIL FROM", 250, kUnexpected)) {
    // Only a 4xx reply marks the try temporary; a socket failure or a 5xx does not.
    end_.temporary = refusedByReply_ && IsTemporary(end_.number);
    return end_;
  }
  pos_->Advance();
  // refused keeps the code of the last refused recipient, and onlyTemporary records whether every
  // refusal was 4xx. end_ is reset after each refusal so the later recipients are still tried. For
  // example, 450 then 550 gives 550 and no retry, while two 450s give a temporary ending.
  int refused = 0;
  bool onlyTemporary = true;
  for (const std::string& to : recipients) {
    if (!Step("RCPT TO:<" + to + ">\r\n", "RCPT TO", 250, kUnexpected)) {
      // A socket failure ends the dialogue; a refusal only this recipient.
      if (!refusedByReply_) return end_;
      refused = end_.number;
      onlyTemporary = onlyTemporary && IsTemporary(refused);
      end_ = Ending{};
    }
    pos_->Advance();
  }
  // One refused recipient fails the whole message before DATA is sent.
  if (refused != 0) {
    Fail(refused);
    end_.temporary = onlyTemporary;
    return end_;
  }
  if (!Step("DATA\r\n", "DATA", 354, kUnexpected)) return end_;
  pos_->Advance();
  // Each part is dot-stuffed on its own before sending.
  if (!Send(DotStuff(message.addressLines), "send header")) return end_;
  pos_->Advance();
  if (!Send(DotStuff(message.subjectLines), "send subject")) return end_;
  pos_->Advance();
  std::string body;
  // The body lines are joined as they are, with nothing added between them.
  for (const std::string& line : message.body.lines) body += line;
  if (!Send(DotStuff(body), "send body")) return end_;
  pos_->Advance();
  pos_->Advance();
  // The reply to the final dot waits up to finalReplyMs instead of replyMs.
  if (!Step(".\r\n", "end of data", 250, kUnexpected, timings_.finalReplyMs)) {
    end_.temporary = refusedByReply_ && IsTemporary(end_.number);
    return end_;
  }
  pos_->Advance();
  // The message is accepted; the answer to QUIT is not examined.
  if (connection_.Send("QUIT\r\n", timings_.replyMs) == 0) {
    std::string ignored;
    connection_.ReadReply(timings_.replyMs, &reply_, &ignored);
  }
  pos_->Advance();
  // number is still 0 here, which means delivered.
  return end_;
}

// Only IPv4 and only the first address found are used, and an empty server fails without a lookup.
bool Resolve(const std::string& server, std::uint32_t port, sockaddr_in* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (server.empty() || getaddrinfo(server.c_str(), nullptr, &hints, &found) != 0 ||
      found == nullptr) {
    if (found) freeaddrinfo(found);
    return false;
  }
  *address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  // The port is cast to 16 bits and put in network byte order.
  address->sin_port = htons(static_cast<std::uint16_t>(port));
  return true;
}

}  // namespace

// Checked before any lookup, so a login that would travel in plain text never reaches the network.
bool LoginWouldGoUnencrypted(const AppConfig& config) {
  return config.smtpAuth != 0 && SecurityOf(config) == SmtpSecurity::None &&
         config.tail.smtpAllowPlainAuth == 0;
}

int CheckSmtpReply(const std::string& reply, int expectedCode, const char* failText,
                   MailProgress* progress) {
  // The first three characters are read as digits, and missing ones count as 0. For example, "550"
  // against an expected 250 returns 550. A reply that parses to 0 returns -1, so it still reads as
  // a failure.
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    int digit = i < reply.size() ? static_cast<unsigned char>(reply[i]) - '0' : 0;
    code = code * 10 + digit;
  }
  if (code == expectedCode) return 0;
  std::wstring text = common::FromUtf8(failText);
  if (progress) progress->SetStatus(text);
  WriteDebugLog(text);
  return code != 0 ? code : -1;
}

int CheckSocketResult(long result, const char* stepName, int lastError) {
  // Only the results 0 and -1 count as failures; any other result returns 0. A failure without
  // lastError becomes ECONNRESET, so it stays nonzero.
  if (result != -1 && result != 0) return 0;
  WriteDebugLog(FormatText(L"Error during call to %S:  %d - %d", stepName,
                           static_cast<long long>(result), lastError));
  return lastError != 0 ? lastError : ECONNRESET;
}

int SendMailMessage(const AppConfig& config, const std::wstring* subject,
                    const std::wstring* body, bool isTest, MailProgress* progress) {
  return SendMailMessage(config, subject, body, isTest, progress, SmtpTimings{});
}

int SendMailMessage(const AppConfig& config, const std::wstring* subject,
                    const std::wstring* body, bool isTest, MailProgress* progress,
                    const SmtpTimings& timings) {
  // Null text returns 1 before any progress is shown.
  if (subject == nullptr || body == nullptr) return 1;
  MailProgress silent;
  // A local MailProgress stands in when the caller passes none, so the calls below need no null
  // checks.
  MailProgress* sink = progress != nullptr ? progress : &silent;

  // A test shows its progress bar; an alert has none.
  std::vector<std::string> recipients;
  for (int i = 0; i < RecipientCount(config); ++i)
    recipients.push_back(FieldText(config.recipients[i], kAddressSize));
  if (isTest) sink->ShowProgress(true);
  // Each recipient adds 10. For two recipients the range is 170: a full Run reaches 140 + 10n =
  // 160, and success then sets 170.
  int range = 150 + 10 * static_cast<int>(recipients.size());
  sink->SetRange(range);
  ProgressTracker pos(sink);
  pos.Set(0);

  std::string from = FieldText(config.fromAddress, kAddressSize);
  std::string server = FieldText(config.smtpServer, kAddressSize);
  MailMessage message = BuildMailMessage(from, recipients, Utf8Limited(*subject, kMaxSubjectBytes),
                                         *body, std::time(nullptr));
  pos.Set(10);  // POSIX sockets need no start-up

  // Used for failures before any dialogue and for a first try that could not connect. It shows a
  // box only for tests and returns 1.
  auto giveUp = [&](const std::wstring& text) {
    if (isTest) sink->ShowMessage(text, LocText(sw::MB_TITLE_SEND_TEST_EMAIL_ERROR),
                                  MessageIcon::Warning);
    WriteDebugLog(text);
    sink->SetStatus(text);
    if (isTest) sink->ShowProgress(false);
    return 1;
  };

  if (LoginWouldGoUnencrypted(config)) return giveUp(LocText(sw::ERROR_SMTP_PLAIN_LOGIN));
  sockaddr_in address{};
  if (!Resolve(server, config.smtpPort, &address))
    return giveUp(LocFormat(sw::ERROR_CANNOT_FIND_SMTP_SERVER, server));
  // Resolve has already cut the port to 16 bits, so 65537 would become port 1. The check below
  // rejects 0 and anything above 65535 before a connection is made.
  pos.Set(20);
  // A port beyond 16 bits must not wrap round to another one.
  if (config.smtpPort == 0 || config.smtpPort > 65535)
    return giveUp(WithErrorWords(LocFormat(sw::ERROR_CANNOT_CONNECT_MAIL_SERVER, EINVAL), EINVAL));
  pos.Set(30);

  Ending ended;
  // There are at most two tries, and the second comes only after a temporary ending. It waits
  // retryDelayMs first and puts the bar back to 30.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (attempt == 2) {
      WriteDebugLog(FormatText(L"SendMailMessage: temporary failure %d, trying again in %d ms",
                               ended.number, timings.retryDelayMs));
      std::this_thread::sleep_for(std::chrono::milliseconds(timings.retryDelayMs));
      pos.Set(30);
    }
    ended = Dialogue(config, address, timings, sink, &pos).Run(recipients, message);
    // A connection failure gives up at once only on the first try. On the second try it falls
    // through to the error report below.
    if (ended.notConnected && attempt == 1) return giveUp(ended.text);
    if (!ended.temporary) break;
  }

  // A failed delivery is shown through the sink yet returns 0, as success does. The value 1 is
  // kept for failures before the dialogue.
  if (ended.number != 0) {
    bool mapped = true;
    std::wstring text = ended.text;
    if (text.empty()) {
      // The key first: it says whether the number needs its words.
      const sw::AppKey key = KeyOfEndCode(ended.number, &mapped);
      // Unmapped codes pass their number so system errors gain their words, while mapped codes
      // keep their own text. Only mapped texts are logged here.
      text = WithErrorWords(LocFormat(key, ended.number), mapped ? 0 : ended.number);
    }
    sink->ShowMessage(text, LocText(sw::MB_TITLE_SEND_TEST_EMAIL_ERROR), MessageIcon::Warning);
    if (mapped) WriteDebugLog(text);
    pos.Advance();
    sink->SetStatus(LocText(sw::ERROR_SENDING_TEST_EMAIL2));
    if (isTest) sink->ShowProgress(false);
    return 0;
  }
  // Success moves the bar to the full range, past the 140 + 10n that a complete Run reaches.
  pos.Set(range);
  sink->SetStatus(LocText(sw::MISC_SUCCESS_TEST_EMAIL));
  if (isTest) sink->ShowProgress(false);
  return 0;
}

}  // namespace appcore
