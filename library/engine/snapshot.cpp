// One device's records in one piece (HwscopeExt_Smart_GetSnapshot): the
// same answers the single exports give, gathered from the engine's records
// without a command to the drive.
#include <cstring>
#include <cwchar>

#include "engine/smart_info.h"
#include "hwscope/hwscope_ext.h"

namespace hwscope {
namespace {

// Fills a caller's HwscopeSnapshot for one device from the engine's own getters. After the size
// and device checks the struct is zeroed, and every text, number and volume query stores its
// result code beside its value. The SMART part (self-test byte and attribute list) is added only
// when the device passes IsValidSmartDevice. Each length is reset to the field capacity before its
// call because the getters overwrite it with the text length.
constexpr int kText = HWSCOPE_SNAPSHOT_TEXT;

void ReadAttribute(CSMARTInfo& engine, int device, int id, HwscopeSnapshotAttribute* a) {
  a->id = id;
  // Each scalar is read into a zeroed int and the result code is ignored, so a failed read leaves
  // 0.
  auto value = [&](int kind) {
    int v = 0;
    int length = sizeof v;
    engine.GetSmartAttributeByID(&v, &length, id, kind, device);
    return v;
  };
  a->isNvme = value(HWSCOPE_VALUE_IS_NVME);
  a->current = value(HWSCOPE_VALUE_CURRENT);
  a->worst = value(HWSCOPE_VALUE_WORST);
  a->threshold = value(HWSCOPE_VALUE_THRESHOLD);
  a->exceeded = value(HWSCOPE_VALUE_EXCEEDED);
  unsigned char raw[8] = {};
  int rawLength = sizeof raw;
  // The eight raw bytes come least significant first, so looping from byte 7 down puts byte 0
  // lowest: {0x01,0x02,0,...} gives 0x0201. a->raw starts at 0 from the snapshot's memset.
  if (engine.GetSmartAttributeByID(raw, &rawLength, id, HWSCOPE_VALUE_RAW, device) == 0)
    for (int i = 7; i >= 0; --i) a->raw = (a->raw << 8) | raw[i];
  int nameLength = kText;
  a->nameResult = engine.GetSmartAttributeByID(a->name, &nameLength, id, HWSCOPE_VALUE_NAME, device);
  // On failure the name is emptied so it holds no partial text.
  if (a->nameResult != 0) a->name[0] = L'\0';
  a->estimateResult =
      engine.EstimateTECByAttributeID(&a->predictedFirst, &a->predictedSecond, id, device);
}

}  // namespace

int CSMARTInfo::GetSnapshot(HwscopeSnapshot* s, int device, int flags) {
  // The caller must set size to this build's struct size, and this is checked before anything is
  // written.
  if (s == nullptr || s->size != static_cast<int>(sizeof(HwscopeSnapshot))) return HWSCOPE_E_BUFFER;
  const int valid = IsValidPhysicalDevice(device);
  if (valid != 0) return valid;
  // Zeroing also clears size, so it is written back next; every field not filled below stays 0.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->size = static_cast<int>(sizeof *s);
  s->device = device;
  int length = kText;
  s->modelResult = GetDeviceModelNumber(s->model, &length, device);
  unsigned serialLength = kText;
  s->serialResult = GetDeviceSerialNumber(s->serial, &serialLength, device);
  length = kText;
  s->firmwareResult = GetDeviceFirmWareRev(s->firmware, &length, device);
  length = kText;
  bool solid = false;
  s->interfaceResult = GetDeviceInterface(s->interfaceName, &length, &solid, device);
  s->solidState = solid ? 1 : 0;
  length = kText;
  s->bridgeResult = GetBridgeName(s->bridge, &length, device);
  length = 4 * kText;
  s->bridgeChoiceResult = GetBridgeChoice(s->bridgeChoice, &length, device);
  s->capacityResult = GetDeviceCapacity(&s->capacityMb, device);
  int numbers[kMaxDriveRows] = {};
  int count = kMaxDriveRows;
  s->partitionResult = GetDevicePartitionInfo(numbers, &count, device);
  if (s->partitionResult == 0) {
    // At most HWSCOPE_SNAPSHOT_VOLUMES of the returned numbers are copied, and extra ones are
    // dropped without an error.
    for (int i = 0; i < count && s->volumeCount < HWSCOPE_SNAPSHOT_VOLUMES; ++i) {
      const int n = s->volumeCount++;
      s->volumeNumbers[n] = numbers[i];
      wchar_t letter = 0;
      // Rows from 26 on are disks without a volume: they have no letter.
      if (numbers[i] >= 0 && numbers[i] < kFirstDiskRow &&
          GetDriveLetterFromDriveNum(&letter, numbers[i]) == 0)
        s->volumeLetters[n] = letter;
    }
  }
  s->powerMode = GetPowerMode(device);
  // CHECK POWER MODE never spins a drive up; the records were read before.
  if ((flags & HWSCOPE_SNAPSHOT_CHECK_POWER) != 0) s->checkedPowerMode = CheckPowerModeNow(device);
  s->smartResult = IsValidSmartDevice(device);
  s->selfTestResult = HWSCOPE_E_NOT_IMPLEMENTED;
  // A device without SMART still returns 0 with its identity filled, attributeCount 0 and
  // selfTestResult left at HWSCOPE_E_NOT_IMPLEMENTED, as NVMe devices leave it too.
  if (s->smartResult != 0) return 0;
  if (!IsNvmeDevice(device)) {
    // The high nibble is the execution status and the low nibble the remaining part in tenths, so
    // 0x25 gives status 2 and 50.
    const unsigned char execution = devices[device].selfTestStatus[1];
    s->selfTestResult = 0;
    s->selfTestStatus = execution >> 4;
    s->selfTestRemaining = (execution & 0x0F) * 10;
  }
  // Walks the engine's attribute iterator until it returns a negative id or the array is full.
  for (int id = GetSmartAttributeIDFirst(device);
       id >= 0 && s->attributeCount < HWSCOPE_SNAPSHOT_ATTRIBUTES; id = GetSmartAttributeIDNext(device))
    ReadAttribute(*this, device, id, &s->attributes[s->attributeCount++]);
  return 0;
}

}  // namespace hwscope
