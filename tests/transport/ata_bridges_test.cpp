// The ATA-side transports against the emulated bridges, byte for byte.
#include <cstring>

#include "sim_fixture.h"

using namespace simtest;
namespace ata = hwscope::ata;
namespace w = platform::wire;

namespace {


// IDENTIFY strings keep two characters per 16-bit word with the bytes swapped, so index i reads
// p[i ^ 1]: the bytes "eT" become "Te". Trailing spaces are padding and are dropped, so the
// 40-byte model field yields just "Test Model TM-1". Every call here passes an even byte count.
std::string AtaString(const std::uint8_t* p, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(p[i ^ 1]));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One bridge under test: the name written into the machine description, the tunnel that speaks its
// protocol, and the first CDB byte its IDENTIFY request is expected to start with.
struct BridgeCase {
  const char* bridge;
  const hwscope::AtaTunnel* tunnel;
  std::uint8_t identifyCdb0;
};

class AtaBridgeTest : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(AtaBridgeTest, ReadsIdentifySmartDataAndThresholds) {
  const BridgeCase& c = GetParam();
  auto rec = InstallMachine(OneDrive("ata", "USB", c.bridge));
  const platform::Handle h = OpenDisk(0);
  std::uint8_t data[512] = {};
  std::uint32_t size = sizeof data;
  ASSERT_EQ(1, Send(*c.tunnel, h, ata::Identify(data, &size)));
  EXPECT_EQ(512u, size);
  // The model sits at byte 54 of the IDENTIFY data and is 40 bytes long; the serial sits at byte
  // 20 and is 20 bytes long.
  EXPECT_EQ("Test Model TM-1", AtaString(data + 54, 40));
  EXPECT_EQ("TM1SERIAL0042", AtaString(data + 20, 20));
  EXPECT_EQ(c.identifyCdb0, Cdb(rec->requests.back())[0]);

  // The buffer is cleared between reads so bytes left from the IDENTIFY data cannot satisfy the
  // SMART checks. size is reused as the IDENTIFY call left it, at 512.
  std::memset(data, 0, sizeof data);
  ASSERT_EQ(1, Send(*c.tunnel, h, ata::SmartReadData(data, &size)));
  EXPECT_EQ(5, data[2]);       // first attribute id
  EXPECT_EQ(100, data[2 + 3]);  // its current value
  EXPECT_EQ(7, data[2 + 5]);    // raw
  // Attribute entries are 12 bytes each, starting at byte 2, so the second attribute's id is at 2
  // + 12 = 14.
  EXPECT_EQ(194, data[14]);
  std::memset(data, 0, sizeof data);
  ASSERT_EQ(1, Send(*c.tunnel, h, ata::SmartReadThresholds(data, &size)));
  EXPECT_EQ(5, data[2]);
  EXPECT_EQ(10, data[3]);  // threshold
}

TEST_P(AtaBridgeTest, SmallDataSizeGetsNothingButSucceeds) {
  InstallMachine(OneDrive("ata", "USB", GetParam().bridge));
  std::uint8_t data[512] = {};
  // 100 is less than the 512 bytes IDENTIFY returns. The send still reports success, but size
  // comes back 0 and data[54] stays zero, so nothing was copied.
  std::uint32_t size = 100;
  EXPECT_EQ(1, Send(*GetParam().tunnel, OpenDisk(0), ata::Identify(data, &size)));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(0, data[54]);
}

TEST_P(AtaBridgeTest, ReturnRegistersOfSmartReturnStatus) {
  InstallMachine(OneDrive("ata", "USB", GetParam().bridge));
  std::uint8_t regs[32];
  // The 0xEE filler makes any byte the tunnel did not write stand out.
  std::memset(regs, 0xEE, sizeof regs);
  std::uint32_t regsSize = sizeof regs;
  ASSERT_EQ(1, Send(*GetParam().tunnel, OpenDisk(0), ata::SmartReturnStatus(), regs, &regsSize));
  EXPECT_EQ(0x72, regs[0]);
  EXPECT_EQ(0x09, regs[8]);
  EXPECT_EQ(0x0C, regs[9]);
  EXPECT_EQ(0x00, regs[11]);  // error
  EXPECT_EQ(0x4F, regs[17]);  // LBA mid: threshold not exceeded
  EXPECT_EQ(0xC2, regs[19]);
  EXPECT_EQ(0x50, regs[21]);  // status
  // 16 bytes is too small for the returned registers. The call still succeeds, but regsSize drops
  // to 0.
  regsSize = 16;
  EXPECT_EQ(1, Send(*GetParam().tunnel, OpenDisk(0), ata::SmartReturnStatus(), regs, &regsSize));
  EXPECT_EQ(0u, regsSize);
}

TEST_P(AtaBridgeTest, OtherBridgesProtocolsAreRejected) {
  const BridgeCase& mine = GetParam();
  static const BridgeCase kAll[] = {{"sat", &hwscope::kSatTunnel, 0xA1},
                                    {"cypress", &hwscope::kCypressTunnel, 0x24},
                                    {"jmicron", &hwscope::kJMicronTunnel, 0xDF},
                                    {"sunplus", &hwscope::kSunplusTunnel, 0xF8}};
  InstallMachine(OneDrive("ata", "USB", mine.bridge));
  for (const auto& other : kAll) {
    std::uint8_t data[512] = {};
    std::uint32_t size = 512;
    // Only the tunnel of the installed bridge succeeds. Every other ATA tunnel, and each NVMe
    // tunnel below, returns 0 on this drive.
    const int expected = std::string(other.bridge) == mine.bridge ? 1 : 0;
    EXPECT_EQ(expected, Send(*other.tunnel, OpenDisk(0), ata::Identify(data, &size)))
        << other.bridge << " against " << mine.bridge;
  }
  for (const hwscope::NvmeTunnel* nvme : {&hwscope::kJms583Tunnel, &hwscope::kRtl9210Tunnel,
                                          &hwscope::kAsm2362Tunnel, &hwscope::kSamsungScsiTunnel}) {
    std::uint8_t data[512] = {};
    std::uint32_t size = 512;
    EXPECT_EQ(0, Send(*nvme, OpenDisk(0), hwscope::nvme::IdentifyController(data, &size)));
  }
}

INSTANTIATE_TEST_SUITE_P(Bridges, AtaBridgeTest,
                         ::testing::Values(BridgeCase{"sat", &hwscope::kSatTunnel, 0xA1},
                                           BridgeCase{"cypress", &hwscope::kCypressTunnel, 0x24},
                                           BridgeCase{"jmicron", &hwscope::kJMicronTunnel, 0xDF},
                                           BridgeCase{"sunplus", &hwscope::kSunplusTunnel, 0xF8}),
                         [](const auto& info) { return std::string(info.param.bridge); });

}  // namespace
