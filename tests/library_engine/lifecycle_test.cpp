// The library's life through its exports on a simulated machine: Init
// scans, queries answer, re-Init is ignored, Refresh rescans, Cleanup ends.
#include <gtest/gtest.h>

#include <string>

#include "frame/library_state.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "platform/backends.h"
#include "platform/platform.h"

namespace {

// Loads a simulated machine from a fixture file and installs it as the current platform for the
// library's exports.
class LifecycleTest : public ::testing::Test {
 protected:
  bool Load(const std::string& machine) {
    std::string error;
    auto sim = platform::LoadSimulatedMachine(std::string(ENGINE_FIXTURE_DIR) + "/" + machine,
                                              &error);
    // On failure the error text is reported, null is installed, and the false return lets
    // ASSERT_TRUE stop the test.
    if (!sim) ADD_FAILURE() << error;
    platform::SetCurrentForTesting(sim);
    return sim != nullptr;
  }
  void TearDown() override {
    HwscopeDll_Smart_Cleanup();
    // Cleanup leaves a failed state such as HWSCOPE_E_NOT_ADMIN in place, so the state and engine
    // are reset by hand for the next test.
    hwscope::Library().state = HWSCOPE_E_NOT_INITIALISED;
    hwscope::Library().engine.reset();
    platform::SetCurrentForTesting(nullptr);
  }
};

// Walks one machine with a single drive through the whole cycle. Every expected value below comes
// from one_drive.json.
TEST_F(LifecycleTest, InitQueriesRefreshAndCleanup) {
  ASSERT_TRUE(Load("one_drive.json"));
  ASSERT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 1);
  const int device = HwscopeDll_Smart_GetSmartDeviceIDFirst();
  ASSERT_EQ(device, 0);

  wchar_t text[64];
  int len = 64;
  ASSERT_EQ(HwscopeDll_Smart_GetDeviceModelNumber(text, &len, device), 0);
  EXPECT_STREQ(text, L"WDC WD20EZRZ-00Z5HB0");
  unsigned ulen = 64;
  ASSERT_EQ(HwscopeDll_Smart_GetDeviceSerialNumber(text, &ulen, device), 0);
  EXPECT_STREQ(text, L"WD-WCC4M1234567");
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartAttr(device), 3);
  int value = 0;
  len = 4;
  // Reads attribute 5's exceeded value into a 4-byte int. The fixture drive reports 1.
  ASSERT_EQ(HwscopeDll_Smart_GetSmartAttributeByID(&value, &len, 5, HWSCOPE_VALUE_EXCEEDED, device), 0);
  EXPECT_EQ(value, 1);
  HwscopeDeviceInfo info;
  ASSERT_EQ(HwscopeDll_Smart_GetDeviceInfo(&info, device), 0);
  EXPECT_EQ(info.rotationRate, 5400);
  EXPECT_EQ(info.userSectors, 3907029168ull);

  int status = -1, remaining = -1;
  ASSERT_EQ(HwscopeDll_Smart_GetSelfTestStatus(device, &status, &remaining), 0);
  EXPECT_EQ(status, 0);  // no test has run
  EXPECT_EQ(remaining, 0);

  EXPECT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);  // ignored
  EXPECT_EQ(HwscopeDll_Smart_Refresh(false), 0);
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartAttr(device), 3);

  HwscopeDll_Smart_Cleanup();
  // Once Cleanup has run, the guard rejects queries even with a device id obtained before.
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartAttr(device), HWSCOPE_E_NOT_INITIALISED);
  // A new Init after Cleanup builds a fresh engine.
  EXPECT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);
  // The rebuilt engine rescans, so the same device again reports its 3 attributes.
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartAttr(device), 3);
}

TEST_F(LifecycleTest, InitWithoutAdministratorRights) {
  ASSERT_TRUE(Load("no_admin.json"));
  EXPECT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), HWSCOPE_E_NOT_ADMIN);
  // The failed Init's code is returned by later exports, and Cleanup does not change that.
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), HWSCOPE_E_NOT_ADMIN);
  HwscopeDll_Smart_Cleanup();
  EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), HWSCOPE_E_NOT_ADMIN);
}

}  // namespace

namespace {

// The init timeout reaches the running engine at once, so that a per-device
// refresh after it works under the new budget; no-wake waits for a refresh.
TEST_F(LifecycleTest, SettingsReachTheEngineAsItsOptions) {
  ASSERT_TRUE(Load("one_drive.json"));
  HwscopeDll_Smart_SetInitTimeout(1500);
  ASSERT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);
  // Init copies the stored timeout into the engine's options.
  EXPECT_EQ(hwscope::Library().engine->Options().initTimeoutMs, 1500);
  EXPECT_FALSE(hwscope::Library().engine->Options().noWake);
  HwscopeDll_Smart_SetInitTimeout(700);
  HwscopeExt_Smart_SetNoWake(1);
  // A later SetInitTimeout reaches the running engine at once. SetNoWake is only taken up by the
  // next Refresh.
  EXPECT_EQ(hwscope::Library().engine->Options().initTimeoutMs, 700);
  EXPECT_FALSE(hwscope::Library().engine->Options().noWake);
  ASSERT_EQ(HwscopeDll_Smart_Refresh(false), 0);
  EXPECT_TRUE(hwscope::Library().engine->Options().noWake);
  HwscopeExt_Smart_SetNoWake(0);
  // Both settings live in the library rather than in the engine, so they are put back to keep
  // later tests on the defaults.
  HwscopeDll_Smart_SetInitTimeout(hwscope::kDefaultInitTimeoutMs);
}

}  // namespace
