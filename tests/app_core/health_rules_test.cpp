// The health rules against machines described in the test.
#include <gtest/gtest.h>

#include "core/app_config.h"
#include "core/health_check.h"
#include "core/texts.h"
#include "fake_source.h"
#include "test_support.h"

namespace {

using apptest::Ata;
using apptest::FakeAttribute;
using apptest::Nvme;
using apptest::FakeDevice;
using apptest::FakeSource;

// Each test gets a fresh fixture: strings are loaded before anything formats a message, and the
// configuration starts from its defaults. Tests that build a monitor on the fixture's source read
// what it showed through sink.shown.
class HealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::LoadStrings();
    appcore::SetConfigDefaults(&config);
    // With tecAction 1, a warning reaches the sink once per change (see WarnsOncePerChange).
    // DoNothingStillReportsEveryTime sets it to 0; there every check reports and nothing is shown.
    config.tecAction = 1;
  }
  appcore::AppConfig config;
  FakeSource source;
  apptest::RecordingSink sink;
};

// One RuleTable row puts a single device 0 with these attributes and this model under the given
// unit and warning level. It gives the answer expected from the check, the tray and the status
// text.
struct RuleCase {
  const char* what;
  std::vector<FakeAttribute> attributes;  // device 0; the first is checked
  std::wstring model;
  unsigned unit;  // 0 Celsius, 1 Fahrenheit
  float warnC;
  int expected;        // CheckSMARTAttribute result
  bool trayWarning;    // UpdateTrayStatus icon
  bool statusProblem;  // GetDeviceStatusText
};

// Worked rows: attribute 5 at current 36 against threshold 36 is exceeded, while 37 is not. A
// threshold of 0 is never flagged, even at current 0 or 1. In Fahrenheit a 45C reading becomes 113
// and meets a 113 level. Attribute 190 reads 62 as 38C for the WDC model, and as 62C when the
// model holds INTEL in either case. An NVMe reading of 318 K is 318 - 273 = 45C.
TEST_F(HealthTest, RuleTable) {
  const RuleCase cases[] = {
      {"attr 5 at threshold", {Ata(5, 36, 36)}, L"DISK", 0, 60, 1, true, true},
      {"attr 5 above threshold", {Ata(5, 37, 36)}, L"DISK", 0, 60, 0, false, false},
      {"threshold 0 is not monitored", {Ata(5, 1, 0)}, L"DISK", 0, 60, 0, false, false},
      {"194 45C at level 45", {Ata(194, 100, 0, 0x00000023002Dull)}, L"DISK", 0, 45.0f, 1, true,
       true},
      // One comparison everywhere: the check no longer truncates the level.
      {"194 45C under 45.5: not too hot for any view",
       {Ata(194, 100, 0, 0x00000023002Dull)}, L"DISK", 0, 45.5f, 0, false, false},
      {"current 0 under its threshold counts the first time", {Ata(5, 0, 10)}, L"DISK", 0, 60,
       1, true, true},
      {"current 0 with threshold 0 is not monitored", {Ata(5, 0, 0)}, L"DISK", 0, 60, 0, false,
       false},
      {"194 44C under 45", {Ata(194, 100, 0, 44)}, L"DISK", 0, 45.0f, 0, false, false},
      {"Fahrenheit 45C is 113 against 113", {Ata(194, 100, 0, 45)}, L"DISK", 1, 45.0f, 1, true,
       true},
      {"190 non-Intel 62 -> 38C", {Ata(190, 62, 0)}, L"WDC WD10", 0, 39.0f, 0, false, false},
      {"190 non-Intel 62 -> 38C at 38", {Ata(190, 62, 0)}, L"WDC WD10", 0, 38.0f, 1, true, true},
      {"190 INTEL 62 -> 62C", {Ata(190, 62, 0)}, L"INTEL SSDSC2", 0, 62.0f, 1, true, true},
      {"190 intel 62 under 63", {Ata(190, 62, 0)}, L"intel ssd", 0, 63.0f, 0, false, false},
      {"NVMe 318K is 45C", {Nvme(0, L"Critical Warning"), Nvme(318)}, L"NVME", 0, 45.0f, 1, true,
       true},
      {"NVMe 318K under 46", {Nvme(0, L"Critical Warning"), Nvme(318)}, L"NVME", 0, 46.0f, 0,
       false, false},
      {"NVMe critical warning: spare below its threshold",
       {Nvme(0x01, L"Critical Warning"), Nvme(300)}, L"NVME", 0, 60.0f, 1, true, true},
  };
  // Each row builds a new machine, a copy of the configuration and a new monitor. No row sees
  // another row's warning memory or levels.
  for (const RuleCase& c : cases) {
    FakeSource machine;
    FakeDevice device;
    device.model = c.model;
    device.attributes = c.attributes;
    machine.devices[0] = device;
    appcore::AppConfig cfg = config;
    cfg.temperatureUnit = c.unit;
    cfg.warnLevelC = c.warnC;
    // Both levels come from the Celsius one, so a row compares the same level in either unit; 45.0
    // gives 113.
    cfg.warnLevelF = appcore::CelsiusToFahrenheit(c.warnC);
    appcore::HealthMonitor monitor(machine, cfg);
    int result = 0;
    // The results for every attribute id on device 0 are ORed together. In the NVMe rows the
    // critical warning record therefore counts as well as the temperature. With 0x01 the row is
    // flagged even though 300 K is 27C, well under 60.
    for (int id : machine.AttributeIds(0)) result |= monitor.CheckSMARTAttribute(0, id);
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(monitor.UpdateTrayStatus().warning, c.trayWarning) << c.what;
    // The returned text is dropped. DeviceProblem is read only after the status text for device 0
    // has been worked out.
    monitor.GetDeviceStatusText(0);
    EXPECT_EQ(monitor.DeviceProblem(0), c.statusProblem) << c.what;
  }
}

