// The one judgement of attributes and drives that every view uses.
#include <gtest/gtest.h>

#include "core/app_config.h"
#include "core/health_check.h"
#include "core/texts.h"
#include "health/verdict.h"
#include "fake_source.h"
#include "test_support.h"

namespace {

using apptest::Ata;
using apptest::FakeAttribute;
using apptest::Nvme;
using apptest::FakeDevice;
using apptest::FakeSource;
using health::AttributeState;
using health::DriveState;

class VerdictTest : public ::testing::Test {
 protected:
  // The strings must be loaded first, because ProblemText builds its result from LocText.
  void SetUp() override {
    apptest::LoadStrings();
    appcore::SetConfigDefaults(&config);  // warning level 60 C
  }
  appcore::AppConfig config;
};

TEST_F(VerdictTest, AttributeTable) {
  // The values 50 and 10 would pass on their own, so the Unreadable state comes from the readable
  // flag alone.
  FakeAttribute unreadable = Ata(5, 50, 10);
  unreadable.readable = false;
  const struct {
    const char* what;
    std::vector<FakeAttribute> attributes;
    int attribute;
    std::wstring model;
    AttributeState state;
    bool temperature;
    int celsius;
  } cases[] = {
      {"at threshold", {Ata(5, 36, 36)}, 5, L"DISK", AttributeState::Failing, false, 0},
      {"above threshold", {Ata(5, 37, 36)}, 5, L"DISK", AttributeState::Ok, false, 0},
      {"zero under threshold", {Ata(5, 0, 36)}, 5, L"DISK", AttributeState::Failing, false, 0},
      {"no threshold", {Ata(9, 1, 0)}, 9, L"DISK", AttributeState::NotMonitored, false, 0},
      {"194 low word", {Ata(194, 100, 0, 0x0000001E0041ull)}, 194, L"DISK",
       AttributeState::TooHot, true, 65},
      {"194 cool", {Ata(194, 100, 0, 40)}, 194, L"DISK", AttributeState::Ok, true, 40},
      {"190 non-Intel", {Ata(190, 35, 0)}, 190, L"WDC WD10", AttributeState::TooHot, true, 65},
      {"190 Intel", {Ata(190, 35, 0)}, 190, L"INTEL SSDSC2", AttributeState::Ok, true, 35},
      {"NVMe temperature", {Nvme(0), Nvme(340)}, 1, L"NVME", AttributeState::TooHot, true, 67},
      // A zeroed health log (some USB bridges) holds no temperature, not -273 C.
      {"NVMe temperature of 0 K", {Nvme(0), Nvme(0)}, 1, L"NVME", AttributeState::NotMonitored,
       true, 0},
      {"NVMe critical warning clear", {Nvme(0), Nvme(300)}, 0, L"NVME", AttributeState::Ok,
       false, 0},
      {"NVMe critical warning read-only", {Nvme(0x08), Nvme(300)}, 0, L"NVME",
       AttributeState::Failing, false, 0},
      {"NVMe other value", {Nvme(0), Nvme(300), Nvme(100)}, 2, L"NVME",
       AttributeState::NotMonitored, false, 0},
      {"unreadable", {unreadable}, 5, L"DISK", AttributeState::Unreadable, false, 0},
  };
  // Each row gets a fresh FakeSource holding only device 0. The attribute is judged from the
  // snapshot of JudgeDrive, so both functions are exercised together.
  for (const auto& c : cases) {
    FakeSource machine;
    FakeDevice device;
    device.model = c.model;
    device.attributes = c.attributes;
    machine.devices[0] = device;
    // ATA rows pick the attribute by its Ata id. In the NVMe rows the number follows the list
    // position: 0 is the critical warning, 1 the temperature and 2 another value.
    health::AttributeVerdict v = health::JudgeAttribute(
        health::JudgeDrive(machine, appcore::HealthOptions(config), 0).snapshot,
        appcore::HealthOptions(config), c.attribute);
    EXPECT_EQ(v.state, c.state) << c.what;
    EXPECT_EQ(v.temperature, c.temperature) << c.what;
    // Celsius is checked only for temperature rows. The expected values are 65 from the low word
    // 0x0041, 100 − 35 = 65 for the non-Intel 190, 340 − 273 = 67 for NVMe, and all three are
    // above the 60 C level.
    if (c.temperature) {
      EXPECT_EQ(v.celsius, c.celsius) << c.what;
    }
  }
}

// Attribute 194 is too hot at 70 C, and 197 and 198 are below their threshold of 10. Failing
// outranks TooHot, and the first failing attribute in list order is reported.
TEST_F(VerdictTest, DriveTakesItsMostSeriousProblem) {
  FakeSource machine;
  FakeDevice d;
  d.attributes = {Ata(194, 100, 0, 70, L"Temperature"), Ata(5, 100, 10, 0, L"Reallocated"),
                  Ata(197, 5, 10, 0, L"Pending"), Ata(198, 4, 10, 0, L"Uncorrectable")};
  machine.devices[0] = d;
  health::DriveVerdict drive = health::JudgeDrive(machine, appcore::HealthOptions(config), 0);
  EXPECT_EQ(drive.state, DriveState::Failing);
  EXPECT_EQ(drive.problemAttribute, 197);  // the first failing one
  EXPECT_TRUE(drive.hasTemperature);
  EXPECT_EQ(drive.celsius, 70);
  EXPECT_EQ(drive.ReasonKey(), sw::DI_LIST_TEC_EXCEEDED);

  appcore::HealthMonitor monitor(machine, config);
  EXPECT_EQ(monitor.ProblemText(0, drive),
            appcore::LocText(sw::MISC_WARNING) + L" (" +
                appcore::LocText(sw::DI_LIST_TEC_EXCEEDED) + L"): Pending");

  // Keeping only 194 and 5 removes both failures, so the 70 C temperature becomes the reason.
  machine.devices[0].attributes.resize(2);
  drive = health::JudgeDrive(machine, appcore::HealthOptions(config), 0);
  EXPECT_EQ(drive.state, DriveState::TooHot);
  EXPECT_EQ(monitor.ProblemText(0, drive),
            appcore::LocText(sw::MISC_WARNING) + L" (" +
                appcore::LocText(sw::DI_LIST_TEMP_WARNING) + L"): 70 C");
}

// The drive's own temperature: 194 before 190, whichever comes first.
TEST_F(VerdictTest, DriveTemperaturePrefers194) {
  FakeSource machine;
  FakeDevice d;
  d.model = L"WDC WD10";
  // Attribute 190 comes first and a non-Intel model reads it, yet 41 from attribute 194 is
  // expected. At 41 C, below 60, the drive stays Ok.
  d.attributes = {Ata(190, 60, 0), Ata(194, 100, 0, 41)};
  machine.devices[0] = d;
  health::DriveVerdict drive = health::JudgeDrive(machine, appcore::HealthOptions(config), 0);
  EXPECT_EQ(drive.celsius, 41);
  EXPECT_EQ(drive.state, DriveState::Ok);
}

TEST_F(VerdictTest, LowSpaceOnlyWithoutAnAttributeProblem) {
  FakeSource machine;
  FakeDevice d;
  d.attributes = {Ata(5, 100, 10)};
  d.driveNumbers = {2};
  machine.devices[0] = d;
  // This volume entry alone brings LowSpace while attribute 5 is fine.
  machine.volumes[L'C'] = {1000, 50};
  EXPECT_EQ(health::JudgeDrive(machine, appcore::HealthOptions(config), 0).state, DriveState::LowSpace);
  // A current value of 10 equals the third Ata argument, as in the "at threshold" row, so Failing
  // replaces LowSpace.
  machine.devices[0].attributes[0].current = 10;
  EXPECT_EQ(health::JudgeDrive(machine, appcore::HealthOptions(config), 0).state, DriveState::Failing);
}

}  // namespace
