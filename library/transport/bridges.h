// Bridges as data. A bridge type says how a drive is reached; everything the
// rest of the library needs to know about one is a row of the table below:
// its family and probe position, its tunnels, what it can carry, its log
// texts and its log names. Code asks the table, never the number: adding a
// bridge is one row here and its tunnel in transport/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/tunnels.h"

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

struct BridgeTraits {
  int type = kBridgeNone;        // BridgeType
  const wchar_t* name = L"none";  // as machine files and usb_bridges.conf name it
  BridgeFamily family = BridgeFamily::kNone;
  int probePosition = -1;  // place in its bus's probe, 0 first; -1: not probed
  // Tunnels (transport/tunnels.h); null where the bridge has none.
  const AtaTunnel* ata = nullptr;    // ATA commands, sector reads included
  const AtaTunnel* smart = nullptr;  // IDENTIFY and SMART commands, where they go another way
  const NvmeTunnel* nvme = nullptr;  // NVMe admin commands
  const NvmeTunnel* nvmeLogs = nullptr;  // Get Log Page, where it goes another way
  std::uint8_t read28 = 0;   // its sector read opcode for a 28-bit address (0: none)
  std::uint8_t read48 = 0;   // for a 48-bit address (0: such reads fail)
  // What it carries beyond identify and SMART data.
  bool carries48 = false;         // 48-bit commands without data (READ NATIVE MAX EXT, SET MAX EXT)
  bool carriesPowerMode = false;  // ATA CHECK POWER MODE (E5h)
  // Texts, exactly as logged.
  const char* probeLine = nullptr;    // its identify answered the probe
  const char* no48Warning = nullptr;  // a 48-bit read falls back to the 28-bit command
  const char* refusals[kDriveCommandCount] = {};  // it refuses a drive command (by DriveCommand)
  // Log names: the name its tunnels enter and exit with.
  const char* logName = nullptr;
  const char* directLogName = nullptr;
};

// The tunnel a row sends an ATA command through: its SMART requests for
// what they carry, else its ATA tunnel. Null when it has none.
const AtaTunnel* AtaTunnelFor(const BridgeTraits& bridge, const AtaCommand& command);
// The tunnel a row sends an NVMe admin command through. Null when none.
const NvmeTunnel* NvmeTunnelFor(const BridgeTraits& bridge, const NvmeAdminCommand& command);
// The row's NVMe path carries Device Self-test (and with it the self-test log).
bool CarriesNvmeSelfTest(const BridgeTraits& bridge);

// Sends a command through the tunnel of a bridge type's row: 1 on success,
// 0 on failure or refusal. A row without a tunnel for it answers 0 without
// a request (reply->refusal says so).
int SendAta(int bridgeType, const Device& device, const AtaCommand& command,
            AtaReply* reply = nullptr);
int SendNvme(int bridgeType, const Device& device, const NvmeAdminCommand& command,
             NvmeReply* reply = nullptr);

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