// Record 1 of an NVMe device holds the temperature. ReadTemperature returns 0 and 45 (318 - 273)
// for it, and 1 for record 0.
TEST_F(HealthTest, NvmeTemperatureIsRecordOne) {
  FakeDevice d;
  d.attributes = {Nvme(0, L"Critical Warning"), Nvme(318)};
  source.devices[3] = d;
  int celsius = 0;
  health::DriveSnapshot snapshot;
  // Snapshot returns 0 on success; the ASSERT stops the test before an unfilled snapshot is read.
  ASSERT_EQ(source.Snapshot(3, &snapshot), 0);
  EXPECT_EQ(health::ReadTemperature(snapshot, 1, &celsius), 0);
  EXPECT_EQ(celsius, 45);
  EXPECT_EQ(health::ReadTemperature(snapshot, 0, &celsius), 1);
}

TEST_F(HealthTest, WarnsOncePerChange) {
  FakeDevice d;
  d.attributes = {Ata(5, 36, 36, 0, L"Reallocated Sectors Count")};
  source.devices[0] = d;
  appcore::HealthMonitor monitor(source, config);
  // 36 against threshold 36 is exceeded. The message names the attribute and the model; the model
  // comes from the FakeDevice default, since d.model is never set here.
  EXPECT_EQ(monitor.CheckSMARTStatus(), 1);
  ASSERT_EQ(sink.shown.size(), 1u);
  EXPECT_EQ(sink.shown[0].title, appcore::LocText(sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL));
  EXPECT_NE(sink.shown[0].text.find(L"Reallocated Sectors Count"), std::wstring::npos);
  EXPECT_NE(sink.shown[0].text.find(L"TEST DISK"), std::wstring::npos);
  // Unchanged and still exceeded: no second message, but still counted.
  EXPECT_EQ(monitor.CheckSMARTStatus(), 0);
  EXPECT_EQ(monitor.CheckSMARTStatus(), 0);
  EXPECT_EQ(sink.shown.size(), 1u);
  // Changed and still exceeded: a second message.
  source.devices[0].attributes[0].current = 30;
  // 30 is still under 36 but differs from the remembered value, so it counts as a new warning.
  EXPECT_EQ(monitor.CheckSMARTStatus(), 1);
  EXPECT_EQ(sink.shown.size(), 2u);
  // Recovered, then back to the same value: a third.
  source.devices[0].attributes[0].current = 90;
  // 90 is above 36, so the attribute has recovered and its remembered value is cleared. The return
  // to 30 then warns again.
  EXPECT_EQ(monitor.CheckSMARTStatus(), 0);
  source.devices[0].attributes[0].current = 30;
  EXPECT_EQ(monitor.CheckSMARTStatus(), 1);
  EXPECT_EQ(sink.shown.size(), 3u);
}

