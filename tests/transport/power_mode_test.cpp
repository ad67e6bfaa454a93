// CHECK POWER MODE over every ATA path: the exact request each sends, and
// the mode the emulated drive's answer decodes to.
#include <cstring>

#include "transport/bridges.h"
#include "acquisition/power_mode.h"
#include "engine/smart_info.h"
#include "sim_fixture.h"

using namespace simtest;
namespace w = platform::wire;
using hwscope::PowerMode;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One ATA path: a test name, the bus and bridge for OneDrive, the JMicron port written into the
// machine, and the bridge type that CheckPowerMode and SendAta take.
struct PathCase {
  const char* name;
  const char* bus;
  const char* bridge;
  int port;  // JMicron
  int bridgeType;
  // The CDBs sent, in order (bridges); empty for the native path.
  std::vector<Bytes> cdbs;
};

// The two JMicron paths send the same first CDB. They differ only at byte 10 of the second CDB
// (A0h or B0h) and at byte 6 of the third (80h or 90h).
const PathCase kPaths[] = {
    {"native", "SATA", "native", 1, hwscope::kBridgeNative, {}},
    {"sat", "USB", "sat", 1, hwscope::kBridgeSat,
     {{0xA1, 0x06, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE5, 0x00, 0x00}}},
    {"cypress", "USB", "cypress", 1, hwscope::kBridgeCypress,
     {{0x24, 0x24, 0x00, 0xFE, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE5, 0, 0, 0},
      {0x24, 0x24, 0x01, 0xFE, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE5, 0, 0, 0}}},
    {"jmicron1", "USB", "jmicron", 1, hwscope::kBridgeJMicron,
     {{0xDF, 0x10, 0x00, 0x00, 0x01, 0x00, 0x72, 0x0F, 0x00, 0x00, 0x00, 0xFD},
      {0xDF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xE5},
      {0xDF, 0x10, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0xFD}}},
    {"jmicron2", "USB", "jmicron", 2, hwscope::kBridgeJMicron,
     {{0xDF, 0x10, 0x00, 0x00, 0x01, 0x00, 0x72, 0x0F, 0x00, 0x00, 0x00, 0xFD},
      {0xDF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB0, 0xE5},
      {0xDF, 0x10, 0x00, 0x00, 0x10, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0xFD}}},
    {"sunplus", "USB", "sunplus", 1, hwscope::kBridgeSunplus,
     {{0xF8, 0x00, 0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xE5},
      {0xF8, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}},
};

struct ModeCase {
  const char* name;  // the machine file's power_mode
  PowerMode expected;
  std::uint8_t count;  // the drive's answer in the count register
};

const ModeCase kModes[] = {
    {"active", PowerMode::kActive, 0xFF},
    {"idle", PowerMode::kIdle, 0x80},
    {"standby", PowerMode::kStandby, 0x00},
};

// Builds the drive JSON with jmicron_port and power_mode as extras; every path gets a
// jmicron_port, whatever its bridge.
std::string Machine(const PathCase& p, const std::string& mode) {
  return OneDrive("ata", p.bus, p.bridge,
                  R"(,"jmicron_port":)" + std::to_string(p.port) + R"(,"power_mode":")" + mode +
                      R"(")");
}

// Reads the emulated drive's state directly from the machine, so the read adds no recorded request
// and checks the effect on the drive rather than the decoded answer.
platform::sim::PowerMode DriveMode(RecordingPlatform& rec) {
  return rec.machine().Disk(0)->ata()->Power();
}

class PowerModePath : public ::testing::TestWithParam<PathCase> {};

// Each mode installs a fresh machine, so the request counts below start from zero every time.
TEST_P(PowerModePath, SendsItsOwnRequestAndDecodesEachAnswer) {
  const PathCase& p = GetParam();
  for (const ModeCase& m : kModes) {
    SCOPED_TRACE(m.name);
    auto rec = InstallMachine(Machine(p, m.name));
    const platform::Handle h = OpenDisk(0);
    EXPECT_EQ(m.expected, hwscope::CheckPowerMode(p.bridgeType, On(h)));
    // The native path must send exactly one ATA pass-through; each bridge path must send exactly
    // its listed CDBs, in order.
    if (p.cdbs.empty()) {
      // ATA pass-through, direct, no data: DRDY required, the command in
      // the current task file, device A0h.
      ASSERT_EQ(1u, rec->requests.size());
      const Request& r = rec->requests[0];
      EXPECT_EQ(w::kAtaPassThroughDirect, r.code);
      w::AtaPassThroughEx apt;
      ASSERT_GE(r.in.size(), sizeof apt);
      std::memcpy(&apt, r.in.data(), sizeof apt);
      EXPECT_EQ(sizeof(w::AtaPassThroughEx), apt.length);
      EXPECT_EQ(w::kAtaFlagDrdyRequired, apt.ataFlags);
      EXPECT_EQ(0u, apt.dataTransferLength);
      const w::AtaRegisters expected{0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xE5, 0x00};
      EXPECT_EQ(0, std::memcmp(&expected, &apt.currentTaskFile, sizeof expected));
      const w::AtaRegisters none{};
      EXPECT_EQ(0, std::memcmp(&none, &apt.previousTaskFile, sizeof none));
    } else {
      ASSERT_EQ(p.cdbs.size(), rec->requests.size());
      for (std::size_t i = 0; i < p.cdbs.size(); ++i) {
        EXPECT_EQ(w::kScsiPassThrough, rec->requests[i].code);
        EXPECT_EQ(p.cdbs[i], Cdb(rec->requests[i])) << "request " << i;
      }
      // The command itself moves no data.
      w::ScsiPassThrough spt{};
      // On the three-request JMicron paths the command is the middle CDB; on the SAT, Cypress and
      // Sunplus paths it is the first.
      const Request& command = rec->requests[p.cdbs.size() == 3 ? 1 : 0];
      std::memcpy(&spt, command.in.data(), sizeof spt);
      EXPECT_EQ(0u, spt.dataTransferLength);
    }
    // Asking changes nothing.
    EXPECT_EQ(static_cast<int>(m.expected == PowerMode::kActive   ? platform::sim::PowerMode::kActive
                               : m.expected == PowerMode::kIdle   ? platform::sim::PowerMode::kIdle
                                                                  : platform::sim::PowerMode::kStandby),
              static_cast<int>(DriveMode(*rec)));
  }
}

