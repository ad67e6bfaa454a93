/*
 * Shared closing steps for the USB-to-ATA bridge tunnels. After a command, they read back the task
 * file the bridge holds, map its bytes into the return-register block, and pick the exit log line.
 * FinishBridgeCommand calls ReadBridgeTaskFile only when the caller wants registers.
 * ProbeJMicronPort is a separate one-byte read made before a JMicron command. Every exchange goes
 * through SendScsi as a data-in transfer.
 */
#include "transport/bridge_common.h"

#include "frame/log.h"

namespace hwscope::transport {

namespace w = platform::wire;

bool ReadBridgeTaskFile(const Device& device, const char* name, const std::uint8_t* cdb,
                        std::uint8_t cdbLength, std::uint32_t length, TaskFileLayout layout,
                        void* returnRegs, std::uint32_t* returnRegsSize, bool* ataError) {
  // Sixteen bytes hold the larger layout, the JMicron memory reply. The zero fill makes bytes the
  // bridge leaves unwritten read as 0.
  std::uint8_t tf[16] = {};
  const ScsiExchange x =
      SendScsi(device, kSptLongSense, 1, cdb, cdbLength, w::kScsiDataIn, tf, length, 1);
  if (!x.ok) {
    Logf("Exit %s (3)", name);
    return false;
  }
  if (x.scsiStatus != 0) {
    Logf("Exit %s (4)", name);
    return false;
  }
  std::uint8_t error, count, low, mid, high, dev, status;
  // Eight-byte replies keep the registers in order from byte 1. JMicron memory scatters them, for
  // example error at byte 13 and status at byte 14.
  if (layout == TaskFileLayout::kEightBytes) {
    error = tf[1];
    count = tf[2];
    low = tf[3];
    mid = tf[4];
    high = tf[5];
    dev = tf[6];
    status = tf[7];
  } else {
    error = tf[13];
    count = tf[0];
    low = tf[6];
    mid = tf[4];
    high = tf[10];
    dev = tf[9];
    status = tf[14];
  }
  // ataError is bit 0 of status: 0x51 sets it, 0x50 does not.
  FillReturnRegisters(returnRegs, returnRegsSize, error, count, low, mid, high, dev, status);
  *ataError = (status & 0x01) != 0;
  return true;
}

int FinishBridgeCommand(const Device& device, const char* name, const std::uint8_t* taskFileCdb,
                        std::uint8_t cdbLength, std::uint32_t length, TaskFileLayout layout,
                        std::uint8_t status, void* returnRegs, std::uint32_t* returnRegsSize) {
  // Without a register block, nothing is read and the command's SCSI status is not checked here,
  // so the caller must reject a bad status first.
  if (returnRegs != nullptr) {
    bool ataError = false;
    if (!ReadBridgeTaskFile(device, name, taskFileCdb, cdbLength, length, layout, returnRegs,
                            returnRegsSize, &ataError))
      return 0;
    // With a block, a nonzero SCSI status on the command fails even when the task file read
    // succeeds.
    if (status != 0 || ataError) {
      Logf("Exit %s (5)", name);
      return 0;
    }
  }
  Logf("Exit %s", name);
  return 1;
}

// secondPort is true only when, of bits 0x44, 0x40 alone is set: 0x40 and 0xC0 give true, 0x44 and
// 0x00 give false.
bool ProbeJMicronPort(const Device& device, const char* name, bool* secondPort) {
  const std::uint8_t cdb[12] = {0xDF, 0x10, 0x00, 0x00, 0x01, 0x00, 0x72, 0x0F, 0x00, 0x00, 0x00, 0xFD};
  std::uint8_t value = 0;
  const ScsiExchange x = SendScsi(device, kSptLongSense, 1, cdb, 12, w::kScsiDataIn, &value, 1, 1);
  if (!x.ok) {
    Logf("Exit %s (1)", name);
    return false;
  }
  if (x.scsiStatus != 0) {
    Logf("Exit %s (2)", name);
    return false;
  }
  *secondPort = (value & 0x44) == 0x40;
  return true;
}

}  // namespace hwscope::transport
