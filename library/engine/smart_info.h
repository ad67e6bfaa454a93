// CSMARTInfo: the engine behind the exports. It owns every device record,
// the drive table, the device lists and the open device handles. Its
// operations are implemented by concern in the library's subfolders:
//   engine/      construction, device records and queries, decoding
//   naming/      attribute names and drive families
//   enumeration/ drive table, volume-to-disk mapping, validity checks
//   transport/   the request formats of every way to reach a drive
//   acquisition/ reading every drive, refresh, InitVars
//   history/     threshold-exceeded history file
//   estimation/  threshold date estimation
//   commands/    self-test, max address, configuration overlay, sectors
//   report/      drive report export
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "engine/engine_options.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "platform/platform.h"
#include "platform/wire.h"
#include "acquisition/usb_bridges.h"
#include "transport/bridges.h"

namespace hwscope {

inline constexpr int kMaxDevices = 100;    // PhysicalDrive0..99
inline constexpr int kMaxDriveRows = 126;  // A:..Z: then disks without a volume
inline constexpr int kFirstDiskRow = 26;
inline constexpr int kMaxAttributes = 30;
inline constexpr int kNvmeAttributes = 15;
inline constexpr int kMaxVolumesPerRow = 26;

// The SMART version block (24 bytes) of the native SMART interface.
#pragma pack(push, 1)
struct DriverVersionBlock {
  std::uint8_t version;
  std::uint8_t revision;
  std::uint8_t reserved;
  std::uint8_t ideDeviceMap;
  std::uint32_t capabilities;  // 1 ATA, 2 ATAPI, 4 SMART
  std::uint32_t reserved2[4];
};
#pragma pack(pop)
static_assert(sizeof(DriverVersionBlock) == 24);

struct AttributeRecord {
  wchar_t name[128] = {};
  // ATA: the 12-byte SMART entry verbatim plus 4 zero bytes. NVMe: the value,
  // little-endian, 1, 2 or 16 bytes.
  std::uint8_t value[16] = {};
  std::uint32_t nvme = 0;          // 1 for NVMe pseudo-attributes
  std::uint8_t threshold[12] = {};  // ATA: the threshold entry at the same position

  std::uint8_t Id() const { return value[0]; }
  std::uint16_t Flags() const { return static_cast<std::uint16_t>(value[1] | (value[2] << 8)); }
  std::uint8_t Current() const { return value[3]; }
  std::uint8_t Worst() const { return value[4]; }
  std::uint64_t Raw48() const {
    std::uint64_t r = 0;
    for (int i = 5; i >= 0; --i) r = (r << 8) | value[5 + i];
    return r;
  }
  std::uint8_t Threshold() const { return threshold[1]; }
};

struct DriveRow {
  std::uint8_t present = 0;
  std::int32_t smartRow = -1;
  std::int32_t smartCapable = 0;
  std::int32_t driveType = -1;
  wchar_t driveLetter = 0;
  std::int32_t physicalCount = 0;
  std::int32_t physicalList[kMaxDevices];
  std::uint8_t covered = 0;
  std::int32_t detectedOrdinal = 0;
  std::int32_t busType = -1;
  std::int32_t bridgeType = kBridgeNone;
  std::uint64_t capacity = ~0ull;
  std::uint64_t cylinders = 0;
  std::uint32_t tracksPerCylinder = 0;
  std::uint32_t sectorsPerTrack = 0;
  std::uint32_t bytesPerSector = 0;
  std::uint8_t scsiAddress[4] = {};  // port, path, target, lun
  std::int32_t volumeCount = 0;
  std::int32_t volumeList[kMaxVolumesPerRow] = {};
  wchar_t volumeLetters[kMaxVolumesPerRow] = {};
  std::uint64_t volumeSizes[kMaxVolumesPerRow] = {};

