// The page server under hostile load: 500 idle connections and 20 slowloris
// sockets are held while normal and oversized requests come in. The test
// checks the order of events (served while held, slowloris cut before the
// idle ones, idle ones cut later, still serving after), never a duration;
// the server's time-outs are shortened so that the whole runs in seconds.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "book_fixtures.h"
#include "http_client_fixtures.h"
#include "page_server.h"
#include "text_util.h"

namespace bookloom {
namespace {

using namespace test;

constexpr int kIdle = 500;
constexpr int kSlow = 20;

// Polls `done` until it holds; fails the test after a minute (a hang, not
// a slow machine).
template <class F>
bool Eventually(F done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds) ::close(fd);
  }
  std::size_t Closed() const {
    std::size_t n = 0;
    for (int fd : fds) n += ClosedByPeer(fd);
    return n;
  }
};

TEST(PageServerLoad, IdleAndSlowClientsDoNotStallIt) {
  TempDir dir;
  std::vector<TBookEntry> e(2);
  e[0].name = u"index.html";
  e[0].data = Text("<html>index</html>");
  e[1].name = u"big.htm";
  e[1].data = Filler(200000);
  WriteBytes(dir.file("book.pagemint"), BuildContainer(e));
  auto book = std::make_shared<TQzLzhArchive>(dir.file("book.pagemint"));
  ASSERT_TRUE(book->FOpen);

  TPageServer server(TMimeTable::CreateDefault(), nullptr);
  THttpServerOptions opt;
  opt.headerTimeout = std::chrono::milliseconds(5000);
  opt.idleTimeout = std::chrono::milliseconds(12000);
  server.SetServerOptions(opt);
  ASSERT_TRUE(server.Start());
  server.MakeUrlPrefix(u"qz.8");
  server.SetBook(book);
  const int port = server.ServerPort();
  const std::string prefix = U16ToUtf8(server.UrlPrefix());
  auto get = [&](const std::string& name) {
    return RawExchange(port, "GET " + prefix + "/" + name + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  };

  Sockets idle, slow;
  for (int i = 0; i < kIdle; ++i) {
    const int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0) << i;
    idle.fds.push_back(fd);
  }
  for (int i = 0; i < kSlow; ++i) {
    const int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0) << i;
    SendAll(fd, "GET " + prefix + "/index.html HTTP/1.1\r\nHost: x\r\nX-Slow: ");
    slow.fds.push_back(fd);
  }
  // Slowloris: one more header byte every 100 ms, never ending the header.
  std::atomic<bool> stopTrickle{false};
  std::thread trickle([&] {
    while (!stopTrickle) {
      for (int fd : slow.fds) ::send(fd, "s", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  ASSERT_TRUE(Eventually([&] { return server.ServerStats().open == kIdle + kSlow; }))
      << server.ServerStats().open;

  // 1. While all are held: normal requests are answered, on fresh and on
  //    kept-alive connections, and oversized ones get the specified reply.
  for (int i = 0; i < 20; ++i) {
    const std::string r = get(i % 2 ? "index.html" : "big.htm");
    ASSERT_EQ(StatusOf(r), 200) << i;
    EXPECT_EQ(BodyOf(r).size(), i % 2 ? 18u : 200000u);
  }
  {
    const int fd = ConnectLoopback(port);
    for (int i = 0; i < 10; ++i) {
      SendAll(fd, "GET " + prefix + "/index.html HTTP/1.1\r\nHost: x\r\n\r\n");
      EXPECT_EQ(BodyOf(ReadResponse(fd)), "<html>index</html>") << i;
    }
    ::close(fd);
  }
  const std::string bad =
      "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 23\r\n"
      "Connection: close\r\n\r\nStatus 400: Bad Request";
  std::string manyHeaders;
  while (manyHeaders.size() < (2u << 20)) manyHeaders += "X-a: b\r\n";
  const std::string oversized[] = {
      "GET /" + std::string(kMaxRequestSize + 1, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET /index.html HTTP/1.1\r\nX-Big: " + std::string(kMaxHeaderSize, 'b') + "\r\n\r\n",
      "GET /index.html HTTP/1.1\r\n" + manyHeaders + "\r\n",
  };
  for (const auto& req : oversized) EXPECT_EQ(RawExchange(port, req), bad);
  EXPECT_EQ(StatusOf(get("index.html")), 200);

  THttpServerStats s = server.ServerStats();
  EXPECT_EQ(s.headerTimeouts, 0u) << "slowloris cut before the normal requests were served";
  EXPECT_EQ(s.idleTimeouts, 0u);
  EXPECT_EQ(s.evicted, 0u);
  EXPECT_EQ(slow.Closed(), 0u);
  EXPECT_EQ(idle.Closed(), 0u);

  // 2. The slowloris sockets are cut by the header time-out, while the
  //    idle connections are still kept.
  ASSERT_TRUE(Eventually([&] { return slow.Closed() == kSlow; })) << slow.Closed();
  s = server.ServerStats();
  EXPECT_EQ(s.headerTimeouts, std::size_t(kSlow));
  EXPECT_EQ(s.idleTimeouts, 0u);
  EXPECT_EQ(idle.Closed(), 0u);
  stopTrickle = true;
  trickle.join();

  // 3. Then the idle connections are freed by the keep-alive time-out, and
  //    the server still serves.
  ASSERT_TRUE(Eventually([&] { return idle.Closed() == kIdle; })) << idle.Closed();
  EXPECT_EQ(server.ServerStats().idleTimeouts, std::size_t(kIdle));
  EXPECT_EQ(BodyOf(get("index.html")), "<html>index</html>");
  EXPECT_TRUE(Eventually([&] { return server.ServerStats().open == 0; }));
}

TEST(PageServerLoad, AFullServerMakesRoomForANewClient) {
  // At the connection limit the longest idle connection gives way.
  TPageServer server(TMimeTable::CreateDefault(), nullptr);
  THttpServerOptions opt;
  opt.maxConnections = 50;
  opt.threads = 1;
  server.SetServerOptions(opt);
  ASSERT_TRUE(server.Start());
  Sockets idle;
  for (int i = 0; i < 50; ++i) idle.fds.push_back(ConnectLoopback(server.ServerPort()));
  ASSERT_TRUE(Eventually([&] { return server.ServerStats().open == 50; }));
  const std::string r =
      RawExchange(server.ServerPort(), "GET /:default.html HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(r), 200);
  EXPECT_EQ(server.ServerStats().evicted, 1u);
  EXPECT_TRUE(ClosedByPeer(idle.fds.front()));  // the oldest one
  EXPECT_EQ(idle.Closed(), 1u);
}

TEST(PageServerLoad, RequestMemoryIsBoundedInTotal) {
  // Four half-sent long request lines against a 200 KB budget: the ones
  // that no longer fit are refused with 503, the server keeps serving.
  TPageServer server(TMimeTable::CreateDefault(), nullptr);
  THttpServerOptions opt;
  opt.memoryBudget = 200000;
  opt.threads = 1;
  server.SetServerOptions(opt);
  ASSERT_TRUE(server.Start());
  Sockets partial;
  for (int i = 0; i < 4; ++i) {
    partial.fds.push_back(ConnectLoopback(server.ServerPort()));
    SendAll(partial.fds.back(), "GET /" + std::string(100000, 'a'));
  }
  auto answered = [&] {
    std::size_t n = 0;
    char c;
    for (int fd : partial.fds) n += ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    return n;
  };
  ASSERT_TRUE(Eventually([&] {
    const std::size_t refused = server.ServerStats().refused;
    return refused >= 2 && answered() == refused;
  }));
  std::size_t refused = 0;
  for (int fd : partial.fds) {
    char c;
    if (::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1) {
      const std::string r = ReadResponse(fd);
      EXPECT_EQ(r.substr(0, r.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
      ++refused;
    }
  }
  EXPECT_LT(refused, 4u);
  EXPECT_EQ(StatusOf(RawExchange(server.ServerPort(), "GET /:default.html HTTP/1.1\r\nConnection: close\r\n\r\n")), 200);
}

}  // namespace
}  // namespace bookloom
