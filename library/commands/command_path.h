// What every drive command shares: the common start (checks, open), the way
// to reach the drive (native requests or one of the bridges), the refusal of
// the bridges that cannot carry a command (their lines are in the bridge
// table, transport/bridges.h, with DriveCommand) and the reading of
// returned ATA registers.
#pragma once

#include <cstdint>

#include "engine/smart_info.h"
#include "transport/bridges.h"

namespace hwscope {

enum class CommandPath {
  kNative,     // native requests on the device handle
  kAtaBridge,  // an ATA bridge (SAT, Cypress, JMicron, Sunplus)
  kRefused,    // a USB-to-NVMe bridge: its refusal line logged
  kUnknown,    // a bridged bus without a usable bridge type: logged
};

struct CommandTarget {
  int device = -1;
  platform::Platform* os = nullptr;  // the platform the handle is open on
  platform::Handle handle = platform::kInvalidHandle;
  int busType = -1;
  int bridgeType = kBridgeNone;
  std::uint32_t bytesPerSector = 0;

  Device Drive() const { return Device{*os, handle, device}; }
};

// The common start: valid SMART device, a drive row, the opening line
// ("<opName> Opening physical device #%d") and the open step. 0 or a code.
int StartDriveCommand(CSMARTInfo& engine, int device, const char* opName, CommandTarget* target);

// The path for a command; kRefused and kUnknown have logged their line.
CommandPath SelectPath(const CommandTarget& target, DriveCommand command);

// Finds the ATA status return descriptor (14 bytes) in a return-register
// block of `size` bytes, after logging the block. nullptr when there is none.
const std::uint8_t* FindAtaStatusDescriptor(const std::uint8_t* block, std::uint32_t size);

// The native maximum address, read with the 48-bit command first when
// allow48 (with the bridges' warning lines), else with the 28-bit one only.
// A 48-bit answer whose high-order bytes did not come back is a failure,
// never a 28-bit guess. 0 or -30001 with "Failed to retrieve max native
// address." logged.
struct NativeMax {
  std::uint64_t address = 0;
  bool extended = false;  // read with the 48-bit command
};
int ReadNativeMax(const CommandTarget& target, bool allow48, NativeMax* out);

// The drive's current maximum address from IDENTIFY DEVICE (the user
// sectors less one). False when the drive cannot be identified.
bool ReadCurrentMax(const CommandTarget& target, std::uint64_t* address);

// Addresses from an ATA status return descriptor.
std::uint64_t DescriptorAddress48(const std::uint8_t* descriptor);
std::uint32_t DescriptorAddress28(const std::uint8_t* descriptor);

}  // namespace hwscope
