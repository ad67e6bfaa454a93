// Full acquisition: one worker per disk of every fixed row, all at once,
// each under the init timeout.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "acquisition/device_worker.h"
#include "history/history_device.h"
#include "frame/log.h"

namespace hwscope {
namespace {

bool ListsDevice(const DriveRow& row, int device) {
  for (int i = 0; i < row.physicalCount && i < kMaxDevices; ++i)
    if (row.physicalList[i] == device) return true;
  return false;
}

// A worker left behind by an earlier acquisition still waits for its
// drive: how long since it started.
int StillWaitingMs(const AcquisitionWorker& worker) {
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      WorkerClock::now() - (worker.deadline - std::chrono::milliseconds(worker.budgetMs)));
  return static_cast<int>(std::max<std::int64_t>(1, waited.count()));
}

bool Processed(const DriveRow& row) {
  return row.driveType == platform::kDriveFixed && row.physicalCount > 0 && !row.covered;
}

}  // namespace

// Copies what a worker that ended within its budget found into the engine;
// decoding runs here, on the acquiring thread. True when SMART data counts.
bool CSMARTInfo::AdoptResults(AcquisitionWorker& record) {
  const int device = record.device;
  DeviceState& state = devices[device];
  DriveRow& row = drives[record.row];
  if (state.handle == platform::kInvalidHandle) {
    state.handle = record.handle;
    record.handle = platform::kInvalidHandle;
  }
  if (record.bridgeType != kBridgeNone) row.bridgeType = record.bridgeType;
  state.bridgeChoice = record.bridgeChoice;
  if (record.geometryRead) {
    const auto& g = record.geometry;
    row.bytesPerSector = g.bytesPerSector;
    row.sectorsPerTrack = g.sectorsPerTrack;
    row.tracksPerCylinder = g.tracksPerCylinder;
    row.cylinders = static_cast<std::uint64_t>(g.cylinders);
    row.capacity = row.cylinders * g.tracksPerCylinder * g.sectorsPerTrack * g.bytesPerSector;
  }
  if (record.busTypeRead) row.busType = record.busType;
  if (record.addressRead) std::memcpy(row.scsiAddress, record.scsiAddress, sizeof row.scsiAddress);
  if (record.versionSet) state.version = record.version;
  state.powerMode = record.powerMode;
  state.deviceNode = record.deviceNode;
  state.byId = record.byId;
  if (record.spunDown) {
    // Left unread: it shows the records of its last read in this process,
    // else the identity the system holds and the history's last recording.
    row.smartRow = record.row;
    auto kept = keptReads.find(device);
    if (kept == keptReads.end()) {
      if (!record.systemIdentifyRead) return false;
      FormatIdInfo(record.systemIdentify, device, record.row);
      state.identityFromSystem = true;
      // Its last reading is the history's last recording, at that time.
      std::vector<history::Record> last;
      state.readTime = history::LastRecording(*this, device, &last);
      if (last.empty() || IsNvmeDrive(row)) return false;
      std::uint8_t smart[512], thresholds[512];
      history::RecordsAsSmartData(last, smart, thresholds);
      if (!FormatAttributeData(smart, thresholds, device, 0)) return false;
      state.kept = true;  // nothing new was read: nothing to record
      return true;
    }
    const platform::Handle handle = state.handle;
    state = kept->second.state;
    state.handle = handle;
    state.deviceNode = record.deviceNode;
    state.byId = record.byId;
    state.attributeIterValid = false;
    state.powerMode = record.powerMode;
    state.kept = true;
    return kept->second.smart;
  }

  const bool nvme = IsNvmeBridge(row.bridgeType);
  if (record.smartRead) state.readTime = static_cast<std::int64_t>(platform::Current().Now());
  if (record.identifyRead) {
    if (nvme)
      FormatNVMeIdInfo(record.identify, device, record.row);
    else
      FormatIdInfo(record.identify, device, record.row);
  }
  if (!record.smartRead) return false;

  Logf("Formatting SMART data...");
  if (nvme) {
    FormatNVMEAttributeData(record.smart, device, record.refresh);
    return true;
  }
  const bool decoded =
      FormatAttributeData(record.smart, record.thresholds, device, record.refresh);
  Logf("Formatting Self Test status...");
  std::memcpy(state.selfTestStatus, record.smart + 362, sizeof state.selfTestStatus);
  // All-zero values from the native driver mean no usable SMART data; a
  // bridge's answer counts even so.
  const bool bridged = TraitsOf(row.bridgeType).family == BridgeFamily::kAtaBridge;
  return decoded || bridged;
}