// The first check reports kSleep. A second check on the same handle then finds the drive in
// standby, so the check itself did not wake it.
TEST_P(PowerModePath, SleepingDriveTimesOutAndIsNotWoken) {
  const PathCase& p = GetParam();
  auto rec = InstallMachine(Machine(p, "sleep"));
  const platform::Handle h = OpenDisk(0);
  EXPECT_EQ(PowerMode::kSleep, hwscope::CheckPowerMode(p.bridgeType, On(h)));
  // The host's reset after the timeout leaves it in standby: spun down.
  EXPECT_EQ(platform::sim::PowerMode::kStandby, DriveMode(*rec));
  EXPECT_EQ(PowerMode::kStandby, hwscope::CheckPowerMode(p.bridgeType, On(h)));
}

// Identify leaves a standby drive in standby, while a SMART data read brings it to active, which
// CheckPowerMode then reports.
TEST_P(PowerModePath, SmartReadSpinsAStandbyDriveUp) {
  const PathCase& p = GetParam();
  auto rec = InstallMachine(Machine(p, "standby"));
  const platform::Handle h = OpenDisk(0);
  std::uint8_t data[512] = {};
  std::uint32_t size = sizeof data;
  // The native path's IDENTIFY and SMART go as the driver's SMART requests.
  ASSERT_EQ(1, hwscope::SendAta(p.bridgeType, On(h), hwscope::ata::Identify(data, &size)));
  EXPECT_EQ(PowerMode::kStandby, hwscope::CheckPowerMode(p.bridgeType, On(h)));  // identify: no spin-up
  ASSERT_EQ(1, hwscope::SendAta(p.bridgeType, On(h), hwscope::ata::SmartReadData(data, &size)));
  EXPECT_EQ(PowerMode::kActive, hwscope::CheckPowerMode(p.bridgeType, On(h)));
}

INSTANTIATE_TEST_SUITE_P(AtaPaths, PowerModePath, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// Standby for 0x00, 0x01 and 0x40; active for 0x41 and 0xFF; idle for 0x80 and 0x83; unknown for
// 0x10 and 0x84. Unknown therefore covers values between the named ones as well as values past
// them.
TEST(PowerModeDecoding, CountRegisterValues) {
  const std::pair<std::uint8_t, PowerMode> cases[] = {
      {0x00, PowerMode::kStandby}, {0x01, PowerMode::kStandby}, {0x40, PowerMode::kStandby},
      {0x41, PowerMode::kActive},  {0x80, PowerMode::kIdle},    {0x83, PowerMode::kIdle},
      {0xFF, PowerMode::kActive},  {0x10, PowerMode::kUnknown}, {0x84, PowerMode::kUnknown},
  };
  // The count is streamed as an int so a failure prints a number rather than a raw character.
  for (const auto& [count, mode] : cases) EXPECT_EQ(mode, hwscope::DecodePowerMode(count)) << int(count);
}

// An NVMe drive behind the storage query gets kUnknown and not one request is recorded.
TEST(PowerModeDecoding, NvmeAndPlainDisksAreNotAsked) {
  auto rec = InstallMachine(OneDrive("nvme", "NVMe", "storage-query"));
  EXPECT_EQ(PowerMode::kUnknown, hwscope::CheckPowerMode(hwscope::kBridgeStorageQuery, On(OpenDisk(0))));
  EXPECT_TRUE(rec->requests.empty());
  // A SAT request to a Cypress bridge is refused, not taken for sleep.
  auto cypress = InstallMachine(OneDrive("ata", "USB", "cypress", R"(,"power_mode":"standby")"));
  // The Cypress drive in standby must come back kUnknown, not kSleep, because a refused request is
  // not a timeout.
  EXPECT_EQ(PowerMode::kUnknown, hwscope::CheckPowerMode(hwscope::kBridgeSat, On(OpenDisk(0))));
}

}  // namespace
