/*
 * Surveys every drive the library finds and turns each into a report row set, ready to print.
 * TakeSurvey reads the library's version, counts and drive-database status, then walks device
 * numbers with the first/next calls and hands each one to ReadDrive, all of them sharing one
 * LibrarySmartSource. ReadDrive takes a single judgement from JudgeDrive, whose snapshot supplies
 * most fields, then adds capacity, mount points, device names, read time, reasons, per-attribute
 * rows with decoded raw values, and logs from further library calls. All text leaves as UTF-8
 * through Utf8, and the final list is sorted by device number.
 */
#include "drive_survey.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>

#include "common/text.h"
#include "health/device_queries.h"
#include "health/reason_text.h"
#include "health/smart_source.h"
#include "health/verdict.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace hwscope_info {
namespace {

// An empty optional stays empty; otherwise the wide text is converted to UTF-8.
std::optional<std::string> Text(const std::optional<std::wstring>& text) {
  if (!text) return std::nullopt;
  return Utf8(*text);
}

// A drive database text of the device (or of the database); empty on error.
std::string DriveDbText(int what, int device) {
  std::wstring text;
  return health::ReadDriveDbText(device, what, &text) ? Utf8(text) : std::string();
}

// The drive as one snapshot (one library call) and the health floor's
// judgement of it, under the default settings.
DriveReport ReadDrive(health::SmartSource& source, const health::Options& options, int device) {
  const health::DriveVerdict verdict = health::JudgeDrive(source, options, device);
  const health::DriveSnapshot& s = verdict.snapshot;
  DriveReport drive;
  drive.device = device;
  drive.model = Text(s.model);
  drive.serial = Text(s.serial);
  drive.firmware = Text(s.firmware);
  drive.interfaceName = Text(s.interfaceName);
  drive.solidState = s.solidState;
  drive.bridge = Text(s.bridge);
  drive.bridgeChoice = Text(s.bridgeChoice);
  drive.capacityMb = s.capacityMb;
  drive.family = DriveDbText(HWSCOPE_DRIVEDB_FAMILY, device);
  drive.warning = DriveDbText(HWSCOPE_DRIVEDB_WARNING, device);
  HwscopeDeviceInfo info{};
  if (HwscopeDll_Smart_GetDeviceInfo(&info, device) == 0) {
    // A logical sector size of 0 is taken as 512: 1,000,000 user sectors then give 512,000,000
    // bytes.
    const std::uint64_t sectorSize = info.logicalSectorSize != 0 ? info.logicalSectorSize : 512;
    const std::uint64_t bytes =
        info.userSectors != 0
            ? info.userSectors * sectorSize
            : info.cylinders * info.tracksPerCylinder * info.sectorsPerTrack * info.bytesPerSector;
    if (bytes != 0) drive.capacityBytes = bytes;
  }
  // volumes and mounts stay parallel, one entry each per letter; a failed mount lookup adds an
  // empty string so the indexes still match.
  for (wchar_t letter : s.Letters()) {
    drive.volumes.push_back(Utf8(std::wstring(1, letter)) + ":");
    wchar_t mount[4096] = {};
    int mountLength = 4096;
    drive.mounts.push_back(HwscopeExt_Volume_GetMountPoint(mount, &mountLength, letter) == 0
                               ? Utf8(std::wstring(mount, wcsnlen(mount, 4096)))
                               : std::string());
  }
  wchar_t node[256] = {}, byId[1024] = {};
  int nodeLength = 256, byIdLength = 1024;
  if (HwscopeExt_Smart_GetDeviceNames(node, &nodeLength, byId, &byIdLength, device) == 0) {
    drive.deviceNode = Utf8(std::wstring(node, wcsnlen(node, 256)));
    drive.byId = Utf8(std::wstring(byId, wcsnlen(byId, 1024)));
  }
  long long readTime = 0;
  if (HwscopeExt_Smart_GetReadTime(&readTime, device) == 0) drive.readTime = readTime;
  drive.noAnswerMs = s.noAnswerMs;
  drive.leftAsleep = s.LeftAsleep();
  // Asked after every read: whoever reads the report sees which drives were woken.
  drive.powerMode = PowerModeName(s.checkedPowerMode);
  drive.smartCode = s.smartResult;
  drive.smart = s.Smart();
  // The level and its reasons; a drive that did not answer has one too.
  drive.level = health::LevelName(verdict.level);
  drive.levelNumber = static_cast<int>(verdict.level);
  drive.levelText = Utf8(health::LevelText(verdict.level));
  for (const health::Reason& r : verdict.reasons) {
    ReasonRow row;
    row.kind = health::ReasonKindName(r.kind);
    // Only attribute and NVMe reasons carry an id; other kinds leave it unset.
    if (r.kind == health::ReasonKind::Attribute || r.kind == health::ReasonKind::Nvme) row.id = r.id;
    row.level = health::LevelName(r.level);
    row.finding = health::FindingName(r.finding);
    row.text = Utf8(health::ReasonText(r));
    drive.reasons.push_back(std::move(row));
  }
  // A drive without SMART data returns here, with no attributes, NVMe values, smartOk, temperature
  // or logs.
  if (!drive.smart) return drive;
  for (const health::AttributeSnapshot& a : s.attributes) {
    AttributeRow row;
    row.id = a.id;
    row.name = Utf8(a.name);
    row.nvme = a.nvme;
    row.current = a.current;
    row.worst = a.worst;
    if (a.thresholdKnown) row.threshold = a.threshold;
    row.raw = a.raw;
    row.exceeded = a.exceeded;
    HwscopeRawDecoded decoded{};
    // When the library cannot decode the raw value, the plain raw number and its decimal text are
    // used, and rawFormat stays unset.
    if (HwscopeExt_Smart_GetRawDecoded(&decoded, a.id, device) == 0) {
      row.rawValue = decoded.value;
      row.rawFormat = Utf8(std::wstring(decoded.format, wcsnlen(decoded.format, 32)));
      row.rawText = Utf8(std::wstring(decoded.text, wcsnlen(decoded.text, 64)));
    } else {
      row.rawValue = static_cast<std::int64_t>(a.raw);
      row.rawText = std::to_string(a.raw);
    }
    const health::AttributeVerdict* v = verdict.Find(a.id);
    // failing is left unset when the verdict has no entry for the attribute or marks it
    // unreadable.
    if (v != nullptr && v->state != health::AttributeState::Unreadable)
      row.failing = v->state == health::AttributeState::Failing;
    // NVMe health values have no threshold to reach.
    if (!a.nvme && a.threshold != 0 && a.estimateResult == 0 && a.Predicted() > 0)
      row.predictedThreshold = a.Predicted();
    drive.attributes.push_back(std::move(row));
  }
  drive.nvme = s.Nvme();
  drive.smartOk = verdict.state != health::DriveState::Failing;
  if (verdict.hasTemperature) drive.celsius = verdict.celsius;
  // Logs are not read for a drive that was left asleep.
  if (!drive.leftAsleep) {
    auto logs = std::make_shared<HwscopeDriveLogs>();
    if (HwscopeExt_Logs_Read(logs.get(), device) == 0) drive.logs = std::move(logs);
  }
  return drive;
}

}  // namespace

