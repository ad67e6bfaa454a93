// Runs the scheduled self-tests of one kind on the drives of an initialised
// library: never more drives at once than the schedule allows, polling each
// running test, one line per start and per result.
#pragma once

#include <atomic>
#include <cstdio>

#include "self_test_schedule.h"

namespace hwscope_info {

// Exit statuses of a run.
inline constexpr int kSelfTestsPassed = 0;       // every test that ran passed
inline constexpr int kSelfTestFailed = 1;        // a test failed or was cut short
inline constexpr int kSelfTestsNoneRan = 2;      // no test could be started
inline constexpr int kSelfTestsStopped = 3;      // stopped (SIGTERM) before every test finished

struct SelfTestRunOptions {
  SelfTestKind kind = SelfTestKind::kShort;
  double pollSeconds = 60;  // how often a running test is asked for its state
  // Set by a signal handler: start nothing more and leave.
  const std::atomic<bool>* stop = nullptr;
  std::FILE* out = stdout;
};

int RunScheduledSelfTests(const SelfTestSchedule& schedule, const SelfTestRunOptions& options);

// Starts (testType 1 short, 2 extended, 3 conveyance) or aborts (0) the
// self-test of one drive and prints what happened. 0 on success, 2 when the
// drive refused or could not be reached.
int StartOneSelfTest(int device, int testType, std::FILE* out);

// What a finished self-test's status value (ATA execution status, which
// NVMe results are mapped to) says, in words.
const char* SelfTestResultText(int status);

}  // namespace hwscope_info
