// The snapshot export against the single exports it stands for, on the
// demo machine: one call per drive gives what the many calls give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "health/smart_source.h"
#include "health/verdict.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"

namespace {

class SnapshotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The demo machine, read in this process with no helper socket set.
    setenv("SPINDLEWATCH_MACHINE", SW_RESOURCES_DIR "/machines/demo.json", 1);
    unsetenv("HWSCOPE_HELPER_SOCKET");
    ASSERT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);
  }
  static void TearDownTestSuite() { HwscopeDll_Smart_Cleanup(); }
};

TEST_F(SnapshotTest, OneCallGivesWhatTheSingleExportsGive) {
  health::LibrarySmartSource source;
  int checked = 0;
  // Walks every device the library lists, from First until Next returns a negative number.
  for (int device = HwscopeDll_Smart_GetPhysicalDeviceIDFirst(); device >= 0;
       device = HwscopeDll_Smart_GetPhysicalDeviceIDNext()) {
    health::DriveSnapshot one;
    ASSERT_EQ(source.Snapshot(device, &one), 0);
    // Checked for every drive, including ones that fail the Smart() test and are skipped below.
    EXPECT_EQ(one.smartResult, HwscopeDll_Smart_IsValidSmartDevice(device));
    EXPECT_EQ(one.powerMode, HwscopeExt_Smart_GetPowerMode(device));
    if (!one.Smart()) continue;
    health::DriveSnapshot many;
    // The qualified call skips LibrarySmartSource's own Snapshot and runs the base class's, which
    // gathers the same drive through the single exports.
    ASSERT_EQ(source.health::SmartSource::Snapshot(device, &many), 0);
    EXPECT_EQ(one.model, many.model);
    EXPECT_EQ(one.serial, many.serial);
    ASSERT_EQ(one.volumes.size(), many.volumes.size());
    for (std::size_t i = 0; i < one.volumes.size(); ++i) {
      EXPECT_EQ(one.volumes[i].number, many.volumes[i].number);
      EXPECT_EQ(one.volumes[i].letter, many.volumes[i].letter);
    }
    ASSERT_EQ(one.attributes.size(), many.attributes.size()) << device;
    for (std::size_t i = 0; i < one.attributes.size(); ++i) {
      const health::AttributeSnapshot& a = one.attributes[i];
      const health::AttributeSnapshot& b = many.attributes[i];
      EXPECT_EQ(a.id, b.id);
      EXPECT_EQ(a.nvme, b.nvme);
      EXPECT_EQ(a.current, b.current);
      EXPECT_EQ(a.worst, b.worst);
      EXPECT_EQ(a.threshold, b.threshold);
      EXPECT_EQ(a.exceeded, b.exceeded);
      EXPECT_EQ(a.raw, b.raw) << device << " " << a.id;
      EXPECT_EQ(a.name, b.name);
      // The estimate is asked again through the single export for the same attribute and device;
      // both its result code and its first time must match the snapshot's.
      long long first = 0, second = 0;
      EXPECT_EQ(a.estimateResult, HwscopeDll_Smart_EstimateTECByAttributeID(&first, &second, a.id, device));
      EXPECT_EQ(a.predictedFirst, first);
    }
    // The ATA self-test status of the last read, without a command.
    if (!one.Nvme()) {
      int status = -1, remaining = -1;
      // The single export's status must equal the snapshot's; the snapshot takes it from the last
      // read without sending a command to the drive.
      ASSERT_EQ(HwscopeDll_Smart_GetSelfTestStatus(device, &status, &remaining), 0);
      ASSERT_TRUE(one.selfTestStatus.has_value());
      EXPECT_EQ(*one.selfTestStatus, status);
    }
    ++checked;
  }
  // At least five drives must reach the full comparison, so a machine with few SMART drives cannot
  // pass unnoticed.
  EXPECT_GE(checked, 5);
}

TEST_F(SnapshotTest, RefusesBadCallers) {
  HwscopeSnapshot record{};
  // A size other than sizeof the record is refused with HWSCOPE_E_BUFFER, as is a null record.
  record.size = 12;  // a caller built against another layout
  EXPECT_EQ(HwscopeExt_Smart_GetSnapshot(&record, 0, 0), HWSCOPE_E_BUFFER);
  EXPECT_EQ(HwscopeExt_Smart_GetSnapshot(nullptr, 0, 0), HWSCOPE_E_BUFFER);
  record.size = sizeof record;
  // With the size right, an unknown device number and a negative one both give
  // HWSCOPE_E_BAD_DEVICE.
  EXPECT_EQ(HwscopeExt_Smart_GetSnapshot(&record, 99, 0), HWSCOPE_E_BAD_DEVICE);
  EXPECT_EQ(HwscopeExt_Smart_GetSnapshot(&record, -1, 0), HWSCOPE_E_BAD_DEVICE);
}

// A drive left asleep shows its last reading; one from the history keeps no
// thresholds, and its 0 is not shown as the drive's.
TEST_F(SnapshotTest, ThresholdsTheHistoryDidNotKeepAreUnknown) {
  struct Case {
    const char* what;
    int powerMode;
    int threshold;
    bool known;
  } const cases[] = {
      {"asleep, last reading from the history", HWSCOPE_POWER_STANDBY, 0, false},
      {"asleep in sleep mode", HWSCOPE_POWER_SLEEP, 0, false},
      {"asleep, kept from an earlier read", HWSCOPE_POWER_STANDBY, 10, true},
      {"awake, an attribute without a threshold", HWSCOPE_POWER_ACTIVE, 0, true},
  };
  // Traces: a 0 threshold is unknown only while the drive is in standby or sleep; a non-zero one
  // while asleep, or 0 while active, counts as known.
  for (const Case& c : cases) {
    auto record = std::make_unique<HwscopeSnapshot>();
    // The size is set to the full record, as the export's check requires.
    record->size = sizeof(HwscopeSnapshot);
    record->powerMode = c.powerMode;
    record->attributeCount = 1;
    record->attributes[0].id = 5;
    record->attributes[0].current = 100;
    record->attributes[0].threshold = c.threshold;
    // FromRecord decides thresholdKnown from the power mode and the threshold alone; no library
    // call is made here.
    const health::DriveSnapshot drive = health::FromRecord(*record);
    ASSERT_EQ(drive.attributes.size(), 1u) << c.what;
    EXPECT_EQ(drive.attributes[0].thresholdKnown, c.known) << c.what;
    // The verdict has to carry the attribute's thresholdKnown through unchanged.
    health::LibrarySmartSource space;
    const health::DriveVerdict verdict = health::Judge(drive, health::Options{}, space);
    ASSERT_NE(verdict.Find(5), nullptr) << c.what;
    EXPECT_EQ(verdict.Find(5)->thresholdKnown, c.known) << c.what;
  }
}

}  // namespace
