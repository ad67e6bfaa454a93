// The NVMe-side transports against the emulated bridges, miniports and the
// in-box driver's storage query.
#include <cstring>

#include "sim_fixture.h"

using namespace simtest;
namespace w = platform::wire;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One transport under test: the bridge and bus that OneDrive builds the emulated drive with, and
// the tunnel that must reach that drive.
struct NvmeCase {
  const char* bridge;
  const char* bus;
  const hwscope::NvmeTunnel* tunnel;
};

// Serves as the parameter list, and in OtherProtocolsAreRejected also as the set of wrong tunnels
// tried against each drive.
const NvmeCase kCases[] = {
    {"jms583", "USB", &hwscope::kJms583Tunnel},
    {"rtl9210", "USB", &hwscope::kRtl9210Tunnel},
    {"asm2362", "USB", &hwscope::kAsm2362Tunnel},
    {"samsung-nvme", "NVMe", &hwscope::kSamsungScsiTunnel},
    {"miniport-samsung", "NVMe", &hwscope::kMiniportSamsungTunnel},
    {"miniport-intel", "NVMe", &hwscope::kMiniportIntelTunnel},
    {"storage-query", "NVMe", &hwscope::kStorageQueryTunnel},
};

class NvmeTransportTest : public ::testing::TestWithParam<NvmeCase> {};

// The expected bytes come from OneDrive's JSON: the serial at offset 4, the model space-padded to
// 16 bytes at 24, the firmware at 64, and health values of 320, 99 and 1234.
TEST_P(NvmeTransportTest, ReadsIdentifyAndHealthLog) {
  const NvmeCase& c = GetParam();
  InstallMachine(OneDrive("nvme", c.bus, c.bridge));
  const platform::Handle h = OpenDisk(0);
  std::uint8_t data[512] = {};
  std::uint32_t size = 512;
  ASSERT_EQ(1, Send(*c.tunnel, h, hwscope::nvme::IdentifyController(data, &size)));
  EXPECT_EQ(512u, size);
  EXPECT_EQ(0, std::memcmp(data + 24, "Test Model TM-1 ", 16));
  EXPECT_EQ(0, std::memcmp(data + 4, "TM1SERIAL0042", 13));
  EXPECT_EQ(0, std::memcmp(data + 64, "FW12", 4));
  // Cleared so the health-log checks cannot pass on bytes left behind by Identify.
  std::memset(data, 0, sizeof data);
  ASSERT_EQ(1, Send(*c.tunnel, h, HealthLog(data, &size)));
  EXPECT_EQ(320, data[1] | data[2] << 8);  // composite temperature, kelvin
  // Available spare, the 99 from the JSON.
  EXPECT_EQ(99, data[3]);
  EXPECT_EQ(1234, data[128] | data[129] << 8);  // power-on hours
}

// Every other tunnel sends Identify to this drive and must fail. The exception is a pair of
// miniport forms, which succeed on each other's drive. The SAT tunnel's ATA Identify must also
// fail on every NVMe drive.
TEST_P(NvmeTransportTest, OtherProtocolsAreRejected) {
  const NvmeCase& mine = GetParam();
  InstallMachine(OneDrive("nvme", mine.bus, mine.bridge));
  for (const auto& other : kCases) {
    // Compared by tunnel pointer, so each case skips only its own entry.
    if (other.tunnel == mine.tunnel) continue;
    // The two miniport forms reach the same driver interface.
    const bool miniports = std::string(mine.bridge).rfind("miniport", 0) == 0 &&
                           std::string(other.bridge).rfind("miniport", 0) == 0;
    std::uint8_t data[512] = {};
    std::uint32_t size = 512;
    // The streamed names show which pairing broke when an expectation fails.
    EXPECT_EQ(miniports ? 1 : 0, Send(*other.tunnel, OpenDisk(0), hwscope::nvme::IdentifyController(data, &size)))
        << other.bridge << " against " << mine.bridge;
  }
  std::uint8_t data[512] = {};
  std::uint32_t size = 512;
  EXPECT_EQ(0, Send(hwscope::kSatTunnel, OpenDisk(0), hwscope::ata::Identify(data, &size)));
}

