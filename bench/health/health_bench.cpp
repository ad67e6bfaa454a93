// Reading every drive of a 24-drive simulated machine the way hwscope-info
// --json does, in process and through hwscope-helper:
//   new: hwscope-info itself (one snapshot call per drive);
//   old: the same data read one export per value, as hwscope-info did
//        before the snapshot (this program in --old-survey mode).
// Round trips are counted by a relay between the client and the helper
// that counts request frames; times are the median wall time of whole runs
// (Init, the survey, Cleanup) without the relay.
//
//   health_bench [runs]   (default 9)
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "health/smart_source.h"
#include "health/verdict.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace {

using Clock = std::chrono::steady_clock;
// The simulated machine's drive count; MachineJson builds this many drives and volumes, and the
// per-drive column of the round-trip table divides by it.
constexpr int kDrives = 24;

// Builds the attribute array shared by every ATA drive, one object per listed id with fixed flags,
// current and worst values. Raw is the id modulo 7 except for 194, which gets 38; threshold is 36
// for ids 1 and 5 and 0 otherwise. For example, id 9 gives raw 2 and threshold 0.
std::string AtaAttributes() {
  static const int ids[] = {1, 3, 4, 5, 7, 9, 10, 12, 184, 187, 188, 190, 194, 196, 197, 198, 199, 241};
  std::string out;
  for (int id : ids) {
    // The separator is empty only before the first entry, so entries are comma-separated with no
    // leading or trailing comma.
    out += (out.empty() ? "" : ", ") + std::string("{\"id\": ") + std::to_string(id) +
           ", \"flags\": 50, \"current\": 100, \"worst\": 99, \"raw\": " +
           std::to_string(id == 194 ? 38 : id % 7) + ", \"threshold\": " +
           std::to_string(id == 5 || id == 1 ? 36 : 0) + "}";
  }
  return "\"attributes\": [" + out + "]";
}

// Writes the machine description that the helper and hwscope-info read through
// SPINDLEWATCH_MACHINE. Drive i takes kinds[i % 3], so drives 1, 4, 7 and so on are NVMe and carry
// no attribute array. Volume i gets letter 'C' + i and lists disk i, so the 24 volumes run from C
// to Z.
std::string MachineJson() {
  static const char* const kinds[] = {
      R"("kind": "ata", "bus": "SATA", "bridge": "native")",
      R"("kind": "nvme", "bus": "NVMe", "bridge": "storage-query")",
      R"("kind": "ata", "bus": "USB", "bridge": "sat")",
  };
  std::string d, v;
  for (int i = 0; i < kDrives; ++i) {
    // Matches the kinds table, where index 1 is the only entry that is not ATA.
    const bool ata = i % 3 != 1;
    d += (i ? ",\n" : "") + std::string("{\"number\": ") + std::to_string(i) + ", " + kinds[i % 3] +
         ", \"serial\": \"BENCH" + std::to_string(i) + "\"" + (ata ? ", " + AtaAttributes() : "") +
         "}";
    v += (i ? ", " : "") + std::string("{\"letter\": \"") + static_cast<char>('C' + i) +
         "\", \"disks\": [" + std::to_string(i) + "], \"size\": 500000000000}";
  }
  return "{\"drives\": [" + d + "], \"volumes\": [" + v + "]}";
}

