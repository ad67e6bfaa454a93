// Sending one SCSI command through the SCSI pass-through requests, and the
// pieces the ATA tunnels share: their opening, the data area and the
// return-register block.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/wire.h"
#include "transport/device.h"
#include "transport/tunnels.h"

namespace hwscope::transport {

// Where sense and data sit in a buffered request.
struct SptForm {
  std::uint32_t senseOffset;
  std::uint32_t senseLength;
  std::uint32_t dataOffset;
};
inline constexpr SptForm kSptLongSense{platform::wire::kSptSenseOffset,
                                       platform::wire::kSptSenseLength,
                                       platform::wire::kSptDataOffset};
inline constexpr SptForm kSptShortSense{platform::wire::kSptShortSenseOffset,
                                        platform::wire::kSptShortSenseLength,
                                        platform::wire::kSptShortDataOffset};

struct ScsiExchange {
  bool ok = false;               // the device control call succeeded
  std::uint32_t error = 0;       // its system error when it did not
  std::uint8_t scsiStatus = 0;
  std::uint8_t sense[32] = {};   // as returned (the sense area of the request)
  std::uint32_t bytesReturned = 0;
  std::uint32_t dataTransferLength = 0;  // as the reply states it
};

// Buffered SCSI pass-through: `data` (length bytes) is copied into the
// request for data-out and back from the reply for data-in (direction
// kScsiDataIn). The device control size is the data offset plus length.
ScsiExchange SendScsi(const Device& device, const SptForm& form, std::uint8_t target,
                      const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint8_t direction,
                      std::uint8_t* data, std::uint32_t length, std::uint32_t timeoutSeconds);
// Direct SCSI pass-through: the device reads into / writes from `buffer`.
ScsiExchange SendScsiDirect(const Device& device, std::uint8_t target, const std::uint8_t* cdb,
                            std::uint8_t cdbLength, std::uint8_t direction, void* buffer,
                            std::uint32_t length, std::uint32_t timeoutSeconds);

// The opening of an ATA tunnel: logs "Enter <name>"; when `refusal`
// (the tunnel's own reason, or the command's fault) is set, logs
// "Exit <name> (command 0x.. refused: <reason>)", records it in the reply
// and returns false.
bool StartAta(const char* name, const AtaCommand& command, const char* refusal, AtaReply* reply);
// The reason a command cannot be sent anywhere (its builder's fault), else nullptr.
inline const char* CommandFault(const AtaCommand& command) { return command.fault; }

// The end of the data phase of a buffered ATA command: a data-in command
// hands the `command.length` bytes read to its data area when the area's
// capacity allows (else its size is set to 0); any other command sets a
// given size to 0.
void DeliverData(const AtaCommand& command, const std::uint8_t* read);
// The bytes a data-out command sends, copied into `out` (command.length).
void LoadData(const AtaCommand& command, std::uint8_t* out);

// Sends the CDB that carries an ATA command (target 1, the long sense
// area) with the command's data: straight to or from the caller's buffer
// for a direct command, else through `*buffer`, which then holds what was
// read (hand it on with DeliverData once the reply is judged).
ScsiExchange SendAtaCdb(const Device& device, const AtaCommand& command, const std::uint8_t* cdb,
                        std::uint8_t cdbLength, std::uint8_t direction,
                        std::uint32_t timeoutSeconds, std::vector<std::uint8_t>* buffer);

// Fills the return-register block from a task file (error, count, LBA low,
// mid, high, device, status) in descriptor-format sense form. A capacity
// below 32 sets *size to 0. Returns true when filled.
bool FillReturnRegisters(void* block, std::uint32_t* size, std::uint8_t error, std::uint8_t count,
                         std::uint8_t lbaLow, std::uint8_t lbaMid, std::uint8_t lbaHigh,
                         std::uint8_t device, std::uint8_t status);
// Copies 32 returned sense bytes into the block (SAT). Returns true when filled.
bool CopyReturnRegisters(void* block, std::uint32_t* size, const std::uint8_t* sense);
// True when sense bytes that came with CHECK CONDITION report a failure: a
// sense key other than "no sense" / "recovered error", the ERR bit in the
// returned ATA status, or no recognisable sense at all.
bool ReturnRegistersShowError(const void* block);

// The count register of a sector read of `size` bytes in logical sectors of
// `sectorSize` bytes (a power of two from 512): false unless the size is a
// whole number of sectors, at least one and at most `maxSectors`.
bool SectorCount(std::uint32_t size, std::uint32_t sectorSize, std::uint32_t maxSectors,
                 std::uint32_t* count);

}  // namespace hwscope::transport
