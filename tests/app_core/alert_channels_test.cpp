// The alert channels beside e-mail against real servers started here: a
// local HTTP and HTTPS server (http_servers.py, a throw-away CA made with
// openssl) receive the webhook and the push; scripts stand in for the
// command hook. Also the pieces: URLs, command lines, HTTP responses, the
// JSON body and the settings.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "core/alert_channels.h"
#include "core/alert_command.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/http_response.h"
#include "core/mail_message.h"
#include "core/texts.h"
#include "core/url.h"
#include "test_support.h"

namespace {

using appcore::Channel;
using appcore::ChannelAlert;
using appcore::ChannelSettings;
using apptest::ReadFile;

std::vector<nlohmann::json> Requests(const std::string& path) {
  std::vector<nlohmann::json> out;
  std::string all = ReadFile(path);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    out.push_back(nlohmann::json::parse(all.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Every value of the request's header (any case of name), in order.
std::vector<std::string> HeaderValues(const nlohmann::json& request, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& pair : request["headers"]) {
    std::string n = pair[0];
    if (strcasecmp(n.c_str(), name.c_str()) == 0) values.push_back(pair[1]);
  }
  return values;
}

ChannelAlert SampleAlert() {
  ChannelAlert a;
  a.host = "nas";
  a.disk = 2;
  a.model = L"Hyperion HD2000-7K DT";
  a.serial = L"HY7K2T0A83F1";
  a.level = appcore::AlertLevel::Failing;
  a.reasons = {L"Threshold reached: Reallocated Sector Count (value 36, threshold 36).",
               L"Too hot: 61 C, the warning level is 60.0 C."};
  a.time = 1797267909;  // 2026-12-14T17:05:09Z
  return a;
}

long long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { apptest::LoadStrings(); }
  apptest::TempDir dir;
};

// --- The body and the texts -------------------------------------------------

TEST_F(ChannelTest, JsonBodyHoldsEveryFieldExactly) {
  EXPECT_EQ(appcore::AlertJson(SampleAlert()),
            "{\"host\":\"nas\",\"disk\":2,\"model\":\"Hyperion HD2000-7K DT\","
            "\"serial\":\"HY7K2T0A83F1\",\"level\":\"failing\",\"reasons\":["
            "\"Threshold reached: Reallocated Sector Count (value 36, threshold 36).\","
            "\"Too hot: 61 C, the warning level is 60.0 C.\"],"
            "\"time\":\"2026-12-14T17:05:09Z\","
            "\"text\":\"nas: disk 2 is failing\\nDisk 2: Hyperion HD2000-7K DT, serial number "
            "HY7K2T0A83F1\\nThreshold reached: Reallocated Sector Count (value 36, threshold "
            "36).\\nToo hot: 61 C, the warning level is 60.0 C.\"}");
  // A test names no disk; quotes and line breaks of a name are escaped.
  ChannelAlert test = appcore::TestChannelAlert("nas", 0);
  test.model = L"A \"quoted\"\nmodel";
  nlohmann::json parsed = nlohmann::json::parse(appcore::AlertJson(test));
  EXPECT_TRUE(parsed["disk"].is_null());
  EXPECT_EQ(parsed["level"], "test");
  EXPECT_EQ(parsed["model"], "A \"quoted\"\nmodel");
  EXPECT_EQ(parsed["time"], "1970-01-01T00:00:00Z");
}

TEST_F(ChannelTest, DriveAlertsOfOneCheckBecomeOneAlertPerDrive) {
  appcore::AppConfig config;
  appcore::SetConfigDefaults(&config);
  appcore::DriveAlert hot;
  hot.device = 1;
  hot.model = L"Corvel";
  hot.serial = L"CV1";
  hot.reason = appcore::AlertReason::TooHot;
  hot.value = 61;
  hot.active = true;
  appcore::DriveAlert reached = hot;
  reached.reason = appcore::AlertReason::ThresholdReached;
  reached.name = L"Reallocated Sector Count";
  reached.value = 36;
  reached.threshold = 36;
  appcore::DriveAlert other = hot;
  other.device = 3;
  other.serial = L"CV3";
  auto alerts = appcore::ChannelAlertsOf({hot, reached, other}, config, "nas", 5);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].disk, 1);
  EXPECT_EQ(alerts[0].level, appcore::AlertLevel::Failing);  // the worst of its reasons
  ASSERT_EQ(alerts[0].reasons.size(), 2u);
  EXPECT_EQ(alerts[0].reasons[0], L"Too hot: 61 C, the warning level is 60.0 C.");
  EXPECT_EQ(alerts[1].disk, 3);
  EXPECT_EQ(alerts[1].level, appcore::AlertLevel::Warning);
  EXPECT_EQ(alerts[1].host, "nas");
  EXPECT_EQ(alerts[1].time, 5);
}

