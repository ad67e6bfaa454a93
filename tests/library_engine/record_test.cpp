// A drive's record and the engine's options: a reset leaves every field of
// every record as a fresh one, and the engine works under the options it is
// given, not under process-wide settings.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine_probe.h"
#include "engine/smart_info.h"
#include "frame/library_state.h"
#include "frame/refresh_pipeline.h"
#include "platform/backends.h"
#include "platform/platform.h"

namespace {

using hwscope::CSMARTInfo;
using hwscope::EngineProbe;

TEST(DriveRecord, ResetLeavesEveryFieldFresh) {
  CSMARTInfo engine;
  hwscope::DeviceState& record = EngineProbe::Devices(engine)[3];
  record.identify[10] = 0x41;
  record.attributeCount = 2;
  record.attributes[0].value[0] = 5;
  record.attributeList.push_back(record.attributes[0]);
  record.selfTestStatus[1] = 0x24;
  record.powerMode = 2;
  record.kept = true;
  // The enclosure choice of the last acquisition is part of the record too.
  record.bridgeChoice.usbIdKnown = true;
  record.bridgeChoice.source = hwscope::BridgeChoice::Source::kTable;
  record.bridgeChoice.lineBridge = hwscope::kBridgeSat;
  record.bridgeChoice.origin = "usb_bridges.conf:12";
  record.bridgeChoice.note = "a note";
  EngineProbe::Drives(engine)[30].bridgeType = hwscope::kBridgeSat;
  EngineProbe::Drives(engine)[30].physicalList[0] = 3;

  engine.InitVars();

  const hwscope::DeviceState fresh;
  const hwscope::DeviceState& after = engine.DeviceRecord(3);
  EXPECT_EQ(after.identify[10], 0);
  EXPECT_EQ(after.attributeCount, 0);
  EXPECT_EQ(after.attributes[0].value[0], 0);
  EXPECT_TRUE(after.attributeList.empty());
  EXPECT_EQ(after.selfTestStatus[1], 0);
  EXPECT_EQ(after.powerMode, 0);
  EXPECT_FALSE(after.kept);
  EXPECT_EQ(after.handle, platform::kInvalidHandle);
  EXPECT_FALSE(after.bridgeChoice.usbIdKnown);
  EXPECT_EQ(after.bridgeChoice.source, fresh.bridgeChoice.source);
  EXPECT_EQ(after.bridgeChoice.lineBridge, fresh.bridgeChoice.lineBridge);
  EXPECT_TRUE(after.bridgeChoice.origin.empty());
  EXPECT_TRUE(after.bridgeChoice.note.empty());
  EXPECT_EQ(engine.Row(30).bridgeType, hwscope::kBridgeNone);
  EXPECT_EQ(engine.Row(30).physicalList[0], -1);
}

TEST(DriveRecord, OutOfRangeGivesAnEmptyRecord) {
  CSMARTInfo engine;
  EngineProbe::Devices(engine)[0].identify[0] = 1;
  EXPECT_EQ(engine.DeviceRecord(-1).identify[0], 0);
  EXPECT_EQ(engine.DeviceRecord(hwscope::kMaxDevices).identify[0], 0);
  EXPECT_EQ(engine.Row(hwscope::kMaxDriveRows).present, 0);
  EXPECT_EQ(engine.RowOf(0), nullptr);  // no drive row holds it
}

TEST(EngineOptions, GivenAtConstructionAndByTheRefresh) {
  hwscope::EngineOptions options;
  options.initTimeoutMs = 1234;
  options.noWake = true;
  CSMARTInfo engine(options);
  EXPECT_EQ(engine.Options().initTimeoutMs, 1234);
  EXPECT_TRUE(engine.Options().noWake);
  EXPECT_FALSE(engine.Options().acquireInTurn);

  // The process-wide settings do not reach an engine that is not given them.
  hwscope::Library().initTimeoutMs = 77;
  hwscope::Library().noWake = false;
  EXPECT_EQ(engine.Options().initTimeoutMs, 1234);
  // The refresh hands the engine the options it runs under.
  std::string error;
  auto sim = platform::LoadSimulatedMachine(std::string(ENGINE_FIXTURE_DIR) + "/one_drive.json",
                                            &error);
  ASSERT_TRUE(sim) << error;
  platform::SetCurrentForTesting(sim);
  options.initTimeoutMs = 50;
  options.noWake = false;
  options.acquireInTurn = true;
  EXPECT_EQ(hwscope::RunRefreshPipeline(engine, options, false), 0);
  EXPECT_EQ(engine.GetNumSmartDevices(), 1);
  EXPECT_EQ(engine.Options().initTimeoutMs, 50);
  EXPECT_FALSE(engine.Options().noWake);
  EXPECT_TRUE(engine.Options().acquireInTurn);
  hwscope::Library().initTimeoutMs = hwscope::kDefaultInitTimeoutMs;
  engine.InitVars();
  platform::SetCurrentForTesting(nullptr);
}

}  // namespace