namespace {

// One step of the acquisition in table order: a device's worker, or lines
// the acquiring thread wrote between workers.
struct Step {
  std::unique_ptr<LogBuffer> lines;           // lines only
  std::shared_ptr<AcquisitionWorker> record;  // the worker, once started
  int row = -1;
  int device = -1;
  WorkerOutcome started = WorkerOutcome::kFinished;  // kStartFailed: no thread
};

}  // namespace

// Sets up the record of one device's worker and starts it. The engine's
// open handle moves into the record; the record is the device's slot.
std::shared_ptr<AcquisitionWorker> CSMARTInfo::StartWorker(int index, int device, int flag,
                                                           WorkerOutcome* started) {
  auto record = std::make_shared<AcquisitionWorker>();
  record->platform = platform::CurrentShared();
  record->usbBridges = usbBridges;
  record->driveDb = DriveDb();
  record->device = device;
  record->row = index;
  record->rowLetter = drives[index].driveLetter;
  record->refresh = flag;
  record->budgetMs = options_.initTimeoutMs;
  record->noWake = options_.noWake;
  record->handle = devices[device].handle;
  devices[device].handle = platform::kInvalidHandle;
  acquisitionWorkers[device] = record;
  {
    ScopedLogSink sink(&record->log);
    Logf("Creating thread GetSMARTInfoThread...");
  }
  record->deadline = WorkerClock::now() + std::chrono::milliseconds(record->budgetMs);
  *started = StartBounded(record, GetSMARTInfoThread) ? WorkerOutcome::kFinished
                                                       : WorkerOutcome::kStartFailed;
  return record;
}

// Every device of the table gets its worker at once (unless the engine acquires
// in turn); each runs under its own budget, so the wait is about that of the
// slowest device. Results are taken in table order, and each worker's lines
// are written in that order, as if the devices had been read one by one. A
// device listed by two rows is read a second time after the first.
int CSMARTInfo::GetSMARTInfoNT(int flag) {
  Logf("GetSMARTInfoNT()");
  std::vector<Step> steps;
  // Lines of the acquiring thread go to the open lines step.
  auto lines = [&steps]() -> LogBuffer* {
    if (steps.empty() || !steps.back().lines) {
      steps.emplace_back();
      steps.back().lines = std::make_unique<LogBuffer>();
    }
    return steps.back().lines.get();
  };
  bool claimed[kMaxDevices] = {};
  usbBridges = LoadUsbBridgeTable(UsbBridgeFilesOfProcess());
  for (const UsbBridgeProblem& problem : usbBridges->problems) {
    ScopedLogSink sink(lines());
    if (problem.line == 0) {
      // The whole file was refused (not a regular file, too large): say so
      // where the user sees it too, not only in the debug log.
      Logf("%s; file ignored.", problem.message.c_str());
      static std::set<std::string> told;  // once per process, not per refresh
      if (told.insert(problem.message).second)
        std::fprintf(stderr, "hwscope: %s; file ignored.\n", problem.message.c_str());
    } else {
      Logf("%s:%d: %s; line ignored.", problem.file.c_str(), problem.line,
           problem.message.c_str());
    }
  }

  for (int index = 0; index < kMaxDriveRows; ++index) {
    DriveRow& row = drives[index];
    if (Processed(row)) {
      for (int i = 0; i < row.physicalCount && i < kMaxDevices; ++i) {
        const int device = row.physicalList[i];
        if (device < 0 || device >= kMaxDevices) {
          ScopedLogSink sink(lines());
          Logf("Error with SMART device id #%d (1)", device);
          continue;
        }
        Step step;
        step.row = index;
        step.device = device;
        if (!options_.acquireInTurn && !claimed[device]) {
          claimed[device] = true;
          const std::shared_ptr<AcquisitionWorker>& slot = acquisitionWorkers[device];
          if (slot && !slot->gate.Done()) {
            ScopedLogSink sink(lines());
            Logf("GetSMARTInfoThread still running. Abort.  for device id #%d", device);
            devices[device].noAnswerMs = StillWaitingMs(*slot);
            continue;
          }
          step.record = StartWorker(index, device, flag, &step.started);
        }
        steps.push_back(std::move(step));
      }
    } else if (row.physicalCount > 0) {
      // Close the handles of disks that no processed row reads (no worker
      // has them).
      ScopedLogSink sink(lines());
      for (int i = 0; i < row.physicalCount && i < kMaxDevices; ++i) {
        const int device = row.physicalList[i];
        if (device < 0 || device >= kMaxDevices) {
          Logf("Error with SMART device id #%d (0)", device);
          continue;
        }
        bool used = false;
        for (int other = 0; other < kMaxDriveRows && !used; ++other)
          used = Processed(drives[other]) && ListsDevice(drives[other], device);
        if (used || devices[device].handle == platform::kInvalidHandle) continue;
        platform::Current().CloseDevice(devices[device].handle);
        devices[device].handle = platform::kInvalidHandle;
      }
    }
  }

  for (Step& step : steps) {
    if (step.lines) {
      step.lines->Flush(false);
      continue;
    }
    const int device = step.device;
    std::shared_ptr<AcquisitionWorker>& slot = acquisitionWorkers[device];
    if (!step.record) {
      // In turn: started only now, after every earlier step is done.
      if (slot && !slot->gate.Done()) {
        Logf("GetSMARTInfoThread still running. Abort.  for device id #%d", device);
        devices[device].noAnswerMs = StillWaitingMs(*slot);
        continue;
      }
      step.record = StartWorker(step.row, device, flag, &step.started);
    }
    AcquisitionWorker& record = *step.record;
    const WorkerOutcome outcome =
        step.started == WorkerOutcome::kStartFailed ? step.started : AwaitBounded(record, record.deadline);
    // A worker left behind writes its later lines straight to the log.
    record.log.Flush(outcome == WorkerOutcome::kTimedOut);
    if (outcome == WorkerOutcome::kStartFailed) {
      Logf("CreateThread(GetSMARTInfoThread) failed for device id #%d", device);
      devices[device].handle = record.handle;
      record.handle = platform::kInvalidHandle;
      slot.reset();
      continue;
    }
    if (flag == 0 && record.opened.load()) physicalDeviceIds.push_back(device);
    if (outcome == WorkerOutcome::kTimedOut) {
      // Left behind: it keeps its record (and closes its handle) when it
      // ends; nothing it reads reaches the engine.
      Logf("GetSMARTInfoThread timed out for device id #%d", device);
      devices[device].noAnswerMs = record.budgetMs > 0 ? record.budgetMs : 1;
      continue;
    }
    slot.reset();
    DriveRow& row = drives[step.row];
    if (AdoptResults(record)) {
      ++smartDeviceCount;
      row.smartCapable = 1;
      if (flag == 0) smartDeviceIds.push_back(device);
    } else {
      row.smartCapable = 0;
    }
  }
  Logf("%d SMART enabled devices found.", smartDeviceCount);
  return 0;
}

