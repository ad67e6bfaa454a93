// The SMTP client against a real SMTP server (aiosmtpd, plain, STARTTLS and
// TLS) and against small scripted servers that fail in the ways mail
// servers do.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "core/app_config.h"
#include "core/email_address.h"
#include "core/smtp_client.h"
#include "core/texts.h"
#include "test_support.h"

namespace {

using appcore::AppConfig;
using apptest::ReadFile;

// Starts from the defaults, then fills recipient slots in order and sets a fixed sender and the
// loopback server. The port is cast without a range check, so
// PortBeyondSixteenBitsIsNotWrappedRound can pass a value above 65535. Callers here pass at most
// three recipients.
AppConfig MailConfig(int port, std::vector<std::string> recipients) {
  AppConfig c;
  appcore::SetConfigDefaults(&c);
  for (size_t i = 0; i < recipients.size(); ++i)
    appcore::CopyField(c.recipients[i], appcore::kAddressSize, recipients[i]);
  appcore::CopyField(c.fromAddress, appcore::kAddressSize, "watch@example.org");
  appcore::CopyField(c.smtpServer, appcore::kAddressSize, "127.0.0.1");
  c.smtpPort = static_cast<uint32_t>(port);
  return c;
}

// Reads the JSON Lines file the test server writes, one object per line. A last line without a
// newline is still parsed. A trailing newline ends the loop with start equal to the size, so no
// empty text is parsed. An empty file gives an empty vector.
std::vector<nlohmann::json> Received(const std::string& path) {
  std::vector<nlohmann::json> out;
  std::string all = ReadFile(path);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    out.push_back(nlohmann::json::parse(all.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Loads the strings used to build the expected messages. dir holds each server's output. sink
// records messages shown when a send runs without a progress object.
class SmtpTest : public ::testing::Test {
 protected:
  void SetUp() override { apptest::LoadStrings(); }
  apptest::TempDir dir;
  apptest::RecordingSink sink;
};

TEST_F(SmtpTest, RealServerReceivesHeadersRecipientsAndStuffedBody) {
  std::string out = dir.File("mail.jsonl");
  apptest::SmtpServer server("aiosmtpd", out);
  AppConfig config = MailConfig(server.port(), {"a@example.org", "b@example.net"});
  std::wstring subject = L"Disk alert";
  // A line holding only "." must not end the message; ".hidden" keeps its dot.
  std::wstring body = L"first line\r\n.\r\n.hidden\r\nlast line";
  apptest::RecordingProgress progress;
  // A successful send returns 0, shows no message box, and reports through the progress object
  // only.
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, true, &progress), 0);

  auto mails = Received(out);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["mail_from"], "watch@example.org");
  EXPECT_EQ(mails[0]["rcpt_tos"], nlohmann::json::array({"a@example.org", "b@example.net"}));
  std::string data = mails[0]["data"];
  // The From header has an empty display name before the address, hence the two spaces.
  EXPECT_NE(data.find("From:  <watch@example.org>\r\n"), std::string::npos) << data;
  // Recipients are joined by commas with no space, each in angle brackets.
  EXPECT_NE(data.find("To: <a@example.org>,<b@example.net>\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("Subject: Disk alert\r\n"), std::string::npos) << data;
  // The dot lines arrive unchanged: the client doubles a leading dot and the server removes it
  // again.
  EXPECT_NE(data.find("first line\r\n.\r\n.hidden\r\nlast line\r\n"), std::string::npos) << data;

  EXPECT_TRUE(sink.shown.empty());
  EXPECT_TRUE(progress.shown.empty());
  EXPECT_EQ(progress.status, appcore::LocText(sw::MISC_SUCCESS_TEST_EMAIL));
  // The bar's range is 170, and it ends at the full range on success.
  EXPECT_EQ(progress.range, 170);
  ASSERT_FALSE(progress.positions.empty());
  EXPECT_EQ(progress.positions.back(), 170);
  // The progress display is shown for the send and hidden at the end.
  EXPECT_EQ(progress.visibility, (std::vector<bool>{true, false}));
}

TEST_F(SmtpTest, RealServerWithAuthLogin) {
  std::string out = dir.File("mail.jsonl");
  apptest::SmtpServer server("aiosmtpd-auth", out);
  AppConfig config = MailConfig(server.port(), {"ops@example.org"});
  config.smtpAuth = 1;
  appcore::CopyField(config.smtpUser, appcore::kAddressSize, "alert");
  appcore::CopyField(config.smtpPassword, appcore::kAddressSize, "s3cret!");
  std::wstring subject = L"s";
  std::wstring body = L"b";
  // Without encryption the login goes out only when the user allowed it.
  apptest::RecordingProgress progress;
  // Over a plain connection with login required but plain login not allowed, the send stops with 1
  // and the plain-login message. The empty .auth file shows no credentials went out.
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, true, &progress), 1);
  ASSERT_EQ(progress.shown.size(), 1u);
  EXPECT_EQ(progress.shown[0].text, appcore::LocText(sw::ERROR_SMTP_PLAIN_LOGIN));
  EXPECT_EQ(ReadFile(out + ".auth"), "");

  config.tail.smtpAllowPlainAuth = 1;
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, false, nullptr), 0);
  ASSERT_EQ(Received(out).size(), 1u);
  EXPECT_TRUE(sink.shown.empty());
  EXPECT_EQ(ReadFile(out + ".auth"), "PLAIN ok\n");  // offered first choice

  // Wrong password: the server's 535 becomes the authentication message.
  appcore::CopyField(config.smtpPassword, appcore::kAddressSize, "wrong");
  // A wrong password returns 0, as the other server errors do. No new mail arrives, and with no
  // progress object the 535 message goes to the sink.
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, false, nullptr), 0);
  EXPECT_EQ(Received(out).size(), 1u);
  ASSERT_EQ(sink.shown.size(), 1u);
  EXPECT_EQ(sink.shown[0].text, appcore::LocFormat(sw::ERROR_SEND_TEST_AUTHENTICATION_FAILED, 535));
}

