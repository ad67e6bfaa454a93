/*
 * Starts drive self-tests and reports them line by line. RunScheduledSelfTests first walks every
 * physical device and keeps those that the schedule selects and that can take a test now: awake,
 * SMART-capable and not already testing. It then starts them from a queue, never more at once than
 * the schedule's limit for the kind, and polls each running test until it ends, one output line
 * per start and per result. A stop flag set from outside is checked between steps.
 * StartOneSelfTest skips the schedule and acts on one drive. The output helpers flush after each
 * line.
 */
#include "self_test_runner.h"

#include <chrono>
#include <cwchar>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace hwscope_info {
namespace {

// ATA self-test execution status reported while a test is still running; it is both what the
// runner polls for and a case in SelfTestResultText.
constexpr int kInProgress = 15;

struct Candidate {
  int device = 0;
  std::string serial;
  std::string model;
};

struct Running {
  Candidate drive;
  std::chrono::steady_clock::time_point started;
};

// Converts to UTF-8 and strips leading and trailing spaces only, so padded identify strings
// compare equal to schedule serials; all-space text becomes empty.
std::string Trimmed(const std::wstring& text) {
  std::string s = common::ToUtf8(text);
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// An empty string means the library call failed; wcsnlen stops at the first null or after 64
// characters, whichever comes first.
std::string Serial(int device) {
  wchar_t buffer[64] = {};
  unsigned length = 64;
  if (HwscopeDll_Smart_GetDeviceSerialNumber(buffer, &length, device) != 0) return {};
  return Trimmed(std::wstring(buffer, wcsnlen(buffer, 64)));
}

std::string Model(int device) {
  wchar_t buffer[64] = {};
  int length = 64;
  if (HwscopeDll_Smart_GetDeviceModelNumber(buffer, &length, device) != 0) return {};
  return Trimmed(std::wstring(buffer, wcsnlen(buffer, 64)));
}

// The NVMe flag is read through the drive's first SMART attribute ID; a drive with no attributes
// (negative ID) or a failed read counts as not NVMe.
bool IsNvme(int device) {
  const int id = HwscopeDll_Smart_GetSmartAttributeIDFirst(device);
  if (id < 0) return false;
  int value = 0;
  int length = sizeof value;
  return HwscopeDll_Smart_GetSmartAttributeByID(&value, &length, id, HWSCOPE_VALUE_IS_NVME,
                                                device) == 0 &&
         value != 0;
}

// For example, device 2 with model "X" and serial "S" gives "PhysicalDrive2 (X, S)"; without a
// model only "PhysicalDrive2".
std::string Name(const Candidate& drive) {
  std::string name = "PhysicalDrive" + std::to_string(drive.device);
  if (!drive.model.empty()) name += " (" + drive.model + (drive.serial.empty() ? "" : ", " + drive.serial) + ")";
  return name;
}

std::string ErrorText(int code) {
  if (code == HWSCOPE_E_NOT_AUTHORIZED)
    return "not authorized (error " + std::to_string(code) +
           "): run it as root, or as a user allowed to change drives through the helper (polkit)";
  if (code == -8001) return "the drive refused the command (error -8001)";
  return "error " + std::to_string(code);
}

// Flushing each line lets a reader of a pipe or log see progress while long tests run.
void Line(std::FILE* out, const std::string& text) {
  std::fprintf(out, "%s\n", text.c_str());
  std::fflush(out);
}

// Sleeps for `seconds`, waking early when a stop is asked for.
void Pause(double seconds, const std::atomic<bool>* stop) {
  using Clock = std::chrono::steady_clock;
  // The double number of seconds is converted to the clock's own tick so fractional poll intervals
  // keep their precision.
  const Clock::time_point until =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  // Sleeps in slices of at most 100 ms, so a stop is noticed within about that long instead of
  // after the whole interval.
  while (Clock::now() < until) {
    if (stop != nullptr && stop->load()) return;
    const Clock::duration left = until - Clock::now();
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(100)));
  }
}

}  // namespace

// Values 0 to 8 are the finished states; anything else, apart from the in-progress value, falls to
// the default text.
const char* SelfTestResultText(int status) {
  switch (status) {
    case 0: return "passed";
    case 1: return "aborted by the host";
    case 2: return "interrupted by a reset";
    case 3: return "FAILED: a fatal error stopped it";
    case 4: return "FAILED: an unknown test element failed";
    case 5: return "FAILED: the electrical element failed";
    case 6: return "FAILED: the servo (seek) element failed";
    case 7: return "FAILED: the read element failed";
    case 8: return "FAILED: handling damage suspected";
    case kInProgress: return "in progress";
    default: return "ended with an unknown status";
  }
}