// The warning memory starts empty, not at 0: an attribute that is already
// at 0 when the program starts is warned about once.
TEST_F(HealthTest, ZeroValueWarnsTheFirstTimeOnly) {
  FakeDevice d;
  d.attributes = {Ata(5, 0, 10, 0, L"Reallocated Sectors Count")};
  source.devices[0] = d;
  appcore::HealthMonitor monitor(source, config);
  EXPECT_EQ(monitor.CheckSMARTStatus(), 1);
  EXPECT_EQ(sink.shown.size(), 1u);
  EXPECT_EQ(monitor.CheckSMARTStatus(), 0);
  EXPECT_EQ(sink.shown.size(), 1u);
}

TEST_F(HealthTest, DoNothingStillReportsEveryTime) {
  config.tecAction = 0;
  FakeDevice d;
  d.attributes = {Ata(5, 36, 36)};
  source.devices[0] = d;
  appcore::HealthMonitor monitor(source, config);
  // Unlike WarnsOncePerChange, where a repeat returns 0, with action 0 every check returns 1 and
  // the sink stays empty.
  EXPECT_EQ(monitor.CheckSMARTStatus(), 1);
  EXPECT_EQ(monitor.CheckSMARTStatus(), 1);  // the changed flag stays set
  EXPECT_TRUE(sink.shown.empty());
}

TEST_F(HealthTest, WarningLevelChangeLetsTemperatureWarnAgain) {
  config.warnLevelC = 50.0f;
  FakeDevice d;
  d.attributes = {Ata(194, 100, 0, 57, L"Temperature")};
  source.devices[0] = d;
  appcore::HealthMonitor monitor(source, config);
  // The reading of 57 is above the level of 50.
  EXPECT_EQ(monitor.CheckSMARTStatus(), 1);  // delivered once
  EXPECT_EQ(sink.shown.size(), 1u);
  config.warnLevelC = 55.0f;
  EXPECT_EQ(monitor.CheckSMARTStatus(), 0);  // same value: no repeat
  // MarkTemperatureChanged lets the unchanged reading of 57 warn once more.
  monitor.MarkTemperatureChanged();
  EXPECT_EQ(monitor.CheckSMARTStatus(), 1);
  EXPECT_EQ(sink.shown.size(), 2u);
}

// An unreadable attribute, one with an empty name and an id the device lacks each return 1, yet
// none of them shows a message.
TEST_F(HealthTest, UnreadableValuesCountAsExceededWithoutWarning) {
  FakeDevice d;
  FakeAttribute broken = Ata(5, 50, 10);
  broken.readable = false;
  FakeAttribute unnamed = Ata(9, 50, 10, 0, L"");
  d.attributes = {broken, unnamed};
  source.devices[0] = d;
  appcore::HealthMonitor monitor(source, config);
  EXPECT_EQ(monitor.CheckSMARTAttribute(0, 5), 1);
  EXPECT_EQ(monitor.CheckSMARTAttribute(0, 9), 1);
  EXPECT_EQ(monitor.CheckSMARTAttribute(0, 77), 1);  // no such attribute
  EXPECT_TRUE(sink.shown.empty());
}

TEST_F(HealthTest, TrayTipNamesTheLastProblem) {
  FakeDevice a;
  a.attributes = {Ata(5, 100, 10)};
  FakeDevice b;
  b.attributes = {Ata(5, 5, 10, 0, L"Reallocated Sectors Count")};
  source.devices[0] = a;
  source.devices[2] = b;
  // Device 0 is fine (100 over 10), while device 2 is under its threshold (5 against 10). The tip
  // names device 2's attribute and the number 3, its index plus one.
  appcore::HealthMonitor monitor(source, config);
  appcore::TrayState tray = monitor.UpdateTrayStatus();
  EXPECT_TRUE(tray.warning);
  EXPECT_EQ(tray.tip, appcore::LocFormat(sw::TASKBAR_WARNING, L"Reallocated Sectors Count", 3));
  // With device 2 gone the tip returns to all-OK; with no devices at all there is no warning.
  source.devices.erase(2);
  tray = monitor.UpdateTrayStatus();
  EXPECT_FALSE(tray.warning);
  EXPECT_EQ(tray.tip, appcore::LocText(sw::TASKBAR_ALL_OK));
  source.devices.clear();
  EXPECT_FALSE(monitor.UpdateTrayStatus().warning);
}

