// The SMTP client of the alert and test e-mails: one dialogue per message
// over one TCP connection (IPv4), plain, STARTTLS or TLS from the start,
// with AUTH PLAIN or AUTH LOGIN, chosen by what the server offers.
#pragma once

#include <string>
#include <vector>

#include "core/app_config.h"
#include "core/mail_message.h"
#include "core/message_sink.h"
#include "core/smtp_connection.h"

namespace appcore {

// What the e-mail settings dialog shows while a message goes out: its
// progress bar and status line, and the message boxes it owns. The send may
// run on a worker thread; an implementation for a window then hands each
// call to its own thread. The base class shows nothing and routes message
// boxes to the process-wide sink (as an alert, which has no owner, does).
class MailProgress {
 public:
  virtual ~MailProgress() = default;
  virtual void ShowProgress(bool /*visible*/) {}
  virtual void SetRange(int /*maximum*/) {}
  virtual void SetPosition(int /*position*/) {}
  virtual void SetStatus(const std::wstring& /*text*/) {}
  virtual void ShowMessage(const std::wstring& text, const std::wstring& title,
                           MessageIcon icon) {
    appcore::ShowMessage(text, title, icon);
  }
};

// Time limits of one send, in milliseconds.
struct SmtpTimings {
  int connectMs = 5000;
  int replyMs = 5000;  // greeting and every command's reply
  // The reply to the final ".": a server may scan the message first
  // (RFC 5321 4.5.3.2.6 suggests 10 minutes).
  int finalReplyMs = 120000;
  int tlsHandshakeMs = 10000;
  // Wait before the one new try after a temporary (4xx) failure.
  int retryDelayMs = 10000;
};

// A message that carries a system error number says what it means:
// "(error 111)" becomes "(error 111: connection refused)". SMTP reply codes
// (200 and above) and 0 leave the text as it is.
std::wstring WithErrorWords(const std::wstring& text, int error);

// Sends subject and body to every recipient of config. Returns 1 when it
// gave up before talking to the server (missing text, name resolution,
// socket or connection failure, a login that would go unencrypted), 0
// otherwise, accepted or not. A 4xx reply to MAIL, RCPT or the final "."
// sends the whole message once more after a short wait. Shows its own
// messages; progress may be null (an alert).
int SendMailMessage(const AppConfig& config, const std::wstring* subject,
                    const std::wstring* body, bool isTest, MailProgress* progress);
int SendMailMessage(const AppConfig& config, const std::wstring* subject,
                    const std::wstring* body, bool isTest, MailProgress* progress,
                    const SmtpTimings& timings);

// Whether config would send a user name and password without encryption
// although the user did not allow it.
bool LoginWouldGoUnencrypted(const AppConfig& config);

// Reply code = first three bytes as decimal digits. 0 when it equals
// expectedCode; otherwise the status line and the debug log get failText
// and the code is returned (never 0).
int CheckSmtpReply(const std::string& reply, int expectedCode, const char* failText,
                   MailProgress* progress);

// result of a send or receive: -1 or 0 is a failure, logged as
// "Error during call to <step>:  <result> - <error>"; returns the error
// number (kSocketTimeout for a time-out, ECONNRESET for a closed
// connection), else 0.
int CheckSocketResult(long result, const char* stepName, int lastError);

}  // namespace appcore
