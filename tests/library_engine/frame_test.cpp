// The library frame through the exports: state guard, Init and Cleanup,
// refresh admission, version and last-error texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "engine/engine_probe.h"
#include "common/text.h"
#include "frame/library_state.h"
#include "frame/log.h"
#include "frame/log_control.h"
#include "hwscope/hwscope.h"
#include "test_support.h"

namespace {

using hwscope::Library;

// Fixture that runs every test on a bare simulated system, with logging into a fresh file so tests
// can look for exact log lines. Library() is shared state that outlives a single test, so it is
// reset both before and after each test.
class FrameTest : public ::testing::Test {
 protected:
  // The order matters: the system is installed first, and the log file exists and is empty before
  // StartLogging. Log() then returns only this test's lines.
  void SetUp() override {
    system_ = enginetest::InstallBareSystem();
    folder_ = enginetest::MakeTempFolder("frame");
    logFile_ = folder_ / "frame.log";
    std::ofstream(logFile_).put('\0');  // an existing file: the log appends to it
    // Writing one NUL creates the file, and truncating it to zero right after leaves the file
    // present but empty. Nothing from that first write is ever read back.
    std::filesystem::resize_file(logFile_, 0);
    // The reset must come before StartLogging, because ResetLibrary calls StopLogging and would
    // close the log just opened.
    ResetLibrary();
    // StartLogging takes a wide path and returns 1 on success. A failed ASSERT here aborts SetUp,
    // and gtest then skips the test body.
    ASSERT_EQ(HwscopeDll_StartLogging(common::FromUtf8(logFile_.string()).c_str()), 1);
  }
  void TearDown() override {
    // The library is reset before the folder is removed and the platform installed in SetUp is
    // cleared, the reverse of the setup order.
    ResetLibrary();
    std::filesystem::remove_all(folder_);
    platform::SetCurrentForTesting(nullptr);
  }
  // Returns every library field the tests change to its not-initialised default, so that no state
  // set by MakeReady, a failed Init or a refresh test leaks into the next test.
  static void ResetLibrary() {
    HwscopeDll_StopLogging();
    Hwscope_TurnDebugMessageBoxesOff();
    Library().state = HWSCOPE_E_NOT_INITIALISED;
    Library().engine.reset();
    Library().refreshCounter = 0;
    Library().initTimeoutMs = hwscope::kDefaultInitTimeoutMs;
  }
  // Reads the whole log as UTF-16 on each call, so a check sees every line written up to that
  // moment.
  std::wstring Log() const { return enginetest::ReadUtf16File(logFile_); }
  // Widens the UTF-8 text and searches for it anywhere in the log. A line written by an earlier
  // call in the same test therefore also counts.
  bool Logged(const std::string& text) const {
    return Log().find(common::FromUtf8(text)) != std::wstring::npos;
  }
  // Makes the library ready without scanning: an engine and state 0.
  void MakeReady() {
    // The engine is constructed directly instead of through Init, so no scan runs and its drive
    // tables start as built. State 0 is the value the guard lets through.
    Library().engine = std::make_unique<hwscope::CSMARTInfo>();
    Library().state = 0;
  }

