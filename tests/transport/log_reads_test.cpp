// Log reads as command values: the registers and dwords their builders
// make, the exact request each tunnel frames them in, and what the emulated
// drives answer (or why a path refuses them).
#include <cstring>

#include "sim_fixture.h"
#include "transport/bridges.h"

using namespace simtest;
namespace w = platform::wire;
namespace ata = hwscope::ata;
namespace nvme = hwscope::nvme;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Regs(const w::AtaRegisters& r) {
  return {r.features, r.count, r.lbaLow, r.lbaMid, r.lbaHigh, r.device, r.command};
}

TEST(LogBuilders, AtaRegisters) {
  std::uint8_t data[3 * 512];
  std::uint32_t size = sizeof data;
  const hwscope::AtaCommand smart = ata::SmartReadLog(0x80, 3, data, &size);
  EXPECT_EQ((Bytes{0xD5, 0x03, 0x80, 0x4F, 0xC2, 0x00, 0xB0}), Regs(smart.current));
  EXPECT_FALSE(smart.ext);
  EXPECT_EQ(hwscope::AtaProtocol::kPioIn, smart.protocol);
  EXPECT_EQ(3u * 512u, smart.length);
  EXPECT_EQ(nullptr, smart.fault);

  // Page 0x0102, 0x0203 sectors: LBA 15-8 and 39-32 carry the page.
  const hwscope::AtaCommand ext = ata::ReadLogExt(0x04, 0x0102, 0x0203, data, &size);
  EXPECT_TRUE(ext.ext);
  EXPECT_EQ((Bytes{0x00, 0x03, 0x04, 0x02, 0x00, 0x00, 0x2F}), Regs(ext.current));
  EXPECT_EQ(0x02, ext.previous.count);
  EXPECT_EQ(0x00, ext.previous.lbaLow);
  EXPECT_EQ(0x01, ext.previous.lbaMid);
  EXPECT_EQ(0x00, ext.previous.lbaHigh);
  EXPECT_EQ(0x0203u * 512u, ext.length);

  // No sectors is no command: every tunnel refuses it.
  EXPECT_NE(nullptr, ata::SmartReadLog(0x06, 0, data, &size).fault);
  EXPECT_NE(nullptr, ata::ReadLogExt(0x07, 0, 0, data, &size).fault);
}

TEST(LogBuilders, GetLogPageSplitsCountAndOffset) {
  // 0x12345 dwords from byte 0x1_0000_0008: NUMD 0x12344 in NUMDL (CDW10
  // 31-16) and NUMDU (CDW11 15-0), the offset in LPOL and LPOU.
  const hwscope::NvmeAdminCommand c =
      nvme::GetLogPage(0x0D, 0x100000008ull, 0x12345 * 4, nullptr, nullptr, 1);
  EXPECT_EQ(0x02, c.opcode);
  EXPECT_EQ(1u, c.nsid);
  EXPECT_EQ(0x2344000Du, c.cdw[0]);
  EXPECT_EQ(0x00000001u, c.cdw[1]);
  EXPECT_EQ(0x00000008u, c.cdw[2]);
  EXPECT_EQ(0x00000001u, c.cdw[3]);
  EXPECT_EQ(hwscope::NvmeDirection::kFromDevice, c.direction);
  EXPECT_EQ(nullptr, c.fault);
  // The reads the library has always sent.
  EXPECT_EQ(0x007F0002u, nvme::GetLogPage(2, 0, 512, nullptr, nullptr).cdw[0]);
  EXPECT_EQ(0x008C0006u, nvme::GetLogPage(6, 0, 564, nullptr, nullptr).cdw[0]);
  EXPECT_EQ(0xFFFFFFFFu, nvme::GetLogPage(6, 0, 564, nullptr, nullptr).nsid);
  // Whole dwords only.
  EXPECT_NE(nullptr, nvme::GetLogPage(2, 0, 0, nullptr, nullptr).fault);
  EXPECT_NE(nullptr, nvme::GetLogPage(2, 0, 510, nullptr, nullptr).fault);
  EXPECT_NE(nullptr, nvme::GetLogPage(2, 2, 512, nullptr, nullptr).fault);
}