// --- URLs, command lines, responses -----------------------------------------

struct UrlCase {
  const char* text;
  bool ok;
  bool https;
  const char* host;
  int port;
  const char* target;
  const char* hostHeader;
};

TEST(ChannelUrl, Table) {
  const UrlCase cases[] = {
      {"http://127.0.0.1:8080/hook?x=1", true, false, "127.0.0.1", 8080, "/hook?x=1",
       "127.0.0.1:8080"},
      {"  HTTPS://Ntfy.Example.org/disks#top ", true, true, "ntfy.example.org", 443, "/disks",
       "ntfy.example.org"},
      {"https://[::1]:8443", true, true, "::1", 8443, "/", "[::1]:8443"},
      {"http://h/a b/\xC3\xA9", true, false, "h", 80, "/a%20b/%C3%A9", "h"},
      {"http://h:80?q", true, false, "h", 80, "/?q", "h"},
      {"ftp://h/x", false, false, "", 0, "", ""},
      {"h/x", false, false, "", 0, "", ""},
      {"http:///x", false, false, "", 0, "", ""},
      {"http://h:0/", false, false, "", 0, "", ""},
      {"http://h:65536/", false, false, "", 0, "", ""},
      {"http://h:8x/", false, false, "", 0, "", ""},
      {"http://h/x\r\nX-Injected: 1", false, false, "", 0, "", ""},
      {"http://bad host/", false, false, "", 0, "", ""},
      {"http://[::1/", false, false, "", 0, "", ""},
      {"", false, false, "", 0, "", ""},
  };
  for (const UrlCase& c : cases) {
    appcore::Url url;
    std::string why;
    bool ok = appcore::ParseUrl(c.text, &url, &why);
    EXPECT_EQ(ok, c.ok) << c.text << ": " << why;
    if (!ok) {
      EXPECT_FALSE(why.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(url.https, c.https) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.target, c.target) << c.text;
    EXPECT_EQ(url.HostHeader(), c.hostHeader) << c.text;
  }
  appcore::Url login;
  std::string why;
  ASSERT_TRUE(appcore::ParseUrl("https://al%40ice:p%3Ass@h/t", &login, &why));
  EXPECT_TRUE(login.hasLogin);
  EXPECT_EQ(login.user, "al@ice");
  EXPECT_EQ(login.password, "p:ss");
  EXPECT_EQ(login.Display(), "https://h/t");  // no password in messages
  EXPECT_EQ(appcore::UrlWithoutLogin("https://u:secret@h:99999/t@x"), "https://h:99999/t@x");
  EXPECT_EQ(appcore::UrlWithoutLogin("u:secret@h/t"), "h/t");
  EXPECT_EQ(appcore::UrlWithoutLogin("https://h/t@x"), "https://h/t@x");
}

TEST(ChannelCommandLine, SplitsIntoWordsWithoutAShell) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
    bool ok;
  };
  const Case cases[] = {
      {"/usr/bin/logger -t spindlewatch", {"/usr/bin/logger", "-t", "spindlewatch"}, true},
      {"  notify  'two words'  \"say \\\"hi\\\"\" a\\ b ", {"notify", "two words", "say \"hi\"", "a b"}, true},
      {"echo $HOME ~ *; rm -rf /", {"echo", "$HOME", "~", "*;", "rm", "-rf", "/"}, true},
      {"x '' \"\"", {"x", "", ""}, true},
      {"", {}, true},
      {"x 'open", {}, false},
      {"x \"open", {}, false},
      {"x \\", {}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    std::string why;
    EXPECT_EQ(appcore::SplitCommandLine(c.line, &words, &why), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(words, c.words) << c.line;
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
}

struct ResponseCase {
  const char* name;
  std::string bytes;
  bool finish;  // the connection ends after the bytes
  appcore::HttpResponseReader::State state;
  int status;
  const char* body;
};

TEST(HttpResponseReader, ReadsWholeAndInPiecesAlike) {
  using State = appcore::HttpResponseReader::State;
  const ResponseCase cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, State::Complete, 200, "hello"},
      {"chunked", "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nT: 1\r\n\r\n",
       false, State::Complete, 201, "abcde"},
      {"toclose", "HTTP/1.0 500 Oops\nServer: x\n\nbroken", true, State::Complete, 500, "broken"},
      {"interim", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", false, State::Complete, 204, ""},
      {"nobody", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, State::Complete, 200, ""},
      {"notHttp", "SSH-2.0-OpenSSH\r\n\r\n", false, State::Malformed, 0, ""},
      {"badLength", "HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\n", false, State::Malformed, 0, ""},
      {"folded", "HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n", false, State::Malformed, 0, ""},
      {"badChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::Malformed, 200, ""},
      {"longChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", false, State::Malformed, 200, "ab"},
      {"cutBody", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", true, State::Malformed, 200, "abc"},
      {"cutHead", "HTTP/1.1 200 OK\r\nContent-", true, State::Malformed, 0, ""},
      {"hugeHead", "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", false, State::Malformed, 0, ""},
  };
  for (const ResponseCase& c : cases) {
    for (std::size_t piece : {c.bytes.size() + 1, std::size_t{1}, std::size_t{7}}) {
      appcore::HttpResponseReader reader(4096);
      for (std::size_t at = 0; at < c.bytes.size() && reader.state() == State::NeedMore; at += piece)
        reader.Feed(std::string_view(c.bytes).substr(at, piece));
      if (c.finish) reader.Finish();
      EXPECT_EQ(reader.state(), c.state) << c.name << " piece " << piece << ": " << reader.error();
      if (reader.state() == State::Malformed) {
        EXPECT_FALSE(reader.error().empty()) << c.name;
      }
      if (c.status != 0) {
        EXPECT_EQ(reader.response().status, c.status) << c.name;
      }
      if (c.state == State::Complete || *c.body) {
        EXPECT_EQ(reader.response().body, c.body) << c.name;
      }
    }
  }
  // The body is kept up to its limit only.
  appcore::HttpResponseReader small(4);
  small.Feed("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
  EXPECT_EQ(small.state(), State::Complete);
  EXPECT_EQ(small.response().body, "0123");
  EXPECT_TRUE(small.response().bodyCut);
}

// --- Real servers -----------------------------------------------------------

TEST_F(ChannelTest, WebhookArrivesWithItsExactBodyAndHeaders) {
  std::string out = dir.File("requests.jsonl");
  apptest::HttpServer server("record", out);
  ChannelSettings settings;
  settings.webhookUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/hooks/disk?src=sw";
  appcore::ChannelResult r = appcore::SendToChannel(Channel::Webhook, settings, SampleAlert());
  EXPECT_TRUE(r.delivered) << common::ToUtf8(r.error);
  auto requests = Requests(out);
  ASSERT_EQ(requests.size(), 1u);
  const nlohmann::json& q = requests[0];
  EXPECT_EQ(q["method"], "POST");
  EXPECT_EQ(q["path"], "/hooks/disk?src=sw");
  EXPECT_EQ(q["version"], "HTTP/1.1");
  EXPECT_EQ(q["body"], appcore::AlertJson(SampleAlert()));
  EXPECT_EQ(HeaderValues(q, "Host"),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
  EXPECT_EQ(HeaderValues(q, "Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(HeaderValues(q, "Content-Length"),
            std::vector<std::string>{std::to_string(appcore::AlertJson(SampleAlert()).size())});
  EXPECT_EQ(HeaderValues(q, "Connection"), std::vector<std::string>{"close"});
  EXPECT_EQ(HeaderValues(q, "User-Agent"), std::vector<std::string>{"Spindlewatch/V3.5"});
  EXPECT_TRUE(HeaderValues(q, "Authorization").empty());
  EXPECT_EQ(q["headers"].size(), 5u);
}

TEST_F(ChannelTest, PushCarriesTitlePriorityTagsAndToken) {
  std::string out = dir.File("requests.jsonl");
  apptest::HttpServer server("chunked", out);  // the answer comes in chunks
  ChannelSettings settings;
  settings.pushUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/disks";
  settings.pushToken = "tk_0123456789abcdef";
  ChannelAlert alert = SampleAlert();
  alert.host = "n\xC3\xA4s";  // not ASCII: an encoded word
  appcore::ChannelResult r = appcore::SendToChannel(Channel::Push, settings, alert);
  EXPECT_TRUE(r.delivered) << common::ToUtf8(r.error);
  auto requests = Requests(out);
  ASSERT_EQ(requests.size(), 1u);
  const nlohmann::json& q = requests[0];
  EXPECT_EQ(q["path"], "/disks");
  EXPECT_EQ(q["body"],
            "Disk 2: Hyperion HD2000-7K DT, serial number HY7K2T0A83F1\n"
            "Threshold reached: Reallocated Sector Count (value 36, threshold 36).\n"
            "Too hot: 61 C, the warning level is 60.0 C.");
  EXPECT_EQ(HeaderValues(q, "Title"),
            std::vector<std::string>{"=?UTF-8?B?" + appcore::Base64Encode("n\xC3\xA4s: disk 2 is failing") + "?="});
  EXPECT_EQ(HeaderValues(q, "Priority"), std::vector<std::string>{"5"});
  EXPECT_EQ(HeaderValues(q, "Tags"), std::vector<std::string>{"rotating_light,spindlewatch,failing"});
  EXPECT_EQ(HeaderValues(q, "Authorization"), std::vector<std::string>{"Bearer tk_0123456789abcdef"});
  EXPECT_EQ(HeaderValues(q, "Content-Type"), std::vector<std::string>{"text/plain; charset=utf-8"});

  // A test alert: default priority, its own tag, no token, plain title.
  settings.pushToken.clear();
  r = appcore::SendToChannel(Channel::Push, settings, appcore::TestChannelAlert("nas", 0));
  EXPECT_TRUE(r.delivered);
  requests = Requests(out);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(HeaderValues(requests[1], "Title"), std::vector<std::string>{"nas: test alert"});
  EXPECT_EQ(HeaderValues(requests[1], "Priority"), std::vector<std::string>{"3"});
  EXPECT_TRUE(HeaderValues(requests[1], "Authorization").empty());
  EXPECT_EQ(requests[1]["body"], "This is a test alert from Spindlewatch V3.5.");
}

TEST_F(ChannelTest, ALoginInTheUrlBecomesBasicAuthorization) {
  std::string out = dir.File("requests.jsonl");
  apptest::HttpServer server("record", out);
  ChannelSettings settings;
  settings.webhookUrl = "http://ops:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/h";
  EXPECT_TRUE(appcore::SendToChannel(Channel::Webhook, settings, SampleAlert()).delivered);
  auto requests = Requests(out);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(HeaderValues(requests[0], "Authorization"),
            std::vector<std::string>{"Basic " + appcore::Base64Encode("ops:s3cret")});
}

struct FailureCase {
  const char* name;
  const char* mode;
  sw::AppKey key;
  const char* detail;  // the end of the text
};

class ChannelFailureTest : public ChannelTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ChannelFailureTest, SaysWhyAndTakesNoLongerThanTheLimit) {
  const FailureCase& c = GetParam();
  apptest::HttpServer server(c.mode, dir.File("requests.jsonl"));
  ChannelSettings settings;
  settings.webhookUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
  auto start = std::chrono::steady_clock::now();
  appcore::ChannelResult r = appcore::SendToChannel(Channel::Webhook, settings, SampleAlert(), 1500);
  long long took = ElapsedMs(start);
  EXPECT_FALSE(r.delivered);
  std::string where = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
  std::wstring expected = c.key == sw::CHANNEL_TIMEOUT
                              ? appcore::LocFormat(c.key, where, 2)
                              : c.key == sw::CHANNEL_CLOSED ? appcore::LocFormat(c.key, where)
                              : appcore::LocFormat(c.key, where, 500, std::string("Internal Server Error"),
                                                   std::string(c.detail));
  EXPECT_EQ(r.error, expected) << common::ToUtf8(r.error);
  EXPECT_LT(took, 3000);
  if (c.key == sw::CHANNEL_TIMEOUT) {
    EXPECT_GE(took, 1400);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ChannelFailureTest,
    ::testing::Values(FailureCase{"NeverAnswers", "silent", sw::CHANNEL_TIMEOUT, ""},
                      FailureCase{"Answers500", "status500", sw::CHANNEL_HTTP_STATUS, ": topic is broken"},
                      FailureCase{"ClosesAtOnce", "close", sw::CHANNEL_CLOSED, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, NobodyListeningAndNoSuchHostAreReported) {
  // A port that was free a moment ago.
  int port = 0;
  {
    apptest::HttpServer gone("close", dir.File("x"));
    port = gone.port();
  }
  ChannelSettings settings;
  settings.webhookUrl = "http://127.0.0.1:" + std::to_string(port) + "/";
  appcore::ChannelResult r = appcore::SendToChannel(Channel::Webhook, settings, SampleAlert(), 3000);
  EXPECT_EQ(r.error, appcore::LocFormat(sw::CHANNEL_CANNOT_CONNECT,
                                        "http://127.0.0.1:" + std::to_string(port) + "/",
                                        std::string("Connection refused")));
  settings.webhookUrl = "http://no-such-host.invalid/";
  r = appcore::SendToChannel(Channel::Webhook, settings, SampleAlert(), 3000);
  EXPECT_FALSE(r.delivered);
  EXPECT_EQ(common::ToUtf8(r.error).rfind("The server no-such-host.invalid was not found", 0), 0u)
      << common::ToUtf8(r.error);
  settings.webhookUrl = "gopher://x/";
  r = appcore::SendToChannel(Channel::Webhook, settings, SampleAlert());
  EXPECT_EQ(r.error, appcore::LocFormat(sw::CHANNEL_BAD_URL, std::string("gopher://x/"),
                                        std::string("only http:// and https:// addresses are supported")));
}

// --- HTTPS ------------------------------------------------------------------

class ChannelTlsTest : public ChannelTest {
 protected:
  static std::vector<std::string> Cert(const std::string& name) {
    return apptest::TrustTestCa::Cert(name);
  }
  apptest::TrustTestCa trust;
};

TEST_F(ChannelTlsTest, WebhookAndPushOverHttps) {
  std::string out = dir.File("requests.jsonl");
  apptest::HttpServer server("record", out, Cert("good"));
  ChannelSettings settings;
  settings.webhookUrl = "https://localhost:" + std::to_string(server.port()) + "/hook";
  settings.pushUrl = "https://127.0.0.1:" + std::to_string(server.port()) + "/topic";
  settings.pushToken = "secret";
  for (Channel c : {Channel::Webhook, Channel::Push}) {
    appcore::ChannelResult r = appcore::SendToChannel(c, settings, SampleAlert());
    EXPECT_TRUE(r.delivered) << common::ToUtf8(r.error);
  }
  auto requests = Requests(out);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/hook");
  EXPECT_EQ(requests[0]["body"], appcore::AlertJson(SampleAlert()));
  EXPECT_EQ(HeaderValues(requests[0], "Host"),
            std::vector<std::string>{"localhost:" + std::to_string(server.port())});
  EXPECT_EQ(requests[1]["path"], "/topic");
  EXPECT_EQ(HeaderValues(requests[1], "Authorization"), std::vector<std::string>{"Bearer secret"});
  EXPECT_EQ(HeaderValues(requests[1], "Priority"), std::vector<std::string>{"5"});
}

// The same check and the same words as the mail client; the server that
// cannot prove who it is receives nothing.
TEST_F(ChannelTlsTest, WrongHostAndUnknownCaAreRefused) {
  const struct {
    const char* cert;
    const char* host;
    const char* reason;
  } cases[] = {
      {"wronghost", "localhost", "certificate not accepted: hostname mismatch"},
      {"wronghost", "127.0.0.1", "certificate not accepted: IP address mismatch"},
      {"unknownca", "localhost", "certificate not accepted: unable to get local issuer certificate"},
      {"expired", "localhost", "certificate not accepted: certificate has expired"},
  };
  for (const auto& c : cases) {
    std::string out = dir.File(std::string(c.cert) + c.host + ".jsonl");
    apptest::HttpServer server("record", out, Cert(c.cert));
    ChannelSettings settings;
    settings.pushUrl = std::string("https://") + c.host + ":" + std::to_string(server.port()) + "/t";
    settings.pushToken = "secret";
    appcore::ChannelResult r = appcore::SendToChannel(Channel::Push, settings, SampleAlert());
    EXPECT_FALSE(r.delivered);
    EXPECT_EQ(r.error, appcore::LocFormat(sw::CHANNEL_TLS_FAILED, settings.pushUrl,
                                          std::string(c.reason)))
        << common::ToUtf8(r.error);
    EXPECT_EQ(ReadFile(out), "") << c.cert;
  }
}

// --- The command hook -------------------------------------------------------

TEST_F(ChannelTest, CommandGetsTheAlertInItsEnvironmentAndOnStandardInput) {
  std::string script = dir.File("hook.sh");
  apptest::WriteFile(script,
                     "#!/bin/sh\n"
                     "printf '%s|%s|%s|%s|%s' \"$SPINDLEWATCH_LEVEL\" \"$SPINDLEWATCH_DEVICE\" "
                     "\"$SPINDLEWATCH_SERIAL\" \"$SPINDLEWATCH_MODEL\" \"$SPINDLEWATCH_REASONS\" "
                     "> \"$1/env.txt\"\n"
                     "cat > \"$1/stdin.txt\"\n"
                     "printf '%s|' \"$@\" > \"$1/args.txt\"\n");
  chmod(script.c_str(), 0755);
  ChannelSettings settings;
  settings.command = script + " " + dir.path() + " 'two words' $HOME";
  appcore::ChannelResult r = appcore::SendToChannel(Channel::Command, settings, SampleAlert());
  EXPECT_TRUE(r.delivered) << common::ToUtf8(r.error);
  EXPECT_EQ(ReadFile(dir.File("env.txt")),
            "failing|2|HY7K2T0A83F1|Hyperion HD2000-7K DT|"
            "Threshold reached: Reallocated Sector Count (value 36, threshold 36).\n"
            "Too hot: 61 C, the warning level is 60.0 C.");
  EXPECT_EQ(ReadFile(dir.File("stdin.txt")), appcore::AlertJson(SampleAlert()) + "\n");
  // No shell: $HOME is a word like any other.
  EXPECT_EQ(ReadFile(dir.File("args.txt")), dir.path() + "|two words|$HOME|");
}

TEST_F(ChannelTest, CommandFailuresAreReported) {
  std::string failing = dir.File("fail.sh");
  apptest::WriteFile(failing, "#!/bin/sh\necho 'first line'\necho 'cannot reach the pager' >&2\nexit 3\n");
  chmod(failing.c_str(), 0755);
  std::string slow = dir.File("slow.sh");
  apptest::WriteFile(slow, "#!/bin/sh\nsleep 30 &\nsleep 30\n");
  chmod(slow.c_str(), 0755);
  const struct {
    std::string line;
    std::wstring expected;
  } cases[] = {
      {"/nonexistent/alert-hook --now",
       appcore::LocFormat(sw::CHANNEL_COMMAND_NOT_STARTED, std::string("/nonexistent/alert-hook"),
                          std::string("No such file or directory"))},
      {"no-such-command-anywhere",
       appcore::LocFormat(sw::CHANNEL_COMMAND_NOT_STARTED, std::string("no-such-command-anywhere"),
                          std::string("No such file or directory"))},
      {failing, appcore::LocFormat(sw::CHANNEL_COMMAND_FAILED, failing, 3,
                                   std::string(": cannot reach the pager"))},
      {slow, appcore::LocFormat(sw::CHANNEL_COMMAND_TIMEOUT, slow, 2)},
      {"   ", appcore::LocText(sw::CHANNEL_COMMAND_EMPTY)},
      {"x 'open", appcore::LocFormat(sw::CHANNEL_COMMAND_BAD, std::string("a ' is not closed"))},
  };
  for (const auto& c : cases) {
    ChannelSettings settings;
    settings.command = c.line;
    auto start = std::chrono::steady_clock::now();
    appcore::ChannelResult r = appcore::SendToChannel(Channel::Command, settings, SampleAlert(), 1500);
    EXPECT_FALSE(r.delivered) << c.line;
    EXPECT_EQ(r.error, c.expected) << common::ToUtf8(r.error);
    EXPECT_LT(ElapsedMs(start), 3000) << c.line;
  }
}

// --- All channels at once ---------------------------------------------------

TEST_F(ChannelTest, OneSilentChannelHoldsUpNoOther) {
  apptest::HttpServer silent("silent", dir.File("unused"));
  std::string out = dir.File("requests.jsonl");
  apptest::HttpServer push("record", out);
  ChannelSettings settings;
  settings.on = {true, true, true};
  settings.webhookUrl = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
  settings.pushUrl = "http://127.0.0.1:" + std::to_string(push.port()) + "/t";
  settings.command = "/bin/sh -c 'cat > " + dir.File("stdin.txt") + "'";
  auto start = std::chrono::steady_clock::now();
  auto results = appcore::SendToChannels(settings, SampleAlert(), 2000);
  long long took = ElapsedMs(start);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_FALSE(results[0].delivered);
  EXPECT_EQ(results[0].channel, Channel::Webhook);
  EXPECT_TRUE(results[1].delivered) << common::ToUtf8(results[1].error);
  EXPECT_TRUE(results[2].delivered) << common::ToUtf8(results[2].error);
  EXPECT_EQ(Requests(out).size(), 1u);
  EXPECT_EQ(ReadFile(dir.File("stdin.txt")), appcore::AlertJson(SampleAlert()) + "\n");
  EXPECT_LT(took, 3500);  // side by side, not one after another
  EXPECT_EQ(appcore::ChannelStatusText(results[0]),
            L"Webhook: " + appcore::LocFormat(sw::CHANNEL_TIMEOUT, settings.webhookUrl, 2));
  EXPECT_EQ(appcore::ChannelStatusText(results[1]), L"Push: sent.");

  // Channels that are off get nothing.
  settings.on = {false, true, false};
  results = appcore::SendToChannels(settings, SampleAlert(), 2000);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].channel, Channel::Push);
}

// --- Settings ---------------------------------------------------------------

TEST_F(ChannelTest, SettingsTravelInTheTailAndOlderFilesGetDefaults) {
  appcore::AppState saved = appcore::State();
  appcore::State().configPath = common::FromUtf8(dir.File("sw.cfg"));
  appcore::AppConfig config;
  appcore::SetConfigDefaults(&config);
  EXPECT_EQ(config.tail.webhookOn + config.tail.pushOn + config.tail.commandOn, 0);
  config.tail.webhookOn = 1;
  config.tail.commandOn = 1;
  appcore::CopyField(config.tail.webhookUrl, appcore::kChannelUrlSize, "https://h/hook");
  appcore::CopyField(config.tail.pushUrl, appcore::kChannelUrlSize, "https://h/topic");
  appcore::CopyField(config.tail.pushToken, appcore::kChannelTokenSize, "tk_secret_token");
  appcore::CopyField(config.tail.alertCommand, appcore::kChannelCommandSize, "/bin/true 'a b'");
  ASSERT_EQ(appcore::SaveConfig(config), 1);
  std::string file = ReadFile(dir.File("sw.cfg"));
  EXPECT_EQ(file.size(), appcore::kBaseRecordSize + 4 + sizeof(appcore::ConfigTail));
  EXPECT_EQ(file.find("tk_secret_token"), std::string::npos);  // scrambled
  EXPECT_NE(file.find("https://h/hook"), std::string::npos);
  // The fields come after those of earlier versions.
  EXPECT_EQ(offsetof(appcore::ConfigTail, webhookOn), 4u);

  appcore::AppConfig loaded;
  ASSERT_EQ(appcore::LoadConfig(&loaded), 1);
  ChannelSettings s = appcore::ChannelSettingsOf(loaded);
  EXPECT_EQ(s.on, (std::array<bool, 3>{true, false, true}));
  EXPECT_EQ(s.webhookUrl, "https://h/hook");
  EXPECT_EQ(s.pushUrl, "https://h/topic");
  EXPECT_EQ(s.pushToken, "tk_secret_token");
  EXPECT_EQ(s.command, "/bin/true 'a b'");

  // A file of the version before: a tail of four bytes.
  std::string older = file.substr(0, appcore::kBaseRecordSize);
  std::uint32_t four = 4;
  older.append(reinterpret_cast<const char*>(&four), 4);
  older.append(file, appcore::kBaseRecordSize + 4, 4);
  apptest::WriteFile(dir.File("sw.cfg"), older);
  ASSERT_EQ(appcore::LoadConfig(&loaded), 1);
  s = appcore::ChannelSettingsOf(loaded);
  EXPECT_FALSE(s.AnyOn());
  EXPECT_EQ(s.webhookUrl, "");
  EXPECT_EQ(s.command, "");
  EXPECT_EQ(loaded.tail.desktopNotifications, config.tail.desktopNotifications);

  // Garbage in the switches turns the channel off.
  std::string garbage = file;
  garbage[appcore::kBaseRecordSize + 4 + offsetof(appcore::ConfigTail, pushOn)] = 7;
  apptest::WriteFile(dir.File("sw.cfg"), garbage);
  ASSERT_EQ(appcore::LoadConfig(&loaded), 1);
  EXPECT_EQ(loaded.tail.pushOn, 0);
  appcore::State() = saved;
}

TEST_F(ChannelTest, SettingsProblemsAreNamed) {
  ChannelSettings s;
  s.webhookUrl = "www.example.org/hook";
  s.pushUrl = "https://ntfy.example.org/disks";
  s.command = "";
  EXPECT_EQ(appcore::ChannelSettingsProblem(Channel::Webhook, s),
            appcore::LocFormat(sw::CHANNEL_BAD_URL, s.webhookUrl,
                               std::string("it does not begin with http:// or https://")));
  EXPECT_EQ(appcore::ChannelSettingsProblem(Channel::Push, s), L"");
  EXPECT_EQ(appcore::ChannelSettingsProblem(Channel::Command, s),
            appcore::LocText(sw::CHANNEL_COMMAND_EMPTY));
}

}  // namespace