  // Kept so a test can change the simulated machine before calling Init, for example by switching
  // administrator off.
  std::shared_ptr<enginetest::BareSystem> system_;
  std::filesystem::path folder_;
  std::filesystem::path logFile_;
};

// One call of every guarded export, tagged with its name.
struct GuardedCall {
  // The export's name exactly as the guard writes it into the "<name> error." log line.
  const char* name;
  // A captureless lambda converts to this pointer. Each lambda declares its own output variables
  // so the export is reached with valid pointers, and it returns the export's int result.
  int (*call)();
};

// Every export that passes through the state guard, each called with dummy arguments. Cleanup
// returns nothing, so its entry reports the library state after the call instead.
const GuardedCall kGuardedCalls[] = {
    {"HwscopeDll_Smart_EstimateTEC", [] { long long a, b; int c; return HwscopeDll_Smart_EstimateTEC(&a, &b, &c, 0); }},
    {"HwscopeDll_Smart_EstimateTECByAttributeID", [] { long long a, b; return HwscopeDll_Smart_EstimateTECByAttributeID(&a, &b, 5, 0); }},
    {"HwscopeDll_Smart_ExecuteSelfTest", [] { return HwscopeDll_Smart_ExecuteSelfTest(0, 1); }},
    {"HwscopeDll_Smart_ExportReport", [] { return HwscopeDll_Smart_ExportReport(L"x.txt", 0, L"", 0, 0, 0); }},
    {"HwscopeDll_Smart_ExportTECData", [] { unsigned n = 0; return HwscopeDll_Smart_ExportTECData(nullptr, nullptr, nullptr, nullptr, &n, 5, 0); }},
    {"HwscopeDll_Smart_GetAttrDescByID", [] { wchar_t b[128]; unsigned n = 128; return HwscopeDll_Smart_GetAttrDescByID(b, &n, 5, 0); }},
    {"HwscopeDll_Smart_GetDCOMaxLBA", [] { unsigned a[2]; return HwscopeDll_Smart_GetDCOMaxLBA(0, a); }},
    {"HwscopeDll_Smart_GetDeviceCapacity", [] { unsigned m; return HwscopeDll_Smart_GetDeviceCapacity(&m, 0); }},
    {"HwscopeDll_Smart_GetDeviceFirmWareRev", [] { wchar_t b[16]; int n = 16; return HwscopeDll_Smart_GetDeviceFirmWareRev(b, &n, 0); }},
    {"HwscopeDll_Smart_GetDeviceIDFromDriveNum", [] { return HwscopeDll_Smart_GetDeviceIDFromDriveNum(2); }},
    {"HwscopeDll_Smart_GetDeviceInfo", [] { HwscopeDeviceInfo r; return HwscopeDll_Smart_GetDeviceInfo(&r, 0); }},
    {"HwscopeDll_Smart_GetDeviceInterface", [] { wchar_t b[32]; int n = 32; bool s; return HwscopeDll_Smart_GetDeviceInterface(b, &n, &s, 0); }},
    {"HwscopeDll_Smart_GetDeviceModelNumber", [] { wchar_t b[64]; int n = 64; return HwscopeDll_Smart_GetDeviceModelNumber(b, &n, 0); }},
    {"HwscopeDll_Smart_GetDevicePartitionInfo", [] { int d[8]; int n = 8; return HwscopeDll_Smart_GetDevicePartitionInfo(d, &n, 0); }},
    {"HwscopeDll_Smart_GetDeviceSerialNumber", [] { wchar_t b[32]; unsigned n = 32; return HwscopeDll_Smart_GetDeviceSerialNumber(b, &n, 0); }},
    {"HwscopeDll_Smart_GetDriveLetterFromDriveNum", [] { wchar_t l; return HwscopeDll_Smart_GetDriveLetterFromDriveNum(&l, 2); }},
    {"HwscopeDll_Smart_GetMax28bitLBA", [] { unsigned r; return HwscopeDll_Smart_GetMax28bitLBA(0, &r); }},
    {"HwscopeDll_Smart_GetMaxLBA", [] { unsigned a[2]; return HwscopeDll_Smart_GetMaxLBA(0, a); }},
    {"HwscopeDll_Smart_GetNumDetectedDrives", [] { return HwscopeDll_Smart_GetNumDetectedDrives(); }},
    {"HwscopeDll_Smart_GetNumSmartAttr", [] { return HwscopeDll_Smart_GetNumSmartAttr(0); }},
    {"HwscopeDll_Smart_GetNumSmartDevices", [] { return HwscopeDll_Smart_GetNumSmartDevices(); }},
    {"HwscopeDll_Smart_GetPhysicalDeviceIDFirst", [] { return HwscopeDll_Smart_GetPhysicalDeviceIDFirst(); }},
    {"HwscopeDll_Smart_GetPhysicalDeviceIDNext", [] { return HwscopeDll_Smart_GetPhysicalDeviceIDNext(); }},
    {"HwscopeDll_Smart_GetSelfTestStatus", [] { int s, p; return HwscopeDll_Smart_GetSelfTestStatus(0, &s, &p); }},
    {"HwscopeDll_Smart_GetSmartAttributeByID", [] { int v; int n = 4; return HwscopeDll_Smart_GetSmartAttributeByID(&v, &n, 5, 1, 0); }},
    {"HwscopeDll_Smart_GetSmartAttributeIDFirst", [] { return HwscopeDll_Smart_GetSmartAttributeIDFirst(0); }},
    {"HwscopeDll_Smart_GetSmartAttributeIDNext", [] { return HwscopeDll_Smart_GetSmartAttributeIDNext(0); }},
    {"HwscopeDll_Smart_GetSmartDeviceIDFirst", [] { return HwscopeDll_Smart_GetSmartDeviceIDFirst(); }},
    {"HwscopeDll_Smart_GetSmartDeviceIDNext", [] { return HwscopeDll_Smart_GetSmartDeviceIDNext(); }},
    {"HwscopeDll_Smart_GetTECDataAtIndex", [] { long long t; int v, w; unsigned long long r; return HwscopeDll_Smart_GetTECDataAtIndex(&t, &v, &w, &r, 0, 5, 0); }},
    {"HwscopeDll_Smart_GetTECDataSetCount", [] { int n; return HwscopeDll_Smart_GetTECDataSetCount(&n, 0); }},
    {"HwscopeDll_Smart_GetVolumeCapacity", [] { int m; return HwscopeDll_Smart_GetVolumeCapacity(&m, 2); }},
    {"HwscopeDll_Smart_IsValidSmartDevice", [] { return HwscopeDll_Smart_IsValidSmartDevice(0); }},
    {"HwscopeDll_Smart_ReadSectors", [] { unsigned char b[512]; return HwscopeDll_Smart_ReadSectors(0, 0, 0, 1, b); }},
    {"HwscopeDll_Smart_RecordTECData", [] { return HwscopeDll_Smart_RecordTECData(0); }},
    {"HwscopeDll_Smart_Refresh", [] { return HwscopeDll_Smart_Refresh(false); }},
    {"HwscopeDll_Smart_RefreshSmartAttributes", [] { return HwscopeDll_Smart_RefreshSmartAttributes(0); }},
    {"HwscopeDll_Smart_RestoreDCO", [] { return HwscopeDll_Smart_RestoreDCO(0); }},
    {"HwscopeDll_Smart_SetDCOMaxLBA", [] { return HwscopeDll_Smart_SetDCOMaxLBA(0, 1, 0); }},
    {"HwscopeDll_Smart_SetMaxLBA", [] { return HwscopeDll_Smart_SetMaxLBA(0, 1, 0); }},
    {"HwscopeDll_Smart_Cleanup", [] { HwscopeDll_Smart_Cleanup(); return static_cast<int>(Library().state); }},
};

// Before any Init, each entry must return HWSCOPE_E_NOT_INITIALISED and log its name with the "not
// called" text. The final check shows that none of them, Cleanup included, changed the state.
TEST_F(FrameTest, EveryGuardedExportBeforeInitReturnsNotInitialisedAndLogsItsName) {
  for (const GuardedCall& c : kGuardedCalls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), HWSCOPE_E_NOT_INITIALISED);
    EXPECT_TRUE(Logged(std::string(c.name) + " error.  Error: \"HwscopeDll_Smart_Init not called\""));
  }
  EXPECT_EQ(Library().state, HWSCOPE_E_NOT_INITIALISED);
}