// The old read: every value of every drive by its own export, the verdict
// from the same single queries.
int OldSurvey() {
  // A nonzero Init result ends the survey with exit code 1 before any per-device export is called.
  if (HwscopeDll_Smart_Init(false, nullptr, false) != 0) return 1;
  health::LibrarySmartSource source;
  std::size_t values = 0;
  // Devices are walked with the library's First/Next cursor, which ends at the first negative id.
  for (int device = HwscopeDll_Smart_GetPhysicalDeviceIDFirst(); device >= 0;
       device = HwscopeDll_Smart_GetPhysicalDeviceIDNext()) {
    // One scratch buffer serves every string query and its contents are thrown away; only the
    // calls themselves, and so the round trips through the helper, matter here.
    wchar_t text[256];
    int length = 256;
    unsigned ulength = 256;
    bool solid = false;
    HwscopeDll_Smart_GetDeviceModelNumber(text, &length, device);
    HwscopeDll_Smart_GetDeviceSerialNumber(text, &ulength, device);
    // Each length is passed by pointer, so it is set again before every call to the size the next
    // query may use.
    length = 256;
    HwscopeDll_Smart_GetDeviceFirmWareRev(text, &length, device);
    length = 64;
    HwscopeDll_Smart_GetDeviceInterface(text, &length, &solid, device);
    length = 32;
    HwscopeExt_Smart_GetBridgeName(text, &length, device);
    length = 256;
    HwscopeExt_Smart_GetBridgeChoice(text, &length, device);
    unsigned megabytes = 0;
    HwscopeDll_Smart_GetDeviceCapacity(&megabytes, device);
    int numbers[126];
    int count = 126;
    // count is used as the number of filled entries only when the query succeeds. Each disk number
    // below 26 then costs one more export to turn it into a drive letter.
    if (HwscopeDll_Smart_GetDevicePartitionInfo(numbers, &count, device) == 0)
      for (int i = 0; i < count; ++i) {
        wchar_t letter = 0;
        if (numbers[i] < 26) HwscopeDll_Smart_GetDriveLetterFromDriveNum(&letter, numbers[i]);
      }
    HwscopeExt_Smart_GetPowerMode(device);
    // A device whose validity check returns nonzero skips the attribute reads, the verdict and the
    // final power-mode check.
    if (HwscopeDll_Smart_IsValidSmartDevice(device) != 0) continue;
    // For every attribute id, five Value kinds, the raw value, the name and the estimate are each
    // fetched by a call of their own. values counts attributes read over all devices.
    for (int id : source.AttributeIds(device)) {
      int value = 0;
      for (int kind : {HWSCOPE_VALUE_IS_NVME, HWSCOPE_VALUE_CURRENT, HWSCOPE_VALUE_WORST,
                       HWSCOPE_VALUE_THRESHOLD, HWSCOPE_VALUE_EXCEEDED})
        source.Value(device, id, kind, &value);
      std::uint64_t raw = 0;
      source.Raw(device, id, &raw);
      std::wstring name;
      source.Name(device, id, 256, &name);
      long long first = 0, second = 0;
      HwscopeDll_Smart_EstimateTECByAttributeID(&first, &second, id, device);
      ++values;
    }
    // The verdict, judged from single queries as before.
    health::DriveSnapshot snapshot;
    // The qualified call disables virtual dispatch, so SmartSource's own Snapshot runs even if
    // LibrarySmartSource overrides it.
    source.health::SmartSource::Snapshot(device, &snapshot);
    health::Judge(snapshot, health::Options{}, source);
    HwscopeExt_Smart_CheckPowerMode(device);
  }
  // Both cleanups run inside the child, so a timed run covers Init through Cleanup.
  HwscopeDll_Smart_Cleanup();
  HwscopeDll_Cleanup();
  // Exits 0 only if at least one attribute was read, so a survey that found no SMART data fails in
  // main and in TimedRun.
  return values > 0 ? 0 : 1;
}

