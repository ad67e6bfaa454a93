#include "dispatch.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace helper {

namespace {

using hwscope::helper::Arg;
using hwscope::helper::Op;
using hwscope::helper::Request;

// The report writer's code for a report that could not be made.
constexpr int kReportOpenFailed = -5001;

// Typed views of the request's arguments. A buffer whose length is not what
// the export takes marks the request as bad.
class Args {
 public:
  explicit Args(Request* r) : r_(r) {}
  int I(int i) const { return r_->args[static_cast<std::size_t>(i)].value; }
  unsigned U(int i) const { return static_cast<unsigned>(I(i)); }
  bool B(int i) const { return I(i) != 0; }
  const wchar_t* S(int i) const {
    const Arg& a = At(i);
    return a.present ? a.text.c_str() : nullptr;
  }
  // A buffer of exactly `count` T.
  template <class T>
  T* P(int i, std::size_t count = 1) {
    Arg& a = At(i);
    if (!a.present) return nullptr;
    if (a.bytes.size() != sizeof(T) * count) {
      bad_ = true;
      return nullptr;
    }
    return reinterpret_cast<T*>(a.bytes.data());
  }
  // Entries a buffer holds.
  std::size_t Count(int i, std::size_t entrySize) const { return At(i).bytes.size() / entrySize; }
  // A wide buffer at `buf` whose capacity in characters is in `len`: the
  // capacity is cut to what the buffer holds.
  template <class L>
  wchar_t* Wide(int buf, int len) {
    L* length = P<L>(len);
    Arg& a = At(buf);
    if (a.bytes.size() % sizeof(wchar_t) != 0) bad_ = true;
    if (length != nullptr) Clamp(length, a.present ? Count(buf, sizeof(wchar_t)) : 0);
    return a.present ? reinterpret_cast<wchar_t*>(a.bytes.data()) : nullptr;
  }
  template <class L>
  static void Clamp(L* value, std::size_t limit) {
    if (*value > 0 && static_cast<std::size_t>(*value) > limit) *value = static_cast<L>(limit);
  }
  Arg& At(int i) const { return r_->args[static_cast<std::size_t>(i)]; }
  bool Bad() const { return bad_; }

