// Bridges as data. A bridge type says how a drive is reached; everything the
// rest of the library needs to know about one is a row of the table below:
// its family and probe position, its transports, what it can carry, its log
// texts and its log names. Code asks the table, never the number: adding a
// bridge is one row here and its request encoder in transport/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/device.h"

namespace hwscope {

// Bridge types: how a drive is reached. The number is the row's position in
// the table below, and is what the exported interface reports.
enum BridgeType : int {
  kBridgeNone = -1,
  kBridgeNative = 0,
  kBridgeSat = 1,
  kBridgeCypress = 2,
  kBridgeJMicron = 3,
  kBridgeSunplus = 4,
  kBridgeNvmeSamsung = 5,
  kBridgeMiniportSamsung = 6,
  kBridgeMiniportIntel = 7,
  kBridgeStorageQuery = 8,
  kBridgeJms583 = 9,
  kBridgeRtl9210 = 10,
  kBridgeAsm2362 = 11,
};

enum class BridgeFamily {
  kNone,        // nothing answered
  kNative,      // the disk driver's own SMART and ATA pass-through requests
  kAtaBridge,   // an ATA drive behind a SCSI or USB bridge: canned ATA commands
  kNvmeBridge,  // an NVMe drive behind a USB bridge
  kNvmeHost,    // an NVMe drive on the NVMe bus: its driver's or adapter's requests
};

// The bus whose drives are probed for a bridge: SCSI, 1394, USB,
// iSCSI and SAS probe the ATA and NVMe bridges; the NVMe bus its hosts.
enum class ProbeBus { kBridged, kNvme };

// The drive commands a bridge may refuse (commands/), for its refusal lines.
enum class DriveCommand {
  kSelfTest,
  kMaxAddress,  // GetMaxLBA, GetMax28bitLBA and the read step of SetMaxLBA
  kDcoIdentify,
  kDcoSet,
  kDcoRestore,
  kReadSectors,
};
inline constexpr std::size_t kDriveCommandCount = 6;

// The transport forms (transport/transport.h).
using AtaTransport = int (*)(const Device& device, std::uint8_t command, std::uint8_t subValue,
                             std::uint32_t addressLow, std::uint32_t addressHigh, void* data,
                             std::uint32_t* dataSize, void* returnRegs,
                             std::uint32_t* returnRegsSize);
using DirectRead = int (*)(const Device& device, std::uint8_t command, std::uint32_t addressLow,
                           std::uint32_t addressHigh, void* buffer, std::uint32_t size,
                           std::uint32_t sectorSize, void* returnRegs,
                           std::uint32_t* returnRegsSize);
using NvmeTransport = int (*)(const Device& device, std::uint8_t command, void* data,
                              std::uint32_t* dataSize);
// Device Self-test (admin 14h) with its code (1h short, 2h extended, Fh
// abort); *nvmeStatus: the controller's status when the path returns it.
using NvmeSelfTest = int (*)(const Device& device, std::uint8_t code, std::uint32_t* nvmeStatus);

struct BridgeTraits {
  int type;              // BridgeType
  const wchar_t* name;   // as machine files and usb_bridges.conf name it
  BridgeFamily family;
  int probePosition;     // place in its bus's probe, 0 first; -1: not probed
  // Transports; null where the bridge has none.
  AtaTransport ata;          // canned ATA commands (ATA bridges)
  DirectRead directRead;     // sector reads into the caller's buffer
  std::uint8_t read28;       // its read opcode for a 28-bit address (0: none)
  std::uint8_t read48;       // for a 48-bit address (0: such reads fail)
  NvmeTransport nvme;        // Identify Controller
  NvmeTransport healthLog;   // the SMART / Health Information log
  // What it carries beyond identify and SMART data.
  bool carries48;            // 48-bit commands without data (READ NATIVE MAX EXT, SET MAX EXT)
  bool carriesPowerMode;     // ATA CHECK POWER MODE (E5h)
  NvmeSelfTest nvmeSelfTest;  // NVMe admin commands beyond identify and the health log:
                              // Device Self-test, and the self-test log 06h through nvme;
                              // null where the bridge cannot carry them
  // Texts, exactly as logged.
  const char* probeLine;     // its identify answered the probe
  const char* no48Warning;   // a 48-bit read falls back to the 28-bit command
  const char* refusals[kDriveCommandCount];  // it refuses a drive command (by DriveCommand)
  // Log names: the name its transports enter and exit with.
  const char* logName;
  const char* directLogName;
};

// The row of a bridge type; kBridgeNone and numbers outside the table get
// the row of kBridgeNone (family kNone, no transports, name "none").
const BridgeTraits& TraitsOf(int bridgeType);
// Every row but kBridgeNone's, in bridge type order.
const std::vector<const BridgeTraits*>& AllBridges();
// The row named `name` ("sat", "jms583", ...); nullptr when none is.
const BridgeTraits* FindBridge(const wchar_t* name);
// The bridges a bus probes, in probing order.
const std::vector<const BridgeTraits*>& ProbeOrder(ProbeBus bus);

// The drive behind the bridge is an NVMe drive.
bool IsNvmeBridge(int bridgeType);
// Short stable name of a bridge type ("native", "sat", ...; "none" for
// kBridgeNone and anything out of range).
const wchar_t* BridgeName(int bridgeType);

}  // namespace hwscope
