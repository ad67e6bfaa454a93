// Self-tests of NVMe drives: Device Self-test (admin command 14h) starts and
// aborts them, the Device Self-test log (page 06h) tells their progress and
// results. The exports report them in the ATA status values, so that every
// caller reads an NVMe test as it reads an ATA one.
#pragma once

#include <cstdint>

#include "commands/command_path.h"

namespace hwscope {

// A self-test as GetSelfTestStatus reports it: ATA status value (15 in
// progress) and the per cent of the test still to run.
struct SelfTestProgress {
  int status = 0;
  int percentRemaining = 0;
};

// The ATA status value of an NVMe self-test result code (log entry byte 0,
// bits 3-0). The one place where NVMe results become ATA values.
int AtaStatusOfNvmeResult(std::uint8_t result);

// Reads a Device Self-test log (564 bytes): the running test with its
// progress, else the newest result (0, no test run, when there is none).
SelfTestProgress NvmeSelfTestProgress(const std::uint8_t* log);

// OACS bit 4 of Identify Controller (the first 512 bytes suffice).
bool NvmeSelfTestSupported(const std::uint8_t* identifyController);

// Starts (test type 1 short, 2 extended) or aborts (0) a self-test on the
// NVMe drive of `target`, opened by the common start. 0 or -8001.
int StartNvmeSelfTest(const CommandTarget& target, int testType,
                      const std::uint8_t* identifyController);

// The progress of the drive's self-test. A drive or path without self-tests
// reports no test run. 0, or -30001 when the log could not be read.
int ReadNvmeSelfTest(const CommandTarget& target, const std::uint8_t* identifyController,
                     SelfTestProgress* out);

}  // namespace hwscope