// ---- SMART READ LOG on every ATA path ---------------------------------------

struct AtaPath {
  const char* name;
  const char* bus;
  const char* bridge;
  int port;  // JMicron
  const hwscope::AtaTunnel* tunnel;
  // The command CDB of SMART READ LOG, log 80h, 2 sectors (bridges).
  Bytes cdb;
};

const AtaPath kAtaPaths[] = {
    {"sat", "USB", "sat", 1, &hwscope::kSatTunnel,
     {0xA1, 0x08, 0x0E, 0xD5, 0x02, 0x80, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00}},
    {"cypress", "USB", "cypress", 1, &hwscope::kCypressTunnel,
     {0x24, 0x24, 0x00, 0xFE, 0x01, 0x00, 0xD5, 0x02, 0x80, 0x4F, 0xC2, 0x00, 0xB0, 0, 0, 0}},
    {"jmicron1", "USB", "jmicron", 1, &hwscope::kJMicronTunnel,
     {0xDF, 0x10, 0x00, 0x04, 0x00, 0xD5, 0x02, 0x80, 0x4F, 0xC2, 0xA0, 0xB0}},
    {"jmicron2", "USB", "jmicron", 2, &hwscope::kJMicronTunnel,
     {0xDF, 0x10, 0x00, 0x04, 0x00, 0xD5, 0x02, 0x80, 0x4F, 0xC2, 0xB0, 0xB0}},
    {"sunplus", "USB", "sunplus", 1, &hwscope::kSunplusTunnel,
     {0xF8, 0x00, 0x22, 0x10, 0x02, 0xD5, 0x02, 0x80, 0x4F, 0xC2, 0xA0, 0xB0}},
    {"smart_request", "SATA", "native", 1, &hwscope::kSmartRequestTunnel, {}},
    {"ata_pass_through", "SATA", "native", 1, &hwscope::kAtaPassThroughTunnel, {}},
};

class AtaLogRead : public ::testing::TestWithParam<AtaPath> {
 protected:
  std::shared_ptr<RecordingPlatform> Install() {
    const AtaPath& p = GetParam();
    return InstallMachine(OneDrive("ata", p.bus, p.bridge, R"(,"jmicron_port":)" + std::to_string(p.port)));
  }
};

TEST_P(AtaLogRead, DirectoryArrives) {
  Install();
  std::uint8_t data[512];
  std::memset(data, 0xEE, sizeof data);
  std::uint32_t size = sizeof data;
  ASSERT_EQ(1, Send(*GetParam().tunnel, OpenDisk(0), ata::SmartReadLog(0x00, 1, data, &size)));
  EXPECT_EQ(512u, size);
  EXPECT_EQ(0x01, data[0]);         // directory version
  EXPECT_EQ(1, data[2 * 0x01]);     // summary error log: one page
  EXPECT_EQ(1, data[2 * 0x06]);     // self-test log
  EXPECT_EQ(16, data[2 * 0x80]);    // host logs: sixteen pages
  EXPECT_EQ(0, data[2 * 0x02]);     // no comprehensive error log here
}