  DriveRow() {
    for (auto& p : physicalList) p = -1;
  }
};

// The one answer to "is this drive NVMe": it sits on the NVMe bus, or it is
// reached over an NVMe transport whatever carries it (a USB bridge reports
// bus type USB). Its identify data is then Identify Controller data.
inline bool IsNvmeDrive(const DriveRow& row) {
  return IsNvmeBridge(row.bridgeType) || row.busType == platform::wire::kBusNvme;
}

// Everything the engine knows of one drive: its record. Only the engine
// changes it, or code the engine hands it to; a reset is an assignment of
// a fresh record (after the handle is closed).
struct DeviceState {
  platform::Handle handle = platform::kInvalidHandle;
  DriverVersionBlock version{};
  std::uint8_t identify[512] = {};
  std::int16_t smartRevision = 0;
  std::int16_t thresholdRevision = 0;
  std::int32_t attributeCount = 0;
  AttributeRecord attributes[kMaxAttributes];
  std::list<AttributeRecord> attributeList;
  std::list<AttributeRecord>::iterator attributeIter;
  bool attributeIterValid = false;
  std::uint8_t selfTestStatus[15] = {};
  std::uint8_t legacyPresent = 0;
  std::uint8_t legacySmart = 0;
  BridgeChoice bridgeChoice;  // the enclosure's USB ID and how its bridge was chosen
  int powerMode = 0;   // HWSCOPE_POWER_* as the last acquisition found it
  bool kept = false;   // left unread in standby: the records are its last read's
};

// What a device's last acquisition read, kept across a refresh that leaves
// it unread because it is spun down.
struct KeptRead {
  DeviceState state;
  int bridgeType = -1;
  bool smart = false;  // it counted as a SMART device
};

namespace drivedb {
class Database;
struct DriveKnowledge;
}  // namespace drivedb

struct VolumeMapping;      // enumeration/volume_mapping.h
class LogBuffer;           // frame/log.h
struct AcquisitionWorker;  // acquisition/device_worker.h
enum class WorkerOutcome;  // acquisition/bounded_worker.h

struct EngineProbe;        // the unit tests' door (engine/engine_probe.h)

// HWSCOPE_DRIVEDB_STATUS or _MISSING of a database (HwscopeExt_Smart_GetDriveDbText).
int DriveDbStatusText(const drivedb::Database& db, wchar_t* text, int* textLen, int what);

class CSMARTInfo {
 public:
  explicit CSMARTInfo(const EngineOptions& options = {});
  ~CSMARTInfo();
  CSMARTInfo(const CSMARTInfo&) = delete;
  CSMARTInfo& operator=(const CSMARTInfo&) = delete;

  // ---- options and records ----------------------------------------------
  const EngineOptions& Options() const { return options_; }
  void SetOptions(const EngineOptions& options) { options_ = options; }
  // The record of a device (0..kMaxDevices-1) and a drive row
  // (0..kMaxDriveRows-1), read-only; out of range gives an empty one.
  const DeviceState& DeviceRecord(int device) const;
  const DriveRow& Row(int row) const;
  // The drive row of a device, or null when no row holds it.
  const DriveRow* RowOf(int device) const;
  const std::vector<int>& SmartDeviceIds() const { return smartDeviceIds; }
  const std::vector<int>& PhysicalDeviceIds() const { return physicalDeviceIds; }

  // ---- engine/: device records, queries and decoding ------------------
  int GetDeviceSerialNumber(wchar_t* buf, unsigned* bufLen, int device);
  int GetDeviceModelNumber(wchar_t* buf, int* bufLen, int device);
  int GetDeviceFirmWareRev(wchar_t* buf, int* bufLen, int device);
  int GetDeviceInfo(HwscopeDeviceInfo* record, int device);
  int GetDeviceInterface(wchar_t* name, int* nameLen, bool* solidState, int device);
  int GetDeviceCapacity(unsigned* megabytes, int device);
  int GetBridgeName(wchar_t* name, int* nameLen, int device);
  int GetBridgeChoice(wchar_t* text, int* textLen, int device);
  // Every record of one device in one piece (engine/snapshot.cpp).
  int GetSnapshot(HwscopeSnapshot* snapshot, int device, int flags);
  int GetNumSmartAttr(int device);
  int GetSmartAttributeIDFirst(int device);
  int GetSmartAttributeIDNext(int device);
  int GetSmartAttributeByID(void* out, int* outLen, int attrId, int valueKind, int device);
  // The record of attribute attrId (an ATA identifier, or the NVMe
  // pseudo-attribute's index) of a SMART device; nullptr when it has none.
  const AttributeRecord* FindAttributeRecord(int attrId, int device) const;
  // Decoding of 512-byte buffers into the device's records.
  void FormatIdInfo(const std::uint8_t* identify, int device, int row,
                    std::uint32_t enabledBitmap = 0);
  void FormatNVMeIdInfo(const std::uint8_t* identify, int device, int row);
  bool FormatAttributeData(const std::uint8_t* smart, const std::uint8_t* thresholds, int device,
                           int refresh);
  bool FormatNVMEAttributeData(const std::uint8_t* healthLog, int device, int refresh);

  // ---- engine/drive_knowledge: what the drive database says -------------
  // Of an ATA device, matched by its model and firmware (nullptr for NVMe
  // or an invalid device).
  std::shared_ptr<const drivedb::DriveKnowledge> Knowledge(int device);
  int GetRawDecoded(HwscopeRawDecoded* raw, int attrId, int device);
  int GetDriveDbText(wchar_t* text, int* textLen, int what, int device);
  int GetFirmwareBugs(int device);
  // The database in use: the process's unless one was set (tests).
  std::shared_ptr<const drivedb::Database> DriveDb() const;
  std::shared_ptr<const drivedb::Database> driveDb;

  // ---- naming/ ---------------------------------------------------------
  int GetAttrDescByID(wchar_t* name, unsigned* nameLen, int attrId, int device);