TEST_F(SmtpTest, LongBodyGoesOutInPiecesOf998) {
  std::string out = dir.File("mail.jsonl");
  apptest::SmtpServer server("aiosmtpd", out);
  AppConfig config = MailConfig(server.port(), {"a@example.org"});
  std::wstring subject = L"long";
  std::wstring body(2500, L'x');
  // 2500 characters with no line break are split into 998 + 998 + 504.
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, false, nullptr), 0);
  auto mails = Received(out);
  ASSERT_EQ(mails.size(), 1u);
  std::string expected = std::string(998, 'x') + "\r\n" + std::string(998, 'x') + "\r\n" +
                         std::string(504, 'x') + "\r\n";
  std::string data = mails[0]["data"];
  // The search starts after the blank line that ends the headers, so only body lines match.
  EXPECT_NE(data.find("\r\n\r\n" + expected), std::string::npos);

  auto encoded = appcore::EncodeMailBody(body);
  EXPECT_EQ(encoded.transferEncoding, "7bit");
  ASSERT_EQ(encoded.lines.size(), 3u);
  // An ASCII-only body stays 7bit; the last line is 504 characters plus CR LF, 506 bytes.
  EXPECT_EQ(encoded.lines[2].size(), 506u);
}

// mode picks the scripted server. key and code give the expected message, and recipients says how
// many of the three addresses are configured.
struct FailureCase {
  const char* mode;
  sw::AppKey key;
  int code;
  int recipients;
};

// Lets gtest print a failing parameter by its mode rather than as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.mode; }

class SmtpFailureTest : public SmtpTest, public ::testing::WithParamInterface<FailureCase> {};

// Each broken server gives its own message and the program goes on.
TEST_P(SmtpFailureTest, GivesTheMatchingMessage) {
  const FailureCase& c = GetParam();
  std::string out = dir.File("log.txt");
  apptest::SmtpServer server(c.mode, out);
  std::vector<std::string> to = {"a@example.org", "b@example.org", "c@example.org"};
  // Keeps only the first c.recipients addresses; only the rcpt550 row uses all three.
  to.resize(static_cast<size_t>(c.recipients));
  AppConfig config = MailConfig(server.port(), to);
  // The auth535 server can only refuse a login, so login must be on and plain login allowed for
  // AUTH to be sent.
  if (std::string(c.mode) == "auth535") {
    config.smtpAuth = 1;
    config.tail.smtpAllowPlainAuth = 1;
    appcore::CopyField(config.smtpUser, appcore::kAddressSize, "u");
    appcore::CopyField(config.smtpPassword, appcore::kAddressSize, "p");
  }
  std::wstring subject = L"s";
  std::wstring body = L"b";
  apptest::RecordingProgress progress;
  auto start = std::chrono::steady_clock::now();
  // Every scripted failure still returns 0. The failure is reported through the progress object's
  // message box and status.
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, true, &progress), 0);
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - start).count();
  // The silent and drip servers must end in the socket timeout within this bound instead of
  // holding the client indefinitely.
  EXPECT_LT(seconds, 30);
  ASSERT_EQ(progress.shown.size(), 1u);
  EXPECT_EQ(progress.shown[0].text, appcore::LocFormat(c.key, c.code));
  EXPECT_EQ(progress.shown[0].title, appcore::LocText(sw::MB_TITLE_SEND_TEST_EMAIL_ERROR));
  EXPECT_EQ(progress.status, appcore::LocText(sw::ERROR_SENDING_TEST_EMAIL2));
  EXPECT_FALSE(progress.visibility.back());
}

// code is the server's reply code, kSocketTimeout for the two slow servers, or ECONNRESET when the
// server drops the connection. The name generator makes each mode the test's name.
INSTANTIATE_TEST_SUITE_P(
    Servers, SmtpFailureTest,
    ::testing::Values(
        FailureCase{"greet421", sw::ERROR_SEND_TEST_SMTP_UNAVAILABLE, 421, 1},
        FailureCase{"mail530", sw::ERROR_SEND_TEST_ACCESS_DENIED, 530, 1},
        FailureCase{"auth535", sw::ERROR_SEND_TEST_AUTHENTICATION_FAILED, 535, 1},
        FailureCase{"rcpt550", sw::ERROR_SEND_TEST_MAILBOX_UNAVAIABLE, 550, 3},
        FailureCase{"silent", sw::ERROR_SEND_TEST_TIMEOUT, appcore::kSocketTimeout, 1},
        FailureCase{"drip", sw::ERROR_SEND_TEST_TIMEOUT, appcore::kSocketTimeout, 1},
        FailureCase{"close", sw::ERROR_SENDING_TEST_EMAIL, ECONNRESET, 1}),
    [](const auto& info) { return std::string(info.param.mode); });