 private:
  Request* r_;
  bool bad_ = false;
};

int GetSmartAttribute(Args& a) {
  int* outLen = a.P<int>(1);
  const int kind = a.I(3);
  void* out = nullptr;
  if (kind == HWSCOPE_VALUE_NAME) {
    // A name: its capacity in characters is in outLen (without it the
    // export writes nothing).
    out = outLen != nullptr ? a.Wide<int>(0, 1) : nullptr;
  } else {
    const std::size_t need = kind == HWSCOPE_VALUE_RAW ? 8 : 4;
    if (a.At(0).present && a.At(0).bytes.size() < need) return HWSCOPE_E_BUFFER;
    out = a.At(0).present ? a.At(0).bytes.data() : nullptr;
  }
  if (a.Bad()) return HWSCOPE_E_BUFFER;
  return HwscopeDll_Smart_GetSmartAttributeByID(out, outLen, a.I(2), kind, a.I(4));
}

int ExportTECData(Args& a) {
  unsigned* count = a.P<unsigned>(4);
  if (a.Bad()) return HWSCOPE_E_BUFFER;
  if (count != nullptr) {
    // Every array the client sent must hold *count entries.
    const int sizes[4] = {8, 4, 4, 8};
    for (int i = 0; i < 4; ++i)
      if (a.At(i).present) Args::Clamp(count, a.Count(i, static_cast<std::size_t>(sizes[i])));
  }
  auto* times = a.At(0).present ? reinterpret_cast<long long*>(a.At(0).bytes.data()) : nullptr;
  auto* values = a.At(1).present ? reinterpret_cast<int*>(a.At(1).bytes.data()) : nullptr;
  auto* worsts = a.At(2).present ? reinterpret_cast<int*>(a.At(2).bytes.data()) : nullptr;
  auto* raws =
      a.At(3).present ? reinterpret_cast<unsigned long long*>(a.At(3).bytes.data()) : nullptr;
  for (int i = 0; i < 4; ++i)
    if (a.At(i).bytes.size() % (i == 0 || i == 3 ? 8 : 4) != 0) return HWSCOPE_E_BUFFER;
  return HwscopeDll_Smart_ExportTECData(times, values, worsts, raws, count, a.I(5), a.I(6));
}

int GetDevicePartitionInfo(Args& a) {
  int* count = a.P<int>(1);
  if (a.Bad() || a.At(0).bytes.size() % 4 != 0) return HWSCOPE_E_BUFFER;
  if (count != nullptr) Args::Clamp(count, a.At(0).present ? a.Count(0, 4) : 0);
  int* numbers = a.At(0).present ? reinterpret_cast<int*>(a.At(0).bytes.data()) : nullptr;
  return HwscopeDll_Smart_GetDevicePartitionInfo(numbers, count, a.I(2));
}

// The report goes to a memory file; its bytes travel back and the client
// writes them where its user chose.
int ExportReport(Args& a) {
  Arg& report = a.At(0);
  if (!report.present)
    return HwscopeDll_Smart_ExportReport(nullptr, a.I(1), a.S(2), a.I(3), a.I(4), a.I(5));
  const int fd = memfd_create("hwscope-report", MFD_CLOEXEC);
  if (fd < 0) return kReportOpenFailed;
  const std::wstring path = L"/proc/self/fd/" + std::to_wstring(fd);
  int rc = HwscopeDll_Smart_ExportReport(path.c_str(), a.I(1), a.S(2), a.I(3), a.I(4), a.I(5));
  if (rc == 0) {
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0 || size > static_cast<off_t>(hwscope::helper::kMaxReportBytes)) {
      rc = kReportOpenFailed;
    } else {
      report.bytes.resize(static_cast<std::size_t>(size));
      if (pread(fd, report.bytes.data(), report.bytes.size(), 0) != size) rc = kReportOpenFailed;
    }
  }
  if (rc != 0) report.bytes.clear();
  close(fd);
  return rc;
}

// Raw sectors: the buffer is made here, at the drive's sector size times the
// count, and must be the size the client expects.
int ReadSectors(Args& a) {
  Arg& out = a.At(4);
  const int device = a.I(0);
  const int count = a.I(3);
  HwscopeDeviceInfo info{};
  if (!out.present || count <= 0 || HwscopeDll_Smart_GetDeviceInfo(&info, device) != 0)
    return HwscopeDll_Smart_ReadSectors(device, a.U(1), a.U(2), count, nullptr);
  const unsigned long long need =
      static_cast<unsigned long long>(info.bytesPerSector) * static_cast<unsigned>(count);
  if (info.bytesPerSector == 0 || need != out.length || need > hwscope::helper::kMaxOutBytes)
    return HWSCOPE_E_BUFFER;
  out.bytes.assign(out.length, 0);
  return HwscopeDll_Smart_ReadSectors(device, a.U(1), a.U(2), count, out.bytes.data());
}