TEST_P(AtaLogRead, TwoSectorsOfAHostLogOnTheWire) {
  const AtaPath& p = GetParam();
  auto rec = Install();
  // Two pages written with a pattern (through the same path, or on the
  // native bus through the driver's SMART request), then read back.
  std::uint8_t pattern[1024];
  for (int i = 0; i < 1024; ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + 1);
  std::uint32_t size = sizeof pattern;
  const hwscope::AtaTunnel& writer =
      p.tunnel == &hwscope::kAtaPassThroughTunnel ? hwscope::kSmartRequestTunnel : *p.tunnel;
  ASSERT_EQ(1, Send(writer, OpenDisk(0), ata::SmartWriteLog(0x80, 2, pattern, &size)));
  rec->requests.clear();

  std::uint8_t data[1024] = {};
  size = sizeof data;
  ASSERT_EQ(1, Send(*p.tunnel, OpenDisk(0), ata::SmartReadLog(0x80, 2, data, &size)));
  EXPECT_EQ(1024u, size);
  EXPECT_EQ(0, std::memcmp(data, pattern, sizeof data));
  ASSERT_FALSE(rec->requests.empty());
  if (!p.cdb.empty()) {
    // The command itself: after the JMicron port probe, before a task-file read.
    const Request& command = rec->requests[std::string(p.bridge) == "jmicron" ? 1 : 0];
    EXPECT_EQ(w::kScsiPassThrough, command.code);
    EXPECT_EQ(p.cdb, Cdb(command));
    w::ScsiPassThrough spt{};
    std::memcpy(&spt, command.in.data(), sizeof spt);
    EXPECT_EQ(1024u, spt.dataTransferLength);
    EXPECT_EQ(w::kScsiDataIn, spt.dataIn);
    EXPECT_EQ(92u + 1024u, command.in.size());
  } else if (p.tunnel == &hwscope::kSmartRequestTunnel) {
    const Request& r = rec->requests.back();
    EXPECT_EQ(w::kSmartRcvDriveData, r.code);
    ASSERT_EQ(32u, r.in.size());
    EXPECT_EQ(16u + 1024u, r.outSize);
    w::SmartCommandInput in{};
    std::memcpy(&in, r.in.data(), 32);
    EXPECT_EQ(1024u, in.bufferSize);
    EXPECT_EQ((Bytes{0xD5, 0x02, 0x80, 0x4F, 0xC2, 0xA0, 0xB0}), Regs(in.regs));
  } else {
    const Request& r = rec->requests.back();
    EXPECT_EQ(w::kAtaPassThrough, r.code);
    w::AtaPassThroughEx apt{};
    std::memcpy(&apt, r.in.data(), sizeof apt);
    EXPECT_EQ(w::kAtaFlagDrdyRequired | w::kAtaFlagDataIn, apt.ataFlags);
    EXPECT_EQ(1024u, apt.dataTransferLength);
    EXPECT_EQ(offsetof(w::AtaPassThroughWithBuffer, data), apt.dataBufferOffset);
    // The request: header, then the data area, at an 8-byte boundary.
    EXPECT_EQ((offsetof(w::AtaPassThroughWithBuffer, data) + 1024u + 7) / 8 * 8, r.in.size());
    EXPECT_EQ((Bytes{0xD5, 0x02, 0x80, 0x4F, 0xC2, 0xA0, 0xB0}), Regs(apt.currentTaskFile));
  }
}

TEST_P(AtaLogRead, SmallAreaGetsNothing) {
  Install();
  std::uint8_t data[1024] = {};
  std::uint32_t size = 300;  // less than the one sector of the directory asked for
  EXPECT_EQ(1, Send(*GetParam().tunnel, OpenDisk(0), ata::SmartReadLog(0x00, 1, data, &size)));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(0, data[0]);
}

