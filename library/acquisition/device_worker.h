// The acquisition worker of one device and the record it shares with the
// acquiring thread. The worker reads into the record only; the acquiring
// thread copies the record into the engine after the worker has ended within
// its budget, and drops it otherwise. The worker's log lines wait in the
// record until the acquiring thread writes them in device order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "acquisition/bounded_worker.h"
#include "acquisition/usb_bridges.h"
#include "engine/smart_info.h"
#include "frame/log.h"
#include "platform/platform.h"
#include "platform/wire.h"

namespace hwscope {

struct AcquisitionWorker {
  WorkerGate gate;
  std::shared_ptr<platform::Platform> platform;
  // Inputs.
  int device = -1;
  int row = -1;
  wchar_t rowLetter = 0;
  int refresh = 0;
  int budgetMs = 0;
  bool noWake = false;  // leave an ATA drive in standby or sleep unread
  WorkerClock::time_point deadline{};  // start + budget: the caller's wait ends here
  LogBuffer log;
  // The device handle: the engine's open handle moves in here for the
  // worker's run and moves back when the results are taken. A record that is
  // dropped closes it.
  platform::Handle handle = platform::kInvalidHandle;
  std::atomic<bool> opened{false};
  // The enclosure table the bridged bus is looked up in (may be null).
  std::shared_ptr<const UsbBridgeTable> usbBridges;
  std::shared_ptr<const drivedb::Database> driveDb;  // its USB entries, after usbBridges

  // Results.
  int bridgeType = kBridgeNone;
  BridgeChoice bridgeChoice;  // how the bridge was chosen (bridged bus only)
  bool geometryRead = false;
  platform::wire::DiskGeometry geometry{};
  bool busTypeRead = false;
  int busType = -1;
  bool addressRead = false;
  std::uint8_t scsiAddress[4] = {};
  bool versionSet = false;
  DriverVersionBlock version{};
  bool identifyRead = false;
  bool nvme = false;
  std::uint8_t identify[512] = {};
  bool smartRead = false;
  std::uint8_t smart[512] = {};
  std::uint8_t thresholds[512] = {};
  int powerMode = 0;       // HWSCOPE_POWER_*: what the drive answered when asked
  bool spunDown = false;   // asked, found in standby or sleep, and left unread
  int exitCode = 0;

  AcquisitionWorker() = default;
  AcquisitionWorker(const AcquisitionWorker&) = delete;
  AcquisitionWorker& operator=(const AcquisitionWorker&) = delete;
  ~AcquisitionWorker();
};

// The worker body: open, geometry, descriptor, address, transport probe,
// identify and SMART data, each phase only while the budget lasts.
void GetSMARTInfoThread(AcquisitionWorker& record);

}  // namespace hwscope