  // ---- enumeration/ ------------------------------------------------------
  int BuildDrivesInfo(int flag);
  int IsValidPhysicalDevice(int device);
  int IsValidSmartDevice(int device);
  int FindDriveRow(int device) const;  // the device lookup: SMART row or -1
  bool IsNvmeDevice(int device) const;  // IsNvmeDrive of the device's row
  int GetDeviceIDFromDriveNum(unsigned driveNumber);
  int GetDriveLetterFromDriveNum(wchar_t* letter, int driveNumber);
  int GetVolumeCapacity(int* megabytes, int driveNumber);
  int GetDevicePartitionInfo(int* driveNumbers, int* count, int device);
  int GetNumDetectedDrives();
  int GetPhysicalDeviceIDFirst();
  int GetPhysicalDeviceIDNext();
  // Maps one drive letter to device numbers on a worker bounded by the init
  // timeout; 0, 234 (more extents than the reply holds), -1 or the worker's code.
  int GetPhysicalDeviceID(wchar_t letter, int* count, int* ids, int capacity);
  // The same in two halves, so that the workers of all letters run side by
  // side: Start sets up the letter's record (and starts its worker when
  // `now`) with `lines` as the buffer of the letter's log lines; Finish
  // starts it if need be, waits for it until its own budget ends, writes
  // the lines and gives the results. nullptr: no such letter.
  std::shared_ptr<VolumeMapping> StartPhysicalDeviceID(wchar_t letter, bool now,
                                                       const std::shared_ptr<LogBuffer>& lines);
  int FinishPhysicalDeviceID(const std::shared_ptr<VolumeMapping>& record, int* count, int* ids,
                             int capacity);

  // ---- acquisition/ ------------------------------------------------------
  void InitVars();
  int AcquireAll();  // reads every drive of the table
  int RefreshSmartAttributes(int device);
  int GetNumSmartDevices();
  int GetSmartDeviceIDFirst();
  int GetSmartDeviceIDNext();
  // Opens "\\.\PhysicalDrive%d" into the device's handle slot unless open.
  int OpenSMARTNT(int device, bool logFailure);
  int GetSMARTInfoNT(int flag);
  // Before InitVars: keeps every SMART device's records for a refresh that
  // may leave it unread.
  void KeepLastReads();
  int GetPowerMode(int device);
  int CheckPowerModeNow(int device);

  // ---- history/ and estimation/ -----------------------------------------
  int RecordTECData(int device);
  int GetTECDataSetCount(int* count, int device);
  int GetTECDataAtIndex(long long* time, int* value, int* worst, unsigned long long* raw,
                        int setIndex, int attrId, int device);
  int ExportTECData(long long* times, int* values, int* worsts, unsigned long long* raws,
                    unsigned* count, int attrId, int device);
  int EstimateTECByAttributeID(long long* first, long long* second, int attrId, int device);
  int EstimateTEC(long long* earliest, long long* second, int* attrIdOut, int device);

  // ---- commands/ ---------------------------------------------------------
  int ExecuteSelfTest(int device, int testType);
  // The self-test of an NVMe drive in the ATA status values (after a refresh).
  int GetNvmeSelfTestStatus(int device, int* status, int* percentRemaining);
  int GetMaxLBA(int device, unsigned* address);
  int GetMax28bitLBA(int device, unsigned* result);
  int SetMaxLBA(int device, unsigned addressLow, unsigned addressHigh);
  int GetDCOMaxLBA(int device, unsigned* address);
  int SetDCOMaxLBA(int device, unsigned addressLow, unsigned addressHigh);
  int RestoreDCO(int device);
  int ReadSectors(int device, unsigned addressLow, unsigned addressHigh, int sectorCount,
                  void* buffer);

  // ---- logs/: read from the drive when asked ------------------------------
  // noWake: leave an ATA drive in standby or asleep unread.
  int ReadLogs(HwscopeDriveLogs* logs, int device, bool noWake);

  // ---- report/ -----------------------------------------------------------
  int ExportReport(const wchar_t* path, int device, const wchar_t* header, int writeHeader,
                   int options, int historyAttrId);

 private:
  friend struct EngineProbe;
  // Acquisition steps on one device's worker record (acquisition/).
  std::shared_ptr<AcquisitionWorker> StartWorker(int index, int device, int flag,
                                                 WorkerOutcome* started);
  bool AdoptResults(AcquisitionWorker& record);

  EngineOptions options_;
  DeviceState devices[kMaxDevices];
  DriveRow drives[kMaxDriveRows];
  int smartDeviceCount = 0;
  int detectedDriveCount = 0;
  std::vector<int> smartDeviceIds;  // SMART device list, acquisition order
  std::size_t smartDeviceIter = 0;
  std::vector<int> physicalDeviceIds;  // physical device list
  std::size_t physicalDeviceIter = 0;
  // Worker records. A worker owns its record jointly with the engine and
  // writes nothing else, so one that overruns its budget can be left behind.
  std::shared_ptr<VolumeMapping> volumeMappings[26];
  std::shared_ptr<AcquisitionWorker> acquisitionWorkers[kMaxDevices];
  // The enclosure table of the last acquisition (usb_bridges.conf files).
  std::shared_ptr<const UsbBridgeTable> usbBridges;
  std::map<int, KeptRead> keptReads;  // by device number
};

}  // namespace hwscope
