/*
 * Collects a survey of the library's version, its drive counts and every physical drive it
 * enumerates, all read through the library's C interface. TakeSurvey walks device IDs with the
 * First/Next calls and hands each one to ReadDrive. ReadDrive reads identity, interface, bridge,
 * capacity and volume letters. For a drive the library accepts as SMART, it also reads every
 * attribute, the checker's verdicts and, unless the drive was found in standby or sleep, its logs.
 * The power mode is read once before the SMART reads and again after all drives have been read.
 */
#include "drive_survey.h"

#include <cstring>
#include <cwchar>

#include "common/text.h"
#include "core/app_config.h"
#include "core/smart_source.h"
#include "core/verdict.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace hwscope_info {
namespace {

template <typename Len, typename Getter>
std::optional<std::string> Text(Getter getter, int device) {
  // Len matches the getter's length parameter type, int for some getters and unsigned for others.
  // wcsnlen keeps the copy within the 256-character buffer even when no terminator was written.
  wchar_t buffer[256] = {};
  Len length = 256;
  if (getter(buffer, &length, device) != 0) return std::nullopt;
  return Utf8(std::wstring(buffer, wcsnlen(buffer, 256)));
}

int IntValue(int id, int selector, int device) {
  int value = 0;
  int length = sizeof value;
  // The call's result is not checked, and the value starts at 0.
  HwscopeDll_Smart_GetSmartAttributeByID(&value, &length, id, selector, device);
  return value;
}

AttributeRow ReadAttribute(int id, int device) {
  AttributeRow row;
  row.id = id;
  row.nvme = IntValue(id, HWSCOPE_VALUE_IS_NVME, device) != 0;
  row.current = IntValue(id, HWSCOPE_VALUE_CURRENT, device);
  row.worst = IntValue(id, HWSCOPE_VALUE_WORST, device);
  row.threshold = IntValue(id, HWSCOPE_VALUE_THRESHOLD, device);
  row.exceeded = IntValue(id, HWSCOPE_VALUE_EXCEEDED, device) != 0;
  // ATA writes 6 raw bytes, NVMe 8: both little-endian into a cleared value.
  unsigned char raw[8] = {};
  int length = sizeof raw;
  if (HwscopeDll_Smart_GetSmartAttributeByID(raw, &length, id, HWSCOPE_VALUE_RAW, device) == 0) {
    // Bytes are folded from the last to the first, so byte 0 ends up least significant. Example:
    // bytes 01h, 02h and then zeros give 0201h.
    for (int i = 7; i >= 0; --i) row.raw = (row.raw << 8) | raw[i];
  }
  wchar_t name[256] = {};
  int nameLength = 256;
  if (HwscopeDll_Smart_GetSmartAttributeByID(name, &nameLength, id, HWSCOPE_VALUE_NAME, device) == 0)
    row.name = Utf8(std::wstring(name, wcsnlen(name, 256)));
  return row;
}

// The earlier of the dates the estimate from the drive's history gives.
std::optional<std::int64_t> PredictedThreshold(int id, int device) {
  long long first = 0;
  long long second = 0;
  if (HwscopeDll_Smart_EstimateTECByAttributeID(&first, &second, id, device) != 0)
    return std::nullopt;
  // The first estimate wins when it is positive, then the second; with neither above zero there is
  // no date.
  if (first > 0) return first;
  if (second > 0) return second;
  return std::nullopt;
}

// The checker's judgement of the drive and of each attribute row.
void Judge(DriveReport* drive, int device) {
  appcore::LibrarySmartSource source;
  appcore::AppConfig config;
  // The checker runs with the default configuration.
  appcore::SetConfigDefaults(&config);
  const appcore::DriveVerdict verdict = appcore::JudgeDrive(source, config, device);
  // Only a Failing drive state clears smartOk; every other state counts as OK.
  drive->smartOk = verdict.state != appcore::DriveState::Failing;
  if (verdict.hasTemperature) drive->celsius = verdict.celsius;
  for (AttributeRow& row : drive->attributes) {
    const appcore::AttributeVerdict* v = verdict.Find(row.id);
    // An unreadable or missing verdict leaves the row's failing flag as it was.
    if (v != nullptr && v->state != appcore::AttributeState::Unreadable)
      row.failing = v->state == appcore::AttributeState::Failing;
    // NVMe health values have no threshold to reach.
    if (!row.nvme && row.threshold != 0) row.predictedThreshold = PredictedThreshold(row.id, device);
  }
}

DriveReport ReadDrive(int device) {
  DriveReport drive;
  drive.device = device;
  drive.model = Text<int>(HwscopeDll_Smart_GetDeviceModelNumber, device);
  drive.serial = Text<unsigned>(HwscopeDll_Smart_GetDeviceSerialNumber, device);
  drive.firmware = Text<int>(HwscopeDll_Smart_GetDeviceFirmWareRev, device);
  wchar_t interfaceName[64] = {};
  int interfaceLength = 64;
  bool solid = false;
  if (HwscopeDll_Smart_GetDeviceInterface(interfaceName, &interfaceLength, &solid, device) == 0) {
    drive.interfaceName = Utf8(std::wstring(interfaceName, wcsnlen(interfaceName, 64)));
    drive.solidState = solid;
  }
  wchar_t bridge[32] = {};
  int bridgeLength = 32;
  if (HwscopeExt_Smart_GetBridgeName(bridge, &bridgeLength, device) == 0)
    drive.bridge = Utf8(std::wstring(bridge, wcsnlen(bridge, 32)));
  wchar_t choice[512] = {};
  int choiceLength = 512;
  // A bridge choice is kept only when the call succeeds and reports a non-zero length.
  if (HwscopeExt_Smart_GetBridgeChoice(choice, &choiceLength, device) == 0 && choiceLength > 0)
    drive.bridgeChoice = Utf8(std::wstring(choice, wcsnlen(choice, 512)));
  unsigned megabytes = 0;
  if (HwscopeDll_Smart_GetDeviceCapacity(&megabytes, device) == 0) drive.capacityMb = megabytes;

  int driveNumbers[126] = {};
  // The count goes in as the array's capacity and comes back as the number of entries filled.
  int count = 126;
  if (HwscopeDll_Smart_GetDevicePartitionInfo(driveNumbers, &count, device) == 0) {
    for (int i = 0; i < count; ++i) {
      wchar_t letter = 0;
      // Rows from 26 on are disks without a volume: they have no letter.
      if (driveNumbers[i] < 26 && HwscopeDll_Smart_GetDriveLetterFromDriveNum(&letter, driveNumbers[i]) == 0)
        drive.volumes.push_back(Utf8(std::wstring(1, letter)) + ":");
    }
  }

  const int mode = HwscopeExt_Smart_GetPowerMode(device);
  // Read before the SMART reads, so leftAsleep records the state the drive was found in; it
  // decides below whether logs are read.
  drive.leftAsleep = mode == HWSCOPE_POWER_STANDBY || mode == HWSCOPE_POWER_SLEEP;
  drive.smartCode = HwscopeDll_Smart_IsValidSmartDevice(device);
  drive.smart = drive.smartCode == 0;
  if (drive.smart) {
    // IDs are walked until the library returns a negative one.
    for (int id = HwscopeDll_Smart_GetSmartAttributeIDFirst(device); id >= 0;
         id = HwscopeDll_Smart_GetSmartAttributeIDNext(device))
      drive.attributes.push_back(ReadAttribute(id, device));
    // The drive counts as NVMe by its first attribute; with no attributes it does not.
    drive.nvme = !drive.attributes.empty() && drive.attributes.front().nvme;
    Judge(&drive, device);
    if (!drive.leftAsleep) {
      auto logs = std::make_shared<HwscopeDriveLogs>();
      if (HwscopeExt_Logs_Read(logs.get(), device) == 0) drive.logs = std::move(logs);
    }
  }
  return drive;
}

}  // namespace

