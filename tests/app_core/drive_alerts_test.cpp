// Alerts for desktop notifications: which conditions are active on which
// drive, which are new since the last check, and what the notification
// says.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/app_config.h"
#include "core/drive_alerts.h"
#include "fake_source.h"
#include "test_support.h"

namespace {

using apptest::Ata;
using apptest::FakeAttribute;
using apptest::FakeSource;
using apptest::Nvme;
using appcore::AlertReason;
using appcore::DriveAlert;

class DriveAlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::LoadStrings();
    appcore::SetConfigDefaults(&config);
    config.warnLevelC = 45.0f;
  }
  std::vector<DriveAlert> Active(int device, bool readSelfTest = true) {
    std::vector<DriveAlert> out;
    for (const DriveAlert& a : appcore::CheckDriveAlerts(source, config, device, readSelfTest))
      if (a.active) out.push_back(a);
    return out;
  }
  appcore::AppConfig config;
  FakeSource source;
};

// What counts as an alert: the health rules' problems and a failed
// self-test; nothing else.
TEST_F(DriveAlertsTest, ActiveConditions) {
  struct Case {
    const char* what;
    std::vector<FakeAttribute> attributes;
    int selfTest;
    std::vector<AlertReason> expected;
  };
  const Case cases[] = {
      {"healthy", {Ata(5, 100, 36), Ata(194, 100, 0, 30)}, 0, {}},
      {"threshold reached (equal)", {Ata(5, 36, 36)}, 0, {AlertReason::ThresholdReached}},
      {"threshold 0 is not monitored", {Ata(5, 1, 0)}, -1, {}},
      {"at the warning level", {Ata(194, 100, 0, 0x00000023002Dull)}, -1, {AlertReason::TooHot}},
      {"a degree under it", {Ata(194, 100, 0, 44)}, -1, {}},
      {"NVMe critical warning", {Nvme(0x04, L"Critical Warning"), Nvme(300)}, -1,
       {AlertReason::CriticalWarning}},
      {"NVMe hot", {Nvme(0), Nvme(273 + 50)}, -1, {AlertReason::TooHot}},
      {"read element failure", {Ata(5, 100, 36)}, 7, {AlertReason::SelfTestFailed}},
      {"fatal error", {Ata(5, 100, 36)}, 3, {AlertReason::SelfTestFailed}},
      {"handling damage", {Ata(5, 100, 36)}, 8, {AlertReason::SelfTestFailed}},
      {"aborted by the host", {Ata(5, 100, 36)}, 1, {}},
      {"interrupted by a reset", {Ata(5, 100, 36)}, 2, {}},
      {"test running", {Ata(5, 100, 36)}, 15, {}},
      {"everything at once", {Ata(5, 10, 36), Ata(194, 100, 0, 50)}, 5,
       {AlertReason::ThresholdReached, AlertReason::TooHot, AlertReason::SelfTestFailed}},
  };
  for (const Case& c : cases) {
    source.devices.clear();
    source.devices[0].attributes = c.attributes;
    source.devices[0].selfTestStatus = c.selfTest;
    std::vector<AlertReason> got;
    for (const DriveAlert& a : Active(0)) got.push_back(a.reason);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// Reading the self-test status costs a SMART read of the drive: only when
// asked for, and never from NVMe drives (which have none to give).
TEST_F(DriveAlertsTest, SelfTestOnlyWhenAskedAndOnlyAta) {
  source.devices[0].attributes = {Ata(5, 100, 36)};
  source.devices[0].selfTestStatus = 7;
  EXPECT_TRUE(Active(0, false).empty());
  source.devices[1].attributes = {Nvme(0), Nvme(300)};
  source.devices[1].selfTestStatus = 7;
  EXPECT_TRUE(Active(1).empty());
}

TEST_F(DriveAlertsTest, OnceUntilCleared) {
  source.devices[0].attributes = {Ata(5, 36, 36), Ata(194, 100, 0, 50)};
  source.devices[0].selfTestStatus = 7;
  appcore::AlertMemory memory;
  auto check = [&] {
    return memory.Update(appcore::CheckAllDriveAlerts(source, config, true)).size();
  };
  EXPECT_EQ(check(), 3u);
  EXPECT_EQ(check(), 0u) << "nothing repeats on the next check";

  // The value moves but stays over the threshold: the same condition.
  source.devices[0].attributes[0].current = 20;
  EXPECT_EQ(check(), 0u);

  // A reading that fails is not a clear.
  source.devices[0].attributes[0].readable = false;
  EXPECT_EQ(check(), 0u);
  source.devices[0].attributes[0].readable = true;
  EXPECT_EQ(check(), 0u);

  // Cleared, then back: notified again.
  source.devices[0].attributes[0].current = 100;
  EXPECT_EQ(check(), 0u);
  source.devices[0].attributes[0].current = 30;
  std::vector<DriveAlert> again = memory.Update(appcore::CheckAllDriveAlerts(source, config, true));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].reason, AlertReason::ThresholdReached);
  EXPECT_EQ(again[0].attribute, 5);

  // A new self-test that fails after one that ran: a new failure.
  source.devices[0].selfTestStatus = 15;
  EXPECT_EQ(check(), 0u);
  source.devices[0].selfTestStatus = 5;
  EXPECT_EQ(check(), 1u);
}