std::string Utf8(const std::wstring& text) { return common::ToUtf8(text); }

// Any mode outside the four known ones gives no name.
std::optional<std::string> PowerModeName(int mode) {
  switch (mode) {
    case HWSCOPE_POWER_ACTIVE: return "active";
    case HWSCOPE_POWER_IDLE: return "idle";
    case HWSCOPE_POWER_STANDBY: return "standby";
    case HWSCOPE_POWER_SLEEP: return "sleep";
    default: return std::nullopt;
  }
}

Survey TakeSurvey(const health::DriveRules& rules) {
  health::Options options;
  options.rules = &rules;
  Survey survey;
  if (const wchar_t* version = HwscopeDll_GetVersion()) survey.version = Utf8(version);
  survey.detectedDrives = HwscopeDll_Smart_GetNumDetectedDrives();
  survey.smartDevices = HwscopeDll_Smart_GetNumSmartDevices();
  survey.driveDatabase = DriveDbText(HWSCOPE_DRIVEDB_STATUS, 0);
  // Each drive's power mode is asked with its snapshot, after every read.
  health::LibrarySmartSource source(true);
  // The walk ends when the next call returns a negative number.
  for (int device = HwscopeDll_Smart_GetPhysicalDeviceIDFirst(); device >= 0;
       device = HwscopeDll_Smart_GetPhysicalDeviceIDNext())
    survey.drives.push_back(ReadDrive(source, options, device));
  // In device-number order, and counted as listed.
  std::sort(survey.drives.begin(), survey.drives.end(),
            [](const DriveReport& a, const DriveReport& b) { return a.device < b.device; });
  // The library's detected count is replaced by the number of drives actually listed.
  survey.detectedDrives = static_cast<int>(survey.drives.size());
  return survey;
}

}  // namespace hwscope_info
