// The exact request bytes each ATA-side transport sends.
#include <cstring>

#include "sim_fixture.h"

using namespace simtest;
namespace w = platform::wire;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the pass-through header from the start of the recorded input.
w::ScsiPassThrough Header(const Request& r) {
  w::ScsiPassThrough spt{};
  std::memcpy(&spt, r.in.data(), sizeof spt);
  return spt;
}

// Checks the 12-byte CDB and header of each SAT command, for data-in, no-data and data-out forms.
TEST(SatWire, TwelveByteFormsPerCommand) {
  auto rec = InstallMachine(OneDrive("ata", "USB", "sat"));
  const platform::Handle h = OpenDisk(0);
  std::uint8_t data[512] = {};
  std::uint32_t size = 512;
  ASSERT_EQ(1, Send(hwscope::kSatTunnel, h, hwscope::ata::Identify(data, &size)));
  const Request& id = rec->requests.back();
  EXPECT_EQ(w::kScsiPassThrough, id.code);
  EXPECT_EQ((Bytes{0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00, 0x00}), Cdb(id));
  const w::ScsiPassThrough spt = Header(id);
  EXPECT_EQ(sizeof(w::ScsiPassThrough), spt.length);
  EXPECT_EQ(1, spt.targetId);
  EXPECT_EQ(32, spt.senseInfoLength);
  // Sense data is 32 bytes at offset 60, ending at 92 where the data buffer starts, so a 512-byte
  // data-in request is 92 + 512 bytes.
  EXPECT_EQ(60u, spt.senseInfoOffset);
  EXPECT_EQ(92u, spt.dataBufferOffset);
  EXPECT_EQ(512u, spt.dataTransferLength);
  EXPECT_EQ(1u, spt.timeOutValue);
  EXPECT_EQ(1, spt.dataIn);
  EXPECT_EQ(92u + 512u, id.in.size());

  ASSERT_EQ(1, Send(hwscope::kSatTunnel, h, hwscope::ata::SmartReadData(data, &size)));
  EXPECT_EQ((Bytes{0xA1, 0x08, 0x0E, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00}),
            Cdb(rec->requests.back()));
  ASSERT_EQ(1, Send(hwscope::kSatTunnel, h, hwscope::ata::SmartEnable()));
  EXPECT_EQ((Bytes{0xA1, 0x06, 0x0C, 0xD8, 0x00, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00}),
            Cdb(rec->requests.back()));
  // SMART ENABLE moves no data, so its request is the header alone.
  EXPECT_EQ(92u, rec->requests.back().in.size());
  ASSERT_EQ(1, Send(hwscope::kSatTunnel, h, hwscope::ata::SmartExecuteOffline(0x01)));
  EXPECT_EQ((Bytes{0xA1, 0x06, 0x0C, 0xD4, 0x00, 0x01, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00}),
            Cdb(rec->requests.back()));
  // Data-out: PIO out, to the device, one 512-byte block named in the count.
  std::memset(data, 0x5A, sizeof data);
  // (The drive refuses a write to log 0, the log directory; the request is what counts.)
  Send(hwscope::kSatTunnel, h, hwscope::ata::SmartWriteLog(0, 1, data, &size));
  // The 0x5A fill found at the last byte, 92 + 511, shows the whole block travels after the
  // header.
  const Request& out = rec->requests.back();
  EXPECT_EQ((Bytes{0xA1, 0x0A, 0x06, 0xD6, 0x01, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00}), Cdb(out));
  EXPECT_EQ(0, Header(out).dataIn);
  EXPECT_EQ(512u, Header(out).dataTransferLength);
  EXPECT_EQ(0x5A, out.in[92 + 511]);
}