TEST_P(NvmeTransportTest, AllZeroHealthLog) {
  const NvmeCase& c = GetParam();
  // The zero_smart fault makes the emulated drive answer the health read with an all-zero log.
  InstallMachine(OneDrive("nvme", c.bus, c.bridge, R"(,"faults":{"zero_smart":true})"));
  std::uint8_t data[512];
  // Prefilled with 0xAB, though only the return value is checked here.
  std::memset(data, 0xAB, sizeof data);
  std::uint32_t size = 512;
  // The storage query does not judge the data; every other form fails.
  const int expected = std::string(c.bridge) == "storage-query" ? 1 : 0;
  EXPECT_EQ(expected, Send(*c.tunnel, OpenDisk(0), HealthLog(data, &size)));
}

INSTANTIATE_TEST_SUITE_P(Nvme, NvmeTransportTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           // Hyphens become underscores because googletest accepts only letters,
                           // digits and underscores in parameter names, so "miniport-intel"
                           // becomes "miniport_intel".
                           std::string n = info.param.bridge;
                           for (auto& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// Each InstallMachine replaces the recorder, so rec is re-taken for every bridge, and back() is
// always the request just sent.
TEST(NvmeWire, BridgeCdbs) {
  auto rec = InstallMachine(OneDrive("nvme", "USB", "asm2362"));
  std::uint8_t data[512] = {};
  std::uint32_t size = 512;
  ASSERT_EQ(1, Send(hwscope::kAsm2362Tunnel, OpenDisk(0), HealthLog(data, &size)));
  EXPECT_EQ((Bytes{0xE6, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}),
            Cdb(rec->requests.back()));
  ASSERT_EQ(1, Send(hwscope::kAsm2362Tunnel, OpenDisk(0), hwscope::nvme::IdentifyController(data, &size)));
  EXPECT_EQ((Bytes{0xE6, 0x06, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Cdb(rec->requests.back()));
  // The request is the 92-byte pass-through header plus a 4096-byte data area, which is larger
  // than the caller's 512-byte buffer.
  EXPECT_EQ(92u + 4096u, rec->requests.back().in.size());

  rec = InstallMachine(OneDrive("nvme", "USB", "rtl9210"));
  ASSERT_EQ(1, Send(hwscope::kRtl9210Tunnel, OpenDisk(0), HealthLog(data, &size)));
  // Byte 4: log identifier 02h, SMART / Health Information.
  EXPECT_EQ((Bytes{0xE4, 0x00, 0x02, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Cdb(rec->requests.back()));
  ASSERT_EQ(1, Send(hwscope::kRtl9210Tunnel, OpenDisk(0), hwscope::nvme::IdentifyController(data, &size)));
  EXPECT_EQ((Bytes{0xE4, 0x00, 0x10, 0x06, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Cdb(rec->requests.back()));

  rec = InstallMachine(OneDrive("nvme", "USB", "jms583"));
  ASSERT_EQ(1, Send(hwscope::kJms583Tunnel, OpenDisk(0), HealthLog(data, &size)));
  // The JMS583 health read takes two requests: a command block first, then a second CDB that
  // differs only at byte 1 (0x80, then 0x82).
  ASSERT_EQ(2u, rec->requests.size());
  const Request& command = rec->requests[0];
  EXPECT_EQ((Bytes{0xA1, 0x80, 0x00, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0}), Cdb(command));
  // An 80-byte header followed by a 512-byte block that begins with "NVME".
  ASSERT_EQ(80u + 512u, command.in.size());
  const std::uint8_t* block = command.in.data() + 80;
  EXPECT_EQ(0, std::memcmp(block, "NVME", 4));
  EXPECT_EQ(0x02, block[8]);
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}), Bytes(block + 12, block + 16));
  // These four bytes are 0x007F0002 in little-endian order, the value the miniport test expects in
  // command dword 10.
  EXPECT_EQ((Bytes{0x02, 0x00, 0x7F, 0x00}), Bytes(block + 48, block + 52));
  EXPECT_EQ((Bytes{0xA1, 0x82, 0x00, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0}), Cdb(rec->requests[1]));

  rec = InstallMachine(OneDrive("nvme", "NVMe", "samsung-nvme"));
  ASSERT_EQ(1, Send(hwscope::kSamsungScsiTunnel, OpenDisk(0), hwscope::nvme::IdentifyController(data, &size)));
  // Samsung Identify also takes two requests; the first carries 0x01 at input byte 80, just past
  // its header.
  ASSERT_EQ(2u, rec->requests.size());
  EXPECT_EQ((Bytes{0xB5, 0xFE, 0x00, 0x05, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0}), Cdb(rec->requests[0]));
  EXPECT_EQ(0x01, rec->requests[0].in[80]);
  EXPECT_EQ((Bytes{0xA2, 0xFE, 0x00, 0x05, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0}), Cdb(rec->requests[1]));
}

TEST(NvmeWire, MiniportGoesToTheAdapterAndClosesIt) {
  auto rec = InstallMachine(OneDrive("nvme", "NVMe", "miniport-intel", R"(,"port":3)"));
  std::uint8_t data[512] = {};
  std::uint32_t size = 512;
  ASSERT_EQ(1, Send(hwscope::kMiniportIntelTunnel, OpenDisk(0), HealthLog(data, &size)));
  // opened[0] is PhysicalDrive0 from OpenDisk and opened[1] is the adapter path built from the
  // machine's port 3; the single close shows the tunnel released the adapter handle it opened.
  ASSERT_EQ(2u, rec->opened.size());
  EXPECT_EQ(L"\\\\.\\SCSI3:", rec->opened[1]);
  ASSERT_EQ(1u, rec->closed.size());
  const Request& r = rec->requests.back();
  EXPECT_EQ(w::kScsiMiniport, r.code);
  // Total size 4248: srb.length 4220 is that total minus the 28-byte header, and 4096 of it is the
  // data area.
  ASSERT_EQ(4248u, r.in.size());
  w::NvmePassThroughIoctl io;
  std::memcpy(&io, r.in.data(), sizeof io);
  EXPECT_EQ(28u, io.srb.headerLength);
  EXPECT_EQ(0, std::memcmp(io.srb.signature, "NvmeMini", 8));
  EXPECT_EQ(40u, io.srb.timeout);
  EXPECT_EQ(0xE0002000u, io.srb.controlCode);
  EXPECT_EQ(4220u, io.srb.length);
  EXPECT_EQ(0x02u, io.command[0]);
  EXPECT_EQ(0xFFFFFFFFu, io.command[1]);
  EXPECT_EQ(0x007F0002u, io.command[10]);
  EXPECT_EQ(2u, io.direction);
  EXPECT_EQ(4096u, io.dataBufferLength);
  EXPECT_EQ(4248u, io.returnBufferLength);

  // A missing adapter fails before any miniport request.
  rec = InstallMachine(OneDrive("nvme", "NVMe", "miniport-intel", R"(,"port":3,"faults":{"fail_codes":[266264]})"));
  // With the injected failure only PhysicalDrive0 is ever opened, so the tunnel stops before it
  // opens any adapter.
  EXPECT_EQ(0, Send(hwscope::kMiniportIntelTunnel, OpenDisk(0), HealthLog(data, &size)));
  EXPECT_EQ(1u, rec->opened.size());
}

// The query fails, yet the caller's buffer, which was filled with 0xAB, comes back all zero, so
// the tunnel copies its zeroed data area even on failure. The recorded request is exactly one
// StorageProtocolQuery, with a 4096-byte data area at offset 40.
TEST(NvmeWire, StorageQueryFailureStillCopiesTheZeroedArea) {
  auto rec = InstallMachine(OneDrive("nvme", "NVMe", "storage-query", R"(,"faults":{"fail_codes":["0x002D1400"]})"));
  std::uint8_t data[512];
  std::memset(data, 0xAB, sizeof data);
  std::uint32_t size = 512;
  EXPECT_EQ(0, Send(hwscope::kStorageQueryTunnel, OpenDisk(0), hwscope::nvme::IdentifyController(data, &size)));
  EXPECT_EQ(Bytes(512, 0), Bytes(data, data + 512));
  w::StorageProtocolQuery q;
  ASSERT_EQ(sizeof q, rec->requests.back().in.size());
  std::memcpy(&q, rec->requests.back().in.data(), sizeof q);
  EXPECT_EQ(49u, q.propertyId);
  EXPECT_EQ(3u, q.specific.protocolType);
  EXPECT_EQ(1u, q.specific.dataType);
  EXPECT_EQ(1u, q.specific.requestValue);
  EXPECT_EQ(40u, q.specific.dataOffset);
  EXPECT_EQ(4096u, q.specific.dataLength);
}

}  // namespace