INSTANTIATE_TEST_SUITE_P(Paths, AtaLogRead, ::testing::ValuesIn(kAtaPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- READ LOG EXT: framed where the wire has room for 48 bits ----------------

TEST(ReadLogExt, FramedOrRefusedPerPath) {
  std::uint8_t data[3 * 512];
  std::uint32_t size = sizeof data;
  const hwscope::AtaCommand read = ata::ReadLogExt(0x04, 0x0102, 3, data, &size);

  // SAT: ATA PASS-THROUGH (16), PIO data-in, the page in LBA 15-8 and 39-32.
  auto rec = InstallMachine(OneDrive("ata", "USB", "sat"));
  Send(hwscope::kSatTunnel, OpenDisk(0), read);
  ASSERT_EQ(1u, rec->requests.size());
  EXPECT_EQ((Bytes{0x85, 0x09, 0x0E, 0x00, 0x00, 0x00, 0x03, 0x00, 0x04, 0x01, 0x02, 0x00, 0x00, 0x00, 0x2F, 0x00}),
            Cdb(rec->requests[0]));

  // Sunplus: the previous half first (count high, LBA 31-24, 39-32, 47-40).
  rec = InstallMachine(OneDrive("ata", "USB", "sunplus"));
  Send(hwscope::kSunplusTunnel, OpenDisk(0), read);
  ASSERT_GE(rec->requests.size(), 2u);
  EXPECT_EQ((Bytes{0xF8, 0x00, 0x23, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}), Cdb(rec->requests[0]));
  EXPECT_EQ((Bytes{0xF8, 0x00, 0x22, 0x10, 0x03, 0x00, 0x03, 0x04, 0x02, 0x00, 0xA0, 0x2F}), Cdb(rec->requests[1]));

  // The driver's ATA pass-through: buffered, 48-bit.
  rec = InstallMachine(OneDrive("ata", "SATA", "native"));
  hwscope::AtaReply reply;
  hwscope::kAtaPassThroughTunnel.Send(On(OpenDisk(0)), read, &reply);
  EXPECT_EQ(nullptr, reply.refusal);
  ASSERT_EQ(1u, rec->requests.size());
  w::AtaPassThroughEx apt{};
  std::memcpy(&apt, rec->requests[0].in.data(), sizeof apt);
  EXPECT_EQ(w::kAtaPassThrough, rec->requests[0].code);
  EXPECT_EQ(w::kAtaFlagDrdyRequired | w::kAtaFlagDataIn | w::kAtaFlag48Bit, apt.ataFlags);
  EXPECT_EQ(3u * 512u, apt.dataTransferLength);
  EXPECT_EQ((Bytes{0x00, 0x03, 0x04, 0x02, 0x00, 0xA0, 0x2F}), Regs(apt.currentTaskFile));
  EXPECT_EQ(0x00, apt.previousTaskFile.count);
  EXPECT_EQ(0x01, apt.previousTaskFile.lbaMid);

  // Refused before anything is sent, each with its reason.
  struct Refusal {
    const char* bus;
    const char* bridge;
    const hwscope::AtaTunnel* tunnel;
    const char* reason;
  } refusals[] = {
      {"USB", "cypress", &hwscope::kCypressTunnel, "the ATACB command carries no 48-bit registers"},
      {"USB", "jmicron", &hwscope::kJMicronTunnel, "the DFh command carries one register set"},
      {"SATA", "native", &hwscope::kSmartRequestTunnel,
       "the driver's SMART requests carry IDENTIFY DEVICE and SMART commands only"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.bridge);
    rec = InstallMachine(OneDrive("ata", r.bus, r.bridge));
    hwscope::AtaReply refused;
    EXPECT_EQ(0, r.tunnel->Send(On(OpenDisk(0)), read, &refused));
    ASSERT_NE(nullptr, refused.refusal);
    EXPECT_STREQ(r.reason, refused.refusal);
    EXPECT_TRUE(rec->requests.empty());
  }
  // On the native row the log goes by the pass-through, not the SMART request.
  EXPECT_EQ(&hwscope::kAtaPassThroughTunnel,
            hwscope::AtaTunnelFor(hwscope::TraitsOf(hwscope::kBridgeNative), read));
  EXPECT_EQ(&hwscope::kSmartRequestTunnel,
            hwscope::AtaTunnelFor(hwscope::TraitsOf(hwscope::kBridgeNative),
                                  ata::SmartReadLog(0x06, 1, data, &size)));
}

// ---- Get Log Page on every NVMe path ------------------------------------------

struct NvmePath {
  const char* bridge;
  const char* bus;
  const hwscope::NvmeTunnel* tunnel;
  bool readsLogs;      // false: the path refuses a log longer than 512 bytes
  bool carriesOffset;  // a log offset (LPOL/LPOU) reaches the drive
};

const NvmePath kNvmePaths[] = {
    {"jms583", "USB", &hwscope::kJms583Tunnel, true, true},
    {"rtl9210", "USB", &hwscope::kRtl9210Tunnel, true, false},
    {"asm2362", "USB", &hwscope::kAsm2362Tunnel, true, false},
    {"samsung-nvme", "NVMe", &hwscope::kSamsungScsiTunnel, true, false},
    {"miniport-samsung", "NVMe", &hwscope::kMiniportSamsungTunnel, false, false},
    {"miniport-intel", "NVMe", &hwscope::kMiniportIntelTunnel, true, true},
    {"storage-query", "NVMe", &hwscope::kStorageQueryTunnel, true, true},
};

class NvmeLogRead : public ::testing::TestWithParam<NvmePath> {};

TEST_P(NvmeLogRead, SelfTestLogArrives) {
  const NvmePath& p = GetParam();
  auto rec = InstallMachine(OneDrive("nvme", p.bus, p.bridge));
  std::uint8_t data[nvme::kSelfTestLogSize];
  std::memset(data, 0xEE, sizeof data);
  std::uint32_t size = sizeof data;
  const hwscope::NvmeAdminCommand read = nvme::GetLogPage(nvme::kSelfTestLog, 0, sizeof data, data, &size);
  if (!p.readsLogs) {
    hwscope::NvmeReply reply;
    EXPECT_EQ(0, p.tunnel->Send(On(OpenDisk(0)), read, &reply));
    EXPECT_STREQ("the Samsung form returns 512 bytes of a log", reply.refusal);
    EXPECT_TRUE(rec->requests.empty());
    // Its row reads logs with the Intel form.
    const hwscope::BridgeTraits& row = *hwscope::FindBridge(L"miniport-samsung");
    EXPECT_EQ(&hwscope::kMiniportIntelTunnel, hwscope::NvmeTunnelFor(row, read));
    EXPECT_EQ(1, hwscope::SendNvme(row.type, On(OpenDisk(0)), read));
    EXPECT_EQ(0x0F, data[4]);
    return;
  }
  ASSERT_EQ(1, Send(*p.tunnel, OpenDisk(0), read));
  EXPECT_EQ(nvme::kSelfTestLogSize, size);
  EXPECT_EQ(0x00, data[0]);  // no test running
  EXPECT_EQ(0x0F, data[4]);  // first result entry not used
  EXPECT_EQ(0x0F, data[4 + 19 * 28]);
}

TEST_P(NvmeLogRead, AnOffsetGoesThroughOrIsRefused) {
  const NvmePath& p = GetParam();
  auto rec = InstallMachine(OneDrive("nvme", p.bus, p.bridge));
  std::uint8_t data[512] = {};
  std::uint32_t size = sizeof data;
  hwscope::NvmeReply reply;
  const int sent = p.tunnel->Send(On(OpenDisk(0)), nvme::GetLogPage(nvme::kHealthLog, 8, 256, data, &size), &reply);
  if (p.carriesOffset) {
    EXPECT_EQ(nullptr, reply.refusal);
    EXPECT_FALSE(rec->requests.empty());
  } else {
    EXPECT_EQ(0, sent);
    EXPECT_NE(nullptr, reply.refusal);
    EXPECT_TRUE(rec->requests.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, NvmeLogRead, ::testing::ValuesIn(kNvmePaths), [](const auto& info) {
  std::string n = info.param.bridge;
  for (auto& ch : n)
    if (ch == '-') ch = '_';
  return n;
});

TEST(NvmeLogWire, SelfTestLogPerPath) {
  std::uint8_t data[nvme::kSelfTestLogSize] = {};
  std::uint32_t size = sizeof data;
  const hwscope::NvmeAdminCommand read = nvme::GetLogPage(nvme::kSelfTestLog, 0, sizeof data, data, &size);

  auto rec = InstallMachine(OneDrive("nvme", "USB", "asm2362"));
  ASSERT_EQ(1, Send(hwscope::kAsm2362Tunnel, OpenDisk(0), read));
  // Command dword 10 = 008C0006h: bits 7-0 in byte 3, 23-16 in byte 7.
  EXPECT_EQ((Bytes{0xE6, 0x02, 0x00, 0x06, 0x00, 0x00, 0x00, 0x8C, 0x00, 0, 0, 0, 0, 0, 0, 0}), Cdb(rec->requests[0]));

  rec = InstallMachine(OneDrive("nvme", "USB", "rtl9210"));
  ASSERT_EQ(1, Send(hwscope::kRtl9210Tunnel, OpenDisk(0), read));
  // 564 = 0234h bytes, little-endian; opcode 02h; log identifier 06h.
  EXPECT_EQ((Bytes{0xE4, 0x34, 0x02, 0x02, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Cdb(rec->requests[0]));

  rec = InstallMachine(OneDrive("nvme", "USB", "jms583"));
  ASSERT_EQ(1, Send(hwscope::kJms583Tunnel, OpenDisk(0), read));
  ASSERT_EQ(2u, rec->requests.size());
  const std::uint8_t* block = rec->requests[0].in.data() + 80;
  EXPECT_EQ(0x02, block[8]);
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}), Bytes(block + 12, block + 16));
  EXPECT_EQ((Bytes{0x06, 0x00, 0x8C, 0x00}), Bytes(block + 48, block + 52));
  EXPECT_EQ((Bytes{0xA1, 0x82, 0x00, 0x00, 0x02, 0x34, 0, 0, 0, 0, 0, 0}), Cdb(rec->requests[1]));

  rec = InstallMachine(OneDrive("nvme", "NVMe", "samsung-nvme"));
  ASSERT_EQ(1, Send(hwscope::kSamsungScsiTunnel, OpenDisk(0), read));
  ASSERT_EQ(2u, rec->requests.size());
  EXPECT_EQ((Bytes{0xB5, 0xFE, 0x00, 0x06, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0}), Cdb(rec->requests[0]));
  // The request block: log identifier in byte 0, the namespace in bytes 4-7.
  EXPECT_EQ(0x06, rec->requests[0].in[80]);
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}), Bytes(rec->requests[0].in.begin() + 84, rec->requests[0].in.begin() + 88));
  EXPECT_EQ(80u + 564u, rec->requests[1].in.size());

  rec = InstallMachine(OneDrive("nvme", "NVMe", "miniport-intel"));
  ASSERT_EQ(1, Send(hwscope::kMiniportIntelTunnel, OpenDisk(0), read));
  w::NvmePassThroughIoctl io;
  std::memcpy(&io, rec->requests.back().in.data(), sizeof io);
  EXPECT_EQ(0x02u, io.command[0]);
  EXPECT_EQ(0xFFFFFFFFu, io.command[1]);
  EXPECT_EQ(0x008C0006u, io.command[10]);

  rec = InstallMachine(OneDrive("nvme", "NVMe", "storage-query"));
  std::uint8_t page[256];
  std::uint32_t pageSize = sizeof page;
  ASSERT_EQ(1, Send(hwscope::kStorageQueryTunnel, OpenDisk(0),
                    nvme::GetLogPage(nvme::kSelfTestLog, 0x104, sizeof page, page, &pageSize)));
  w::StorageProtocolQuery q;
  std::memcpy(&q, rec->requests.back().in.data(), sizeof q);
  EXPECT_EQ(2u, q.specific.dataType);
  EXPECT_EQ(6u, q.specific.requestValue);
  EXPECT_EQ(0x104u, q.specific.requestSubValue);  // the offset
  EXPECT_EQ(256u, q.specific.dataLength);
}

}  // namespace