TEST_F(SmtpTest, RefusedRecipientStillSendsTheRestButNoData) {
  std::string out = dir.File("log.txt");
  {
    apptest::SmtpServer server("rcpt550", out);
    AppConfig config = MailConfig(server.port(), {"a@x.org", "b@x.org", "c@x.org"});
    std::wstring subject = L"s";
    std::wstring body = L"b";
    appcore::SendMailMessage(config, &subject, &body, false, nullptr);
  }
  std::string log = ReadFile(out);
  // The third address is still offered after a refusal, yet no DATA follows.
  EXPECT_NE(log.find("RCPT TO:<c@x.org>"), std::string::npos) << log;
  EXPECT_EQ(log.find("DATA"), std::string::npos) << log;
}

// The .invalid top-level domain never resolves, so the name lookup fails before any SMTP exchange.
TEST_F(SmtpTest, NoServerGivesUpBeforeTheDialogue) {
  AppConfig config = MailConfig(1, {"a@example.org"});
  appcore::CopyField(config.smtpServer, appcore::kAddressSize, "no-such-host.invalid");
  std::wstring subject = L"s";
  std::wstring body = L"b";
  apptest::RecordingProgress progress;
  // Failing before the dialogue returns 1 and names the host that could not be found.
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, true, &progress), 1);
  ASSERT_EQ(progress.shown.size(), 1u);
  EXPECT_EQ(progress.shown[0].text,
            appcore::LocFormat(sw::ERROR_CANNOT_FIND_SMTP_SERVER, "no-such-host.invalid"));
  // Nothing listens on a closed loopback port: connection refused.
  appcore::CopyField(config.smtpServer, appcore::kAddressSize, "127.0.0.1");
  // Without the display flag no new box appears, but the status still carries ECONNREFUSED from
  // the closed port 1.
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, false, &progress), 1);
  EXPECT_EQ(progress.shown.size(), 1u);  // an alert shows no box here
  EXPECT_EQ(progress.status, appcore::LocFormat(sw::ERROR_CANNOT_CONNECT_MAIL_SERVER, ECONNREFUSED));
  // With no subject and no progress object the call still returns 1.
  EXPECT_EQ(appcore::SendMailMessage(config, nullptr, &body, false, nullptr), 1);
}

TEST_F(SmtpTest, PortBeyondSixteenBitsIsNotWrappedRound) {
  std::string out = dir.File("log.txt");
  apptest::SmtpServer server("rcpt550", out);
  // For example, a server on 2525 gives 68061 here, which would wrap round to 2525 if cut to 16
  // bits.
  AppConfig config = MailConfig(server.port() + 65536, {"a@example.org"});
  std::wstring subject = L"s";
  std::wstring body = L"b";
  apptest::RecordingProgress progress;
  // The out-of-range port is refused with EINVAL before connecting, and the call returns 1.
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, true, &progress), 1);
  ASSERT_EQ(progress.shown.size(), 1u);
  EXPECT_EQ(progress.shown[0].text, appcore::LocFormat(sw::ERROR_CANNOT_CONNECT_MAIL_SERVER, EINVAL));
  EXPECT_EQ(ReadFile(out), "");  // the server on the wrapped port heard nothing
}

TEST(SmtpPieces, ReplyCodeAndBase64) {
  // CheckSmtpReply returns 0 when the reply code is the expected one, otherwise the code received
  // (354). Empty or all-zero text gives a non-zero result.
  EXPECT_EQ(appcore::CheckSmtpReply("250 ok\r\n", 250, "x", nullptr), 0);
  EXPECT_EQ(appcore::CheckSmtpReply("354 go\r\n", 250, "x", nullptr), 354);
  EXPECT_NE(appcore::CheckSmtpReply("", 250, "x", nullptr), 0);
  EXPECT_NE(appcore::CheckSmtpReply("000", 250, "x", nullptr), 0);
  // Standard Base64 padding: 5 input bytes end with one '=', 7 with two, and 3 need none.
  EXPECT_EQ(appcore::Base64Encode("alert"), "YWxlcnQ=");
  EXPECT_EQ(appcore::Base64Encode("s3cret!"), "czNjcmV0IQ==");
  EXPECT_EQ(appcore::Base64Encode("abc"), "YWJj");
  // A non-negative socket count gives 0. For -1 the given error number is passed through.
  EXPECT_EQ(appcore::CheckSocketResult(5, "send", 0), 0);
  EXPECT_EQ(appcore::CheckSocketResult(-1, "recv", appcore::kSocketTimeout),
            appcore::kSocketTimeout);
}

TEST(EmailAddress, Rules) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {nullptr, 1},          {"", 2},          {"plain", 3},          {"@example.org", 4},
      {"a@example", 5},      {"a.b@example", 5}, {"a@", 5},           {"a@b.c", 0},
      {"A@B@C.D", 0},        {"a@.", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(appcore::IsValidEmailAddress(c.text), c.expected) << (c.text ? c.text : "null");
}


// --- TLS against a real server -------------------------------------------

