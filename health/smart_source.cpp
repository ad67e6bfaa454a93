/*
 * Gathers each drive's data for the health rules. The base class assembles a DriveSnapshot from
 * single queries. LibrarySmartSource takes one library snapshot record, then adds each ATA
 * attribute's decoded raw value, the drive database's firmware warning and the drive's log
 * findings. Log findings go through the LogFindingsCache member, so the logs are read only when
 * the kept findings no longer fit. The query methods wrap the library's exports in fixed buffers
 * and return 0 or the library's code.
 */
#include "health/smart_source.h"

#include "health/device_queries.h"

#include <algorithm>
#include <memory>

#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace health {

namespace {
constexpr std::size_t kSnapshotNameSize = 128;
}  // namespace

// Returns 0 on every path: failed queries only leave fields empty or record their codes in the
// attribute's result fields. The snapshot is reset first, so nothing from an earlier drive
// survives.
int SmartSource::Snapshot(int device, DriveSnapshot* s) {
  *s = DriveSnapshot{};
  s->device = device;
  std::wstring text;
  if (Model(device, &text) == 0) s->model = text;
  if (Serial(device, &text) == 0) s->serial = text;
  std::vector<int> numbers;
  if (Partitions(device, &numbers) == 0) {
    for (int number : numbers) {
      wchar_t letter = 0;
      // Numbers outside 0..25 get letter 0 without asking, and so does a failed lookup; the volume
      // is still listed.
      if (number < 0 || number > 25 || DriveLetter(number, &letter) != 0) letter = 0;
      s->volumes.push_back({number, letter});
    }
  }
  for (int id : AttributeIds(device)) {
    AttributeSnapshot a;
    a.id = id;
    int nvme = 0;
    a.kindResult = Value(device, id, HWSCOPE_VALUE_IS_NVME, &nvme);
    // The threshold is asked for only once the NVMe flag was read, so kindResult holds the code of
    // whichever of the two failed first.
    if (a.kindResult == 0) a.kindResult = Value(device, id, HWSCOPE_VALUE_THRESHOLD, &a.threshold);
    a.nvme = nvme != 0;
    a.currentResult = Value(device, id, HWSCOPE_VALUE_CURRENT, &a.current);
    // The code is not kept; on failure worst stays 0.
    Value(device, id, HWSCOPE_VALUE_WORST, &a.worst);
    int exceeded = 0;
    if (Value(device, id, HWSCOPE_VALUE_EXCEEDED, &exceeded) == 0) a.exceeded = exceeded != 0;
    a.rawResult = Raw(device, id, &a.raw);
    a.nameResult = Name(device, id, kSnapshotNameSize, &a.name);
    if (a.nameResult != 0) a.name.clear();
    // Single queries give no threshold date estimate.
    a.estimateResult = HWSCOPE_E_NOT_IMPLEMENTED;
    s->attributes.push_back(std::move(a));
  }
  int status = 0;
  // Skipped for NVMe drives (judged by the first attribute), leaving selfTestStatus nullopt.
  if (!s->Nvme() && SelfTestStatus(device, &status) == 0) s->selfTestStatus = status;
  return 0;
}

int LibrarySmartSource::Snapshot(int device, DriveSnapshot* snapshot) {
  // About 23 KB: kept off the stack of the window's threads.
  auto record = std::make_unique<HwscopeSnapshot>();
  record->size = static_cast<int>(sizeof(HwscopeSnapshot));
  const int rc = HwscopeExt_Smart_GetSnapshot(record.get(), device, checkPower_ ? HWSCOPE_SNAPSHOT_CHECK_POWER : 0);
  // A failed call leaves *snapshot untouched and passes the library's code on.
  if (rc != 0) return rc;
  *snapshot = FromRecord(*record);
  // The drive database's reading of each ATA raw value, and its warning.
  for (AttributeSnapshot& a : snapshot->attributes) {
    HwscopeRawDecoded decoded{};
    // Only ATA attributes are decoded. A failed call or a negative decoded value leaves decodedRaw
    // empty, so Count() falls back to the 48-bit raw value.
    if (!a.nvme && HwscopeExt_Smart_GetRawDecoded(&decoded, a.id, device) == 0 && decoded.value >= 0)
      a.decodedRaw = static_cast<std::uint64_t>(decoded.value);
  }
  std::wstring warning;
  // An empty warning text counts as no warning.
  if (!snapshot->Nvme() && ReadDriveDbText(device, HWSCOPE_DRIVEDB_WARNING, &warning) && !warning.empty())
    snapshot->firmwareWarning = warning;
  AddLogFindings(snapshot);
  return 0;
}

void LibrarySmartSource::AddLogFindings(DriveSnapshot* snapshot) {
  // For a non-SMART drive or one left asleep, the snapshot's log fields stay nullopt.
  if (!snapshot->Smart() || snapshot->LeftAsleep()) return;
  const auto now = LogFindingsCache::Clock::now();
  if (const LogFindings* kept = logs_.Fresh(*snapshot, now)) {
    ApplyFindings(*kept, snapshot);
    return;
  }
  // Tens of KB: off the stack like the snapshot record.
  auto logs = std::make_unique<HwscopeDriveLogs>();
  // A failed read applies nothing and keeps nothing, so the next snapshot tries again.
  if (HwscopeExt_Logs_Read(logs.get(), snapshot->device) != 0) return;
  const LogFindings findings = FindingsOf(*logs);
  // A log left unread because the drive fell asleep is tried again next time.
  if (logs->selfTest.log.problem != HWSCOPE_LOG_PROBLEM_ASLEEP) logs_.Keep(*snapshot, findings, now);
  ApplyFindings(findings, snapshot);
}