// The drive is known by its serial number: another device number after a
// refresh (a disk added before it) is the same drive; a second drive of the
// same model is not.
TEST_F(DriveAlertsTest, DrivesByIdentity) {
  source.devices[0].attributes = {Ata(5, 36, 36)};
  appcore::AlertMemory memory;
  EXPECT_EQ(memory.Update(appcore::CheckAllDriveAlerts(source, config, true)).size(), 1u);
  source.devices[3] = source.devices[0];
  source.devices.erase(0);
  EXPECT_EQ(memory.Update(appcore::CheckAllDriveAlerts(source, config, true)).size(), 0u);
  source.devices[4] = source.devices[3];
  source.devices[4].serial = L"TST0002";
  EXPECT_EQ(memory.Update(appcore::CheckAllDriveAlerts(source, config, true)).size(), 1u);
}

TEST_F(DriveAlertsTest, TextNamesDriveLettersAndReason) {
  source.devices[0].model = L"Hyperion HD2000";
  source.devices[0].serial = L"HY7K2T0A83F1";
  source.devices[0].driveNumbers = {2, 3, 27};  // C:, D: and a row without a letter
  source.devices[0].attributes = {Ata(5, 30, 36, 0, L"Reallocated Sectors Count"),
                                  Ata(194, 100, 0, 50)};
  source.devices[0].selfTestStatus = 7;
  source.devices[1].model = L"Loose Disk";
  source.devices[1].serial = L"LD1";
  source.devices[1].attributes = {Ata(5, 30, 36, 0, L"Reallocated Sectors Count")};
  config.temperatureUnit = 1;
  config.warnLevelF = appcore::CelsiusToFahrenheit(45.0f);

  std::vector<std::wstring> bodies;
  for (const DriveAlert& a : Active(0)) {
    EXPECT_EQ(appcore::AlertSummary(a), L"Spindlewatch: Hyperion HD2000 needs attention");
    bodies.push_back(appcore::AlertBody(a, config));
  }
  const std::wstring drive = L"Hyperion HD2000, serial number HY7K2T0A83F1 (C:, D:)\n";
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0],
            drive + L"Threshold reached: Reallocated Sectors Count (value 30, threshold 36).");
  EXPECT_EQ(bodies[1], drive + L"Too hot: 122 F, the warning level is 113.0 F.");
  EXPECT_EQ(bodies[2], drive + L"The self-test failed: read element failure.");

  std::vector<DriveAlert> loose = Active(1);
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_EQ(appcore::AlertBody(loose[0], config)
                .find(L"Loose Disk, serial number LD1 (no drive letter)\nThreshold reached"),
            0u);
}

}  // namespace
