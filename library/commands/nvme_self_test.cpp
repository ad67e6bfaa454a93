#include "commands/nvme_self_test.h"

#include <algorithm>
#include <cstddef>

#include "acquisition/bridge_dispatch.h"
#include "frame/log.h"
#include "transport/bridges.h"

namespace hwscope {
namespace {

constexpr int kSelfTestFailed = HWSCOPE_E_SELF_TEST_FAILED;
constexpr int kInProgress = 15;

}  // namespace

int AtaStatusOfNvmeResult(std::uint8_t result) {
  switch (result & 0x0F) {
    case 0x0: return 0;  // completed without error
    case 0x1: return 1;  // aborted by a Device Self-test command: by the host
    case 0x2: return 2;  // aborted by a controller reset
    case 0x3:            // aborted by the removal of a namespace,
    case 0x4:            // by a Format NVM command
    case 0x9: return 1;  // or by a sanitize: the host's own commands
    case 0x5: return 3;  // fatal or unknown test error
    case 0x6:            // a segment failed, which one is not known
    case 0x7: return 4;  // one or more segments failed: no ATA test element names them
    case 0x8: return 3;  // aborted for an unknown reason
    case 0xF: return 0;  // entry not used: no test run
    default: return 3;   // reserved codes
  }
}

SelfTestProgress NvmeSelfTestProgress(const std::uint8_t* log) {
  SelfTestProgress p;
  const std::uint8_t current = log[0] & 0x0F;
  if (current != 0) {
    p.status = kInProgress;
    p.percentRemaining = 100 - std::min(100, log[1] & 0x7F);
    return p;
  }
  p.status = AtaStatusOfNvmeResult(log[4]);
  return p;
}

bool NvmeSelfTestSupported(const std::uint8_t* identifyController) {
  return (identifyController[256] & 0x10) != 0;
}

int StartNvmeSelfTest(const CommandTarget& target, int testType,
                      const std::uint8_t* identifyController) {
  // 0 aborts (Fh); 1 short (1h), 2 extended (2h). NVMe has no conveyance
  // or selective self-test.
  if (testType == 3 || testType == 4) {
    Logf("Self test type %d does not exist on NVMe drives", testType);
    Logf("Failed to execute self test.");
    return kSelfTestFailed;
  }
  const auto code = static_cast<std::uint8_t>(testType == 0 ? 0x0F : testType);
  Logf("Executing NVMe device self-test 0x%X for device #%d", code, target.device);
  if (!CarriesNvmeSelfTest(TraitsOf(target.bridgeType))) {
    const char* refusal = TraitsOf(target.bridgeType).refusals[static_cast<std::size_t>(DriveCommand::kSelfTest)];
    Logf("%s", refusal != nullptr ? refusal : "We should not reach this point...");
  } else if (!NvmeSelfTestSupported(identifyController)) {
    Logf("The NVMe controller does not support Device Self-test (OACS bit 4 clear)");
  } else {
    NvmeReply reply;
    if (SendNvme(target.bridgeType, target.Drive(), nvme::DeviceSelfTest(code), &reply)) return 0;
    const std::uint32_t nvmeStatus = reply.nvmeStatus;
    if (nvmeStatus == 0x0001)
      Logf("The NVMe controller refused Device Self-test: Invalid Command Opcode");
    else if (nvmeStatus == 0x011D)
      Logf("The NVMe controller refused Device Self-test: a self-test is in progress");
    else if (nvmeStatus != 0)
      Logf("The NVMe controller refused Device Self-test: status 0x%04X", nvmeStatus);
  }
  Logf("Failed to execute self test.");
  return kSelfTestFailed;
}

int ReadNvmeSelfTest(const CommandTarget& target, const std::uint8_t* identifyController,
                     SelfTestProgress* out) {
  *out = SelfTestProgress{};
  if (!CarriesNvmeSelfTest(TraitsOf(target.bridgeType)) || !NvmeSelfTestSupported(identifyController))
    return 0;
  std::uint8_t log[nvme::kSelfTestLogSize] = {};
  std::uint32_t size = sizeof log;
  const NvmeAdminCommand read = nvme::GetLogPage(nvme::kSelfTestLog, 0, sizeof log, log, &size);
  if (!SendNvme(target.bridgeType, target.Drive(), read) || size < sizeof log) {
    Logf("Failed to read the NVMe self-test log.");
    return HWSCOPE_E_SMART_REFRESH;
  }
  *out = NvmeSelfTestProgress(log);
  return 0;
}

}  // namespace hwscope
