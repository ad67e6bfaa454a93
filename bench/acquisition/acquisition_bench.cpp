// Times HwscopeDll_Smart_Init and HwscopeDll_Smart_Refresh on simulated
// machines of 1, 8 and 24 drives whose every request takes the same time
// (ATA drives on the native driver, NVMe drives, USB bridges to ATA and to
// NVMe, in turn), each drive carrying one volume. Both ways of waiting run
// in the same process: one worker at a time (as before) and all at once.
// Also prints the CPU time the process spent in Init (all threads), which
// leaves out the time the requests sleep. The kinds need different numbers
// of requests, so one drive of each kind is timed first.
//
//   acquisition_bench [latency_ms] [runs]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "frame/library_state.h"
#include "hwscope/hwscope.h"
#include "platform/backends.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kKinds[] = {
    R"("kind": "ata", "bus": "SATA", "bridge": "native")",
    R"("kind": "nvme", "bus": "NVMe", "bridge": "storage-query")",
    R"("kind": "ata", "bus": "USB", "bridge": "sat")",
    R"("kind": "nvme", "bus": "USB", "bridge": "jms583")",
};

const char kAttributes[] =
    R"("attributes": [{"id": 1, "flags": 15, "current": 100, "worst": 99, "raw": 12, "threshold": 6},
      {"id": 5, "flags": 51, "current": 98, "worst": 98, "raw": 3, "threshold": 36},
      {"id": 9, "flags": 50, "current": 90, "worst": 90, "raw": 8765, "threshold": 0},
      {"id": 194, "flags": 34, "current": 35, "worst": 60, "raw": 35, "threshold": 0}])";

const char* const kKindNames[] = {"ATA native", "NVMe", "ATA behind SAT", "NVMe behind JMS583"};

// `drives` drives from C: on, every request taking `latencyMs`; the kinds
// in turn from `firstKind`.
std::string MachineJson(int drives, int latencyMs, int firstKind = 0) {
  std::string d, v;
  for (int i = 0; i < drives; ++i) {
    d += (i ? ",\n" : "") + std::string("{\"number\": ") + std::to_string(i) + ", " +
         kKinds[(firstKind + i) % 4] +
         ", \"serial\": \"BENCH" + std::to_string(i) + "\", \"latency_ms\": " +
         std::to_string(latencyMs) + ", " + kAttributes + "}";
    v += (i ? ", " : "") + std::string("{\"letter\": \"") + static_cast<char>('C' + i) +
         "\", \"disks\": [" + std::to_string(i) + "], \"size\": 500000000000}";
  }
  return "{\"drives\": [" + d + "], \"volumes\": [" + v + "]}";
}

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Figures {
  double init = 0, refresh = 0, cpu = 0;
};

// Median of `runs` runs of Init, Refresh, Cleanup on the machine.
Figures Measure(const std::string& machineFile, bool inTurn, int runs) {
  std::vector<Figures> all;
  for (int r = 0; r < runs; ++r) {
    std::string error;
    auto machine = platform::LoadSimulatedMachine(machineFile, &error);
    if (!machine) {
      std::fprintf(stderr, "acquisition_bench: %s\n", error.c_str());
      std::exit(1);
    }
    platform::SetCurrentForTesting(machine);
    hwscope::Library().acquireInTurn = inTurn;
    Figures f;
    const double cpu = CpuMs();
    const auto start = Clock::now();
    const int rc = HwscopeDll_Smart_Init(false, nullptr, false);
    const auto initEnd = Clock::now();
    f.cpu = CpuMs() - cpu;
    const int refreshed = HwscopeDll_Smart_Refresh(false);
    f.refresh = Ms(initEnd, Clock::now());
    f.init = Ms(start, initEnd);
    if (rc != 0 || refreshed != 0) {
      std::fprintf(stderr, "acquisition_bench: Init %d, Refresh %d\n", rc, refreshed);
      std::exit(1);
    }
    HwscopeDll_Smart_Cleanup();
    platform::SetCurrentForTesting(nullptr);
    all.push_back(f);
  }
  auto median = [&all](double Figures::*field) {
    std::vector<double> values;
    for (const Figures& f : all) values.push_back(f.*field);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  return Figures{median(&Figures::init), median(&Figures::refresh), median(&Figures::cpu)};
}

}  // namespace

// Writes the machine to a temporary file; its path.
std::string MachineFile(const std::string& json) {
  char path[] = "/tmp/acquisition-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::exit(1);
  close(fd);
  std::ofstream(path) << json;
  return path;
}

int main(int argc, char** argv) {
  const int latency = argc > 1 ? std::atoi(argv[1]) : 20;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  // One drive of each kind: the kinds need different numbers of requests,
  // and many drives at once take as long as the slowest kind.
  std::printf("Init of one drive, %d ms per request, median of %d runs (ms)\n", latency, runs);
  double slowest = 0;
  for (int kind = 0; kind < 4; ++kind) {
    const std::string path = MachineFile(MachineJson(1, latency, kind));
    const Figures one = Measure(path, false, runs);
    std::remove(path.c_str());
    std::printf("  %-20s %7.1f\n", kKindNames[kind], one.init);
    slowest = std::max(slowest, one.init);
  }

  std::printf("\nInit and Refresh, %d ms per request, median of %d runs (ms)\n", latency, runs);
  std::printf("%6s | %-21s | %-21s | %-13s | %s\n", "drives", "Init in turn / at once",
              "Refresh in turn / once", "ratio Init", "CPU of Init in turn / at once");
  double initOne = 0, initMany = 0, cpuMany = 0;
  for (int drives : {1, 8, 24}) {
    const std::string path = MachineFile(MachineJson(drives, latency));
    const Figures old = Measure(path, true, runs);
    const Figures now = Measure(path, false, runs);
    std::remove(path.c_str());
    std::printf("%6d | %9.1f / %9.1f | %9.1f / %9.1f | %6.2fx faster | %7.2f / %7.2f\n", drives,
                old.init, now.init, old.refresh, now.refresh, old.init / now.init, old.cpu, now.cpu);
    if (drives == 1) initOne = now.init;
    if (drives == 24) {
      initMany = now.init;
      cpuMany = now.cpu;
    }
  }
  std::printf("Init at once, 24 drives / 1 drive (%s): %.2f\n", kKindNames[0], initMany / initOne);
  std::printf("Init at once, 24 drives / the slowest kind's one drive: %.2f (goal: at most 1.5)\n",
              initMany / slowest);
  std::printf("CPU of Init at once on 24 drives: %.2f ms (goal: under 20)\n", cpuMany);
  return 0;
}
