// The 51 exported functions and the HwscopeExt_ extensions. Each
// HwscopeDll_Smart_ and HwscopeExt_Smart_ export except Init and
// SetInitTimeout checks the library state first and then forwards to one
// engine operation, returning its result unchanged. In client mode the
// device exports go to hwscope-helper instead (client/helper_client.h).
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "client/helper_client.h"
#include "engine/smart_info.h"
#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/log_control.h"
#include "frame/refresh_pipeline.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "platform/platform.h"
#include "strings/string_table.h"

using hwscope::Library;
using hwscope::LibraryReady;

namespace {

hwscope::CSMARTInfo& Engine() { return *Library().engine; }

// Guarded forward: the export's own name goes into the frame's error line.
#define HWSCOPE_GUARDED(exportName, call)        \
  do {                                           \
    int guardResult = 0;                         \
    if (!LibraryReady(exportName, &guardResult)) \
      return guardResult;                        \
    return Engine().call;                        \
  } while (0)

constexpr int kInitErrorTag = 10;

using hwscope::client::InOut;
using hwscope::client::Int;
using hwscope::client::Out;
using hwscope::client::ReportPath;
using hwscope::client::Text;
using hwscope::client::WideBytes;

// Client mode: the call goes to the helper and its answer is the result.
#define HWSCOPE_FORWARD(op, ...)         \
  if (hwscope::client::Forwarding())     \
  return hwscope::client::Forward(hwscope::helper::Op::op, {__VA_ARGS__})

// Entries of a caller array whose capacity is *count.
template <class C>
std::size_t Entries(const C* count) {
  if (count == nullptr || *count <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(*count);
  const std::size_t cap = hwscope::helper::kMaxInOutBytes / 8;
  return n < cap ? n : cap;
}

// The caller's buffer of GetSmartAttributeByID: a name has its length in
// characters; a raw value takes 8 bytes, every other value 4.
std::size_t AttributeBytes(int valueKind, const int* outLen) {
  if (valueKind == HWSCOPE_VALUE_NAME) return WideBytes(outLen);
  return valueKind == HWSCOPE_VALUE_RAW ? 8 : 4;
}

// The caller's buffer of ReadSectors: sectorCount sectors of the drive's size.
std::size_t SectorBytes(int device, int sectorCount) {
  if (sectorCount <= 0) return 0;
  HwscopeDeviceInfo info{};
  std::size_t sector = 512;
  if (hwscope::client::Forward(hwscope::helper::Op::kGetDeviceInfo,
                               {InOut(&info, sizeof info), Int(device)}) == 0 &&
      info.bytesPerSector != 0)
    sector = info.bytesPerSector;
  const std::size_t bytes = sector * static_cast<std::size_t>(sectorCount);
  return bytes <= hwscope::helper::kMaxOutBytes ? bytes : 0;
}

}  // namespace

extern "C" {

void HwscopeDll_Cleanup(void) { hwscope::strings::Release(); }

int HwscopeDll_GetLastErrorString(wchar_t* buf, unsigned bufLen) {
  return hwscope::CopyLastErrorText(buf, bufLen);
}

const wchar_t* HwscopeDll_GetVersion(void) {
  hwscope::ClearLastErrorText();
  return hwscope::VersionTextWide();
}

void HwscopeDll_Smart_Cleanup(void) {
  if (hwscope::client::Forwarding()) {
    hwscope::client::Forward(hwscope::helper::Op::kCleanup, {});
    return;
  }
  int result = 0;
  if (!LibraryReady("HwscopeDll_Smart_Cleanup", &result)) return;
  Library().state.store(HWSCOPE_E_NOT_INITIALISED);
  Library().engine.reset();
  if (hwscope::LoggingOn()) hwscope::Logf("%s ok", "HwscopeDll_Smart_Cleanup");
}

int HwscopeDll_Smart_EstimateTEC(long long* earliest, long long* second, int* attrIdOut,
                                 int device) {
  HWSCOPE_FORWARD(kEstimateTEC, InOut(earliest, 8), InOut(second, 8), InOut(attrIdOut, 4),
                  Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_EstimateTEC",
                  EstimateTEC(earliest, second, attrIdOut, device));
}

int HwscopeDll_Smart_EstimateTECByAttributeID(long long* first, long long* second, int attrId,
                                              int device) {
  HWSCOPE_FORWARD(kEstimateTECByAttributeID, InOut(first, 8), InOut(second, 8), Int(attrId),
                  Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_EstimateTECByAttributeID",
                  EstimateTECByAttributeID(first, second, attrId, device));
}

int HwscopeDll_Smart_ExecuteSelfTest(int device, int testType) {
  HWSCOPE_FORWARD(kExecuteSelfTest, Int(device), Int(testType));
  HWSCOPE_GUARDED("HwscopeDll_Smart_ExecuteSelfTest", ExecuteSelfTest(device, testType));
}

int HwscopeDll_Smart_ExportReport(const wchar_t* path, int device, const wchar_t* header,
                                  int writeHeader, int options, int historyAttrId) {
  HWSCOPE_FORWARD(kExportReport, ReportPath(path), Int(device), Text(header), Int(writeHeader),
                  Int(options), Int(historyAttrId));
  HWSCOPE_GUARDED("HwscopeDll_Smart_ExportReport",
                  ExportReport(path, device, header, writeHeader, options, historyAttrId));
}

int HwscopeDll_Smart_ExportTECData(long long* times, int* values, int* worsts,
                                   unsigned long long* raws, unsigned* count, int attrId,
                                   int device) {
  HWSCOPE_FORWARD(kExportTECData, InOut(times, Entries(count) * 8),
                  InOut(values, Entries(count) * 4), InOut(worsts, Entries(count) * 4),
                  InOut(raws, Entries(count) * 8), InOut(count, 4), Int(attrId), Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_ExportTECData",
                  ExportTECData(times, values, worsts, raws, count, attrId, device));
}

// The naming engine needs no per-thread set-up here (std::regex).
int HwscopeDll_Smart_GetAttrDescByID(wchar_t* name, unsigned* nameLen, int attrId, int device) {
  HWSCOPE_FORWARD(kGetAttrDescByID, InOut(name, WideBytes(nameLen)), InOut(nameLen, 4),
                  Int(attrId), Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetAttrDescByID",
                  GetAttrDescByID(name, nameLen, attrId, device));
}

int HwscopeDll_Smart_GetDCOMaxLBA(int device, unsigned* address) {
  HWSCOPE_FORWARD(kGetDCOMaxLBA, Int(device), InOut(address, 8));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetDCOMaxLBA", GetDCOMaxLBA(device, address));
}

int HwscopeDll_Smart_GetDeviceCapacity(unsigned* megabytes, int device) {
  HWSCOPE_FORWARD(kGetDeviceCapacity, InOut(megabytes, 4), Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetDeviceCapacity", GetDeviceCapacity(megabytes, device));
}

int HwscopeDll_Smart_GetDeviceFirmWareRev(wchar_t* buf, int* bufLen, int device) {
  HWSCOPE_FORWARD(kGetDeviceFirmWareRev, InOut(buf, WideBytes(bufLen)), InOut(bufLen, 4),
                  Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetDeviceFirmWareRev",
                  GetDeviceFirmWareRev(buf, bufLen, device));
}

int HwscopeDll_Smart_GetDeviceIDFromDriveNum(unsigned driveNumber) {
  HWSCOPE_FORWARD(kGetDeviceIDFromDriveNum, Int(driveNumber));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetDeviceIDFromDriveNum",
                  GetDeviceIDFromDriveNum(driveNumber));
}

int HwscopeDll_Smart_GetDeviceInfo(HwscopeDeviceInfo* record, int device) {
  HWSCOPE_FORWARD(kGetDeviceInfo, InOut(record, sizeof *record), Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetDeviceInfo", GetDeviceInfo(record, device));
}

int HwscopeDll_Smart_GetDeviceInterface(wchar_t* name, int* nameLen, bool* solidState,
                                        int device) {
  HWSCOPE_FORWARD(kGetDeviceInterface, InOut(name, WideBytes(nameLen)), InOut(nameLen, 4),
                  InOut(solidState, sizeof *solidState), Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetDeviceInterface",
                  GetDeviceInterface(name, nameLen, solidState, device));
}

int HwscopeDll_Smart_GetDeviceModelNumber(wchar_t* buf, int* bufLen, int device) {
  HWSCOPE_FORWARD(kGetDeviceModelNumber, InOut(buf, WideBytes(bufLen)), InOut(bufLen, 4),
                  Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetDeviceModelNumber",
                  GetDeviceModelNumber(buf, bufLen, device));
}

int HwscopeDll_Smart_GetDevicePartitionInfo(int* driveNumbers, int* count, int device) {
  HWSCOPE_FORWARD(kGetDevicePartitionInfo, InOut(driveNumbers, Entries(count) * 4),
                  InOut(count, 4), Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetDevicePartitionInfo",
                  GetDevicePartitionInfo(driveNumbers, count, device));
}

int HwscopeDll_Smart_GetDeviceSerialNumber(wchar_t* buf, unsigned* bufLen, int device) {
  HWSCOPE_FORWARD(kGetDeviceSerialNumber, InOut(buf, WideBytes(bufLen)), InOut(bufLen, 4),
                  Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetDeviceSerialNumber",
                  GetDeviceSerialNumber(buf, bufLen, device));
}

int HwscopeDll_Smart_GetDriveLetterFromDriveNum(wchar_t* letter, int driveNumber) {
  HWSCOPE_FORWARD(kGetDriveLetterFromDriveNum, InOut(letter, sizeof *letter), Int(driveNumber));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetDriveLetterFromDriveNum",
                  GetDriveLetterFromDriveNum(letter, driveNumber));
}

int HwscopeDll_Smart_GetMax28bitLBA(int device, unsigned* result) {
  HWSCOPE_FORWARD(kGetMax28bitLBA, Int(device), InOut(result, 4));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetMax28bitLBA", GetMax28bitLBA(device, result));
}

int HwscopeDll_Smart_GetMaxLBA(int device, unsigned* address) {
  HWSCOPE_FORWARD(kGetMaxLBA, Int(device), InOut(address, 8));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetMaxLBA", GetMaxLBA(device, address));
}

int HwscopeDll_Smart_GetNumDetectedDrives(void) {
  HWSCOPE_FORWARD(kGetNumDetectedDrives);
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetNumDetectedDrives", GetNumDetectedDrives());
}

int HwscopeDll_Smart_GetNumSmartAttr(int device) {
  HWSCOPE_FORWARD(kGetNumSmartAttr, Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetNumSmartAttr", GetNumSmartAttr(device));
}

int HwscopeDll_Smart_GetNumSmartDevices(void) {
  HWSCOPE_FORWARD(kGetNumSmartDevices);
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetNumSmartDevices", GetNumSmartDevices());
}

int HwscopeDll_Smart_GetPhysicalDeviceIDFirst(void) {
  HWSCOPE_FORWARD(kGetPhysicalDeviceIDFirst);
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetPhysicalDeviceIDFirst", GetPhysicalDeviceIDFirst());
}

int HwscopeDll_Smart_GetPhysicalDeviceIDNext(void) {
  HWSCOPE_FORWARD(kGetPhysicalDeviceIDNext);
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetPhysicalDeviceIDNext", GetPhysicalDeviceIDNext());
}

// No engine operation of its own: a per-device SMART refresh, then the
// self-test execution status byte (status in bits 7-4, tenths remaining in 3-0);
// NVMe drives answer from their self-test log.
int HwscopeDll_Smart_GetSelfTestStatus(int device, int* status, int* percentRemaining) {
  HWSCOPE_FORWARD(kGetSelfTestStatus, Int(device), InOut(status, 4), InOut(percentRemaining, 4));
  int result = 0;
  if (!LibraryReady("HwscopeDll_Smart_GetSelfTestStatus", &result)) return result;
  if (status == nullptr || percentRemaining == nullptr) return HWSCOPE_E_BUFFER;
  result = Engine().RefreshSmartAttributes(device);
  if (result != 0) return result;
  if (device < 0 || device >= hwscope::kMaxDevices) return HWSCOPE_E_BAD_DEVICE;
  if (Engine().IsNvmeDevice(device))
    return Engine().GetNvmeSelfTestStatus(device, status, percentRemaining);
  const unsigned char execution = Engine().devices[device].selfTestStatus[1];
  *status = execution >> 4;
  *percentRemaining = (execution & 0x0F) * 10;
  return 0;
}

int HwscopeDll_Smart_GetSmartAttributeByID(void* out, int* outLen, int attrId, int valueKind,
                                           int device) {
  HWSCOPE_FORWARD(kGetSmartAttributeByID, InOut(out, AttributeBytes(valueKind, outLen)),
                  InOut(outLen, 4), Int(attrId), Int(valueKind), Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetSmartAttributeByID",
                  GetSmartAttributeByID(out, outLen, attrId, valueKind, device));
}

int HwscopeDll_Smart_GetSmartAttributeIDFirst(int device) {
  HWSCOPE_FORWARD(kGetSmartAttributeIDFirst, Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetSmartAttributeIDFirst", GetSmartAttributeIDFirst(device));
}

int HwscopeDll_Smart_GetSmartAttributeIDNext(int device) {
  HWSCOPE_FORWARD(kGetSmartAttributeIDNext, Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetSmartAttributeIDNext", GetSmartAttributeIDNext(device));
}

int HwscopeDll_Smart_GetSmartDeviceIDFirst(void) {
  HWSCOPE_FORWARD(kGetSmartDeviceIDFirst);
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetSmartDeviceIDFirst", GetSmartDeviceIDFirst());
}

int HwscopeDll_Smart_GetSmartDeviceIDNext(void) {
  HWSCOPE_FORWARD(kGetSmartDeviceIDNext);
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetSmartDeviceIDNext", GetSmartDeviceIDNext());
}

int HwscopeDll_Smart_GetTECDataAtIndex(long long* time, int* value, int* worst,
                                       unsigned long long* raw, int setIndex, int attrId,
                                       int device) {
  HWSCOPE_FORWARD(kGetTECDataAtIndex, InOut(time, 8), InOut(value, 4), InOut(worst, 4),
                  InOut(raw, 8), Int(setIndex), Int(attrId), Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetTECDataAtIndex",
                  GetTECDataAtIndex(time, value, worst, raw, setIndex, attrId, device));
}

int HwscopeDll_Smart_GetTECDataSetCount(int* count, int device) {
  HWSCOPE_FORWARD(kGetTECDataSetCount, InOut(count, 4), Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetTECDataSetCount", GetTECDataSetCount(count, device));
}

int HwscopeDll_Smart_GetVolumeCapacity(int* megabytes, int driveNumber) {
  HWSCOPE_FORWARD(kGetVolumeCapacity, InOut(megabytes, 4), Int(driveNumber));
  HWSCOPE_GUARDED("HwscopeDll_Smart_GetVolumeCapacity", GetVolumeCapacity(megabytes, driveNumber));
}

int HwscopeDll_Smart_Init(bool enableLogging, const wchar_t* logPath, bool recordHistory) {
  hwscope::LibraryState& library = Library();
  library.initLogging = enableLogging;
  hwscope::SetLogFilePath(logPath);
  if (enableLogging) hwscope::StartLogging(hwscope::LogFilePath().c_str());
  if (hwscope::client::Forwarding())
    return hwscope::client::ForwardInit(recordHistory, library.initTimeoutMs.load(),
                                          library.noWake.load());
  if (library.state.load() == 0) {
    hwscope::Logf("Attempting to re-initialize Hwscope SMART...ignored");
    return 0;
  }
  // The engine of a failed Init is replaced by this one.
  library.engine.reset();
  try {
    library.engine = std::make_unique<hwscope::CSMARTInfo>();
  } catch (const std::bad_alloc&) {
    const std::uint32_t code = platform::kErrorNotEnoughMemory;
    hwscope::Logf("%s error.  Error: %d \"%s\"", "HwscopeDll_Smart_Init", static_cast<int>(code),
                  hwscope::SystemErrorText(code).c_str());
    library.state.store(HWSCOPE_E_NO_ENGINE);
    return HWSCOPE_E_NO_ENGINE;
  }
  hwscope::Logf("%s", hwscope::VersionText().c_str());
  hwscope::Logf("%s ok", "HwscopeDll_Smart_Init");
  const int result = hwscope::RunRefreshPipeline(*library.engine, recordHistory);
  library.state.store(result);
  if (result != 0)
    hwscope::Logf("%s[%d]: err!=0 (err = %d)", "HwscopeDll_Smart_Init", kInitErrorTag, result);
  return result;
}

int HwscopeDll_Smart_IsValidSmartDevice(int device) {
  HWSCOPE_FORWARD(kIsValidSmartDevice, Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_IsValidSmartDevice", IsValidSmartDevice(device));
}

int HwscopeDll_Smart_ReadSectors(int device, unsigned addressLow, unsigned addressHigh,
                                 int sectorCount, void* buffer) {
  HWSCOPE_FORWARD(kReadSectors, Int(device), Int(addressLow), Int(addressHigh), Int(sectorCount),
                  Out(buffer, SectorBytes(device, sectorCount)));
  HWSCOPE_GUARDED("HwscopeDll_Smart_ReadSectors",
                  ReadSectors(device, addressLow, addressHigh, sectorCount, buffer));
}

int HwscopeDll_Smart_RecordTECData(int device) {
  HWSCOPE_FORWARD(kRecordTECData, Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_RecordTECData", RecordTECData(device));
}

int HwscopeDll_Smart_Refresh(bool recordHistory) {
  HWSCOPE_FORWARD(kRefresh, Int(recordHistory));
  int result = 0;
  if (!LibraryReady("HwscopeDll_Smart_Refresh", &result)) return result;
  return hwscope::RunRefreshPipeline(Engine(), recordHistory);
}

int HwscopeDll_Smart_RefreshSmartAttributes(int device) {
  HWSCOPE_FORWARD(kRefreshSmartAttributes, Int(device));
  hwscope::LibraryState& library = Library();
  // Admit one caller at a time: a second one waits up to five times 100 ms.
  int idle = 0;
  for (int sleeps = 0; !library.refreshCounter.compare_exchange_strong(idle, 1); ++sleeps) {
    if (sleeps == 5) {
      hwscope::Logf("Refresh SMART attributes failed #%d (%d)", device, idle);
      return HWSCOPE_E_SMART_REFRESH;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    idle = 0;
  }
  int result = 0;
  if (LibraryReady("HwscopeDll_Smart_RefreshSmartAttributes", &result))
    result = Engine().RefreshSmartAttributes(device);
  --library.refreshCounter;
  return result;
}

int HwscopeDll_Smart_RestoreDCO(int device) {
  HWSCOPE_FORWARD(kRestoreDCO, Int(device));
  HWSCOPE_GUARDED("HwscopeDll_Smart_RestoreDCO", RestoreDCO(device));
}

int HwscopeDll_Smart_SetDCOMaxLBA(int device, unsigned addressLow, unsigned addressHigh) {
  HWSCOPE_FORWARD(kSetDCOMaxLBA, Int(device), Int(addressLow), Int(addressHigh));
  HWSCOPE_GUARDED("HwscopeDll_Smart_SetDCOMaxLBA", SetDCOMaxLBA(device, addressLow, addressHigh));
}

int HwscopeDll_Smart_SetInitTimeout(int milliseconds) {
  Library().initTimeoutMs.store(milliseconds);
  // Kept here as well: a helper connected later gets it with Init.
  if (hwscope::client::Forwarding())
    hwscope::client::Forward(hwscope::helper::Op::kSetInitTimeout, {Int(milliseconds)});
  return 0;
}

int HwscopeDll_Smart_SetMaxLBA(int device, unsigned addressLow, unsigned addressHigh) {
  HWSCOPE_FORWARD(kSetMaxLBA, Int(device), Int(addressLow), Int(addressHigh));
  HWSCOPE_GUARDED("HwscopeDll_Smart_SetMaxLBA", SetMaxLBA(device, addressLow, addressHigh));
}

int HwscopeDll_StartLogging(const wchar_t* path) { return hwscope::StartLogging(path); }

int HwscopeDll_StartLoggingExisting(FILE* stream) { return hwscope::StartLoggingExisting(stream); }

int HwscopeDll_StopLogging(void) { return hwscope::StopLogging(); }

void Hwscope_TurnDebugMessageBoxesOff(void) { Library().debugMessageBoxes.store(false); }

void Hwscope_TurnDebugMessageBoxesOn(void) {
  if (hwscope::LoggingOn()) Library().debugMessageBoxes.store(true);
}

// ---- extensions (hwscope_ext.h) ---------------------------------------

int HwscopeExt_Smart_GetBridgeName(wchar_t* name, int* nameLen, int device) {
  HWSCOPE_FORWARD(kExtGetBridgeName, InOut(name, WideBytes(nameLen)), InOut(nameLen, 4),
                  Int(device));
  HWSCOPE_GUARDED("HwscopeExt_Smart_GetBridgeName", GetBridgeName(name, nameLen, device));
}

// Not forwarded: the system's I/O counters and file system sizes are open to
// every user, so the calling process reads them itself.
int HwscopeExt_Activity_GetDisks(int* disks, int* count) {
  if (count == nullptr || (disks == nullptr && *count > 0)) return HWSCOPE_E_BUFFER;
  const std::vector<int> numbers = platform::Current().ActivityDisks();
  const int capacity = *count;
  *count = static_cast<int>(numbers.size());
  if (capacity < *count) return HWSCOPE_E_BUFFER;
  for (std::size_t i = 0; i < numbers.size(); ++i) disks[i] = numbers[i];
  return 0;
}

int HwscopeExt_Activity_Sample(HwscopeDiskActivity* sample, int disk) {
  if (sample == nullptr) return HWSCOPE_E_BUFFER;
  platform::DiskActivitySample s;
  if (!platform::Current().SampleDiskActivity(disk, &s)) return HWSCOPE_E_BAD_DEVICE;
  *sample = HwscopeDiskActivity{s.tickMs, s.bytesRead, s.bytesWritten, s.reads,
                                s.writes,  s.busyMs,    s.readTimeMs,   s.writeTimeMs};
  return 0;
}

int HwscopeExt_Volume_GetSpace(unsigned long long* totalBytes, unsigned long long* freeBytes,
                               wchar_t letter) {
  if (totalBytes == nullptr || freeBytes == nullptr) return HWSCOPE_E_BUFFER;
  std::uint64_t total = 0, free = 0;
  if (!platform::Current().GetDiskFreeSpace(letter, &total, &free))
    return HWSCOPE_E_CAPACITY_UNKNOWN;
  *totalBytes = total;
  *freeBytes = free;
  return 0;
}

int HwscopeExt_Smart_GetBridgeChoice(wchar_t* text, int* textLen, int device) {
  HWSCOPE_FORWARD(kExtGetBridgeChoice, InOut(text, WideBytes(textLen)), InOut(textLen, 4),
                  Int(device));
  HWSCOPE_GUARDED("HwscopeExt_Smart_GetBridgeChoice", GetBridgeChoice(text, textLen, device));
}

int HwscopeExt_Smart_SetNoWake(int on) {
  Library().noWake.store(on != 0);
  // Kept here as well: a helper connected later gets it with Init.
  if (hwscope::client::Forwarding())
    hwscope::client::Forward(hwscope::helper::Op::kExtSetNoWake, {Int(on != 0 ? 1 : 0)});
  return 0;
}

int HwscopeExt_Smart_GetPowerMode(int device) {
  HWSCOPE_FORWARD(kExtGetPowerMode, Int(device));
  HWSCOPE_GUARDED("HwscopeExt_Smart_GetPowerMode", GetPowerMode(device));
}

int HwscopeExt_Smart_CheckPowerMode(int device) {
  HWSCOPE_FORWARD(kExtCheckPowerMode, Int(device));
  HWSCOPE_GUARDED("HwscopeExt_Smart_CheckPowerMode", CheckPowerModeNow(device));
}

int HwscopeExt_Logs_Read(HwscopeDriveLogs* logs, int device) {
  HWSCOPE_FORWARD(kExtReadLogs, InOut(logs, sizeof *logs), Int(device));
  HWSCOPE_GUARDED("HwscopeExt_Logs_Read", ReadLogs(logs, device, Library().noWake.load()));
}

}  // extern "C"