// A throw-away CA that this process trusts instead of the system's store,
// and server certificates made by it (see smtp_servers.py certs).
class SmtpTlsTest : public SmtpTest {
 protected:
  // The trust helper's certificate arguments for the named server certificate, followed by the
  // login mechanisms the server offers.
  static std::vector<std::string> Cert(const std::string& name,
                                       const std::string& mechanisms = "PLAIN,LOGIN") {
    std::vector<std::string> args = apptest::TrustTestCa::Cert(name);
    args.insert(args.end(), {"--mechanisms", mechanisms});
    return args;
  }
  // A loopback mail configuration with a given host name for the certificate check, the chosen
  // security, and login on.
  static AppConfig LoginConfig(int port, const char* host, appcore::SmtpSecurity security) {
    AppConfig c = MailConfig(port, {"ops@example.org"});
    appcore::CopyField(c.smtpServer, appcore::kAddressSize, host);
    c.tail.smtpSecurity = static_cast<uint8_t>(security);
    c.smtpAuth = 1;
    appcore::CopyField(c.smtpUser, appcore::kAddressSize, "alert");
    appcore::CopyField(c.smtpPassword, appcore::kAddressSize, "s3cret!");
    return c;
  }
  // Made per test, so the test CA is trusted only while that test runs.
  apptest::TrustTestCa trust;
};

struct TlsDelivery {
  const char* name;
  const char* mode;
  appcore::SmtpSecurity security;
  const char* host;        // checked against the certificate
  const char* mechanisms;  // offered by the server
  const char* used;        // chosen by the client
};

class SmtpTlsDeliveryTest : public SmtpTlsTest,
                            public ::testing::WithParamInterface<TlsDelivery> {};

TEST_P(SmtpTlsDeliveryTest, DeliversOverTlsWithTheOfferedLogin) {
  const TlsDelivery& c = GetParam();
  std::string out = dir.File("mail.jsonl");
  apptest::SmtpServer server(c.mode, out, Cert("good", c.mechanisms));
  AppConfig config = LoginConfig(server.port(), c.host, c.security);
  std::wstring subject = L"Disk alert";
  std::wstring body = L"over TLS";
  apptest::RecordingProgress progress;
  // Success returns 0 with no message box. The << only formats the first message when the check
  // fails, so it never reads an empty list.
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, true, &progress), 0);
  EXPECT_TRUE(progress.shown.empty()) << (progress.shown.empty() ? "" : common::ToUtf8(progress.shown[0].text));
  EXPECT_EQ(progress.status, appcore::LocText(sw::MISC_SUCCESS_TEST_EMAIL));
  auto mails = Received(out);
  ASSERT_EQ(mails.size(), 1u);
  // When both mechanisms are offered the client logs in with PLAIN; when only LOGIN is offered it
  // uses LOGIN.
  EXPECT_EQ(mails[0]["auth"], c.used);
  // The body arrives with a CR LF added after its last line.
  EXPECT_EQ(mails[0]["body"], "over TLS\r\n");
}