TEST(SatWire, ConfigurationSetCarriesItsBlock) {
  // dco_max sets the emulated drive's configuration maximum; DCO Identify reads the block that is
  // then edited and sent back.
  auto rec = InstallMachine(OneDrive("ata", "USB", "sat", R"(,"dco_max":1500000)"));
  const platform::Handle h = OpenDisk(0);
  std::uint8_t block[512] = {};
  std::uint32_t size = 512;
  ASSERT_EQ(1, Send(hwscope::kSatTunnel, h, hwscope::ata::DcoIdentify(block, &size)));
  EXPECT_EQ((Bytes{0xA1, 0x08, 0x0E, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x00, 0xB1, 0x00, 0x00}),
            Cdb(rec->requests.back()));
  block[6] = 0x80;  // new maximum 1200000 = 0x124F80
  block[7] = 0x4F;
  block[8] = 0x12;
  // Checksum: byte 511 is chosen so that all 512 bytes sum to 0 modulo 256; if bytes 0 to 510
  // summed to 0x37, byte 511 would be 0xC9.
  std::uint8_t sum = 0;
  block[511] = 0;
  for (int i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
  block[511] = static_cast<std::uint8_t>(0x100 - sum);
  std::uint8_t regs[32] = {};
  std::uint32_t regsSize = 32;
  ASSERT_EQ(1, Send(hwscope::kSatTunnel, h, hwscope::ata::DcoSet(block, &size), regs, &regsSize));
  EXPECT_EQ((Bytes{0xA1, 0x0A, 0x26, 0xC3, 0x01, 0x00, 0x00, 0x00, 0x00, 0xB1, 0x00, 0x00}),
            Cdb(rec->requests.back()));
  // The drive took the block: it now reports 1200001 user sectors.
  std::uint8_t id[512] = {};
  size = 512;
  ASSERT_EQ(1, Send(hwscope::kSatTunnel, h, hwscope::ata::Identify(id, &size)));
  // Bytes 120 to 123 are read as a little-endian 32-bit count; 1200001 is the new maximum,
  // 1200000, plus one.
  EXPECT_EQ(1200001u, static_cast<std::uint32_t>(id[120] | id[121] << 8 | id[122] << 16 | id[123] << 24));
}

TEST(SatWire, SixteenByteFormsCarryTheWholeAddress) {
  auto rec = InstallMachine(OneDrive("ata", "USB", "sat", R"(,"native_max":999999)"));
  const platform::Handle h = OpenDisk(0);
  std::uint8_t regs[32] = {};
  std::uint32_t regsSize = 32;
  ASSERT_EQ(1, Send(hwscope::kSatTunnel, h, hwscope::ata::ReadNativeMaxExt(), regs, &regsSize));
  EXPECT_EQ((Bytes{0x85, 0x07, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x27, 0}),
            Cdb(rec->requests.back()));
  // 999999 = 0x0F423F: descriptor bytes 7, 9, 11 carry bits 7-0, 15-8, 23-16.
  EXPECT_EQ(0x3F, regs[8 + 7]);
  EXPECT_EQ(0x42, regs[8 + 9]);
  EXPECT_EQ(0x0F, regs[8 + 11]);
  EXPECT_EQ(1, regs[8 + 2]);  // extend

  // 0x0007A120 is 500000 with a zero upper half. The CDB carries its bytes 0x20, 0xA1 and 0x07 at
  // positions 8, 10 and 12, with the upper half's zeros at 7, 9 and 11.
  ASSERT_EQ(1, Send(hwscope::kSatTunnel, h, hwscope::ata::SetMaxExt(std::uint64_t{0} << 32 | 0x0007A120), regs, &regsSize));
  const Bytes cdb = Cdb(rec->requests.back());
  EXPECT_EQ((Bytes{0x85, 0x07, 0x2C, 0, 0, 0, 0, 0x00, 0x20, 0x00, 0xA1, 0x00, 0x07, 0xE0, 0x37, 0}), cdb);
  EXPECT_EQ(0, Header(rec->requests.back()).dataIn);
  // The drive now reports 500001 user sectors.
  std::uint8_t id[512] = {};
  std::uint32_t size = 512;
  ASSERT_EQ(1, Send(hwscope::kSatTunnel, h, hwscope::ata::Identify(id, &size)));
  // 500000 plus one, read from the same Identify bytes as in the configuration test.
  EXPECT_EQ(500001u, static_cast<std::uint32_t>(id[120] | id[121] << 8 | id[122] << 16 | id[123] << 24));
}

TEST(SatWire, AbortedCommandWithRegistersFailsButReturnsTheSense) {
  // A drive without 48-bit addressing aborts READ NATIVE MAX ADDRESS EXT.
  InstallMachine(OneDrive("ata", "USB", "sat", R"(,"lba48":false)"));
  std::uint8_t regs[32] = {};
  std::uint32_t regsSize = 32;
  EXPECT_EQ(0, Send(hwscope::kSatTunnel, OpenDisk(0), hwscope::ata::ReadNativeMaxExt(), regs, &regsSize));
  EXPECT_EQ(0x72, regs[0]);
  EXPECT_EQ(0x0B, regs[1]);         // aborted command
  EXPECT_EQ(0x04, regs[8 + 3]);     // ABRT
  EXPECT_EQ(0x51, regs[8 + 13]);    // ERR in status
  // Without a block a CHECK CONDITION is a plain failure.
  EXPECT_EQ(0, Send(hwscope::kSatTunnel, OpenDisk(0), hwscope::ata::ReadNativeMaxExt()));
}

TEST(CypressWire, IdentifySetsTheIdentifyBitOnly) {
  auto rec = InstallMachine(OneDrive("ata", "USB", "cypress"));
  const platform::Handle h = OpenDisk(0);
  std::uint8_t data[512] = {};
  std::uint32_t size = 512;
  ASSERT_EQ(1, Send(hwscope::kCypressTunnel, h, hwscope::ata::Identify(data, &size)));
  EXPECT_EQ((Bytes{0x24, 0x24, 0x80, 0xFE, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0, 0, 0}),
            Cdb(rec->requests.back()));
  ASSERT_EQ(1, Send(hwscope::kCypressTunnel, h, hwscope::ata::SmartReadThresholds(data, &size)));
  EXPECT_EQ((Bytes{0x24, 0x24, 0x00, 0xFE, 0x01, 0x00, 0xD1, 0x00, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0, 0, 0}),
            Cdb(rec->requests.back()));
  // With a return-register block the task file is read with action 0x01.
  std::uint8_t regs[32] = {};
  std::uint32_t regsSize = 32;
  const std::size_t before = rec->requests.size();
  ASSERT_EQ(1, Send(hwscope::kCypressTunnel, h, hwscope::ata::ReadNativeMax(), regs, &regsSize));
  // The return-register block adds exactly one request after the command, the task-file read.
  ASSERT_EQ(before + 2, rec->requests.size());
  EXPECT_EQ(0x01, Cdb(rec->requests.back())[2]);
  // The read-back request is the 92-byte header plus 8 bytes of registers.
  EXPECT_EQ(92u + 8u, rec->requests.back().in.size());
  // Native max of a 1000000-sector drive: 999999 = 0x0F423F.
  EXPECT_EQ(0x3F, regs[15]);
  EXPECT_EQ(0x42, regs[17]);
  EXPECT_EQ(0x0F, regs[19]);
  // Status 0x50 in regs[21]; the address bytes sit at the odd offsets 15, 17 and 19.
  EXPECT_EQ(0x50, regs[21]);
  // 48-bit commands are not carried.
  EXPECT_EQ(0, Send(hwscope::kCypressTunnel, h, hwscope::ata::ReadNativeMaxExt(), regs, &regsSize));
}

// port is written as jmicron_port, select is the device byte expected at CDB byte 10 and in
// regs[20], and page is expected at byte 6 of the register read-back CDB.
struct PortCase {
  int port;
  std::uint8_t select;
  std::uint8_t page;
};

class JMicronPortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(JMicronPortTest, ProbeSelectsDeviceAndRegisterPage) {
  const PortCase c = GetParam();
  auto rec = InstallMachine(
      OneDrive("ata", "USB", "jmicron", R"(,"jmicron_port":)" + std::to_string(c.port)));
  const platform::Handle h = OpenDisk(0);
  std::uint8_t data[512] = {};
  std::uint32_t size = 512;
  ASSERT_EQ(1, Send(hwscope::kJMicronTunnel, h, hwscope::ata::Identify(data, &size)));
  // The first request, the same for both ports, comes before the Identify command itself.
  ASSERT_EQ(2u, rec->requests.size());
  EXPECT_EQ((Bytes{0xDF, 0x10, 0x00, 0x00, 0x01, 0x00, 0x72, 0x0F, 0x00, 0x00, 0x00, 0xFD}),
            Cdb(rec->requests[0]));
  EXPECT_EQ((Bytes{0xDF, 0x10, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, c.select, 0xEC}),
            Cdb(rec->requests[1]));
  std::uint8_t regs[32] = {};
  std::uint32_t regsSize = 32;
  ASSERT_EQ(1, Send(hwscope::kJMicronTunnel, h, hwscope::ata::SmartReturnStatus(), regs, &regsSize));
  EXPECT_EQ((Bytes{0xDF, 0x10, 0x00, 0x00, 0x10, 0x00, c.page, 0x00, 0x00, 0x00, 0x00, 0xFD}),
            Cdb(rec->requests.back()));
  // SMART RETURN STATUS reads back 4Fh and C2h at the odd offsets 17 and 19, the port's select
  // byte at 20 and status 50h at 21.
  EXPECT_EQ(0x4F, regs[17]);
  EXPECT_EQ(0xC2, regs[19]);
  EXPECT_EQ(c.select, regs[20]);
  EXPECT_EQ(0x50, regs[21]);
}

INSTANTIATE_TEST_SUITE_P(Ports, JMicronPortTest,
                         ::testing::Values(PortCase{1, 0xA0, 0x80}, PortCase{2, 0xB0, 0x90}));

// The device byte 0xF0 is port 2's select, 0xB0, with bit 0x40 also set.
TEST(JMicronWire, NativeMaxUsesLbaModeDeviceBits) {
  auto rec = InstallMachine(OneDrive("ata", "USB", "jmicron", R"(,"jmicron_port":2)"));
  std::uint8_t regs[32] = {};
  std::uint32_t regsSize = 32;
  ASSERT_EQ(1, Send(hwscope::kJMicronTunnel, OpenDisk(0), hwscope::ata::ReadNativeMax(), regs, &regsSize));
  EXPECT_EQ((Bytes{0xDF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xF8}),
            Cdb(rec->requests[1]));
}

TEST(SunplusWire, FortyEightBitCommandsLoadTheHighRegistersFirst) {
  auto rec = InstallMachine(OneDrive("ata", "USB", "sunplus", R"(,"native_max":2199023255551)"));
  const platform::Handle h = OpenDisk(0);
  std::uint8_t data[512] = {};
  std::uint32_t size = 512;
  ASSERT_EQ(1, Send(hwscope::kSunplusTunnel, h, hwscope::ata::SmartReadData(data, &size)));
  EXPECT_EQ((Bytes{0xF8, 0x00, 0x22, 0x10, 0x01, 0xD0, 0x00, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}),
            Cdb(rec->requests.back()));
  // Cleared so that the indexes below count only this command's requests.
  rec->requests.clear();
  std::uint8_t regs[32] = {};
  std::uint32_t regsSize = 32;
  ASSERT_EQ(1, Send(hwscope::kSunplusTunnel, h, hwscope::ata::ReadNativeMaxExt(), regs, &regsSize));
  // Three requests: 0x23 loads the high registers, 0x22 sends the command, 0x21 reads the
  // registers back.
  ASSERT_EQ(3u, rec->requests.size());
  EXPECT_EQ((Bytes{0xF8, 0x00, 0x23, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Cdb(rec->requests[0]));
  EXPECT_EQ((Bytes{0xF8, 0x00, 0x22, 0x00, 0x00, 0, 0, 0, 0, 0, 0xE0, 0x27}), Cdb(rec->requests[1]));
  EXPECT_EQ((Bytes{0xF8, 0x00, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Cdb(rec->requests[2]));
  // 2199023255551 is 2^41 - 1, so its lowest byte is 0xFF.
  EXPECT_EQ(0xFF, regs[15]);
  rec->requests.clear();
  ASSERT_EQ(1, Send(hwscope::kSunplusTunnel, h, hwscope::ata::SetMaxExt(std::uint64_t{0x0102} << 32 | 0x03040506), regs, &regsSize));
  // For 0x0102 << 32 | 0x03040506, the upper bytes 03 02 01 go in the first request and the lower
  // bytes 06 05 04 go in the second, at bytes 7 to 9 both times.
  EXPECT_EQ((Bytes{0xF8, 0x00, 0x23, 0, 0, 0, 0, 0x03, 0x02, 0x01, 0, 0}), Cdb(rec->requests[0]));
  EXPECT_EQ((Bytes{0xF8, 0x00, 0x22, 0x00, 0x00, 0, 0, 0x06, 0x05, 0x04, 0xE0, 0x37}), Cdb(rec->requests[1]));
  EXPECT_EQ(0x50, regs[21]);
}

}  // namespace