int CSMARTInfo::AcquireAll() { return GetSMARTInfoNT(0); }

void CSMARTInfo::KeepLastReads() {
  keptReads.clear();
  for (int device : smartDeviceIds) {
    const int row = FindDriveRow(device);
    if (device < 0 || device >= kMaxDevices || row < 0 || row >= kMaxDriveRows) continue;
    KeptRead& kept = keptReads[device];
    kept.state = devices[device];
    kept.state.handle = platform::kInvalidHandle;
    kept.bridgeType = drives[row].bridgeType;
    kept.smart = drives[row].smartCapable == 1;
  }
}

int CSMARTInfo::GetNumSmartDevices() { return smartDeviceCount; }

int CSMARTInfo::GetSmartDeviceIDFirst() {
  static const char* const kName = "CSMARTInfo::GetSmartIDFirst";
  if (smartDeviceIds.empty()) {
    Logf("%s[%d]: m_smartDeviceID.empty() is true", kName, 401);
    return HWSCOPE_E_SMART_LIST_EMPTY;
  }
  smartDeviceIter = 0;
  Logf("%s[%d]: *m_smartDeviceIDIter = %d", kName, 402, smartDeviceIds[0]);
  return smartDeviceIds[0];
}

int CSMARTInfo::GetSmartDeviceIDNext() {
  static const char* const kName = "CSMARTInfo::GetSmartIDNext";
  if (smartDeviceIter >= smartDeviceIds.size()) {
    Logf("%s[%d]: m_smartDeviceID.end() is true", kName, 403);
    return HWSCOPE_E_SMART_LIST_END;
  }
  ++smartDeviceIter;
  Logf("%s[%d]: after ++m_smartDeviceIDIter", kName, 404);
  if (smartDeviceIter >= smartDeviceIds.size()) {
    Logf("%s[%d]: m_smartDeviceIDIter==m_smartDeviceID.end() is true", kName, 405);
    return HWSCOPE_E_SMART_LIST_END;
  }
  return smartDeviceIds[smartDeviceIter];
}

}  // namespace hwscope
