// Starting and aborting a drive self-test; NVMe drives have theirs in
// nvme_self_test.cpp.
#include "acquisition/bridge_dispatch.h"
#include "commands/command_path.h"
#include "commands/nvme_self_test.h"
#include "frame/log.h"
#include "transport/bridges.h"

namespace hwscope {

// An out-of-range test type is refused before StartDriveCommand runs, so nothing is opened for it.
// NVMe drives are handed to StartNvmeSelfTest. Other drives get SMART EXECUTE OFF-LINE, either
// through the native SMART tunnel or through the bridge.
int CSMARTInfo::ExecuteSelfTest(int device, int testType) {
  constexpr int kSelfTestFailed = HWSCOPE_E_SELF_TEST_FAILED;
  if (testType < 0 || testType > 4) return HWSCOPE_E_OUT_OF_RANGE;
  CommandTarget target;
  const int started = StartDriveCommand(*this, device, "ExecuteSelfTest", &target);
  if (started != 0) return started;
  // StartNvmeSelfTest itself refuses types 3 and 4 with HWSCOPE_E_SELF_TEST_FAILED, because NVMe
  // has no conveyance or selective test.
  if (IsNvmeDevice(device))
    return StartNvmeSelfTest(target, testType, DeviceRecord(device).identify);

  // 0 aborts the running off-line self-test; 1 short, 2 extended,
  // 3 conveyance, 4 selective, all off-line.
  const auto subcommand = static_cast<std::uint8_t>(testType == 0 ? 0x7F : testType);
  Logf("Executing self test 0x%02X for device #%d", subcommand, device);
  int ok = 0;
  switch (SelectPath(target, DriveCommand::kSelfTest)) {
    case CommandPath::kNative:
      ok = kSmartRequestTunnel.Send(target.Drive(), ata::SmartExecuteOffline(subcommand));
      break;
    case CommandPath::kAtaBridge:
      ok = SendAta(target.bridgeType, target.Drive(), ata::SmartExecuteOffline(subcommand));
      break;
    // A refused or unknown path leaves ok at 0, so the command is logged and reported as a failed
    // self-test.
    case CommandPath::kRefused:
    case CommandPath::kUnknown:
      break;
  }
  if (ok) return 0;
  Logf("Failed to execute self test.");
  return kSelfTestFailed;
}

// The outputs are written only when the log read succeeds. A path or controller without Device
// Self-test gives 0 with a zeroed progress, so the caller sees status 0 and 0 per cent.
int CSMARTInfo::GetNvmeSelfTestStatus(int device, int* status, int* percentRemaining) {
  CommandTarget target;
  const int started = StartDriveCommand(*this, device, "GetSelfTestStatus", &target);
  if (started != 0) return started;
  SelfTestProgress progress;
  const int read = ReadNvmeSelfTest(target, DeviceRecord(device).identify, &progress);
  if (read != 0) return read;
  *status = progress.status;
  *percentRemaining = progress.percentRemaining;
  return 0;
}

}  // namespace hwscope