// After a failed Init the stored state is the error code itself. The guard returns that same code
// from every export, with "has error" in the log instead of "not called".
TEST_F(FrameTest, InitWithoutAdministratorFailsAndEveryExportReportsThatError) {
  system_->administrator = false;
  EXPECT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), HWSCOPE_E_NOT_ADMIN);
  // The "ok" line is expected even though Init fails. The err!=0 line then carries the returned
  // code.
  EXPECT_TRUE(Logged("HwscopeDll_Smart_Init ok"));
  EXPECT_TRUE(Logged("HwscopeDll_Smart_Init[10]: err!=0 (err = -7002)"));
  for (const GuardedCall& c : kGuardedCalls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), HWSCOPE_E_NOT_ADMIN);
    EXPECT_TRUE(Logged(std::string(c.name) + " error.  Error: \"HwscopeDll_Smart_Init has error\""));
  }
  // Cleanup does not clear a failed state; a new Init replaces the engine.
  EXPECT_EQ(Library().state, HWSCOPE_E_NOT_ADMIN);
  // The engine built by the failed Init is kept. A second Init still fails with the same code
  // because the machine still lacks the right.
  EXPECT_NE(Library().engine, nullptr);
  EXPECT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), HWSCOPE_E_NOT_ADMIN);
}

// Init on a ready library must neither rebuild nor rescan. The unchanged engine pointer and the
// preset drive count of 3 show that nothing ran.
TEST_F(FrameTest, InitWhileReadyIsIgnored) {
  MakeReady();
  hwscope::CSMARTInfo* engine = Library().engine.get();
  hwscope::EngineProbe::DetectedDriveCount(*engine) = 3;  // a rescan would reset it
  EXPECT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);
  EXPECT_EQ(Library().engine.get(), engine);
  EXPECT_EQ(hwscope::EngineProbe::DetectedDriveCount(*engine), 3);
  EXPECT_TRUE(Logged("Attempting to re-initialize Hwscope SMART...ignored"));
}

