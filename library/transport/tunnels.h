// The tunnels: each path to a drive sends a command value (transport/
// ata_command.h, transport/nvme_command.h) over its own wire, or refuses it
// with a reason when that wire cannot carry it. None keeps state; each runs
// its requests on the platform of the Device it is given. Which bridge uses
// which tunnel: its row in transport/bridges.h.
//
// Reading a new log is a builder call and a decoder:
//   std::uint8_t page[512];
//   std::uint32_t size = sizeof page;
//   AtaReply reply;
//   if (SendAta(bridgeType, drive, ata::SmartReadLog(0x06, 1, page, &size), &reply)) ...
#pragma once

#include <cstdint>

#include "platform/wire.h"
#include "transport/ata_command.h"
#include "transport/device.h"
#include "transport/nvme_command.h"

namespace hwscope {

// The previous and current task files an ATA pass-through request returns.
struct AtaTaskFiles {
  platform::wire::AtaRegisters previous;
  platform::wire::AtaRegisters current;
};

// What an ATA tunnel returns beside success.
struct AtaReply {
  // In: the return-register block wanted, 32 bytes of descriptor-format
  // sense data with the ATA status return descriptor, and its capacity (out:
  // 0 when it was not filled). SAT then asks for CHECK CONDITION (and passes
  // the sense bytes on unchanged), the USB bridges read their task file.
  // Null: not wanted.
  void* registers = nullptr;
  std::uint32_t* registersSize = nullptr;
  // Out: why nothing was sent, when the path refused the command.
  const char* refusal = nullptr;
  // Out, the driver's ATA pass-through: the task files it returned.
  AtaTaskFiles taskFiles{};
  // Out, the driver's SMART requests: the bytes of the whole reply and the
  // buffer size its status block claims.
  std::uint32_t bytesReturned = 0;
  std::uint32_t claimedSize = 0;
};

struct AtaTunnel {
  const char* name;  // the name its log lines enter and exit with
  // Why the wire cannot carry `command`; nullptr when it can.
  const char* (*refusal)(const AtaCommand& command);
  // Sends `command`: 1 on success, 0 on failure or refusal (reply->refusal
  // says which). reply may be null.
  int (*send)(const Device& device, const AtaCommand& command, AtaReply* reply);

  const char* Refusal(const AtaCommand& command) const { return refusal(command); }
  int Send(const Device& device, const AtaCommand& command, AtaReply* reply = nullptr) const {
    return send(device, command, reply);
  }
};

// The disk driver's SMART requests: IDENTIFY DEVICE and the SMART commands,
// device register A0h/B0h by Device::number.
extern const AtaTunnel kSmartRequestTunnel;
// The disk driver's ATA pass-through (buffered and direct forms).
extern const AtaTunnel kAtaPassThroughTunnel;
// SCSI/ATA translation: ATA PASS-THROUGH (12), and (16) for 48-bit commands.
extern const AtaTunnel kSatTunnel;
// The USB-to-ATA bridges' vendor commands.
extern const AtaTunnel kCypressTunnel;   // ATACB 24h 24h; no 48-bit commands
extern const AtaTunnel kJMicronTunnel;   // DFh; 48-bit commands without data in 28-bit form
extern const AtaTunnel kSunplusTunnel;   // F8h; the upper registers loaded first

// What an NVMe tunnel returns beside success.
struct NvmeReply {
  const char* refusal = nullptr;  // why nothing was sent
  std::uint32_t nvmeStatus = 0;   // the controller's status field, when the path returns it
};

struct NvmeTunnel {
  const char* name;
  const char* (*refusal)(const NvmeAdminCommand& command);
  int (*send)(const Device& device, const NvmeAdminCommand& command, NvmeReply* reply);

  const char* Refusal(const NvmeAdminCommand& command) const { return refusal(command); }
  int Send(const Device& device, const NvmeAdminCommand& command,
           NvmeReply* reply = nullptr) const {
    return send(device, command, reply);
  }
};

// The in-box driver: the protocol-specific storage query for reads, the
// storage protocol command for commands without data.
extern const NvmeTunnel kStorageQueryTunnel;
// The miniport pass-through request in its Samsung and Intel forms.
extern const NvmeTunnel kMiniportSamsungTunnel;
extern const NvmeTunnel kMiniportIntelTunnel;
// The Samsung security-protocol pass-through.
extern const NvmeTunnel kSamsungScsiTunnel;
// The USB-to-NVMe bridges.
extern const NvmeTunnel kJms583Tunnel;
extern const NvmeTunnel kRtl9210Tunnel;
extern const NvmeTunnel kAsm2362Tunnel;

// Not a command: the driver's SMART version block.
int DoGetSmartVersion(const Device& device, platform::wire::SmartVersionBlock* version,
                      std::uint32_t* bytesReturned);

}  // namespace hwscope
