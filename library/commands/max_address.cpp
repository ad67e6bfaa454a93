// Reading the native maximum address and setting a smaller maximum.
#include "acquisition/bridge_dispatch.h"
#include "commands/command_path.h"
#include "frame/log.h"
#include "platform/wire.h"
#include "transport/bridges.h"

namespace hwscope {
namespace {

constexpr int kMayBeTooSmall = HWSCOPE_E_MAX_LBA_28BIT;
constexpr int kAboveNativeMax = HWSCOPE_E_OUT_OF_RANGE;
// A 28-bit reading equal to this value makes GetMaxLBA warn.
constexpr std::uint32_t kSuspicious28 = 0x0FFFFFFE;

// The current registers give bits 0 to 23 and the previous registers bits 24 to 47.
std::uint64_t TaskFileAddress48(const AtaTaskFiles& tf) {
  return static_cast<std::uint64_t>(tf.current.lbaLow) |
         static_cast<std::uint64_t>(tf.current.lbaMid) << 8 |
         static_cast<std::uint64_t>(tf.current.lbaHigh) << 16 |
         static_cast<std::uint64_t>(tf.previous.lbaLow) << 24 |
         static_cast<std::uint64_t>(tf.previous.lbaMid) << 32 |
         static_cast<std::uint64_t>(tf.previous.lbaHigh) << 40;
}

// The device register's low nibble supplies bits 24 to 27.
std::uint32_t TaskFileAddress28(const AtaTaskFiles& tf) {
  return static_cast<std::uint32_t>(tf.current.lbaLow) |
         static_cast<std::uint32_t>(tf.current.lbaMid) << 8 |
         static_cast<std::uint32_t>(tf.current.lbaHigh) << 16 |
         static_cast<std::uint32_t>(tf.current.device & 0x0F) << 24;
}

// A command over an ATA bridge that returns registers.
const std::uint8_t* BridgeRegisters(const CommandTarget& target, const AtaCommand& command,
                                    std::uint8_t* block) {
  // The size goes in as the block's capacity and comes back as the number of bytes returned; only
  // that many are searched.
  std::uint32_t size = platform::wire::kReturnRegisterBlockSize;
  AtaReply reply;
  reply.registers = block;
  reply.registersSize = &size;
  if (!SendAta(target.bridgeType, target.Drive(), command, &reply)) return nullptr;
  return FindAtaStatusDescriptor(block, size);
}

// A command over the driver's ATA pass-through that returns task files.
bool DriverTaskFiles(const CommandTarget& target, const AtaCommand& command, AtaTaskFiles* tf) {
  AtaReply reply;
  // The task files are copied even on failure, which is why ReadNativeMax clears tf before the
  // 28-bit attempt.
  const bool ok = kAtaPassThroughTunnel.Send(target.Drive(), command, &reply) != 0;
  *tf = reply.taskFiles;
  return ok;
}

// The same low-then-high split into two unsigned values that the callers' out arrays expect.
void Store(unsigned* address, std::uint64_t value) {
  address[0] = static_cast<unsigned>(value & 0xFFFFFFFFu);
  address[1] = static_cast<unsigned>(value >> 32);
}

constexpr char kPartialAddress[] =
    "READ NATIVE MAX ADDRESS EXT returned only part of the address. The native max address is "
    "unknown.";

}  // namespace

int ReadNativeMax(const CommandTarget& target, bool allow48, NativeMax* out) {
  bool ok = false;
  // The drive answered the 48-bit command but its address did not come
  // back whole: the 28-bit command would give a smaller, wrong maximum.
  bool partial = false;
  switch (SelectPath(target, DriveCommand::kMaxAddress)) {
    case CommandPath::kNative: {
      AtaTaskFiles tf{};
      if (allow48 && DriverTaskFiles(target, ata::ReadNativeMaxExt(), &tf)) {
        out->address = TaskFileAddress48(tf);
        out->extended = true;
        ok = true;
        break;
      }
      // An invalid-data error after the 48-bit command means the address came back incomplete.
      // Falling back to 28 bits would report a maximum that is too small, so the read fails
      // instead.
      if (allow48 && target.os->LastError() == platform::kErrorInvalidData) {
        partial = true;
        break;
      }
      if (allow48) Logf("READ NATIVE MAX ADDRESS EXT Failed. Attempting 28-bit command");
      tf = AtaTaskFiles{};
      if (DriverTaskFiles(target, ata::ReadNativeMax(), &tf)) {
        out->address = TaskFileAddress28(tf);
        ok = true;
      }
      break;
    }
    case CommandPath::kAtaBridge: {
      std::uint8_t block[platform::wire::kReturnRegisterBlockSize] = {};
      if (allow48) {
        const BridgeTraits& bridge = TraitsOf(target.bridgeType);
        // Bridges that cannot carry 48-bit commands go straight to the 28-bit command, logging
        // their warning line when the table has one.
        if (bridge.carries48) {
          const std::uint8_t* d = BridgeRegisters(target, ata::ReadNativeMaxExt(), block);
          // Without EXTEND the high-order bytes are not in the descriptor.
          if (d != nullptr && (d[2] & 0x01) == 0) {
            partial = true;
            break;
          }
          if (d != nullptr) {
            out->address = DescriptorAddress48(d);
            out->extended = true;
            ok = true;
            break;
          }
          Logf("READ NATIVE MAX ADDRESS EXT Failed. Attempting 28-bit command");
        } else if (bridge.no48Warning != nullptr) {
          Logf("%s", bridge.no48Warning);
        }
      }
      // A separate zeroed block, so nothing from the 48-bit attempt is read.
      std::uint8_t block28[platform::wire::kReturnRegisterBlockSize] = {};
      const std::uint8_t* d = BridgeRegisters(target, ata::ReadNativeMax(), block28);
      if (d != nullptr) {
        out->address = DescriptorAddress28(d);
        ok = true;
      }
      break;
    }
    case CommandPath::kRefused:
    // These paths logged their line in SelectPath and end in the failure lines below.
    case CommandPath::kUnknown:
      break;
  }
  if (ok) return 0;
  // The partial line is logged only when the 48-bit answer was incomplete, and always before the
  // general failure line.
  if (partial) Logf("%s", kPartialAddress);
  Logf("Failed to retrieve max native address.");
  return HWSCOPE_E_SMART_REFRESH;
}

int CSMARTInfo::GetMaxLBA(int device, unsigned* address) {
  CommandTarget target;
  const int started = StartDriveCommand(*this, device, "GetMaxLBA", &target);
  if (started != 0) return started;
  if (address == nullptr) return HWSCOPE_E_BUFFER;
  NativeMax max;
  const int read = ReadNativeMax(target, true, &max);
  if (read != 0) return read;
  // The address is stored before the warning check, so it is returned along with kMayBeTooSmall.
  Store(address, max.address);
  // Only a 28-bit reading gets the warning; an address read with the 48-bit command is taken as it
  // is.
  if (!max.extended && max.address == kSuspicious28) {
    Logf("Warning - Max LBA may be incorrect as 28-bit command used.");
    return kMayBeTooSmall;
  }
  return 0;
}

int CSMARTInfo::GetMax28bitLBA(int device, unsigned* result) {
  CommandTarget target;
  const int started = StartDriveCommand(*this, device, "GetMax28bitLBA", &target);
  if (started != 0) return started;
  if (result == nullptr) return HWSCOPE_E_BUFFER;
  NativeMax max;
  // With allow48 false the 28-bit command is forced, and its address fits in 28 bits, so the cast
  // loses nothing.
  const int read = ReadNativeMax(target, false, &max);
  if (read != 0) return read;
  *result = static_cast<unsigned>(max.address);
  return 0;
}

int CSMARTInfo::SetMaxLBA(int device, unsigned addressLow, unsigned addressHigh) {
  CommandTarget target;
  const int started = StartDriveCommand(*this, device, "SetMaxLBA", &target);
  if (started != 0) return started;
  NativeMax max;
  const int read = ReadNativeMax(target, true, &max);
  if (read != 0) return read;

  const std::uint64_t requested = static_cast<std::uint64_t>(addressHigh) << 32 | addressLow;
  // With addressHigh 0 and addressLow 1000 against a native maximum of 999, this logs and returns
  // kAboveNativeMax before anything is sent.
  if (requested > max.address) {
    Logf("The max LBA to set (%llu) is greater than the disk native max LBA (%llu)",
         static_cast<unsigned long long>(requested), static_cast<unsigned long long>(max.address));
    // A maximum read with the 28-bit command may be below the drive's real one, hence the extra
    // line.
    if (!max.extended)
      Logf("If the disk native max LBA is incorrect, this may be due to 48bit commands not being "
           "supported");
    return kAboveNativeMax;
  }

  // The count register stays 0: the new maximum is not volatile.
  int ok = 0;
  // The 48-bit form is used only when the native maximum was read with it, and on a bridge only if
  // the bridge carries 48-bit commands.
  if (IsBridgedBus(target.busType)) {
    const bool carries48 = TraitsOf(target.bridgeType).carries48;
    // A 28-bit SET MAX refuses an address beyond 28 bits rather than cut it.
    ok = SendAta(target.bridgeType, target.Drive(),
                 carries48 && max.extended ? ata::SetMaxExt(requested)
                                           : ata::SetMax(requested));
  } else if (max.extended) {
    ok = kAtaPassThroughTunnel.Send(target.Drive(), ata::SetMaxExt(requested));
  } else {
    ok = kAtaPassThroughTunnel.Send(target.Drive(), ata::SetMax(requested));
  }
  if (!ok) {
    Logf("Failed to set max native address.");
    return HWSCOPE_E_SMART_REFRESH;
  }
  // The drive must now report the maximum asked for.
  std::uint64_t now = 0;
  // The check reads the current maximum from IDENTIFY DEVICE, which is the value SET MAX changes.
  if (!ReadCurrentMax(target, &now)) {
    Logf("The max LBA could not be read back after it was set.");
    return HWSCOPE_E_SMART_REFRESH;
  }
  if (now != requested) {
    Logf("The max LBA read back (%llu) is not the one set (%llu)", static_cast<unsigned long long>(now),
         static_cast<unsigned long long>(requested));
    return HWSCOPE_E_SMART_REFRESH;
  }
  return 0;
}

}  // namespace hwscope