std::string Utf8(const std::wstring& text) { return common::ToUtf8(text); }

std::optional<std::string> PowerModeName(int mode) {
  switch (mode) {
    case HWSCOPE_POWER_ACTIVE: return "active";
    case HWSCOPE_POWER_IDLE: return "idle";
    case HWSCOPE_POWER_STANDBY: return "standby";
    case HWSCOPE_POWER_SLEEP: return "sleep";
    default: return std::nullopt;
  }
}

Survey TakeSurvey() {
  Survey survey;
  if (const wchar_t* version = HwscopeDll_GetVersion()) survey.version = Utf8(version);
  survey.detectedDrives = HwscopeDll_Smart_GetNumDetectedDrives();
  survey.smartDevices = HwscopeDll_Smart_GetNumSmartDevices();
  for (int device = HwscopeDll_Smart_GetPhysicalDeviceIDFirst(); device >= 0;
       device = HwscopeDll_Smart_GetPhysicalDeviceIDNext())
    survey.drives.push_back(ReadDrive(device));
  // After every read: whoever reads the report sees which drives were woken.
  for (DriveReport& drive : survey.drives)
    drive.powerMode = PowerModeName(HwscopeExt_Smart_CheckPowerMode(drive.device));
  return survey;
}

}  // namespace hwscope_info
