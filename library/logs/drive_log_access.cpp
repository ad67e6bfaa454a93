// The log export on the engine: the common start, the no-wake rule, the
// port over the drive's path, the reader, the C records.
#include <memory>

#include "acquisition/power_mode.h"
#include "commands/command_path.h"
#include "logs/log_ports.h"
#include "logs/log_records.h"

namespace hwscope {
namespace {

using logs::Failure;
using logs::Problem;

// Gives all four records the same failure, for the cases where no log is read at all.
void AllNotRead(const Failure& f, HwscopeDriveLogs* out) {
  logs::ToRecord(logs::NotRead<logs::SelfTestLog>(f), &out->selfTest);
  logs::ToRecord(logs::NotRead<logs::ErrorLog>(f), &out->errors);
  logs::ToRecord(logs::NotRead<logs::DeviceStatistics>(f), &out->statistics);
  logs::ToRecord(logs::NotRead<logs::SctStatus>(f), &out->sct);
}

void ReadAta(const CommandTarget& target, const DeviceState& state, HwscopeDriveLogs* out) {
  std::unique_ptr<logs::AtaLogPort> port = logs::AtaPortFor(target);
  // Without a port, every log is reported as not carried instead of being tried.
  if (!port) return AllNotRead({Problem::kNotCarried, 0}, out);
  const logs::AtaLogAbilities can = logs::AbilitiesOf(
      state.identify, state.selfTestStatus[367 - 362], state.selfTestStatus[370 - 362]);
  // One reader serves all four logs, so the directories it reads on the first call are reused by
  // the others.
  logs::AtaLogReader reader(*port, can);
  logs::ToRecord(reader.SelfTest(), &out->selfTest);
  logs::ToRecord(reader.Errors(), &out->errors);
  logs::ToRecord(reader.Statistics(), &out->statistics);
  logs::ToRecord(reader.Sct(), &out->sct);
}

void ReadNvme(const CommandTarget& target, const std::uint8_t* identify, HwscopeDriveLogs* out) {
  // NVMe drives keep neither device statistics nor SCT status.
  logs::ToRecord(logs::LogRead<logs::DeviceStatistics>{}, &out->statistics);
  logs::ToRecord(logs::LogRead<logs::SctStatus>{}, &out->sct);
  std::unique_ptr<logs::NvmeLogPort> port = logs::NvmePortFor(target);
  if (!port) {
    const Failure f{Problem::kNotCarried, 0};
    logs::ToRecord(logs::NotRead<logs::SelfTestLog>(f), &out->selfTest);
    logs::ToRecord(logs::NotRead<logs::ErrorLog>(f), &out->errors);
    return;
  }
  logs::ToRecord(logs::ReadNvmeSelfTestLog(*port, identify), &out->selfTest);
  logs::ToRecord(logs::ReadNvmeErrorLog(*port, identify), &out->errors);
}

}  // namespace

// Returns HWSCOPE_E_BUFFER for a null `out`, and returns StartDriveCommand's code when that is
// nonzero. Otherwise it returns 0 even if every log failed; the outcome of each log is in `out`.
int CSMARTInfo::ReadLogs(HwscopeDriveLogs* out, int device, bool noWake) {
  if (out == nullptr) return HWSCOPE_E_BUFFER;
  CommandTarget target;
  if (const int started = StartDriveCommand(*this, device, "ReadLogs", &target); started != 0)
    return started;
  if (IsNvmeDevice(device)) {
    ReadNvme(target, devices[device].identify, out);
  } else if (noWake && SpunDown(CheckPowerMode(target.bridgeType, target.Drive()))) {
    AllNotRead({Problem::kAsleep, 0}, out);  // reading would spin it up
  } else {
    ReadAta(target, devices[device], out);
  }
  return 0;
}

}  // namespace hwscope