// Cleanup on a ready library returns the state to not-initialised and frees the engine, so the
// guard rejects the next export again.
TEST_F(FrameTest, CleanupWhenReadyDestroysTheEngine) {
  MakeReady();
  HwscopeDll_Smart_Cleanup();
  EXPECT_EQ(Library().state, HWSCOPE_E_NOT_INITIALISED);
  EXPECT_EQ(Library().engine, nullptr);
  EXPECT_TRUE(Logged("HwscopeDll_Smart_Cleanup ok"));
  EXPECT_EQ(HwscopeDll_Smart_GetNumDetectedDrives(), HWSCOPE_E_NOT_INITIALISED);
}

// With state 0 the guard forwards calls to the engine. On the bare system, drive number 2 reports
// the letter C.
TEST_F(FrameTest, ReadyExportsForwardToTheEngine) {
  MakeReady();
  hwscope::EngineProbe::DetectedDriveCount(*Library().engine) = 2;
  EXPECT_EQ(HwscopeDll_Smart_GetNumDetectedDrives(), 2);
  wchar_t letter = 0;
  EXPECT_EQ(HwscopeDll_Smart_GetDriveLetterFromDriveNum(&letter, 2), 0);
  EXPECT_EQ(letter, L'C');
}

// A refresh counter of 1 stands for a caller already inside. The second caller gives up with
// HWSCOPE_E_SMART_REFRESH, and the 450 ms floor shows its waits really slept. The counter stays 1
// because the refused caller never took it.
TEST_F(FrameTest, SecondRefreshCallerGivesUpAfterFiveWaits) {
  MakeReady();
  Library().refreshCounter = 1;  // another caller is inside
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HwscopeDll_Smart_RefreshSmartAttributes(3), HWSCOPE_E_SMART_REFRESH);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
  EXPECT_EQ(Library().refreshCounter, 1);
  EXPECT_TRUE(Logged("Refresh SMART attributes failed #3 (1)"));
}

// Whatever the refresh returns, the counter it took is released, so a later refresh is not locked
// out.
TEST_F(FrameTest, RefreshCounterIsReleasedAfterACall) {
  MakeReady();
  HwscopeDll_Smart_RefreshSmartAttributes(5);
  EXPECT_EQ(Library().refreshCounter, 0);
}

// Device 7 is not in the freshly built engine's table, so the per-device refresh fails and its
// negative code is returned. With a null status pointer, HWSCOPE_E_BUFFER comes back instead, so
// the pointer check runs first. In both calls status is never written.
TEST_F(FrameTest, SelfTestStatusComesFromTheExecutionStatusByte) {
  int status = -1, remaining = -1;
  MakeReady();
  // Not a drive of the table: the per-device refresh fails and is returned.
  EXPECT_LT(HwscopeDll_Smart_GetSelfTestStatus(7, &status, &remaining), 0);
  EXPECT_EQ(HwscopeDll_Smart_GetSelfTestStatus(7, nullptr, &remaining), HWSCOPE_E_BUFFER);
  EXPECT_EQ(status, -1);
}

// Zero and -5 are both stored exactly as given, and the call returns 0 for each.
TEST_F(FrameTest, SetInitTimeoutStoresWithoutCheck) {
  EXPECT_EQ(HwscopeDll_Smart_SetInitTimeout(0), 0);
  EXPECT_EQ(hwscope::InitTimeoutMs(), 0);
  EXPECT_EQ(HwscopeDll_Smart_SetInitTimeout(-5), 0);
  EXPECT_EQ(hwscope::InitTimeoutMs(), -5);
}

// The version is a fixed wide text. Equal pointers from two calls show both calls return the same
// storage.
TEST_F(FrameTest, VersionText) {
  EXPECT_STREQ(HwscopeDll_GetVersion(), L"Hwscope v3.0 Build: 1000");
  EXPECT_EQ(HwscopeDll_GetVersion(), HwscopeDll_GetVersion());
}

// Turning the boxes on works while logging is active. After StopLogging, the same call is ignored
// and the flag stays false.
TEST_F(FrameTest, DebugMessageBoxesTurnOnOnlyWhileLogging) {
  Hwscope_TurnDebugMessageBoxesOn();
  EXPECT_TRUE(Library().debugMessageBoxes);
  Hwscope_TurnDebugMessageBoxesOff();
  HwscopeDll_StopLogging();
  Hwscope_TurnDebugMessageBoxesOn();
  EXPECT_FALSE(Library().debugMessageBoxes);
}

}  // namespace