// Runs argv with the extra environment, output to /dev/null; its exit code.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // Pending stdout is flushed so that the child, which inherits the buffer through fork, does not
  // print it a second time.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    // Both variables are cleared so that only those in env reach the program: an in-process run
    // gets the machine file and no helper socket, a remote run gets only the socket.
    unsetenv("SPINDLEWATCH_MACHINE");
    unsetenv("HWSCOPE_HELPER_SOCKET");
    // putenv stores the pointer itself, so these strings must stay alive until execv; the child
    // does nothing else in between.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    // The measured program's output goes to /dev/null; a failed redirect exits with 127, like a
    // failed exec.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // argv[0] is opened as a path by execv, not searched for in PATH.
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal yields -1, which callers treat like any nonzero exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Times one whole child run, from fork to reap, in milliseconds. Any failing run ends the
// benchmark with exit code 1, so no timing from a failed run enters the table.
double TimedRun(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  const auto start = Clock::now();
  if (Run(argv, env) != 0) {
    std::fprintf(stderr, "health_bench: %s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Times {
  std::vector<double> local, remote;
  // Both helpers take the vector by value, so scanning or sorting leaves the caller's samples as
  // they were. Both need at least one sample, which main ensures with runs >= 1. For an even
  // count, Median takes the upper middle element, index 2 of 4.
  static double Min(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};

// In process and through the helper in turn, so that the load of a shared
// machine falls on both alike.
Times Interleaved(int runs, const std::vector<std::string>& argv, const std::string& localEnv,
                  const std::string& remoteEnv) {
  Times t;
  for (int r = 0; r < runs; ++r) {
    // localEnv names the machine file so the library reads it in process; remoteEnv names the
    // helper socket.
    t.local.push_back(TimedRun(argv, {localEnv}));
    t.remote.push_back(TimedRun(argv, {remoteEnv}));
  }
  return t;
}

int Listen(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  // A socket file left at the path from an earlier run would make bind fail, so it is removed
  // first.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) return -1;
  return fd;
}

int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Loops because read may return fewer bytes than asked. End of file or an error before n bytes
// returns false, possibly with part of the buffer filled.
bool ReadAll(int fd, void* data, std::size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t got = read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Loops over short writes. A zero or failing write returns false.
bool WriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = write(fd, p, n);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Passes connections to the helper and counts the client's request frames
// (each one round trip).
class Relay {
 public:
  // The socket is bound before the thread starts, so a client launched right after construction
  // finds the path in place.
  Relay(std::string path, std::string helper) : path_(std::move(path)), helper_(std::move(helper)) {
    fd_ = Listen(path_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Relay() {
    // shutdown makes the blocked accept in Serve fail, which ends its loop and lets join return.
    // The connection threads are joined after it, and each ends once its client and helper streams
    // close.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    for (std::thread& t : pipes_) t.join();
  }
  // main reads the count while connection threads increment it, hence the atomic.
  long Frames() const { return frames_.load(); }
  void Reset() { frames_ = 0; }
  const std::string& path() const { return path_; }

 private:
  void Serve() {
    for (;;) {
      // accept4 fails once the listening socket is shut down; this is the loop's only exit.
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      // Each client gets its own helper connection. If the helper cannot be reached, the client is
      // dropped and the loop waits for the next one.
      const int helper = Connect(helper_);
      if (helper < 0) {
        close(client);
        continue;
      }
      // Two threads per connection: this one forwards client to helper frame by frame, and back
      // copies helper to client as raw bytes, since only requests are counted.
      pipes_.emplace_back([this, client, helper] {
        std::thread back([client, helper] {
          char buffer[65536];
          for (ssize_t n; (n = read(helper, buffer, sizeof buffer)) > 0;)
            if (!WriteAll(client, buffer, static_cast<std::size_t>(n))) break;
          // When the helper stops sending, half-closing the client tells it that no more replies
          // will come.
          shutdown(client, SHUT_WR);
        });
        std::vector<char> payload;
        for (unsigned char head[4]; ReadAll(client, head, 4);) {
          // The frame header is a 4-byte little-endian length; the top byte is cast first so the
          // shift by 24 stays unsigned. Bytes {16, 0, 0, 0} give n = 16.
          const std::uint32_t n = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
          payload.resize(n);
          if (!ReadAll(client, payload.data(), n)) break;
          // A frame counts once it has been read whole, before it is forwarded.
          ++frames_;
          if (!WriteAll(helper, head, 4) || !WriteAll(helper, payload.data(), n)) break;
        }
        // Half-closing the helper passes the client's end of stream on, so the helper can finish,
        // back reads end of file and returns, and join completes.
        shutdown(helper, SHUT_WR);
        back.join();
        close(client);
        close(helper);
      });
    }
  }

  std::string path_, helper_;
  int fd_ = -1;
  std::thread thread_;
  std::vector<std::thread> pipes_;
  std::atomic<long> frames_{0};
};

}  // namespace

int main(int argc, char** argv) {
  // A lone --old-survey argument makes this binary the old client itself, run as a child by the
  // tables below.
  if (argc == 2 && std::strcmp(argv[1], "--old-survey") == 0) return OldSurvey();
  // Any other first argument is the run count, at least 1; text atoi cannot read gives 0 and so 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  char folderTemplate[] = "/tmp/health_bench.XXXXXX";
  // mkdtemp makes a fresh folder for the machine file and all sockets, replacing the X's in the
  // buffer.
  const std::string folder = mkdtemp(folderTemplate);
  const std::string machine = folder + "/machine.json";
  std::ofstream(machine) << MachineJson();
  const std::string helperSocket = folder + "/helper.sock";
  const std::string machineEnv = "SPINDLEWATCH_MACHINE=" + machine;

  // Flushed before fork for the same reason as in Run.
  std::fflush(stdout);
  const pid_t helper = fork();
  if (helper == 0) {
    // Only the helper gets the machine file; the clients reach it through the relay or through its
    // socket directly.
    putenv(const_cast<char*>(machineEnv.c_str()));
    execl(SW_BIN_DIR "/hwscope-helper", "hwscope-helper", "--listen", helperSocket.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Waits up to 200 × 10 ms, two seconds, for the helper to create its socket. If it never
  // appears, the runs below fail.
  for (int i = 0; i < 200 && access(helperSocket.c_str(), F_OK) != 0; ++i) usleep(10000);

  const std::vector<std::string> info = {SW_BIN_DIR "/hwscope-info", "--json"};
  // argv[0] reruns this binary, so it must be a path execv can open.
  const std::vector<std::string> old = {argv[0], "--old-survey"};
  int failed = 0;
  {
    // The relay exists only for the round-trip table. Its destructor joins all its threads before
    // the timed runs, which go to the helper directly so that the relay's cost is not in the
    // times.
    Relay relay(folder + "/relay.sock", helperSocket);
    const std::string through = "HWSCOPE_HELPER_SOCKET=" + relay.path();
    std::printf("hwscope-info --json on %d simulated drives\n", kDrives);
    std::printf("%-36s %12s %12s\n", "", "round trips", "per drive");
    for (const auto& [label, argv2] : {std::pair{"old: one export per value", old},
                                       std::pair{"new: one snapshot per drive", info}}) {
      // Frames are counted for one run at a time.
      relay.Reset();
      // Exit codes are ORed together, so any nonzero code, -1 included, makes main return 1.
      failed |= Run(argv2, {through});
      std::printf("%-36s %12ld %12.1f\n", label, relay.Frames(),
                  static_cast<double>(relay.Frames()) / kDrives);
    }
  }
  const std::string direct = "HWSCOPE_HELPER_SOCKET=" + helperSocket;
  std::printf("\n%-30s %10s %10s %7s   %10s %10s %7s\n", "wall time of a run (ms)", "in proc.",
              "helper", "ratio", "in proc.", "helper", "ratio");
  std::printf("%-30s %29s   %29s\n", "", "(fastest of the runs)", "(median)");
  for (const auto& [label, argv2] : {std::pair{"old: one export per value", old},
                                     std::pair{"new: one snapshot per drive", info}}) {
    const Times t = Interleaved(runs, argv2, machineEnv, direct);
    // A ratio above 1 means the run through the helper was slower than the in-process run.
    const double lm = Times::Min(t.local), rm = Times::Min(t.remote);
    const double lmed = Times::Median(t.local), rmed = Times::Median(t.remote);
    std::printf("%-30s %10.1f %10.1f %7.2f   %10.1f %10.1f %7.2f\n", label, lm, rm, rm / lm, lmed,
                rmed, rmed / lmed);
  }
  // The helper is stopped and reaped before its socket and the folder are removed.
  kill(helper, SIGTERM);
  waitpid(helper, nullptr, 0);
  std::remove(machine.c_str());
  unlink(helperSocket.c_str());
  rmdir(folder.c_str());
  return failed != 0 ? 1 : 0;
}
