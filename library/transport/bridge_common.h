// Steps the three USB-to-ATA bridge tunnels share.
#pragma once

#include <cstdint>

#include "transport/scsi_request.h"

namespace hwscope::transport {

// Reads the bridge's task-file reply (CDB `cdb`, `length` bytes) and fills
// the return-register block. `name` is the transport's name for the exit
// lines "(3)" (device control) and "(4)" (SCSI status). `layout` picks the
// register positions: 8-byte Cypress/Sunplus replies or 16-byte JMicron
// bridge memory. *ataError is set when the status register has ERR set.
enum class TaskFileLayout { kEightBytes, kJMicronMemory };
bool ReadBridgeTaskFile(const Device& device, const char* name, const std::uint8_t* cdb,
                        std::uint8_t cdbLength, std::uint32_t length, TaskFileLayout layout,
                        void* returnRegs, std::uint32_t* returnRegsSize, bool* ataError);

// The end of a bridge command: with a return-register block, reads the
// task file (CDB `taskFileCdb`) into it and fails (exit line "(5)") when the
// command's SCSI status or the returned ATA status shows an error. Logs the
// exit line and returns 1 or 0.
int FinishBridgeCommand(const Device& device, const char* name, const std::uint8_t* taskFileCdb,
                        std::uint8_t cdbLength, std::uint32_t length, TaskFileLayout layout,
                        std::uint8_t status, void* returnRegs, std::uint32_t* returnRegsSize);

// The JMicron port probe: reads bridge register 0x720F. Returns false (with
// the exit line of `name`) when the bridge does not answer.
bool ProbeJMicronPort(const Device& device, const char* name, bool* secondPort);

}  // namespace hwscope::transport
