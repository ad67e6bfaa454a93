/*
 * Runs one device's acquisition on a worker thread and leaves every result in the shared
 * AcquisitionWorker record. GetSMARTInfoThread opens the physical drive and hands over to
 * WorkerRun::Run. Run reads the geometry, storage descriptor and SCSI address, then asks for the
 * driver's SMART version, and probes bridges with identify when that fails. It then enables SMART,
 * identifies and reads SMART data along the bridged, NVMe or native path that the bus type picks.
 * Every phase is gated by TimedOut against a millisecond budget counted from the WorkerRun's
 * construction.
 */
#include "acquisition/device_worker.h"

#include <cstring>
#include <string>
#include <vector>

#include "acquisition/bridge_dispatch.h"
#include "acquisition/power_mode.h"
#include "acquisition/smart_read.h"
#include "common/text.h"
#include "frame/log.h"
#include "transport/bridges.h"

namespace hwscope {
namespace {


// Little-endian 16-bit word number `word` of an identify sector; for example, word 82 is byte 164
// (low) and byte 165 (high).
std::uint16_t Word(const std::uint8_t* identify, int word) {
  return static_cast<std::uint16_t>(identify[2 * word] | (identify[2 * word + 1] << 8));
}

// A text field of a reply, cut at its first NUL.
std::string Field(const std::uint8_t* bytes, std::size_t length) {
  std::size_t n = 0;
  while (n < length && bytes[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

// A NUL-terminated text at an offset of a reply; empty when the offset is 0
// or outside the bytes returned.
std::string TextAt(const std::uint8_t* reply, std::uint32_t size, std::uint32_t offset) {
  // An offset of 0 means the field is absent, and an offset at or past the returned size would lie
  // outside the reply, so both give empty text. Field's scan is bounded by size - offset.
  if (offset == 0 || offset >= size) return std::string();
  return Field(reply + offset, size - offset);
}

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

// Per-run helper bound to one record: it caches the platform and the tick count at construction,
// and every budget check measures from that tick.
class WorkerRun {
 public:
  explicit WorkerRun(AcquisitionWorker& record)
      : r_(record), os_(*record.platform), start_(os_.TickCount()) {}
  // The device on the platform this worker holds.
  Device Drive() const { return Device{os_, r_.handle, r_.device}; }

  void Run();
  // Looks the enclosure's USB IDs up in the table.
  void ChooseBridge();

 private:
  // Unsigned subtraction keeps the elapsed time right across a tick-count wrap: start 0xFFFFFF00
  // and now 0x100 give 512 ms. With budgetMs 0 or negative, no time is ever left, so the first
  // TimedOut check in Run ends the worker.
  bool BudgetLeft() {
    const std::uint32_t elapsed = os_.TickCount() - start_;
    return static_cast<std::int64_t>(elapsed) < r_.budgetMs;
  }
  // The check before each phase.
  bool TimedOut() {
    if (BudgetLeft()) return false;
    Logf("GetSMARTInfoThread: Timed out. Exiting thread...");
    // exitCode 1 marks a run cut short by the budget; any phase's check can set it.
    r_.exitCode = 1;
    return true;
  }
  // Identify over each bridge in turn, each after the first only while the
  // budget lasts; the first that answers is the device's bridge.
  bool Probe(const std::vector<const BridgeTraits*>& bridges, std::uint8_t* identify) {
    for (std::size_t i = 0; i < bridges.size(); ++i) {
      if (i > 0 && !BudgetLeft()) break;
      if (IdentifyOver(bridges[i]->type, Drive(), identify)) {
        r_.bridgeType = bridges[i]->type;
        Logf("%s", bridges[i]->probeLine);
        return true;
      }
    }
    return false;
  }
  // Asks the drive over `bridgeType` for its power mode; true when it is spun
  // down and so stays unread.
  bool StaysAsleep(int bridgeType, PowerMode mode);
  bool BridgedDriveAsleep();  // the ATA bridges in turn, until one answers
  bool ReadGeometry();  // false: the device is not ready
  void ReadDescriptor();
  void ReadAddress();
  bool ProbeTransport();  // false: nothing answered identify
  void LogAtaLevels();
  void StoreIdentify(bool ok, bool nvme);
  void AcquireBridged();
  void AcquireNvme();
  void AcquireNative();

  AcquisitionWorker& r_;
  platform::Platform& os_;
  std::uint32_t start_;
};

bool WorkerRun::StaysAsleep(int bridgeType, PowerMode mode) {
  // The answered mode is recorded even for an awake drive; bridgeType and spunDown change only
  // when the drive is left asleep.
  r_.powerMode = static_cast<int>(mode);
  if (!SpunDown(mode)) return false;
  r_.bridgeType = bridgeType;
  r_.spunDown = true;
  Logf("Device #%d is in %s: not read.", r_.device,
       mode == PowerMode::kSleep ? "sleep" : "standby");
  return true;
}

bool WorkerRun::BridgedDriveAsleep() {
  // As the probe does: a known enclosure's own bridge only, none for an
  // unsupported one, else every bridge that carries the command in turn.
  const BridgeChoice& choice = r_.bridgeChoice;
  if (choice.unsupported) return false;
  const std::vector<const BridgeTraits*> named{&TraitsOf(choice.lineBridge)};
  const bool known = choice.source != BridgeChoice::Source::kProbe;
  // The first bridge that gives a known answer decides. Bridges that cannot carry CHECK POWER MODE
  // are skipped, and an exhausted budget ends the search as not asleep, so the caller goes on
  // reading.
  for (const BridgeTraits* bridge : known ? named : ProbeOrder(ProbeBus::kBridged)) {
    if (!bridge->carriesPowerMode) continue;
    if (!BudgetLeft()) return false;
    const PowerMode mode = CheckPowerMode(bridge->type, Drive());
    if (mode != PowerMode::kUnknown) return StaysAsleep(bridge->type, mode);
  }
  return false;
}

// Returns false only for a not-ready device, which ends the run; any other failure is logged and
// the run goes on without geometry.
bool WorkerRun::ReadGeometry() {
  platform::wire::DiskGeometry geometry{};
  std::uint32_t returned = 0;
  if (os_.DeviceControl(r_.handle, platform::wire::kDiskGetDriveGeometry, nullptr, 0, &geometry,
                        sizeof geometry, &returned) &&
      returned >= sizeof geometry) {
    r_.geometryRead = true;
    r_.geometry = geometry;
    // Cylinders are widened to 64 bits before the products so they cannot wrap. For example, 1000
    // cylinders, 255 tracks, 63 sectors and 512 bytes give 8,225,280,000 bytes, logged as 7844 MB.
    const std::uint64_t capacity = static_cast<std::uint64_t>(geometry.cylinders) *
                                   geometry.tracksPerCylinder * geometry.sectorsPerTrack *
                                   geometry.bytesPerSector;
    // A record without a drive letter logs a space between the quotes.
    const char letter = r_.rowLetter != 0 ? static_cast<char>(r_.rowLetter) : ' ';
    Logf("DeviceIoControl(IOCTL_DISK_GET_DRIVE_GEOMETRY) succeeded.  Device #%d (Drive \"%c:\") "
         "capacity: %d MB",
         r_.device, letter, static_cast<int>(capacity / 1048576));
    return true;
  }
  const std::uint32_t error = os_.LastError();
  Logf("DeviceIoControl(IOCTL_DISK_GET_DRIVE_GEOMETRY) failed with: %d, %s",
       static_cast<int>(error), SystemErrorText(error).c_str());
  if (error == platform::kErrorNotReady) {
    Logf("GetSMARTInfoThread Error with SMART device id #%d - Exiting thread", r_.device);
    return false;
  }
  return true;
}

void WorkerRun::ReadDescriptor() {
  platform::wire::StoragePropertyQuery query{};
  query.propertyId = platform::wire::kStorageDeviceProperty;
  query.queryType = platform::wire::kPropertyStandardQuery;
  std::uint8_t reply[platform::wire::kDeviceDescriptorReplySize] = {};
  std::uint32_t returned = 0;
  // The reply only needs to reach the fixed fields before rawPropertiesLength. The text offsets
  // are then checked by TextAt against the returned byte count, clamped to the buffer size.
  if (os_.DeviceControl(r_.handle, platform::wire::kStorageQueryProperty, &query, sizeof query,
                        reply, sizeof reply, &returned) &&
      returned >= offsetof(platform::wire::StorageDeviceDescriptor, rawPropertiesLength)) {
    platform::wire::StorageDeviceDescriptor descriptor;
    std::memcpy(&descriptor, reply, sizeof descriptor);
    r_.busTypeRead = true;
    // busType stays -1 when this query fails, so Run treats the device as neither bridged nor NVMe
    // and takes the native path.
    r_.busType = static_cast<int>(descriptor.busType);
    const std::uint32_t size = returned < sizeof reply ? returned : sizeof reply;
    Logf("  DeviceIoControl(IOCTL_STORAGE_QUERY_PROPERTY) succeeded:\n"
         "    Vendor:   \"%s\"\n    Product:  \"%s\"\n    Revision: \"%s\"\n    Removable: %s\n"
         "    BusType:   0x%02x\n    DeviceType:   %d\n",
         TextAt(reply, size, descriptor.vendorIdOffset).c_str(),
         TextAt(reply, size, descriptor.productIdOffset).c_str(),
         TextAt(reply, size, descriptor.productRevisionOffset).c_str(),
         YesNo(descriptor.removableMedia != 0), descriptor.busType, descriptor.deviceType);
    return;
  }
  const std::uint32_t error = os_.LastError();
  Logf("DeviceIoControl(IOCTL_STORAGE_QUERY_PROPERTY) failed with: %d, %s",
       static_cast<int>(error), SystemErrorText(error).c_str());
}

void WorkerRun::ReadAddress() {
  Logf("  DeviceIoControl(IOCTL_SCSI_GET_ADDRESS):\n");
  platform::wire::ScsiAddress address{};
  std::uint32_t returned = 0;
  if (os_.DeviceControl(r_.handle, platform::wire::kScsiGetAddress, nullptr, 0, &address,
                        sizeof address, &returned) &&
      returned >= sizeof address) {
    r_.addressRead = true;
    // scsiAddress keeps the order port, path, target, LUN.
    r_.scsiAddress[0] = address.portNumber;
    r_.scsiAddress[1] = address.pathId;
    r_.scsiAddress[2] = address.targetId;
    r_.scsiAddress[3] = address.lun;
    Logf("DeviceIoControl(IOCTL_SCSI_GET_ADDRESS) succeeded:\n"
         "\nDevice address: \n   Port # = %d \n   Path ID     = %d \n   Target ID   = %d \n"
         "   LUN         = %d \n",
         address.portNumber, address.pathId, address.targetId, address.lun);
    return;
  }
  const std::uint32_t error = os_.LastError();
  Logf("DeviceIoControl(IOCTL_SCSI_GET_ADDRESS) failed with: %d, %s", static_cast<int>(error),
       SystemErrorText(error).c_str());
}

// Without a USB device ID, bridgeChoice keeps its earlier value, and the probe and power check go
// by that.
void WorkerRun::ChooseBridge() {
  platform::UsbDeviceId id;
  if (!os_.GetUsbDeviceId(r_.handle, &id)) return;
  BridgeChoice& choice = r_.bridgeChoice;
  // The lookup gets the enclosure table and the drive database as raw pointers; usbBridges may be
  // null.
  choice = BridgeChoice::For(r_.usbBridges.get(), id, r_.driveDb.get());
  const std::string usb = choice.UsbIdText();
  if (choice.source == BridgeChoice::Source::kProbe)
    Logf("USB ID %s: not in the bridge table, probing.", usb.c_str());
  else if (choice.unsupported)
    Logf("USB ID %s: %s", usb.c_str(), choice.Reason().c_str());
  else
    Logf("USB ID %s: bridge %s (%s).", usb.c_str(),
         common::ToUtf8(BridgeName(choice.lineBridge)).c_str(), choice.origin.c_str());
}

bool WorkerRun::ProbeTransport() {
  // A local buffer: this identify reply only picks the bridge and fills the version block, while
  // the record's identify is filled again in the Acquire step.
  std::uint8_t identify[512];
  if (IsBridgedBus(r_.busType)) {
    const BridgeChoice& choice = r_.bridgeChoice;
    // A known enclosure is spoken to with its own bridge only; an
    // unsupported one gets no vendor command at all.
    if (choice.unsupported) {
      r_.bridgeType = kBridgeNone;
      return false;
    }
    const std::vector<const BridgeTraits*> named{&TraitsOf(choice.lineBridge)};
    const bool known = choice.source != BridgeChoice::Source::kProbe;
    if (!Probe(known ? named : ProbeOrder(ProbeBus::kBridged), identify)) {
      Logf("ATA_IDENTIFY_DEVICE failed.");
      return false;
    }
    // Bit 0 of identify word 82 flags the SMART feature set. The block is built to look like a
    // DFP_GET_VERSION answer: capability 1 for ATA plus 4 for SMART, the bits Run logs.
    const bool smart = (Word(identify, 82) & 1) != 0;
    r_.version = DriverVersionBlock{};
    r_.version.version = 1;
    r_.version.revision = 1;
    r_.version.capabilities = 1u | (smart ? 4u : 0u);
    r_.versionSet = true;
    Logf(smart ? "ATA_IDENTIFY_DEVICE: SMART supported." : "ATA_IDENTIFY_DEVICE: SMART unsupported.");
  } else if (IsNvmeBus(r_.busType)) {
    if (!Probe(ProbeOrder(ProbeBus::kNvme), identify)) {
      Logf("ATA_IDENTIFY_DEVICE failed.");
      return false;
    }
    // Identify Controller fields: serial at byte 4 (20 bytes), model at 24 (40 bytes), firmware at
    // 64 (8 bytes). Bytes 82 and 81 are the major and minor bytes of the version field at offset
    // 80.
    Logf("Device model: %s", Field(identify + 24, 40).c_str());
    Logf("Serial number: : %s", Field(identify + 4, 20).c_str());
    Logf("Firmware revision: : %s", Field(identify + 64, 8).c_str());
    Logf("Version: %d.%d", identify[82], identify[81]);
    r_.version = DriverVersionBlock{};
    r_.version.version = 1;
    r_.version.revision = 1;
    // 5 is ATA (1) plus SMART (4): an NVMe drive that answered identify is always marked
    // SMART-capable.
    r_.version.capabilities = 5;
    r_.versionSet = true;
  }
  // A bus that is neither bridged nor NVMe probes nothing and still returns true, so Run goes on
  // to the native path.
  return true;
}

void WorkerRun::LogAtaLevels() {
  // Word 80 is the major version word. With bit 8 (ATA8) set nothing is logged; otherwise bits 7
  // to 4 are listed. For example, 0x00F0 logs the warning and Yes for ATA7 down to ATA4.
  const std::uint16_t major = Word(r_.identify, 80);
  if ((major & 0x100) != 0) return;
  Logf("ATA_IDENTIFY_DEVICE: Warning - ATA8 not supported.");
  Logf("ATA7 supported: %s", YesNo((major & 0x80) != 0));
  Logf("ATA6 supported: %s", YesNo((major & 0x40) != 0));
  Logf("ATA5 supported: %s", YesNo((major & 0x20) != 0));
  Logf("ATA4 supported: %s", YesNo((major & 0x10) != 0));
}

void WorkerRun::StoreIdentify(bool ok, bool nvme) {
  // identifyRead and nvme are set only on success; a failed identify leaves the record's earlier
  // values.
  if (ok) {
    Logf("TempDbg: DoIdentify done");
    if (!nvme) LogAtaLevels();
    r_.identifyRead = true;
    r_.nvme = nvme;
    Logf("Identify command succeeded.");
  } else {
    Logf("Identify command failed.");
  }
}

void WorkerRun::AcquireBridged() {
  // An unsupported enclosure gets no SMART enable, identify or read, in line with ProbeTransport.
  if (r_.bridgeChoice.unsupported) return;
  const int bridge = r_.bridgeType;
  const BridgeFamily family = TraitsOf(bridge).family;
  const bool known = family == BridgeFamily::kAtaBridge || family == BridgeFamily::kNvmeBridge;
  bool enabled = false;
  if (family == BridgeFamily::kAtaBridge) {
    enabled = SendAta(bridge, Drive(), ata::SmartEnable()) != 0;
  } else if (family == BridgeFamily::kNvmeBridge) {
    // NVMe bridges have no SMART enable step; the drive is taken as enabled and marked NVMe.
    enabled = true;
    r_.nvme = true;
  } else {
    Logf("We should not reach this point...");
  }
  Logf(enabled ? "Device is SMART enabled." : "SMART enable failed.");
  if (TimedOut()) return;

  // For a family that is neither bridge kind, no identify is sent and `identified` keeps the SMART
  // enable result.
  bool identified = enabled;
  if (known)
    identified = IdentifyOver(bridge, Drive(), r_.identify);
  else
    Logf("We should not reach this point...");
  StoreIdentify(identified, IsNvmeBridge(bridge));
  if (TimedOut()) return;
  // The data read is tried even after a failed identify; smartRead alone records whether it
  // worked.
  r_.smartRead = ReadSMARTData(Drive(), r_.busType, bridge, r_.device, r_.smart, r_.thresholds) != 0;
}

void WorkerRun::AcquireNvme() {
  // Probes the NVMe hosts again, now into the record's identify buffer. The first host that
  // answers sets the bridgeType used by the read below; if none answers, bridgeType keeps its
  // earlier value.
  const std::vector<const BridgeTraits*>& hosts = ProbeOrder(ProbeBus::kNvme);
  bool identified = false;
  for (std::size_t i = 0; i < hosts.size() && !identified; ++i) {
    if (i > 0 && !BudgetLeft()) break;
    if (IdentifyOver(hosts[i]->type, Drive(), r_.identify)) {
      r_.bridgeType = hosts[i]->type;
      Logf("%s", hosts[i]->probeLine);
      identified = true;
    }
  }
  StoreIdentify(identified, true);
  if (TimedOut()) return;
  r_.smartRead = ReadSMARTData(Drive(), r_.busType, r_.bridgeType, r_.device, r_.smart,
                               r_.thresholds) != 0;
}

void WorkerRun::AcquireNative() {
  Logf("BusTypeAta / BusTypeSata - call DoEnableSMART");
  Logf("iDeviceId %d", r_.device);
  Logf(kSmartRequestTunnel.Send(Drive(), ata::SmartEnable()) ? "Device is SMART enabled."
                                                              : "SMART enable failed.");
  if (TimedOut()) return;
  Logf("Getting IDSECTOR and IDEREGS info for device #%d", r_.device);
  // Identify goes through the driver's SMART request straight into the record's 512-byte buffer.
  std::uint32_t size = sizeof r_.identify;
  AtaReply reply;
  const bool identified = kSmartRequestTunnel.Send(Drive(), ata::Identify(r_.identify, &size), &reply) != 0;
  if (identified) {
    Logf("TempDbg: DoIdentify done");
    Logf("TempDbg: dwBytesReturned: %d", static_cast<int>(reply.bytesReturned));
    LogAtaLevels();
    r_.identifyRead = true;
    Logf("Identify command succeeded.");
  } else {
    Logf("Identify command failed.");
  }
  if (TimedOut()) return;
  r_.smartRead = ReadSMARTData(Drive(), r_.busType, r_.bridgeType, r_.device, r_.smart,
                               r_.thresholds) != 0;
}

// The order matters. bridgeType defaults to native before any probe so that the native read goes
// through it. opened is raised only after the handle is open. The bus type must be read before
// ChooseBridge and before the path is chosen.
void WorkerRun::Run() {
  if (TimedOut()) return;
  r_.bridgeType = kBridgeNative;
  Logf("GetSMARTInfoThread Opened.");
  r_.opened.store(true);

  if (!ReadGeometry()) return;
  if (TimedOut()) return;
  ReadDescriptor();
  if (TimedOut()) return;
  ReadAddress();
  if (TimedOut()) return;
  // Only bridged buses look up the enclosure; NVMe and native devices keep the default
  // BridgeChoice.
  if (IsBridgedBus(r_.busType)) ChooseBridge();

  Logf("  DeviceIoControl(DFP_GET_VERSION):\n");
  platform::wire::SmartVersionBlock version{};
  std::uint32_t returned = 0;
  // A DFP_GET_VERSION answer is copied byte for byte into the record's version block, whose size
  // the static_assert ties to the wire block. On success no transport probe runs.
  if (DoGetSmartVersion(Drive(), &version, &returned)) {
    static_assert(sizeof version == sizeof r_.version);
    std::memcpy(&r_.version, &version, sizeof version);
    r_.versionSet = true;
    Logf("DFP_GET_VERSION succeeded.");
    Logf("Version = %d, Revision = %d, Capabilities = 0x%lx, IDE Device Map = 0x%x, Bytes = %d",
         version.version, version.revision, static_cast<unsigned long>(version.capabilities),
         version.ideDeviceMap, static_cast<int>(returned));
    if (version.capabilities & 1) Logf("Device #%d supports ATA Command", r_.device);
    if (version.capabilities & 2) Logf("Device #%d supports ATAPI Command", r_.device);
    if (version.capabilities & 4) Logf("Device #%d supports SMART Command", r_.device);
  } else {
    Logf("DFP_GET_VERSION failed.");
    if (TimedOut()) return;
    // With noWake, a bridged drive found in standby or sleep ends the run before identify.
    if (r_.noWake && IsBridgedBus(r_.busType) && BridgedDriveAsleep()) return;
    if (!ProbeTransport()) return;
  }

  Logf("Detecting SMART...");
  if (IsBridgedBus(r_.busType)) {
    AcquireBridged();
  } else if (IsNvmeBus(r_.busType)) {
    AcquireNvme();
  } else {
    // On native buses the power check uses the native transport, and a spun-down drive ends the
    // run unread. This check runs whether or not DFP_GET_VERSION answered.
    if (r_.noWake && StaysAsleep(kBridgeNative, CheckPowerMode(kBridgeNative, Drive()))) return;
    AcquireNative();
  }
}

}  // namespace

// The record owns the handle until it is taken back; a record dropped while holding one closes it
// through its own platform.
AcquisitionWorker::~AcquisitionWorker() {
  if (handle != platform::kInvalidHandle && platform) platform->CloseDevice(handle);
}

void GetSMARTInfoThread(AcquisitionWorker& record) {
  // The sink is installed first, so even the range-check and open-failure lines land in the
  // record's log.
  ScopedLogSink sink(&record.log);
  if (!record.platform) return;
  if (record.device < 0 || record.device >= kMaxDevices) {
    Logf("GetSMARTInfoThread Error with SMART device id #%d (3)", record.device);
    return;
  }
  Logf("GetSMARTInfoThread Opening physical device #%d", record.device);
  // Constructed before the open, so the time the open takes counts against the budget.
  WorkerRun run(record);
  // A handle already in the record is kept and counts as opened.
  if (OpenPhysicalDevice(*record.platform, record.device, true, &record.handle) != 0) {
    Logf("Couldn't open drive.");
    return;
  }
  run.Run();
}

}  // namespace hwscope
