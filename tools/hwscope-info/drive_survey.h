// What hwscope-info reports, gathered through the library's exports only,
// with the checker's verdict on each drive and attribute.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hwscope/hwscope_ext.h"
#include "health/drive_rules.h"

namespace hwscope_info {

struct AttributeRow {
  int id = 0;  // ATA identifier, or the NVMe pseudo-attribute's index
  std::string name;
  bool nvme = false;
  int current = 0;
  int worst = 0;
  std::optional<int> threshold;  // nullopt: unknown (a sleeping drive's last reading)
  std::uint64_t raw = 0;
  // The raw value as its format reads it (the drive database's, else raw48).
  std::int64_t rawValue = 0;
  std::string rawFormat = "raw48";
  std::string rawText;
  bool exceeded = false;  // the library's threshold-exceeded flag
  // The verdict: at or below its threshold, or an NVMe critical warning
  // (nullopt: a value the verdict needs could not be read).
  std::optional<bool> failing;
  // The date the estimate from the drive's history gives for reaching the
  // threshold (seconds since 1970), when it gives one.
  std::optional<std::int64_t> predictedThreshold;
};

// One reason of the health judgement.
struct ReasonRow {
  std::string kind;       // "attribute", "temperature", "self_test", "error_log", "nvme", "firmware", "prediction", "space"
  std::optional<int> id;  // attribute and nvme reasons
  std::string level;      // "warning" or "failing"
  std::string finding;    // stable name of what was found ("count_above_zero", ...)
  std::string text;
};

struct DriveReport {
  int device = 0;
  std::optional<std::string> model, serial, firmware, interfaceName;
  std::optional<std::string> bridge;  // the transport ("native", "sat", ...)
  // The USB ID of the enclosure, the bridge and why it was chosen (table,
  // override or probe); none when the drive is not behind a USB device.
  std::optional<std::string> bridgeChoice;
  bool solidState = false;
  std::string family;   // the drive database's model family; empty without one
  std::string warning;  // the matching entry's warning
  std::optional<std::uint32_t> capacityMb;  // MiB (bytes / 1048576), as the library gives it
  // Exact bytes: the user sectors times the logical sector size (ATA), or
  // the disk's geometry (NVMe and the others).
  std::optional<std::uint64_t> capacityBytes;
  std::vector<std::string> volumes;  // "C:", "D:"
  std::vector<std::string> mounts;   // each volume's mount point ("" when unknown)
  // The Linux names: "/dev/sda" and "/dev/disk/by-id/..." (empty: none).
  std::string deviceNode, byId;
  // When the data shown was read (seconds since 1970; 0: never). For a drive
  // left asleep it is an earlier read's, or the history's last recording.
  std::int64_t readTime = 0;
  // It stopped answering: how long the reading waited for it (0: it answered).
  int noAnswerMs = 0;
  bool smart = false;                // SMART data was read
  int smartCode = 0;                 // the validity code when it was not
  std::vector<AttributeRow> attributes;
  bool nvme = false;                 // the attributes are NVMe health values
  bool smartOk = true;               // no attribute is failing (SMART drives only)
  std::optional<int> celsius;        // the drive's temperature
  // "active", "idle", "standby" or "sleep": what the drive answered CHECK
  // POWER MODE at the end of the run (nullopt: NVMe, or not carried).
  std::optional<std::string> powerMode;
  bool leftAsleep = false;           // the library did not read it: it was spun down
  // The drive's logs (SMART drives the library read this run); null when not read.
  std::shared_ptr<const HwscopeDriveLogs> logs;
  // The health judgement: "ok", "warning" or "failing", the reasons, and
  // the level's word ("OK", "Warning", "Failing").
  std::string level = "ok";
  int levelNumber = 0;  // 0 ok, 1 warning, 2 failing
  std::string levelText;
  std::vector<ReasonRow> reasons;
};

struct Survey {
  std::string version;
  std::string driveDatabase;  // where it was read, or that it was not found
  int detectedDrives = 0;
  int smartDevices = 0;
  std::vector<DriveReport> drives;
};

// Walks the physical device list of an initialised library, asking every
// drive for its power mode with its snapshot; judges each drive with the
// drives.conf rules given.
Survey TakeSurvey(const health::DriveRules& rules);

// The name of a HWSCOPE_POWER_* mode; nullopt for HWSCOPE_POWER_UNKNOWN and
// anything else.
std::optional<std::string> PowerModeName(int mode);

// UTF-8 of a wide text (invalid code points become U+FFFD).
std::string Utf8(const std::wstring& text);

}  // namespace hwscope_info