std::vector<int> JudgedDevices(SmartSource& source) {
  std::vector<int> devices = source.SmartDevices();
  // Each unanswered device is appended after the SMART ones unless it is already there; e.g. SMART
  // {0,2} and unanswered {2,3} give {0,2,3}.
  for (int device : source.UnansweredDevices())
    if (std::find(devices.begin(), devices.end(), device) == devices.end()) devices.push_back(device);
  return devices;
}

int LibrarySmartSource::NoAnswerMs(int device) { return health::NoAnswerMs(device); }

std::vector<int> LibrarySmartSource::UnansweredDevices() {
  std::vector<int> devices;
  for (int device : PhysicalDevices())
    if (health::NoAnswerMs(device) > 0) devices.push_back(device);
  return devices;
}

std::vector<int> LibrarySmartSource::SmartDevices() {
  std::vector<int> devices;
  // Stops at the first negative id or after 100 devices.
  for (int d = HwscopeDll_Smart_GetSmartDeviceIDFirst(); d >= 0 && devices.size() < 100;
       d = HwscopeDll_Smart_GetSmartDeviceIDNext())
    devices.push_back(d);
  return devices;
}

std::vector<int> LibrarySmartSource::AttributeIds(int device) {
  std::vector<int> ids;
  // Stops at the first negative id or after 256 identifiers.
  for (int a = HwscopeDll_Smart_GetSmartAttributeIDFirst(device); a >= 0 && ids.size() < 256;
       a = HwscopeDll_Smart_GetSmartAttributeIDNext(device))
    ids.push_back(a);
  return ids;
}

// *value is written only on success, so a failed query leaves the caller's value as it was.
int LibrarySmartSource::Value(int device, int attribute, int kind, int* value) {
  int out = 0;
  int len = sizeof out;
  int rc = HwscopeDll_Smart_GetSmartAttributeByID(&out, &len, attribute, kind, device);
  if (rc == 0) *value = out;
  return rc;
}

int LibrarySmartSource::Raw(int device, int attribute, std::uint64_t* raw) {
  unsigned char bytes[8] = {};
  int len = sizeof bytes;
  int rc = HwscopeDll_Smart_GetSmartAttributeByID(bytes, &len, attribute, HWSCOPE_VALUE_RAW,
                                                  device);
  if (rc != 0) return rc;
  std::uint64_t v = 0;
  // Bytes are assembled low byte first, so bytes[0] is the lowest; e.g. bytes 05 01 00 00 00 00 00
  // 00 give 0x0105 = 261.
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];
  *raw = v;
  return 0;
}

int LibrarySmartSource::Name(int device, int attribute, std::size_t capacity,
                             std::wstring* name) {
  std::vector<wchar_t> buffer(capacity + 1, L'\0');
  int len = static_cast<int>(capacity);
  int rc = HwscopeDll_Smart_GetSmartAttributeByID(buffer.data(), &len, attribute,
                                                  HWSCOPE_VALUE_NAME, device);
  if (rc != 0) return rc;
  // The slot at capacity ends the text even when the library filled every slot before it.
  buffer[capacity] = L'\0';
  *name = buffer.data();
  return 0;
}

int LibrarySmartSource::Model(int device, std::wstring* model) {
  wchar_t buffer[256] = {};
  int len = 256;
  int rc = HwscopeDll_Smart_GetDeviceModelNumber(buffer, &len, device);
  if (rc != 0) return rc;
  // The last slot is forced to a terminator, so the text is at most 255 characters.
  buffer[255] = L'\0';
  *model = buffer;
  return 0;
}

int LibrarySmartSource::Serial(int device, std::wstring* serial) {
  wchar_t buffer[256] = {};
  unsigned len = 256;
  int rc = HwscopeDll_Smart_GetDeviceSerialNumber(buffer, &len, device);
  if (rc != 0) return rc;
  buffer[255] = L'\0';
  *serial = buffer;
  return 0;
}

int LibrarySmartSource::SelfTestStatus(int device, int* status) {
  // The status is read with the SMART data, which would spin up a drive the
  // last refresh left asleep.
  if (LeftAsleep(device)) return HWSCOPE_E_SMART_REFRESH;
  int remaining = 0;
  return HwscopeDll_Smart_GetSelfTestStatus(device, status, &remaining);
}

int LibrarySmartSource::Partitions(int device, std::vector<int>* driveNumbers) {
  int numbers[128] = {};
  int count = 128;
  int rc = HwscopeDll_Smart_GetDevicePartitionInfo(numbers, &count, device);
  if (rc != 0) return rc;
  // The count is clamped to 0..128, so a negative or oversized count cannot read past the array.
  driveNumbers->assign(numbers, numbers + std::min(std::max(count, 0), 128));
  return 0;
}

int LibrarySmartSource::DriveLetter(int driveNumber, wchar_t* letter) {
  wchar_t text[4] = {};
  int rc = HwscopeDll_Smart_GetDriveLetterFromDriveNum(text, driveNumber);
  // Only the first character is taken as the letter; *letter is left alone on failure.
  if (rc == 0) *letter = text[0];
  return rc;
}

bool LibrarySmartSource::VolumeSpace(wchar_t letter, std::uint64_t* total,
                                     std::uint64_t* free) {
  unsigned long long totalBytes = 0, freeBytes = 0;
  if (HwscopeExt_Volume_GetSpace(&totalBytes, &freeBytes, letter) != 0) return false;
  // Either out-pointer may be null to skip that figure.
  if (total != nullptr) *total = totalBytes;
  if (free != nullptr) *free = freeBytes;
  return true;
}

}  // namespace health
