// An NVMe admin command as a value: opcode, namespace, command dwords 10 to
// 15 and the data it moves. Made by the builders below and sent through the
// tunnel of the drive's NVMe path (transport/tunnels.h), which frames it in
// its own wire or refuses what that wire cannot carry.
#pragma once

#include <cstdint>

namespace hwscope {

enum class NvmeDirection : std::uint8_t { kNone, kFromDevice, kToDevice };

struct NvmeAdminCommand {
  std::uint8_t opcode = 0;
  std::uint32_t nsid = 0;
  std::uint32_t cdw[6] = {};  // command dwords 10 to 15
  NvmeDirection direction = NvmeDirection::kNone;
  std::uint32_t length = 0;  // bytes the controller moves
  // The data area: `data` receives the bytes of a read. dataSize: in, the
  // area's capacity; out, the bytes delivered, 0 when none were.
  void* data = nullptr;
  std::uint32_t* dataSize = nullptr;
  // Set when the builder's arguments make no command: every tunnel refuses it.
  const char* fault = nullptr;

  std::uint32_t Cdw10() const { return cdw[0]; }
  bool IsIdentify() const { return opcode == 0x06; }
  bool IsGetLogPage() const { return opcode == 0x02; }
  bool IsDeviceSelfTest() const { return opcode == 0x14; }
  // Get Log Page: the log identifier (CDW10 bits 7-0), the byte offset
  // (CDW13:CDW12) and whether the log is read from its start.
  std::uint8_t LogId() const { return static_cast<std::uint8_t>(cdw[0]); }
  std::uint64_t LogOffset() const { return (static_cast<std::uint64_t>(cdw[3]) << 32) | cdw[2]; }
};

namespace nvme {

inline constexpr std::uint32_t kAllNamespaces = 0xFFFFFFFF;
inline constexpr std::uint8_t kErrorLog = 0x01;
inline constexpr std::uint8_t kHealthLog = 0x02;  // SMART / Health Information, 512 bytes
inline constexpr std::uint8_t kSelfTestLog = 0x06;  // Device Self-test, 564 bytes
inline constexpr std::uint32_t kHealthLogSize = 512;
inline constexpr std::uint32_t kSelfTestLogSize = 564;
inline constexpr std::uint32_t kIdentifySize = 4096;

// Identify (06h) with CNS 01h: the 4096-byte controller structure.
NvmeAdminCommand IdentifyController(void* data, std::uint32_t* dataSize);

// Get Log Page (02h): `length` bytes of log `logId` from byte `offset` on,
// for namespace `nsid` (all namespaces by default). Length and offset are
// whole dwords; the dword count less one goes in NUMDL (CDW10 bits 31-16)
// and NUMDU (CDW11 bits 15-0), the offset in LPOL (CDW12) and LPOU (CDW13).
// `data` holds `length` bytes.
NvmeAdminCommand GetLogPage(std::uint8_t logId, std::uint64_t offset, std::uint32_t length,
                            void* data, std::uint32_t* dataSize,
                            std::uint32_t nsid = kAllNamespaces);

// Device Self-test (14h) for all namespaces: code 1h short, 2h extended,
// Fh abort (CDW10 bits 3-0). No data.
NvmeAdminCommand DeviceSelfTest(std::uint8_t code);

}  // namespace nvme
}  // namespace hwscope
