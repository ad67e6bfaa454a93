// The log exports on the engine: the common start, the no-wake rule, the
// port over the drive's path, the reader, the C record.
#include <memory>

#include "acquisition/power_mode.h"
#include "commands/command_path.h"
#include "logs/log_ports.h"
#include "logs/log_records.h"

namespace hwscope {
namespace {

using logs::Failure;
using logs::Problem;

struct LogTarget {
  CommandTarget target;
  bool nvme = false;
};

// 0 and the target, or the device check's code. *skip: why the drive is
// not asked (asleep under no-wake), else kNone.
int Start(CSMARTInfo& engine, int device, bool noWake, LogTarget* t, Failure* skip) {
  const int started = StartDriveCommand(engine, device, "ReadLog", &t->target);
  if (started != 0) return started;
  t->nvme = engine.IsNvmeDevice(device);
  *skip = {};
  if (!t->nvme && noWake && SpunDown(CheckPowerMode(t->target.bridgeType, t->target.Drive())))
    *skip = {Problem::kAsleep, 0};
  return 0;
}

// Reads one log: ataRead(AtaLogReader&) on ATA drives, nvmeRead(port,
// identify) on NVMe ones (absent when null), into the C record.
template <class T, class Record, class AtaRead, class NvmeRead>
int ReadLog(CSMARTInfo& engine, int device, bool noWake, Record* record, AtaRead ataRead,
            NvmeRead nvmeRead) {
  if (record == nullptr) return HWSCOPE_E_BUFFER;
  LogTarget t;
  Failure skip;
  if (const int started = Start(engine, device, noWake, &t, &skip); started != 0) return started;
  logs::LogRead<T> read;
  if (skip.problem != Problem::kNone) {
    read = logs::NotRead<T>(skip);
  } else if (t.nvme) {
    read = nvmeRead(t.target, engine.devices[device].identify);
  } else {
    const DeviceState& state = engine.devices[device];
    const logs::AtaLogAbilities can =
        logs::AbilitiesOf(state.identify, state.selfTestStatus[367 - 362],
                          state.selfTestStatus[370 - 362]);
    std::unique_ptr<logs::AtaLogPort> port = logs::AtaPortFor(t.target);
    if (!port) {
      read = logs::NotRead<T>({Problem::kNotCarried, 0});
    } else {
      logs::AtaLogReader reader(*port, can);
      read = ataRead(reader);
    }
  }
  logs::ToRecord(read, record);
  return 0;
}

template <class T, class Fn>
auto OnNvme(Fn fn) {
  return [fn](const CommandTarget& target, const std::uint8_t* identify) -> logs::LogRead<T> {
    std::unique_ptr<logs::NvmeLogPort> port = logs::NvmePortFor(target);
    if (!port) return logs::NotRead<T>({Problem::kNotCarried, 0});
    return fn(*port, identify);
  };
}

template <class T>
auto NoNvmeLog() {
  return [](const CommandTarget&, const std::uint8_t*) { return logs::LogRead<T>{}; };
}

}  // namespace

int CSMARTInfo::GetSelfTestLog(HwscopeSelfTestLog* log, int device, bool noWake) {
  using T = logs::SelfTestLog;
  return ReadLog<T>(*this, device, noWake, log, [](logs::AtaLogReader& r) { return r.SelfTest(); },
                    OnNvme<T>(logs::ReadNvmeSelfTestLog));
}

int CSMARTInfo::GetErrorLog(HwscopeErrorLog* log, int device, bool noWake) {
  using T = logs::ErrorLog;
  return ReadLog<T>(*this, device, noWake, log, [](logs::AtaLogReader& r) { return r.Errors(); },
                    OnNvme<T>(logs::ReadNvmeErrorLog));
}

int CSMARTInfo::GetDeviceStatistics(HwscopeDeviceStatistics* stats, int device, bool noWake) {
  using T = logs::DeviceStatistics;
  return ReadLog<T>(*this, device, noWake, stats, [](logs::AtaLogReader& r) { return r.Statistics(); },
                    NoNvmeLog<T>());
}

int CSMARTInfo::GetSctStatus(HwscopeSctStatus* status, int device, bool noWake) {
  using T = logs::SctStatus;
  return ReadLog<T>(*this, device, noWake, status, [](logs::AtaLogReader& r) { return r.Sct(); },
                    NoNvmeLog<T>());
}

}  // namespace hwscope