int RunScheduledSelfTests(const SelfTestSchedule& schedule, const SelfTestRunOptions& options) {
  const SelfTestKind kind = options.kind;
  const char* kindName = SelfTestKindName(kind);
  std::FILE* out = options.out;
  auto stopped = [&] { return options.stop != nullptr && options.stop->load(); };

  // Phase one fills a FIFO queue, so drives are started in library enumeration order.
  std::deque<Candidate> waiting;
  for (int device = HwscopeDll_Smart_GetPhysicalDeviceIDFirst(); device >= 0;
       device = HwscopeDll_Smart_GetPhysicalDeviceIDNext()) {
    // With "standby skip" the library was started without waking drives:
    // one left asleep is not read, so not even its serial is known.
    const int mode = HwscopeExt_Smart_GetPowerMode(device);
    if (mode == HWSCOPE_POWER_STANDBY || mode == HWSCOPE_POWER_SLEEP) {
      Line(out, Name({device, Serial(device), Model(device)}) +
                    ": skipped: in standby (the schedule says \"standby skip\")");
      continue;
    }
    if (HwscopeDll_Smart_IsValidSmartDevice(device) != 0) continue;  // no SMART, no self-test
    Candidate drive{device, Serial(device), Model(device)};
    // The serial here is the trimmed one; a drive whose serial cannot be read matches only "*"
    // lines or the default kinds.
    if (!schedule.Wants(drive.serial, kind)) continue;
    if (kind == SelfTestKind::kConveyance && IsNvme(device)) {
      Line(out, Name(drive) + ": skipped: NVMe drives have no conveyance self-test");
      continue;
    }
    // A test that is already running is reported and never restarted or counted, since starting a
    // new one would cut it short.
    int status = 0, remaining = 0;
    const int rc = HwscopeDll_Smart_GetSelfTestStatus(device, &status, &remaining);
    if (rc == 0 && status == kInProgress) {
      Line(out, Name(drive) + ": skipped: a self-test is already running (" +
                    std::to_string(remaining) + "% remaining); left alone");
      continue;
    }
    waiting.push_back(drive);
  }

  // Conveyance runs share the short limit, because Concurrent returns concurrentShort for every
  // kind but extended.
  const int limit = schedule.Concurrent(kind);
  std::vector<Running> running;
  int ran = 0, failed = 0;
  // Each pass tops up the running set to the limit, sleeps one poll interval, then reaps finished
  // tests; it ends when both queue and running set are empty or a stop is asked for.
  while (!stopped() && (!waiting.empty() || !running.empty())) {
    while (!waiting.empty() && static_cast<int>(running.size()) < limit && !stopped()) {
      const Candidate drive = waiting.front();
      waiting.pop_front();
      const int rc = HwscopeDll_Smart_ExecuteSelfTest(drive.device, SelfTestKindType(kind));
      // A refused start counts neither as run nor as failed; it is also echoed to stderr when the
      // output goes elsewhere, so it reaches the operator.
      if (rc != 0) {
        const std::string line = Name(drive) + ": " + kindName + " self-test not started: " + ErrorText(rc);
        Line(out, line);
        if (out != stderr) std::fprintf(stderr, "hwscope-info: %s\n", line.c_str());
        continue;
      }
      ++ran;
      running.push_back({drive, std::chrono::steady_clock::now()});
      Line(out, Name(drive) + ": " + kindName + " self-test started");
    }
    // Reached when every remaining start was refused, which avoids sleeping with nothing to poll.
    if (running.empty()) break;
    Pause(options.pollSeconds, options.stop);
    if (stopped()) break;
    for (auto it = running.begin(); it != running.end();) {
      int status = 0, remaining = 0;
      const int rc = HwscopeDll_Smart_GetSelfTestStatus(it->drive.device, &status, &remaining);
      // Still running: the iterator only advances, and the entry stays for the next poll.
      if (rc == 0 && status == kInProgress) {
        ++it;
        continue;
      }
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::steady_clock::now() - it->started)
                               .count();
      std::string line = Name(it->drive) + ": " + kindName + " self-test ";
      // A status read that fails ends tracking of that drive and counts as a failure, because its
      // outcome cannot be known.
      if (rc != 0) {
        line += "result unknown: the drive did not answer (" + ErrorText(rc) + ")";
        ++failed;
      } else {
        line += SelfTestResultText(status);
        if (status != 0) ++failed;
      }
      // Under two minutes prints seconds, otherwise whole minutes by integer division: 119 gives
      // "119 s", 150 gives "2 min".
      Line(out, line + " after " +
                    (seconds < 120 ? std::to_string(seconds) + " s" : std::to_string(seconds / 60) + " min"));
      it = running.erase(it);
    }
  }

  // Tests already started keep running on the drive after this process leaves; only the queued
  // ones are dropped.
  if (stopped()) {
    for (const Running& r : running)
      Line(out, Name(r.drive) + ": " + kindName +
                    " self-test left running on the drive; it finishes on its own and its result "
                    "lands in the drive's self-test log");
    for (const Candidate& drive : waiting)
      Line(out, Name(drive) + ": " + kindName + " self-test not started: the run was stopped");
    Line(out, "stopped by a signal");
  }
  // Precedence: any failure wins over a stop, and a stop with work left wins over "none ran", so a
  // stopped run that started nothing still returns the stopped status.
  if (failed > 0) return kSelfTestFailed;
  if (stopped() && (!running.empty() || !waiting.empty())) return kSelfTestsStopped;
  if (ran == 0) {
    Line(out, std::string("no ") + kindName + " self-test was run");
    return kSelfTestsNoneRan;
  }
  return kSelfTestsPassed;
}

// kNames is indexed by testType; type 0 aborts, and the drive name is read before the command so
// it can be reported either way.
int StartOneSelfTest(int device, int testType, std::FILE* out) {
  static const char* const kNames[] = {"abort", "short", "extended", "conveyance"};
  const Candidate drive{device, Serial(device), Model(device)};
  const int rc = HwscopeDll_Smart_ExecuteSelfTest(device, testType);
  const std::string what = testType == 0 ? "self-test abort" : std::string(kNames[testType]) + " self-test";
  if (rc != 0) {
    std::fprintf(stderr, "hwscope-info: %s: %s refused: %s\n", Name(drive).c_str(), what.c_str(),
                 ErrorText(rc).c_str());
    return 2;
  }
  Line(out, Name(drive) + ": " + (testType == 0 ? "self-test aborted" : what + " started"));
  return 0;
}

}  // namespace hwscope_info