TEST_F(HealthTest, DeviceStatusText) {
  FakeDevice d;
  d.attributes = {Ata(5, 100, 10)};
  d.driveNumbers = {2, 3};  // C: and D:
  source.devices[0] = d;
  source.volumes[L'C'] = {1000, 500};
  source.volumes[L'D'] = {1000, 100};  // exactly 10% free: fine
  appcore::HealthMonitor monitor(source, config);
  EXPECT_EQ(monitor.GetDeviceStatusText(0), appcore::LocText(sw::MISC_OK));
  EXPECT_FALSE(monitor.DeviceProblem(0));

  // 90 of 1000 is 9%, below the 10% that D: met before, so the status becomes a warning naming low
  // disk space.
  source.volumes[L'D'] = {1000, 90};  // 9% free
  std::wstring warning = appcore::LocText(sw::MISC_WARNING);
  EXPECT_EQ(monitor.GetDeviceStatusText(0),
            warning + L" (" + appcore::LocText(sw::DI_LIST_LOW_DISK_SPACE) + L")");
  EXPECT_TRUE(monitor.DeviceProblem(0));

  // Adding a temperature reading of 70 replaces the low-space reason, so a temperature problem is
  // named ahead of low space.
  source.devices[0].attributes.push_back(Ata(194, 100, 0, 70));
  EXPECT_EQ(monitor.GetDeviceStatusText(0),
            warning + L" (" + appcore::LocText(sw::DI_LIST_TEMP_WARNING) + L")");
  // With attribute 5 at its threshold of 10, the threshold reason is named ahead of both the
  // others.
  source.devices[0].attributes[0].current = 10;  // the first attribute decides
  EXPECT_EQ(monitor.GetDeviceStatusText(0),
            warning + L" (" + appcore::LocText(sw::DI_LIST_TEC_EXCEEDED) + L")");
}

TEST_F(HealthTest, AlertMailLines) {
  // The Fahrenheit unit puts "F" after the figures of the temperature alert. The second alert,
  // sent with the flag false, gets an empty unit.
  config.temperatureUnit = 1;
  FakeDevice d;
  source.devices[0] = d;
  appcore::HealthMonitor monitor(source, config);
  std::wstring subject, body;
  monitor.BuildAlert(0, L"Temperature", 113, 140, true, &subject, &body);
  EXPECT_NE(body.find(appcore::LocFormat(sw::EMAIL_DEVICE, L"TEST DISK")), std::wstring::npos);
  EXPECT_NE(body.find(appcore::LocFormat(sw::EMAIL_ACTUAL, 113, L"F") + L"\r\n"),
            std::wstring::npos);
  EXPECT_NE(body.find(appcore::LocFormat(sw::EMAIL_THRESHOLD, 140, L"F") + L"\r\n\r\n\r\n" +
                      appcore::LocFormat(sw::EMAIL_SPINDLEWATCH_INFO, L"Spindlewatch", L"V3.5",
                                         L"1004")),
            std::wstring::npos);
  // Without a model number the device line is left out.
  source.devices[0].model.clear();
  monitor.BuildAlert(0, L"Reallocated Sectors Count", 5, 10, false, &subject, &body);
  EXPECT_EQ(body.find(appcore::LocFormat(sw::EMAIL_DEVICE, L"")), std::wstring::npos);
  EXPECT_NE(body.find(appcore::LocFormat(sw::EMAIL_ACTUAL, 5, L"") + L"\r\n"),
            std::wstring::npos);
  // rfind starting at position 0 checks that the body begins with the condition label line.
  EXPECT_EQ(body.rfind(appcore::LocText(sw::EMAIL_THRESHOLD_EXCEED_CONDITION_LABEL) + L"\r\n", 0),
            0u);
}

// Setting TZ to UTC keeps the text independent of the host's zone. The expected day is written
// with a leading zero.
TEST(ClassicTime, Format) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(appcore::ClassicTimeText(315627835), "Wed Jan 02 02:23:55 1980");
}

}  // namespace
