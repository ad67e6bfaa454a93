// The 51 exported functions and the HwscopeExt_ extensions; each has its row
// in operations.def. Each forwarded export except Init, SetInitTimeout and
// SetNoWake starts with HWSCOPE_EXPORT: in client mode the call goes to
// hwscope-helper (client/helper_client.h); otherwise the library state is
// checked and the export runs its engine operation, returning its result
// unchanged.
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "client/helper_client.h"
#include "drivedb/drive_database.h"
#include "engine/smart_info.h"
#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/log_control.h"
#include "frame/refresh_pipeline.h"
#include "frame/version.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "platform/platform.h"
#include "strings/string_table.h"

using hwscope::Library;
using hwscope::LibraryReady;

namespace {

// The engine reference used after a state check; the state reads 0 only after Init has built the
// engine, and Cleanup changes the state before destroying it.
hwscope::CSMARTInfo& Engine() { return *Library().engine; }

// Number printed in brackets in Init's failure log line.
constexpr int kInitErrorTag = 10;

// Client mode: the call goes to the helper and its answer is the result.
#define HWSCOPE_FORWARD(op, ...)     \
  if (hwscope::client::Forwarding()) \
  return hwscope::client::Call<hwscope::helper::Op::op>(__VA_ARGS__)

// The start of every forwarded export (operations.def): in client mode the
// helper's answer; otherwise the library state check, which puts the
// export's own name into the frame's error line.
#define HWSCOPE_EXPORT(op, ...)                                                          \
  HWSCOPE_FORWARD(op __VA_OPT__(, ) __VA_ARGS__);                                        \
  if (int notReady = 0;                                                                  \
      !LibraryReady(hwscope::ops::Row<hwscope::helper::Op::op>::kName, &notReady))        \
  return notReady

}  // namespace