int Call(Op op, Args& a) {
  switch (op) {
    case Op::kHello:
      return static_cast<int>(hwscope::helper::kProtocolVersion);
    case Op::kCleanup:
      HwscopeDll_Smart_Cleanup();
      return 0;
    case Op::kEstimateTEC: {
      auto* e = a.P<long long>(0);
      auto* s = a.P<long long>(1);
      auto* id = a.P<int>(2);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeDll_Smart_EstimateTEC(e, s, id, a.I(3));
    }
    case Op::kEstimateTECByAttributeID: {
      auto* f = a.P<long long>(0);
      auto* s = a.P<long long>(1);
      return a.Bad() ? HWSCOPE_E_BUFFER
                     : HwscopeDll_Smart_EstimateTECByAttributeID(f, s, a.I(2), a.I(3));
    }
    case Op::kExecuteSelfTest:
      return HwscopeDll_Smart_ExecuteSelfTest(a.I(0), a.I(1));
    case Op::kExportReport:
      return ExportReport(a);
    case Op::kExportTECData:
      return ExportTECData(a);
    case Op::kGetAttrDescByID: {
      wchar_t* name = a.Wide<unsigned>(0, 1);
      auto* len = a.P<unsigned>(1);
      return a.Bad() ? HWSCOPE_E_BUFFER
                     : HwscopeDll_Smart_GetAttrDescByID(name, len, a.I(2), a.I(3));
    }
    case Op::kGetDCOMaxLBA: {
      auto* address = a.P<unsigned>(1, 2);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeDll_Smart_GetDCOMaxLBA(a.I(0), address);
    }
    case Op::kGetDeviceCapacity: {
      auto* mb = a.P<unsigned>(0);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeDll_Smart_GetDeviceCapacity(mb, a.I(1));
    }
    case Op::kGetDeviceFirmWareRev: {
      wchar_t* buf = a.Wide<int>(0, 1);
      auto* len = a.P<int>(1);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeDll_Smart_GetDeviceFirmWareRev(buf, len, a.I(2));
    }
    case Op::kGetDeviceIDFromDriveNum:
      return HwscopeDll_Smart_GetDeviceIDFromDriveNum(a.U(0));
    case Op::kGetDeviceInfo: {
      auto* record = a.P<HwscopeDeviceInfo>(0);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeDll_Smart_GetDeviceInfo(record, a.I(1));
    }
    case Op::kGetDeviceInterface: {
      wchar_t* name = a.Wide<int>(0, 1);
      auto* len = a.P<int>(1);
      auto* solid = a.P<bool>(2);
      // A bool is one byte holding 0 or 1.
      if (solid != nullptr) *reinterpret_cast<unsigned char*>(solid) &= 1;
      return a.Bad() ? HWSCOPE_E_BUFFER
                     : HwscopeDll_Smart_GetDeviceInterface(name, len, solid, a.I(3));
    }
    case Op::kGetDeviceModelNumber: {
      wchar_t* buf = a.Wide<int>(0, 1);
      auto* len = a.P<int>(1);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeDll_Smart_GetDeviceModelNumber(buf, len, a.I(2));
    }
    case Op::kGetDevicePartitionInfo:
      return GetDevicePartitionInfo(a);
    case Op::kGetDeviceSerialNumber: {
      wchar_t* buf = a.Wide<unsigned>(0, 1);
      auto* len = a.P<unsigned>(1);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeDll_Smart_GetDeviceSerialNumber(buf, len, a.I(2));
    }
    case Op::kGetDriveLetterFromDriveNum: {
      auto* letter = a.P<wchar_t>(0);
      return a.Bad() ? HWSCOPE_E_BUFFER
                     : HwscopeDll_Smart_GetDriveLetterFromDriveNum(letter, a.I(1));
    }
    case Op::kGetMax28bitLBA: {
      auto* result = a.P<unsigned>(1);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeDll_Smart_GetMax28bitLBA(a.I(0), result);
    }
    case Op::kGetMaxLBA: {
      auto* address = a.P<unsigned>(1, 2);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeDll_Smart_GetMaxLBA(a.I(0), address);
    }
    case Op::kGetNumDetectedDrives:
      return HwscopeDll_Smart_GetNumDetectedDrives();
    case Op::kGetNumSmartAttr:
      return HwscopeDll_Smart_GetNumSmartAttr(a.I(0));
    case Op::kGetNumSmartDevices:
      return HwscopeDll_Smart_GetNumSmartDevices();
    case Op::kGetPhysicalDeviceIDFirst:
      return HwscopeDll_Smart_GetPhysicalDeviceIDFirst();
    case Op::kGetPhysicalDeviceIDNext:
      return HwscopeDll_Smart_GetPhysicalDeviceIDNext();
    case Op::kGetSelfTestStatus: {
      auto* status = a.P<int>(1);
      auto* percent = a.P<int>(2);
      return a.Bad() ? HWSCOPE_E_BUFFER
                     : HwscopeDll_Smart_GetSelfTestStatus(a.I(0), status, percent);
    }
    case Op::kGetSmartAttributeByID:
      return GetSmartAttribute(a);
    case Op::kGetSmartAttributeIDFirst:
      return HwscopeDll_Smart_GetSmartAttributeIDFirst(a.I(0));
    case Op::kGetSmartAttributeIDNext:
      return HwscopeDll_Smart_GetSmartAttributeIDNext(a.I(0));
    case Op::kGetSmartDeviceIDFirst:
      return HwscopeDll_Smart_GetSmartDeviceIDFirst();
    case Op::kGetSmartDeviceIDNext:
      return HwscopeDll_Smart_GetSmartDeviceIDNext();
    case Op::kGetTECDataAtIndex: {
      auto* time = a.P<long long>(0);
      auto* value = a.P<int>(1);
      auto* worst = a.P<int>(2);
      auto* raw = a.P<unsigned long long>(3);
      return a.Bad() ? HWSCOPE_E_BUFFER
                     : HwscopeDll_Smart_GetTECDataAtIndex(time, value, worst, raw, a.I(4), a.I(5),
                                                          a.I(6));
    }
    case Op::kGetTECDataSetCount: {
      auto* count = a.P<int>(0);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeDll_Smart_GetTECDataSetCount(count, a.I(1));
    }
    case Op::kGetVolumeCapacity: {
      auto* mb = a.P<int>(0);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeDll_Smart_GetVolumeCapacity(mb, a.I(1));
    }
    case Op::kInit:
      // The client keeps its own log; the helper's engine writes none.
      return HwscopeDll_Smart_Init(false, nullptr, a.B(1));
    case Op::kIsValidSmartDevice:
      return HwscopeDll_Smart_IsValidSmartDevice(a.I(0));
    case Op::kReadSectors:
      return ReadSectors(a);
    case Op::kRecordTECData:
      return HwscopeDll_Smart_RecordTECData(a.I(0));
    case Op::kRefresh:
      return HwscopeDll_Smart_Refresh(a.B(0));
    case Op::kRefreshSmartAttributes:
      return HwscopeDll_Smart_RefreshSmartAttributes(a.I(0));
    case Op::kRestoreDCO:
      return HwscopeDll_Smart_RestoreDCO(a.I(0));
    case Op::kSetDCOMaxLBA:
      return HwscopeDll_Smart_SetDCOMaxLBA(a.I(0), a.U(1), a.U(2));
    case Op::kSetInitTimeout:
      return HwscopeDll_Smart_SetInitTimeout(a.I(0));
    case Op::kSetMaxLBA:
      return HwscopeDll_Smart_SetMaxLBA(a.I(0), a.U(1), a.U(2));
    case Op::kExtGetBridgeName: {
      wchar_t* name = a.Wide<int>(0, 1);
      auto* len = a.P<int>(1);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeExt_Smart_GetBridgeName(name, len, a.I(2));
    }
    case Op::kExtGetBridgeChoice: {
      wchar_t* text = a.Wide<int>(0, 1);
      auto* len = a.P<int>(1);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeExt_Smart_GetBridgeChoice(text, len, a.I(2));
    }
    case Op::kExtSetNoWake:
      return HwscopeExt_Smart_SetNoWake(a.I(0));
    case Op::kExtGetPowerMode:
      return HwscopeExt_Smart_GetPowerMode(a.I(0));
    case Op::kExtCheckPowerMode:
      return HwscopeExt_Smart_CheckPowerMode(a.I(0));
    case Op::kExtReadLogs: {
      auto* logs = a.P<HwscopeDriveLogs>(0);
      return a.Bad() ? HWSCOPE_E_BUFFER : HwscopeExt_Logs_Read(logs, a.I(1));
    }
    case Op::kCount:
      break;
  }
  return HWSCOPE_E_BUFFER;
}

}  // namespace

std::int32_t Dispatch(Request* request) {
  Args args(request);
  return Call(request->op, args);
}

}  // namespace helper
