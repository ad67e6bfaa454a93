// pageserver_bench [seconds] [connections] [parts, e.g. 13]
// Packs the manual into a book and measures, side by side in one run, the
// page server's previous connection handling (a pool of 64 threads, one
// connection each), the current one (event loops), and nginx serving the
// same files when it is installed:
//   1. throughput and latency at `connections` keep-alive clients;
//   2. a normal request while 2000 idle and 100 slowloris connections are
//      held;
//   3. the server's RSS before, during and after a burst of four requests
//      with 1.7 million small headers each.
// Each server runs in a process of its own, so that its RSS is its own.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "book_writer.h"
#include "load_client.h"
#include "page_server.h"
#include "text_util.h"
#include "thread_pool_server.h"

using namespace bookloom;
namespace fs = std::filesystem;

namespace {

enum class Kind { Old, New, Nginx };

const char* Name(Kind k) {
  switch (k) {
    case Kind::Old: return "old: thread pool (64)";
    case Kind::New: return "new: event loops";
    case Kind::Nginx: return "nginx";
  }
  return "";
}

struct Served {
  pid_t pid = -1;
  int port = 0;
  std::string prefix;  // put before "/" + entry name
};

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Starts the viewer's page server (old or new handling) in a child process.
Served SpawnPageServer(Kind kind, const std::string& book) {
  int p[2];
  if (::pipe(p) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    TPageServer pages(TMimeTable::CreateDefault(), nullptr);
    pages.MakeUrlPrefix(u"qz.8");
    pages.SetBook(std::make_shared<TQzLzhArchive>(book));
    TThreadPoolServer old(pages);
    int port = 0;
    if (kind == Kind::New && pages.Start()) port = pages.ServerPort();
    if (kind == Kind::Old && old.Start(kFirstPort, kLastPort)) port = old.Port();
    const std::string line = std::to_string(port) + " " + U16ToUtf8(pages.UrlPrefix()) + "\n";
    [[maybe_unused]] ssize_t n = ::write(p[1], line.data(), line.size());
    for (;;) ::pause();
  }
  ::close(p[1]);
  char buf[256] = {};
  const ssize_t n = ::read(p[0], buf, sizeof buf - 1);
  ::close(p[0]);
  Served s;
  s.pid = pid;
  if (n > 0) {
    const std::string line(buf, std::size_t(n));
    s.port = std::atoi(line.c_str());
    s.prefix = line.substr(line.find(' ') + 1);
    s.prefix.erase(s.prefix.find_last_not_of("\r\n") + 1);
  }
  return s;
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// nginx on a free loopback port serving `www`; pid -1 when not installed.
Served SpawnNginx(const fs::path& dir, const std::string& probe) {
  Served s;
  if (std::system("command -v nginx >/dev/null 2>&1") != 0) return s;
  s.port = FreePort();
  const fs::path conf = dir / "nginx.conf";
  std::ofstream(conf) << (::geteuid() == 0 ? "user root;\n" : "")
                      << "worker_processes auto;\ndaemon off;\nmaster_process on;\n"
                         "pid " << (dir / "nginx.pid").string() << ";\n"
                      << "error_log " << (dir / "error.log").string() << ";\n"
                      << "events { worker_connections 8192; }\n"
                         "http { access_log off; keepalive_requests 100000000;\n"
                         "  server { listen 127.0.0.1:" << s.port << "; root " << (dir / "www").string()
                      << "; } }\n";
  s.pid = ::fork();
  if (s.pid == 0) {
    const std::string p = dir.string(), c = conf.string(), e = (dir / "error.log").string();
    ::execlp("nginx", "nginx", "-p", p.c_str(), "-c", c.c_str(), "-e", e.c_str(), nullptr);
    ::_exit(127);
  }
  for (int i = 0; i < 100; ++i) {
    if (TimedGet(s.port, probe, 1000) >= 0) return s;
    SleepMs(50);
  }
  std::printf("nginx did not start (see %s)\n", (dir / "error.log").c_str());
  ::kill(s.pid, SIGTERM);
  ::waitpid(s.pid, nullptr, 0);
  return Served{};
}

// Stops the server; returns the CPU seconds it used (nginx: with its
// workers, which its master has reaped by then).
double Stop(Served& s, Kind kind) {
  if (s.pid <= 0) return 0;
  ::kill(s.pid, kind == Kind::Nginx ? SIGTERM : SIGKILL);
  rusage ru{};
  ::wait4(s.pid, nullptr, 0, &ru);
  s.pid = -1;
  auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return sec(ru.ru_utime) + sec(ru.ru_stime);
}

double RssMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

std::vector<std::string> Targets(const Served& s, const std::vector<std::string>& pages) {
  std::vector<std::string> t;
  for (const auto& p : pages) t.push_back(s.prefix + "/" + p);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int connections = argc > 2 ? std::max(1, std::atoi(argv[2])) : 64;
  const std::string parts = argc > 3 ? argv[3] : "123";
  auto part = [&](char c) { return parts.find(c) != std::string::npos; };
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
  const fs::path dir = fs::temp_directory_path() / ("pageserver_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir / "www");
  const std::string book = (dir / "manual.pagemint").string();
  std::string error;
  const std::string manual = SW_MANUAL_DIR;
  if (!WriteBook(manual, manual + "/book.desc", "", book, 200, error)) {
    std::fprintf(stderr, "cannot pack the manual: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::string> pages;
  {
    TQzLzhArchive archive(book);
    if (!archive.FOpen) {
      std::fprintf(stderr, "cannot open %s\n", book.c_str());
      return 1;
    }
    for (int i = 0; i < archive.FileCount(); ++i) {
      std::u16string name = archive.FileRecordAt(i)->filename;
      if (name.empty() || name[0] == u'#') continue;
      TBytes data;
      if (archive.GetFileAsync(name, data) != QzStatus::Ok || data.empty()) continue;
      std::replace(name.begin(), name.end(), u'\\', u'/');
      const std::string n = U16ToUtf8(name);
      pages.push_back(n);
      fs::create_directories((dir / "www" / n).parent_path());
      std::ofstream(dir / "www" / n, std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    std::printf("book: the manual, %zu pages served round-robin, %ju bytes packed\n", pages.size(),
                std::uintmax_t(fs::file_size(book)));
  }

  // 1. Throughput and latency.
  if (part('1')) {
  std::printf("\n1. %d keep-alive connections, %.0f s each\n", connections, seconds);
  std::printf("   %-24s %10s %9s %9s %9s %8s %12s\n", "server", "requests/s", "p50 ms", "p99 ms",
              "max ms", "errors", "CPU us/req");
  double rate[3] = {0, 0, 0}, cpu[3] = {0, 0, 0};
  for (Kind k : {Kind::Old, Kind::New, Kind::Nginx}) {
    Served s = k == Kind::Nginx ? SpawnNginx(dir, "/" + pages.front()) : SpawnPageServer(k, book);
    if (s.pid <= 0 || s.port == 0) {
      std::printf("   %-24s not installed, skipped\n", Name(k));
      continue;
    }
    const TLoadResult r = RunKeepAliveLoad(s.port, Targets(s, pages), connections, seconds);
    const double cpuS = Stop(s, k);
    rate[int(k)] = double(r.requests) / r.seconds;
    cpu[int(k)] = r.requests ? cpuS * 1e6 / double(r.requests) : 0;
    std::printf("   %-24s %10.0f %9.2f %9.2f %9.2f %8zu %12.1f\n", Name(k), rate[int(k)],
                r.Percentile(0.5), r.Percentile(0.99), r.Max(), r.errors, cpu[int(k)]);
  }
  if (rate[int(Kind::Nginx)] > 0) {
    std::printf("   ratio to nginx, requests/s: old %.2fx, new %.2fx\n", rate[0] / rate[2],
                rate[1] / rate[2]);
    // On a machine shared with other work the wall-clock rate follows each
    // server's share of the CPU; requests per CPU second do not.
    std::printf("   ratio to nginx, requests per CPU second: old %.2fx, new %.2fx\n", cpu[2] / cpu[0],
                cpu[2] / cpu[1]);
  }
  else
    std::printf("   ratio to nginx: skipped (nginx not installed)\n");
  }

  // 2. A normal request while idle and slowloris connections are held.
  const int tries = 10, timeoutMs = 5000;
  if (part('2')) {
  std::printf("\n2. a normal request on a new connection while 2000 idle and 100 slowloris"
              " connections are held (%d tries, %d s limit each)\n", tries, timeoutMs / 1000);
  for (Kind k : {Kind::Old, Kind::New}) {
    Served s = SpawnPageServer(k, book);
    const std::string target = s.prefix + "/" + pages.front();
    std::vector<double> ms;
    int failed = 0;
    {
      THeldConnections held(s.port, target, 2000, 100);
      SleepMs(1500);
      for (int i = 0; i < tries; ++i) {
        const double t = TimedGet(s.port, target, timeoutMs);
        if (t < 0) {
          ++failed;
          if (failed >= 2) break;  // it does not answer; do not wait for every try
        } else {
          ms.push_back(t);
        }
      }
    }
    Stop(s, k);
    std::sort(ms.begin(), ms.end());
    std::printf("   %-24s answered %zu", Name(k), ms.size());
    if (!ms.empty())
      std::printf(", ms: min %.2f, median %.2f, max %.2f", ms.front(), ms[ms.size() / 2], ms.back());
    if (failed) std::printf(", %d without an answer within %d s", failed, timeoutMs / 1000);
    std::printf("\n");
  }
  }

  // 3. Memory around a burst of oversized requests.
  if (part('3')) {
  std::printf("\n3. RSS around a burst of 4 parallel requests with 1.7 million headers each\n");
  for (Kind k : {Kind::Old, Kind::New}) {
    Served s = SpawnPageServer(k, book);
    // Warm up: a few normal requests first.
    RunKeepAliveLoad(s.port, Targets(s, pages), 8, 0.5);
    SleepMs(500);
    const double before = RssMb(s.pid);
    std::atomic<bool> done{false};
    double peak = before;
    std::thread sampler([&] {
      while (!done) {
        peak = std::max(peak, RssMb(s.pid));
        SleepMs(20);
      }
    });
    const auto t0 = std::chrono::steady_clock::now();
    const int answered = SendOversized(s.port, 1700000, 4);
    const double burstS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    SleepMs(3000);
    done = true;
    sampler.join();
    const double after = RssMb(s.pid);
    const bool serves = TimedGet(s.port, s.prefix + "/" + pages.front(), timeoutMs) >= 0;
    Stop(s, k);
    std::printf("   %-24s before %.1f MB, peak %.1f MB, 3 s after %.1f MB (%+.1f MB); %d of 4 answered"
                " in %.1f s; serves after: %s\n",
                Name(k), before, peak, after, after - before, answered, burstS, serves ? "yes" : "no");
  }
  }
  fs::remove_all(dir);
  return 0;
}