extern "C" {

// Releases only the string table; the engine and the library state are left as they are, which
// HwscopeDll_Smart_Cleanup handles.
void HwscopeDll_Cleanup(void) { hwscope::strings::Release(); }

// Returns whatever CopyLastErrorText returns; the text is the one the log writer last stored.
int HwscopeDll_GetLastErrorString(wchar_t* buf, unsigned bufLen) {
  return hwscope::CopyLastErrorText(buf, bufLen);
}

const wchar_t* HwscopeDll_GetVersion(void) {
  // Clears the last-error text so a later GetLastErrorString does not report an older failure.
  hwscope::ClearLastErrorText();
  return hwscope::VersionTextWide();
}

// Has its own guard instead of HWSCOPE_EXPORT because it returns nothing; in client mode the
// helper does the cleanup and nothing in this process changes.
void HwscopeDll_Smart_Cleanup(void) {
  if (hwscope::client::Forwarding()) {
    // The helper's answer is dropped, since this export has no result to return.
    hwscope::client::Call<hwscope::helper::Op::kCleanup>();
    return;
  }
  int result = 0;
  // When the library is not ready there is nothing to release and the state stays as it was.
  if (!LibraryReady("HwscopeDll_Smart_Cleanup", &result)) return;
  // The state is set back before the engine is destroyed, so guards that run afterwards fail with
  // the not-initialised code instead of reaching the engine; a later Init can then build a new
  // one.
  Library().state.store(HWSCOPE_E_NOT_INITIALISED);
  Library().engine.reset();
  if (hwscope::LoggingOn()) hwscope::Logf("%s ok", "HwscopeDll_Smart_Cleanup");
}

int HwscopeDll_Smart_EstimateTEC(long long* earliest, long long* second, int* attrIdOut,
                                 int device) {
  HWSCOPE_EXPORT(kEstimateTEC, earliest, second, attrIdOut, device);
  // The engine scans the non-NVMe attributes and keeps the smallest positive first date and its
  // attribute; the second date comes from the first best attribute that supplied one and is not
  // replaced later. A too-few-sets result stops the scan, and when any estimate was found the code
  // of the last attribute examined is returned.
  return Engine().EstimateTEC(earliest, second, attrIdOut, device);
}

int HwscopeDll_Smart_EstimateTECByAttributeID(long long* first, long long* second, int attrId,
                                              int device) {
  HWSCOPE_EXPORT(kEstimateTECByAttributeID, first, second, attrId, device);
  // The engine returns the no-threshold code when the attribute's threshold reads 0 and the
  // too-few-sets code when the history holds fewer than three sets; both outputs stay 0 on any
  // failure.
  return Engine().EstimateTECByAttributeID(first, second, attrId, device);
}

int HwscopeDll_Smart_ExecuteSelfTest(int device, int testType) {
  HWSCOPE_EXPORT(kExecuteSelfTest, device, testType);
  return Engine().ExecuteSelfTest(device, testType);
}

int HwscopeDll_Smart_ExportReport(const wchar_t* path, int device, const wchar_t* header,
                                  int writeHeader, int options, int historyAttrId) {
  HWSCOPE_EXPORT(kExportReport, path, device, header, writeHeader, options, historyAttrId);
  return Engine().ExportReport(path, device, header, writeHeader, options, historyAttrId);
}

int HwscopeDll_Smart_ExportTECData(long long* times, int* values, int* worsts,
                                   unsigned long long* raws, unsigned* count, int attrId,
                                   int device) {
  HWSCOPE_EXPORT(kExportTECData, times, values, worsts, raws, count, attrId, device);
  return Engine().ExportTECData(times, values, worsts, raws, count, attrId, device);
}

// The naming engine needs no per-thread set-up here (std::regex).
int HwscopeDll_Smart_GetAttrDescByID(wchar_t* name, unsigned* nameLen, int attrId, int device) {
  HWSCOPE_EXPORT(kGetAttrDescByID, name, nameLen, attrId, device);
  return Engine().GetAttrDescByID(name, nameLen, attrId, device);
}

int HwscopeDll_Smart_GetDCOMaxLBA(int device, unsigned* address) {
  HWSCOPE_EXPORT(kGetDCOMaxLBA, device, address);
  return Engine().GetDCOMaxLBA(device, address);
}

int HwscopeDll_Smart_GetDeviceCapacity(unsigned* megabytes, int device) {
  HWSCOPE_EXPORT(kGetDeviceCapacity, megabytes, device);
  return Engine().GetDeviceCapacity(megabytes, device);
}

int HwscopeDll_Smart_GetDeviceFirmWareRev(wchar_t* buf, int* bufLen, int device) {
  HWSCOPE_EXPORT(kGetDeviceFirmWareRev, buf, bufLen, device);
  return Engine().GetDeviceFirmWareRev(buf, bufLen, device);
}

int HwscopeDll_Smart_GetDeviceIDFromDriveNum(unsigned driveNumber) {
  HWSCOPE_EXPORT(kGetDeviceIDFromDriveNum, driveNumber);
  return Engine().GetDeviceIDFromDriveNum(driveNumber);
}

int HwscopeDll_Smart_GetDeviceInfo(HwscopeDeviceInfo* record, int device) {
  HWSCOPE_EXPORT(kGetDeviceInfo, record, device);
  return Engine().GetDeviceInfo(record, device);
}

int HwscopeDll_Smart_GetDeviceInterface(wchar_t* name, int* nameLen, bool* solidState,
                                        int device) {
  HWSCOPE_EXPORT(kGetDeviceInterface, name, nameLen, solidState, device);
  return Engine().GetDeviceInterface(name, nameLen, solidState, device);
}

int HwscopeDll_Smart_GetDeviceModelNumber(wchar_t* buf, int* bufLen, int device) {
  HWSCOPE_EXPORT(kGetDeviceModelNumber, buf, bufLen, device);
  return Engine().GetDeviceModelNumber(buf, bufLen, device);
}

int HwscopeDll_Smart_GetDevicePartitionInfo(int* driveNumbers, int* count, int device) {
  HWSCOPE_EXPORT(kGetDevicePartitionInfo, driveNumbers, count, device);
  return Engine().GetDevicePartitionInfo(driveNumbers, count, device);
}

int HwscopeDll_Smart_GetDeviceSerialNumber(wchar_t* buf, unsigned* bufLen, int device) {
  HWSCOPE_EXPORT(kGetDeviceSerialNumber, buf, bufLen, device);
  return Engine().GetDeviceSerialNumber(buf, bufLen, device);
}

int HwscopeDll_Smart_GetDriveLetterFromDriveNum(wchar_t* letter, int driveNumber) {
  HWSCOPE_EXPORT(kGetDriveLetterFromDriveNum, letter, driveNumber);
  return Engine().GetDriveLetterFromDriveNum(letter, driveNumber);
}

int HwscopeDll_Smart_GetMax28bitLBA(int device, unsigned* result) {
  HWSCOPE_EXPORT(kGetMax28bitLBA, device, result);
  return Engine().GetMax28bitLBA(device, result);
}

int HwscopeDll_Smart_GetMaxLBA(int device, unsigned* address) {
  HWSCOPE_EXPORT(kGetMaxLBA, device, address);
  return Engine().GetMaxLBA(device, address);
}

int HwscopeDll_Smart_GetNumDetectedDrives(void) {
  HWSCOPE_EXPORT(kGetNumDetectedDrives);
  return Engine().GetNumDetectedDrives();
}

int HwscopeDll_Smart_GetNumSmartAttr(int device) {
  HWSCOPE_EXPORT(kGetNumSmartAttr, device);
  return Engine().GetNumSmartAttr(device);
}

int HwscopeDll_Smart_GetNumSmartDevices(void) {
  HWSCOPE_EXPORT(kGetNumSmartDevices);
  return Engine().GetNumSmartDevices();
}

int HwscopeDll_Smart_GetPhysicalDeviceIDFirst(void) {
  HWSCOPE_EXPORT(kGetPhysicalDeviceIDFirst);
  return Engine().GetPhysicalDeviceIDFirst();
}

int HwscopeDll_Smart_GetPhysicalDeviceIDNext(void) {
  HWSCOPE_EXPORT(kGetPhysicalDeviceIDNext);
  return Engine().GetPhysicalDeviceIDNext();
}

// No engine operation of its own: a per-device SMART refresh, then the
// self-test execution status byte (status in bits 7-4, tenths remaining in 3-0);
// NVMe drives answer from their self-test log.
int HwscopeDll_Smart_GetSelfTestStatus(int device, int* status, int* percentRemaining) {
  HWSCOPE_EXPORT(kGetSelfTestStatus, device, status, percentRemaining);
  // Null outputs are refused before the refresh, so a bad call does not touch the device.
  if (status == nullptr || percentRemaining == nullptr) return HWSCOPE_E_BUFFER;
  // The status byte is read from the device record, so the record is refreshed first; a refresh
  // failure is returned unchanged.
  const int result = Engine().RefreshSmartAttributes(device);
  if (result != 0) return result;
  // DeviceRecord is indexed below only with a device in [0, kMaxDevices).
  if (device < 0 || device >= hwscope::kMaxDevices) return HWSCOPE_E_BAD_DEVICE;
  if (Engine().IsNvmeDevice(device))
    return Engine().GetNvmeSelfTestStatus(device, status, percentRemaining);
  // Worked example: a byte of 0x25 gives status 2 and 5 tenths, reported as 50 percent remaining.
  const unsigned char execution = Engine().DeviceRecord(device).selfTestStatus[1];
  *status = execution >> 4;
  *percentRemaining = (execution & 0x0F) * 10;
  return 0;
}

int HwscopeDll_Smart_GetSmartAttributeByID(void* out, int* outLen, int attrId, int valueKind,
                                           int device) {
  HWSCOPE_EXPORT(kGetSmartAttributeByID, out, outLen, attrId, valueKind, device);
  return Engine().GetSmartAttributeByID(out, outLen, attrId, valueKind, device);
}

int HwscopeDll_Smart_GetSmartAttributeIDFirst(int device) {
  HWSCOPE_EXPORT(kGetSmartAttributeIDFirst, device);
  return Engine().GetSmartAttributeIDFirst(device);
}

int HwscopeDll_Smart_GetSmartAttributeIDNext(int device) {
  HWSCOPE_EXPORT(kGetSmartAttributeIDNext, device);
  return Engine().GetSmartAttributeIDNext(device);
}

int HwscopeDll_Smart_GetSmartDeviceIDFirst(void) {
  HWSCOPE_EXPORT(kGetSmartDeviceIDFirst);
  return Engine().GetSmartDeviceIDFirst();
}

int HwscopeDll_Smart_GetSmartDeviceIDNext(void) {
  HWSCOPE_EXPORT(kGetSmartDeviceIDNext);
  return Engine().GetSmartDeviceIDNext();
}

int HwscopeDll_Smart_GetTECDataAtIndex(long long* time, int* value, int* worst,
                                       unsigned long long* raw, int setIndex, int attrId,
                                       int device) {
  HWSCOPE_EXPORT(kGetTECDataAtIndex, time, value, worst, raw, setIndex, attrId, device);
  return Engine().GetTECDataAtIndex(time, value, worst, raw, setIndex, attrId, device);
}

int HwscopeDll_Smart_GetTECDataSetCount(int* count, int device) {
  HWSCOPE_EXPORT(kGetTECDataSetCount, count, device);
  return Engine().GetTECDataSetCount(count, device);
}

int HwscopeDll_Smart_GetVolumeCapacity(int* megabytes, int driveNumber) {
  HWSCOPE_EXPORT(kGetVolumeCapacity, megabytes, driveNumber);
  return Engine().GetVolumeCapacity(megabytes, driveNumber);
}

int HwscopeDll_Smart_Init(bool enableLogging, const wchar_t* logPath, bool recordHistory) {
  hwscope::LibraryState& library = Library();
  // Logging is set up before the client-mode branch, so Init's logging choice takes effect in this
  // process in both modes.
  library.initLogging = enableLogging;
  hwscope::SetLogFilePath(logPath);
  if (enableLogging) hwscope::StartLogging(hwscope::LogFilePath().c_str());
  // The helper is initialised with the timeout and no-wake values stored in this process, so
  // values set before Init reach it.
  if (hwscope::client::Forwarding())
    return hwscope::client::ForwardInit(recordHistory, library.initTimeoutMs.load(),
                                          library.noWake.load());
  // State 0 means an earlier Init succeeded; a second call keeps the running engine and reports
  // success. A failed Init leaves a non-zero state, so Init may be called again.
  if (library.state.load() == 0) {
    hwscope::Logf("Attempting to re-initialize Hwscope SMART...ignored");
    return 0;
  }
  // The engine of a failed Init is replaced by this one.
  library.engine.reset();
  try {
    // Only allocation failure is caught here; its log line carries the system's out-of-memory
    // text, and the stored no-engine code is what every guarded export then returns.
    library.engine = std::make_unique<hwscope::CSMARTInfo>(library.Options());
  } catch (const std::bad_alloc&) {
    const std::uint32_t code = platform::kErrorNotEnoughMemory;
    hwscope::Logf("%s error.  Error: %d \"%s\"", "HwscopeDll_Smart_Init", static_cast<int>(code),
                  hwscope::SystemErrorText(code).c_str());
    library.state.store(HWSCOPE_E_NO_ENGINE);
    return HWSCOPE_E_NO_ENGINE;
  }
  hwscope::Logf("%s", hwscope::VersionText().c_str());
  hwscope::Logf("%s ok", "HwscopeDll_Smart_Init");
  // The state becomes the pipeline's result: when this first refresh fails the engine stays
  // allocated, but guarded exports return that code until an Init succeeds.
  const int result = hwscope::RunRefreshPipeline(*library.engine, library.Options(), recordHistory);
  library.state.store(result);
  if (result != 0)
    hwscope::Logf("%s[%d]: err!=0 (err = %d)", "HwscopeDll_Smart_Init", kInitErrorTag, result);
  return result;
}

int HwscopeDll_Smart_IsValidSmartDevice(int device) {
  HWSCOPE_EXPORT(kIsValidSmartDevice, device);
  return Engine().IsValidSmartDevice(device);
}

int HwscopeDll_Smart_ReadSectors(int device, unsigned addressLow, unsigned addressHigh,
                                 int sectorCount, void* buffer) {
  HWSCOPE_EXPORT(kReadSectors, device, addressLow, addressHigh, sectorCount, buffer);
  return Engine().ReadSectors(device, addressLow, addressHigh, sectorCount, buffer);
}

int HwscopeDll_Smart_RecordTECData(int device) {
  HWSCOPE_EXPORT(kRecordTECData, device);
  return Engine().RecordTECData(device);
}

int HwscopeDll_Smart_Refresh(bool recordHistory) {
  HWSCOPE_EXPORT(kRefresh, recordHistory);
  // Uses the options as stored now, so a timeout or no-wake change made since Init applies to this
  // pass.
  return hwscope::RunRefreshPipeline(Engine(), Library().Options(), recordHistory);
}

int HwscopeDll_Smart_RefreshSmartAttributes(int device) {
  // Forwards with HWSCOPE_FORWARD and not HWSCOPE_EXPORT, so that the state check runs only once a
  // caller holds the counter below.
  HWSCOPE_FORWARD(kRefreshSmartAttributes, device);
  hwscope::LibraryState& library = Library();
  // Admit one caller at a time: a second one waits up to five times 100 ms.
  int idle = 0;
  // On failure compare_exchange_strong writes the counter's current value into idle, which is why
  // idle is reset to 0 before each retry and why the log line shows the value found. Trace:
  // attempts at sleeps 0 through 5 with five 100 ms sleeps between them, so a waiting caller gives
  // up after about 500 ms with the refresh error code.
  for (int sleeps = 0; !library.refreshCounter.compare_exchange_strong(idle, 1); ++sleeps) {
    if (sleeps == 5) {
      hwscope::Logf("Refresh SMART attributes failed #%d (%d)", device, idle);
      return HWSCOPE_E_SMART_REFRESH;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    idle = 0;
  }
  int result = 0;
  // The counter is held here, so at most one caller of this export is past the guard at a time.
  if (LibraryReady(hwscope::ops::Row<hwscope::helper::Op::kRefreshSmartAttributes>::kName, &result))
    result = Engine().RefreshSmartAttributes(device);
  // Decremented on both paths, the not-ready one included, so a failed guard does not leave the
  // counter held.
  --library.refreshCounter;
  return result;
}

int HwscopeDll_Smart_RestoreDCO(int device) {
  HWSCOPE_EXPORT(kRestoreDCO, device);
  return Engine().RestoreDCO(device);
}

int HwscopeDll_Smart_SetDCOMaxLBA(int device, unsigned addressLow, unsigned addressHigh) {
  HWSCOPE_EXPORT(kSetDCOMaxLBA, device, addressLow, addressHigh);
  return Engine().SetDCOMaxLBA(device, addressLow, addressHigh);
}

int HwscopeDll_Smart_SetInitTimeout(int milliseconds) {
  // Stored unconditionally so that a later Init or Refresh builds its options with it, even while
  // no engine exists.
  Library().initTimeoutMs.store(milliseconds);
  // A running engine takes it at once (per-device refreshes included).
  if (Library().state.load() == 0) {
    hwscope::EngineOptions options = Engine().Options();
    options.initTimeoutMs = milliseconds;
    Engine().SetOptions(options);
  }
  // Kept here as well: a helper connected later gets it with Init.
  if (hwscope::client::Forwarding())
    hwscope::client::Call<hwscope::helper::Op::kSetInitTimeout>(milliseconds);
  return 0;
}

int HwscopeDll_Smart_SetMaxLBA(int device, unsigned addressLow, unsigned addressHigh) {
  HWSCOPE_EXPORT(kSetMaxLBA, device, addressLow, addressHigh);
  return Engine().SetMaxLBA(device, addressLow, addressHigh);
}

// The logging exports act in this process even in client mode; none of them forwards.
int HwscopeDll_StartLogging(const wchar_t* path) { return hwscope::StartLogging(path); }

int HwscopeDll_StartLoggingExisting(FILE* stream) { return hwscope::StartLoggingExisting(stream); }

int HwscopeDll_StopLogging(void) { return hwscope::StopLogging(); }

void Hwscope_TurnDebugMessageBoxesOff(void) { Library().debugMessageBoxes.store(false); }

void Hwscope_TurnDebugMessageBoxesOn(void) {
  // Message boxes can be switched on only while logging is on; switching them off always works.
  if (hwscope::LoggingOn()) Library().debugMessageBoxes.store(true);
}

// ---- extensions (hwscope_ext.h) ---------------------------------------

int HwscopeExt_Smart_GetBridgeName(wchar_t* name, int* nameLen, int device) {
  HWSCOPE_EXPORT(kExtGetBridgeName, name, nameLen, device);
  return Engine().GetBridgeName(name, nameLen, device);
}

// Not forwarded: the system's I/O counters and file system sizes are open to
// every user, so the calling process reads them itself.
int HwscopeExt_Activity_GetDisks(int* disks, int* count) {
  // count is in and out: on entry the capacity of disks, on return the number of disks found. A
  // null count, or null disks with a positive capacity, is refused. Example: *count 0 with null
  // disks stores the disk count and returns the buffer error, unless there are no disks.
  if (count == nullptr || (disks == nullptr && *count > 0)) return HWSCOPE_E_BUFFER;
  const std::vector<int> numbers = platform::Current().ActivityDisks();
  const int capacity = *count;
  *count = static_cast<int>(numbers.size());
  // When the array is too small nothing is copied, but *count already holds the size needed for a
  // second call.
  if (capacity < *count) return HWSCOPE_E_BUFFER;
  for (std::size_t i = 0; i < numbers.size(); ++i) disks[i] = numbers[i];
  return 0;
}

int HwscopeExt_Activity_Sample(HwscopeDiskActivity* sample, int disk) {
  if (sample == nullptr) return HWSCOPE_E_BUFFER;
  platform::DiskActivitySample s;
  // A disk number the platform cannot sample is reported as a bad device, and *sample is left
  // untouched.
  if (!platform::Current().SampleDiskActivity(disk, &s)) return HWSCOPE_E_BAD_DEVICE;
  *sample = HwscopeDiskActivity{s.tickMs, s.bytesRead, s.bytesWritten, s.reads,
                                s.writes,  s.busyMs,    s.readTimeMs,   s.writeTimeMs};
  return 0;
}

int HwscopeExt_Volume_GetSpace(unsigned long long* totalBytes, unsigned long long* freeBytes,
                               wchar_t letter) {
  if (totalBytes == nullptr || freeBytes == nullptr) return HWSCOPE_E_BUFFER;
  std::uint64_t total = 0, free = 0;
  // When the sizes for the letter cannot be read, capacity unknown is returned and both outputs
  // are left untouched.
  if (!platform::Current().GetDiskFreeSpace(letter, &total, &free))
    return HWSCOPE_E_CAPACITY_UNKNOWN;
  *totalBytes = total;
  *freeBytes = free;
  return 0;
}

int HwscopeExt_Smart_GetBridgeChoice(wchar_t* text, int* textLen, int device) {
  HWSCOPE_EXPORT(kExtGetBridgeChoice, text, textLen, device);
  return Engine().GetBridgeChoice(text, textLen, device);
}

int HwscopeExt_Smart_SetNoWake(int on) {
  // Stored in this process so that local calls and the options sent with Init see it; ReadLogs
  // below receives it as an argument.
  Library().noWake.store(on != 0);
  // Kept here as well: a helper connected later gets it with Init.
  if (hwscope::client::Forwarding())
    hwscope::client::Call<hwscope::helper::Op::kExtSetNoWake>(on != 0 ? 1 : 0);
  return 0;
}

int HwscopeExt_Smart_GetPowerMode(int device) {
  HWSCOPE_EXPORT(kExtGetPowerMode, device);
  return Engine().GetPowerMode(device);
}

int HwscopeExt_Smart_CheckPowerMode(int device) {
  HWSCOPE_EXPORT(kExtCheckPowerMode, device);
  return Engine().CheckPowerModeNow(device);
}

int HwscopeExt_Smart_GetSnapshot(HwscopeSnapshot* snapshot, int device, int flags) {
  // In client mode the size field must match this build's structure before the snapshot is sent to
  // the helper; a null snapshot or a different size is refused without a call.
  if (hwscope::client::Forwarding() &&
      (snapshot == nullptr || snapshot->size != static_cast<int>(sizeof *snapshot)))
    return HWSCOPE_E_BUFFER;
  HWSCOPE_EXPORT(kExtGetSnapshot, snapshot, device, flags);
  return Engine().GetSnapshot(snapshot, device, flags);
}

int HwscopeExt_Logs_Read(HwscopeDriveLogs* logs, int device) {
  HWSCOPE_EXPORT(kExtReadLogs, logs, device);
  // The no-wake setting is read at call time, so a change made after Init applies to the next
  // read.
  return Engine().ReadLogs(logs, device, Library().noWake.load());
}

int HwscopeExt_Smart_GetRawDecoded(HwscopeRawDecoded* raw, int attrId, int device) {
  HWSCOPE_EXPORT(kExtGetRawDecoded, raw, attrId, device);
  return Engine().GetRawDecoded(raw, attrId, device);
}

int HwscopeExt_Smart_GetDriveDbText(wchar_t* text, int* textLen, int what, int device) {
  // Forwarded like the others, but the state check comes later so that the two database texts can
  // be served without Init.
  HWSCOPE_FORWARD(kExtGetDriveDbText, text, textLen, what, device);
  // The database's own texts need no Init: the helper asks for them before
  // it forks for its first connection, so that it reads the database once.
  if (what == HWSCOPE_DRIVEDB_STATUS || what == HWSCOPE_DRIVEDB_MISSING) {
    // With an engine its own database is used; before Init, or after Cleanup, the process-wide
    // database is used.
    const hwscope::CSMARTInfo* engine = Library().engine.get();
    return hwscope::DriveDbStatusText(
        engine != nullptr ? *engine->DriveDb() : *hwscope::drivedb::ProcessDatabase(), text, textLen,
        what);
  }
  // Every other text needs a ready engine, checked with this export's own name.
  if (int notReady = 0; !LibraryReady("HwscopeExt_Smart_GetDriveDbText", &notReady)) return notReady;
  return Engine().GetDriveDbText(text, textLen, what, device);
}

int HwscopeExt_Smart_GetFirmwareBugs(int device) {
  HWSCOPE_EXPORT(kExtGetFirmwareBugs, device);
  return Engine().GetFirmwareBugs(device);
}

}  // extern "C"