// The ImplicitLoginByAddress row connects by IP address, so the good certificate must match the
// address as well as the host name.
INSTANTIATE_TEST_SUITE_P(
    Servers, SmtpTlsDeliveryTest,
    ::testing::Values(
        TlsDelivery{"StartTlsPlain", "aiosmtpd-starttls", appcore::SmtpSecurity::StartTls,
                    "localhost", "PLAIN,LOGIN", "PLAIN"},
        TlsDelivery{"StartTlsLogin", "aiosmtpd-starttls", appcore::SmtpSecurity::StartTls,
                    "localhost", "LOGIN", "LOGIN"},
        TlsDelivery{"ImplicitPlain", "aiosmtpd-tls", appcore::SmtpSecurity::Tls, "localhost",
                    "PLAIN,LOGIN", "PLAIN"},
        TlsDelivery{"ImplicitLoginByAddress", "aiosmtpd-tls", appcore::SmtpSecurity::Tls,
                    "127.0.0.1", "LOGIN", "LOGIN"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TlsRefusal {
  const char* name;
  const char* mode;
  appcore::SmtpSecurity security;
  const char* cert;
  const char* host;
  const char* reason;  // part of the message; empty: STARTTLS not offered
};

class SmtpTlsRefusalTest : public SmtpTlsTest,
                           public ::testing::WithParamInterface<TlsRefusal> {};

// A server that cannot prove who it is hears neither password nor message.
TEST_P(SmtpTlsRefusalTest, RefusesAndSaysWhy) {
  const TlsRefusal& c = GetParam();
  std::string out = dir.File("mail.jsonl");
  apptest::SmtpServer server(c.mode, out, Cert(c.cert));
  AppConfig config = LoginConfig(server.port(), c.host, c.security);
  std::wstring subject = L"s";
  std::wstring body = L"b";
  apptest::RecordingProgress progress;
  // A refused connection returns 0. Its one message either says STARTTLS was not offered (empty
  // reason) or carries the verification reason.
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, true, &progress), 0);
  ASSERT_EQ(progress.shown.size(), 1u);
  std::wstring text = progress.shown[0].text;
  if (*c.reason == '\0') {
    EXPECT_EQ(text, appcore::LocText(sw::ERROR_SMTP_NO_STARTTLS));
  } else {
    EXPECT_EQ(text, appcore::LocFormat(sw::ERROR_SMTP_TLS_FAILED, std::string(c.reason)))
        << common::ToUtf8(text);
  }
  EXPECT_EQ(progress.status, appcore::LocText(sw::ERROR_SENDING_TEST_EMAIL2));
  // Both files stay empty, so neither the message nor the login reached the server.
  EXPECT_EQ(ReadFile(out), "");
  EXPECT_EQ(ReadFile(out + ".auth"), "");
}

// A host name gives "hostname mismatch" and an address gives "IP address mismatch" for the same
// wrong certificate. Sending the TLS handshake to a plain server gives "wrong version number".
INSTANTIATE_TEST_SUITE_P(
    Servers, SmtpTlsRefusalTest,
    ::testing::Values(
        TlsRefusal{"StartTlsWrongHost", "aiosmtpd-starttls", appcore::SmtpSecurity::StartTls,
                   "wronghost", "localhost", "certificate not accepted: hostname mismatch"},
        TlsRefusal{"ImplicitWrongHost", "aiosmtpd-tls", appcore::SmtpSecurity::Tls,
                   "wronghost", "localhost", "certificate not accepted: hostname mismatch"},
        TlsRefusal{"ImplicitWrongAddress", "aiosmtpd-tls", appcore::SmtpSecurity::Tls,
                   "wronghost", "127.0.0.1", "certificate not accepted: IP address mismatch"},
        TlsRefusal{"StartTlsExpired", "aiosmtpd-starttls", appcore::SmtpSecurity::StartTls,
                   "expired", "localhost", "certificate not accepted: certificate has expired"},
        TlsRefusal{"ImplicitExpired", "aiosmtpd-tls", appcore::SmtpSecurity::Tls, "expired",
                   "localhost", "certificate not accepted: certificate has expired"},
        TlsRefusal{"StartTlsUnknownCa", "aiosmtpd-starttls", appcore::SmtpSecurity::StartTls,
                   "unknownca", "localhost",
                   "certificate not accepted: unable to get local issuer certificate"},
        TlsRefusal{"ImplicitUnknownCa", "aiosmtpd-tls", appcore::SmtpSecurity::Tls,
                   "unknownca", "localhost",
                   "certificate not accepted: unable to get local issuer certificate"},
        // The EHLO reply lacks STARTTLS (as when someone strips it on the way).
        TlsRefusal{"StartTlsNotOffered", "aiosmtpd-auth", appcore::SmtpSecurity::StartTls,
                   "good", "localhost", ""},
        TlsRefusal{"ImplicitTlsToPlainServer", "aiosmtpd-auth", appcore::SmtpSecurity::Tls,
                   "good", "localhost", "wrong version number"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The message as it arrives ---------------------------------------------

TEST_F(SmtpTest, NonAsciiMessageArrivesAsSent) {
  std::string out = dir.File("mail.jsonl");
  apptest::SmtpServer server("aiosmtpd", out);
  AppConfig config = MailConfig(server.port(), {"a@example.org"});
  // Long enough for several encoded words; a drive name with a line break
  // must not start a header of its own.
  std::wstring subject =
      L"SMART-Schwellwert überschritten auf «Ünïcødé Platte» 温度 — Prüfung\r\nBcc: x@y.z";
  std::wstring longLine(1500, L'ä');
  std::wstring body = L"Gerät: Ünïcødé\r\n.punkt\r\n" + longLine + L"\nEnde";
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, false, nullptr), 0);
  auto mails = Received(out);
  ASSERT_EQ(mails.size(), 1u);
  // The server decodes the encoded words back to the subject, with two spaces where the line break
  // was.
  EXPECT_EQ(mails[0]["subject"],
            "SMART-Schwellwert überschritten auf «Ünïcødé Platte» 温度 — Prüfung  Bcc: x@y.z");
  // The lone "\n" arrives as CR LF, the 1500-character line is put back together, and a CR LF
  // follows the last line.
  EXPECT_EQ(mails[0]["body"],
            common::ToUtf8(L"Gerät: Ünïcødé\r\n.punkt\r\n" + longLine + L"\r\nEnde\r\n"));
  std::string data = mails[0]["data"];
  EXPECT_EQ(data.find("\nBcc:"), std::string::npos);
  EXPECT_NE(data.find("\r\nMIME-Version: 1.0\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("\r\nContent-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
  EXPECT_NE(data.find("\r\nContent-Transfer-Encoding: quoted-printable\r\n"), std::string::npos);
  EXPECT_NE(data.find("\r\nMessage-ID: <"), std::string::npos);
  EXPECT_NE(data.find("@example.org>\r\n"), std::string::npos);
  // rfind at position 0 checks that the message begins with the Date header.
  EXPECT_EQ(data.rfind("Date: ", 0), 0u) << data;
  // Every line is plain ASCII and short after encoding.
  size_t start = 0;
  // Quoted-printable soft breaks and folded encoded words keep every line within 78 ASCII bytes.
  // start moves past each CR LF; after the last line it goes beyond the size and the loop ends.
  while (start < data.size()) {
    size_t end = data.find("\r\n", start);
    if (end == std::string::npos) end = data.size();
    EXPECT_LE(end - start, 78u) << data.substr(start, 100);
    for (size_t i = start; i < end; ++i) ASSERT_LT(static_cast<unsigned char>(data[i]), 0x80);
    start = end + 2;
  }
}

// --- Scripted reply shapes -------------------------------------------------

struct ReplyShape {
  // mode picks the scripted server, and delivered says whether the mail should get through.
  const char* mode;
  bool delivered;
  sw::AppKey key;       // the message when not delivered
  int code;             // its number
  const char* reason;   // or its text (ERROR_SMTP_BAD_REPLY)
  int messagesSent;     // DATA commands the server saw
  const char* command;  // a command that must have gone out (or "")
  appcore::SmtpSecurity security = appcore::SmtpSecurity::None;
};

// Prints a failing parameter by its mode.
void PrintTo(const ReplyShape& c, std::ostream* os) { *os << c.mode; }

class SmtpReplyShapeTest : public SmtpTest, public ::testing::WithParamInterface<ReplyShape> {};

TEST_P(SmtpReplyShapeTest, IsReadRight) {
  const ReplyShape& c = GetParam();
  std::string out = dir.File("log.txt");
  apptest::SmtpServer server(c.mode, out);
  AppConfig config = MailConfig(server.port(), {"a@example.org"});
  // Turning login on makes the client send EHLO and AUTH, so each script sees a login.
  config.smtpAuth = 1;  // EHLO and a login
  config.tail.smtpAllowPlainAuth = 1;
  config.tail.smtpSecurity = static_cast<uint8_t>(c.security);
  appcore::CopyField(config.smtpUser, appcore::kAddressSize, "alert");
  appcore::CopyField(config.smtpPassword, appcore::kAddressSize, "s3cret!");
  appcore::SmtpTimings timings;
  // A short retry delay keeps the rows that need a retry quick.
  timings.retryDelayMs = 200;
  std::wstring subject = L"s";
  std::wstring body = L"b";
  apptest::RecordingProgress progress;
  // Every row returns 0, whether the mail was delivered or not.
  EXPECT_EQ(appcore::SendMailMessage(config, &subject, &body, true, &progress, timings), 0);
  if (c.delivered) {
    // The << runs only when the check fails, and that happens only when shown is not empty.
    EXPECT_TRUE(progress.shown.empty()) << common::ToUtf8(progress.shown[0].text);
    EXPECT_EQ(progress.status, appcore::LocText(sw::MISC_SUCCESS_TEST_EMAIL));
  } else {
    ASSERT_EQ(progress.shown.size(), 1u);
    // A non-empty reason fills the message with that text; otherwise the row's number is used.
    std::wstring expected = *c.reason ? appcore::LocFormat(c.key, std::string(c.reason))
                                      : appcore::LocFormat(c.key, c.code);
    EXPECT_EQ(progress.shown[0].text, expected);
    EXPECT_EQ(progress.status, appcore::LocText(sw::ERROR_SENDING_TEST_EMAIL2));
  }
  std::string log = ReadFile(out);
  size_t dataCommands = 0;
  // Commands appear one per line in the log, so "\nDATA\n" counts each DATA command that follows
  // another line.
  for (size_t at = log.find("\nDATA\n"); at != std::string::npos; at = log.find("\nDATA\n", at + 1))
    ++dataCommands;
  EXPECT_EQ(dataCommands, static_cast<size_t>(c.messagesSent)) << log;
  if (*c.command) {
    EXPECT_NE(log.find(c.command), std::string::npos) << log;
  }
}

// final451once sees two DATA commands because the first final reply is 451 and the message is sent
// again. mail451once retries only MAIL, so it sees one DATA. final451twice gives up with 451 after
// two tries. closedata reports ECONNRESET. garbage stops before DATA.
INSTANTIATE_TEST_SUITE_P(
    Servers, SmtpReplyShapeTest,
    ::testing::Values(
        // 4 KB of EHLO lines are one reply; the login answer is the next.
        ReplyShape{"longehlo", true, sw::MISC_SUCCESS_TEST_EMAIL, 0, "", 1, "AUTH PLAIN "},
        ReplyShape{"barelf", true, sw::MISC_SUCCESS_TEST_EMAIL, 0, "", 1, "AUTH LOGIN"},
        // Beyond the 5 s of the other replies.
        ReplyShape{"slowfinal", true, sw::MISC_SUCCESS_TEST_EMAIL, 0, "", 1, ""},
        ReplyShape{"final451once", true, sw::MISC_SUCCESS_TEST_EMAIL, 0, "", 2, ""},
        ReplyShape{"mail451once", true, sw::MISC_SUCCESS_TEST_EMAIL, 0, "", 1, ""},
        ReplyShape{"final451twice", false, sw::ERROR_SENDING_TEST_EMAIL, 451, "", 2, ""},
        ReplyShape{"closedata", false, sw::ERROR_SENDING_TEST_EMAIL, ECONNRESET, "", 1, ""},
        ReplyShape{"garbage", false, sw::ERROR_SMTP_BAD_REPLY, 0,
                   "reply line without a reply code", 0, ""},
        // The client names itself by its address, not by the server's name.
        ReplyShape{"starttls454", false, sw::ERROR_SMTP_TLS_FAILED, 0,
                   "the server refused STARTTLS: 454 TLS not available due to temporary reason",
                   0, "EHLO [127.0.0.1]\n", appcore::SmtpSecurity::StartTls},
        // Bytes sent before the handshake are not taken as if they came over TLS.
        ReplyShape{"starttlsinject", false, sw::ERROR_SMTP_TLS_FAILED, 0,
                   "the server sent data before the secure connection was set up", 0,
                   "STARTTLS", appcore::SmtpSecurity::StartTls}),
    [](const auto& info) { return std::string(info.param.mode); });

// --- Pieces ------------------------------------------------------------------

TEST(SmtpReplyReader, ReadsExactlyOneReply) {
  struct Case {
    std::string bytes;
    appcore::SmtpReplyReader::State state;
    int code;
    size_t lines;
    size_t consumed;  // bytes that belong to the reply
  } cases[] = {
      {"250 ok\r\n", appcore::SmtpReplyReader::State::Complete, 250, 1, 8},
      {"250 ok\n", appcore::SmtpReplyReader::State::Complete, 250, 1, 7},
      {"250\r\n", appcore::SmtpReplyReader::State::Complete, 250, 1, 5},
      {"250-a\n250-b\r\n250 c\r\n", appcore::SmtpReplyReader::State::Complete, 250, 3, 20},
      // What follows the reply is left for the next one.
      {"220 go\r\n250 next\r\n", appcore::SmtpReplyReader::State::Complete, 220, 1, 8},
      {"250-a\r\n250", appcore::SmtpReplyReader::State::NeedMore, 250, 1, 10},
      {"250-a\r\n251 b\r\n", appcore::SmtpReplyReader::State::Malformed, 250, 1, 14},
      {"HTTP/1.1 400\r\n", appcore::SmtpReplyReader::State::Malformed, 0, 0, 14},
      {"25\r\n", appcore::SmtpReplyReader::State::Malformed, 0, 0, 4},
      {"250x\r\n", appcore::SmtpReplyReader::State::Malformed, 0, 0, 6},
      {"650 no\r\n", appcore::SmtpReplyReader::State::Malformed, 0, 0, 8},
      {"\r\n", appcore::SmtpReplyReader::State::Malformed, 0, 0, 2},
  };
  for (const Case& c : cases) {
    appcore::SmtpReplyReader whole;
    EXPECT_EQ(whole.Feed(c.bytes), c.consumed) << c.bytes;
    EXPECT_EQ(whole.state(), c.state) << c.bytes;
    EXPECT_EQ(whole.reply().code, c.code) << c.bytes;
    EXPECT_EQ(whole.reply().lines.size(), c.lines) << c.bytes;
    // A byte at a time ends at the same place.
    appcore::SmtpReplyReader bytewise;
    size_t used = 0;
    // Feeding one byte per call must end at the same consumed count and state, so the reader keeps
    // its state between calls.
    for (char b : c.bytes) used += bytewise.Feed(std::string_view(&b, 1));
    EXPECT_EQ(used, c.consumed) << c.bytes;
    EXPECT_EQ(bytewise.state(), c.state) << c.bytes;
  }
}

TEST(SmtpReplyReader, LongRepliesAreReadToTheirEnd) {
  std::string ehlo = "250-mail.example.org\r\n";
  // 3000 lines of 508 bytes each, about 1.5 MB, form one reply.
  for (int i = 0; i < 3000; ++i) ehlo += "250-X-" + std::string(500, 'p') + "\r\n";
  ehlo += "250 AUTH=LOGIN\r\n";
  appcore::SmtpReplyReader reader;
  // The whole reply is consumed and the following 235 reply is left for the next read.
  EXPECT_EQ(reader.Feed(ehlo + "235 ok\r\n"), ehlo.size());
  ASSERT_EQ(reader.state(), appcore::SmtpReplyReader::State::Complete);
  EXPECT_TRUE(reader.reply().truncated);  // 1.5 MB: the tail is not kept
  appcore::SmtpReplyReader tooLong;
  // A single line of kMaxLine characters after "250 " exceeds the line limit and is Malformed even
  // before it ends.
  tooLong.Feed("250 " + std::string(appcore::SmtpReplyReader::kMaxLine, 'x'));
  EXPECT_EQ(tooLong.state(), appcore::SmtpReplyReader::State::Malformed);
}

TEST(SmtpReplyReader, EhloKeywords) {
  appcore::SmtpReply reply;
  reply.code = 250;
  // The first line is the greeting and is skipped. Keywords match in any case, after "AUTH" or in
  // the "AUTH=" form, and extra spaces are ignored. Mechanisms are upper-cased and kept in
  // first-seen order without repeats: LOGIN, PLAIN, then CRAM-MD5.
  reply.lines = {"mail.example.org STARTTLS AUTH", "8bitmime", "auth login  Plain",
                 "AUTH=CRAM-MD5 LOGIN", "STARTTLS"};
  appcore::SmtpExtensions ext = appcore::ParseEhloReply(reply);
  EXPECT_TRUE(ext.startTls);
  EXPECT_TRUE(ext.eightBitMime);
  EXPECT_EQ(ext.authMechanisms, (std::vector<std::string>{"LOGIN", "PLAIN", "CRAM-MD5"}));
  reply.lines = {"mail.example.org", "SIZE 100", "X-STARTTLS"};
  ext = appcore::ParseEhloReply(reply);
  EXPECT_FALSE(ext.startTls);  // the greeting line and look-alikes do not count
  EXPECT_TRUE(ext.authMechanisms.empty());
}

TEST(MailMessage, HeadersAndBody) {
  struct SubjectCase {
    std::string in;
    std::string out;
  } subjects[] = {
      {"Disk alert", "Disk alert"},
      {"line\r\nBcc: x", "line  Bcc: x"},
      {"\xC3\xBC", "=?UTF-8?B?w7w=?="},
  };
  // A line break in a subject becomes two spaces, and a non-ASCII subject becomes a Base64 encoded
  // word.
  for (const auto& c : subjects) EXPECT_EQ(appcore::EncodeHeaderText(c.in), c.out);
  // Encoded words stay within 75 characters and never split a character.
  std::string wide;
  // 100 three-byte characters make 300 bytes. Each full word carries 39 bytes, 13 characters, as
  // 52 Base64 characters: 10 + 52 + 2 = 64 in all. That gives 7 full words and a last one of 27
  // bytes.
  for (int i = 0; i < 100; ++i) wide += "\xE6\xB8\xA9";  // three bytes each
  std::string folded = appcore::EncodeHeaderText(wide);
  size_t start = 0;
  while (start < folded.size()) {
    size_t end = folded.find("\r\n ", start);
    // With no fold left, the length npos takes the rest of the text as the last word.
    std::string word = folded.substr(start, end == std::string::npos ? end : end - start);
    EXPECT_LE(word.size(), 75u);
    if (end == std::string::npos) break;
    // Only words followed by a fold are checked for the full size; the last word may be shorter.
    EXPECT_EQ(word.size(), std::string("=?UTF-8?B?").size() + 52 + 2) << word;  // 39 bytes
    start = end + 3;
  }

  // Line breaks of every kind become CR LF; no line grows past the limit.
  auto plain = appcore::EncodeMailBody(L"a\nb\rc\r\n" + std::wstring(2000, L'x'));
  EXPECT_EQ(plain.lines, (std::vector<std::string>{"a\r\n", "b\r\n", "c\r\n",
                                                   std::string(998, 'x') + "\r\n",
                                                   std::string(998, 'x') + "\r\n",
                                                   std::string(4, 'x') + "\r\n"}));
  // Each ü is two UTF-8 bytes and is written as six characters in quoted-printable, so soft line
  // breaks are needed to stay within 78. A blank before a line end becomes "=20", and "=" becomes
  // "=3D".
  auto utf8 = appcore::EncodeMailBody(std::wstring(400, L'\u00FC') + L" \r\n=end ");
  EXPECT_EQ(utf8.transferEncoding, "quoted-printable");
  for (const std::string& line : utf8.lines) EXPECT_LE(line.size(), 78u) << line;
  EXPECT_EQ(utf8.lines[utf8.lines.size() - 2], "=20\r\n");  // a blank at a line end is kept
  EXPECT_EQ(utf8.lines.back(), "=3Dend=20\r\n");

  // Each line beginning with a dot gets one more dot at its front.
  EXPECT_EQ(appcore::DotStuff(".a\r\nb\r\n..c\r\n"), "..a\r\nb\r\n...c\r\n");

  // A hundred long recipients: the To header is folded, each line short.
  std::vector<std::string> many(100, std::string(50, 'r') + "@" + std::string(8, 'd') + ".org");
  appcore::MailMessage m = appcore::BuildMailMessage("from@example.org", many, "s", L"b", 0);
  start = 0;
  while (start < m.addressLines.size()) {
    // The loop relies on addressLines ending with CR LF; otherwise the last end would be npos.
    size_t end = m.addressLines.find("\r\n", start);
    EXPECT_LE(end - start, 998u);
    start = end + 2;
  }
  // The first address follows "To: " directly, joined to the next by ",<".
  EXPECT_EQ(m.addressLines.find("To: <" + many[0] + ">,<"), m.addressLines.find("To: "));
}

TEST(MailMessage, DateIsRfc5322) {
  setenv("TZ", "UTC", 1);
  tzset();
  // The day of the month has no leading zero, and the zone is written as a signed hour-and-minute
  // offset.
  EXPECT_EQ(appcore::MailDate(0), "Thu, 1 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(appcore::MailDate(1797152990), "Sun, 13 Dec 2026 09:09:50 +0000");
  setenv("TZ", "EST5", 1);
  tzset();
  // EST5 is five hours west of UTC, so the epoch falls on the previous evening at -0500.
  EXPECT_EQ(appcore::MailDate(0), "Wed, 31 Dec 1969 19:00:00 -0500");
  // Unsetting TZ restores the host's zone for later tests.
  unsetenv("TZ");
  tzset();
}

TEST(SmtpSettings, PortFollowsTheSecurityUntilTheUserSetsOne) {
  using S = appcore::SmtpSecurity;
  struct Case {
    uint32_t port;
    S from, to;
    uint32_t expected;
  } cases[] = {
      {25, S::None, S::StartTls, 587}, {587, S::StartTls, S::Tls, 465},
      {465, S::Tls, S::None, 25},      {0, S::None, S::Tls, 465},
      {2525, S::None, S::Tls, 2525},   {465, S::None, S::StartTls, 465},
  };
  for (const Case& c : cases)
    EXPECT_EQ(appcore::PortAfterSecurityChange(c.port, c.from, c.to), c.expected) << c.port;
}

}  // namespace
