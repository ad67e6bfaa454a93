// All devices and volumes acquired side by side: the same results, history
// files and log stretches as reading them one at a time, one budget for any
// number of hung drives, and workers left behind that never reach the
// engine.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "engine/engine_probe.h"
#include "acquisition/device_worker.h"
#include "enumeration/volume_mapping.h"
#include "frame/library_state.h"
#include "history/history_path.h"
#include "hwscope/hwscope.h"
#include "sim_library.h"

namespace hwscope_test {
namespace {

constexpr int kBudgetMs = 1000;
constexpr int kHangMs = 2500;  // well past the budget: the worker is left behind
constexpr std::time_t kNow = 1700000000;

// Everything a refresh leaves in the engine, as text.
std::string Dump() {
  const hwscope::CSMARTInfo& e = Engine();
  std::ostringstream out;
  out << "detected " << hwscope::EngineProbe::DetectedDriveCount(e) << " smart " << hwscope::EngineProbe::SmartDeviceCount(e) << "\nphysical";
  for (int d : hwscope::EngineProbe::PhysicalDeviceIds(e)) out << ' ' << d;
  out << "\nsmart list";
  for (int d : hwscope::EngineProbe::SmartDeviceIds(e)) out << ' ' << d;
  out << '\n';
  for (int i = 0; i < hwscope::kMaxDriveRows; ++i) {
    const hwscope::DriveRow& r = hwscope::EngineProbe::Drives(e)[i];
    if (!r.present && r.physicalCount == 0) continue;
    out << "row " << i << ": present " << int(r.present) << " smartRow " << r.smartRow << " capable "
        << r.smartCapable << " type " << r.driveType << " letter " << char(r.driveLetter ? r.driveLetter : '-')
        << " covered " << int(r.covered) << " ordinal " << r.detectedOrdinal << " bus " << r.busType
        << " bridge " << r.bridgeType << " capacity " << r.capacity << " chs " << r.cylinders << '/'
        << r.tracksPerCylinder << '/' << r.sectorsPerTrack << '/' << r.bytesPerSector << " address "
        << int(r.scsiAddress[0]) << '.' << int(r.scsiAddress[1]) << '.' << int(r.scsiAddress[2]) << '.'
        << int(r.scsiAddress[3]) << " disks";
    for (int k = 0; k < r.physicalCount; ++k) out << ' ' << r.physicalList[k];
    out << " volumes";
    for (int k = 0; k < r.volumeCount; ++k)
      out << ' ' << r.volumeList[k] << char(r.volumeLetters[k] ? r.volumeLetters[k] : '-') << r.volumeSizes[k];
    out << '\n';
  }
  for (int d = 0; d < hwscope::kMaxDevices; ++d) {
    const hwscope::DeviceState& s = hwscope::EngineProbe::Devices(e)[d];
    std::string bytes(reinterpret_cast<const char*>(s.identify), sizeof s.identify);
    bytes.append(reinterpret_cast<const char*>(&s.version), sizeof s.version);
    bytes.append(reinterpret_cast<const char*>(s.selfTestStatus), sizeof s.selfTestStatus);
    for (const hwscope::AttributeRecord& a : s.attributes) {
      bytes.append(reinterpret_cast<const char*>(a.value), sizeof a.value);
      bytes.append(reinterpret_cast<const char*>(a.threshold), sizeof a.threshold);
      bytes.append(reinterpret_cast<const char*>(a.name), sizeof a.name);
    }
    for (const hwscope::AttributeRecord& a : s.attributeList)
      bytes.append(reinterpret_cast<const char*>(a.value), sizeof a.value);
    if (bytes.find_first_not_of('\0') == std::string::npos && s.handle == platform::kInvalidHandle) continue;
    out << "device " << d << ": open " << (s.handle != platform::kInvalidHandle) << " count "
        << s.attributeCount << " listed " << s.attributeList.size() << " revisions " << s.smartRevision
        << '/' << s.thresholdRevision << " bytes " << std::hash<std::string>()(bytes) << '\n';
  }
  return out.str();
}

// The log without each line's time and thread: what was logged, in order.
std::string Messages(const std::string& log) {
  static const std::regex kPrefix(R"((^|\n)[0-9]+\.[0-9]{3}s - Hwscope: (HwscopeDll: \S+ \S+ - )?)");
  static const std::regex kThread(R"(\(threadid: [0-9]+\))");
  return std::regex_replace(std::regex_replace(log, kPrefix, "$1"), kThread, "(thread)");
}

std::map<std::string, std::string> FilesIn(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// True once every worker the engine still keeps (left behind) has ended.
bool WorkersEnded() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    bool running = false;
    for (const auto& w : hwscope::EngineProbe::AcquisitionWorkers(Engine())) running = running || (w && !w->gate.Done());
    for (const auto& m : hwscope::EngineProbe::VolumeMappings(Engine())) running = running || (m && !m->gate.Done());
    if (!running) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

struct Outcome {
  int result = 0;
  std::string engine;
  std::string log;
  std::map<std::string, std::string> history;
};

class ParallelAcquisitionTest : public LibraryTest {
 protected:
  void TearDown() override {
    hwscope::Library().acquireInTurn = false;
    hwscope::history::SetHistoryFolderForTesting("");
    LibraryTest::TearDown();
  }

  // Init with history recording on a fresh copy of the machine.
  Outcome Acquire(const std::string& json, bool inTurn) {
    Outcome o;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("hwscope-parallel-" + std::to_string(::getpid()) + (inTurn ? "-turn" : "-together"));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    hwscope::history::SetHistoryFolderForTesting(folder.string());
    hwscope::Library().acquireInTurn = inTurn;
    if (!Load(json)) return o;
    HwscopeDll_Smart_SetInitTimeout(kBudgetMs);
    {
      LogCapture log;
      o.result = HwscopeDll_Smart_Init(false, nullptr, true);
      o.log = Messages(log.Text());
      o.engine = Dump();
      // Late lines of workers left behind must not reach the next run's log.
      EXPECT_TRUE(WorkersEnded());
    }
    HwscopeDll_Smart_Cleanup();
    o.history = FilesIn(folder);
    std::filesystem::remove_all(folder);
    return o;
  }
};

std::string WithClock(const std::string& json) {
  nlohmann::json machine = nlohmann::json::parse(json);
  machine["now"] = kNow;
  return machine.dump();
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Drives behind every kind of path at different speeds, so that their
// workers' lines would interleave; a hung drive; a volume over two disks;
// a removable volume on a disk that a fixed one already lists (read twice).
const char kMixedMachine[] = R"({"drives": [
  {"number": 0, "serial": "HUNG0", "faults": {"hang_ms": 2500}},
  {"number": 1, "bus": "USB", "bridge": "sat", "serial": "SAT1", "latency_ms": 15},
  {"number": 2, "kind": "nvme", "serial": "NVME2", "latency_ms": 5,
   "nvme_health": {"temperature": 310, "power_on_hours": 77}},
  {"number": 3, "bus": "USB", "bridge": "cypress", "serial": "CYP3", "latency_ms": 10},
  {"number": 4, "kind": "nvme", "bus": "USB", "bridge": "jms583", "serial": "JMS4"},
  {"number": 5, "serial": "BARE5", "latency_ms": 3}],
 "volumes": [
  {"letter": "C", "disks": [1], "size": 1000000},
  {"letter": "D", "disks": [0], "size": 2000000},
  {"letter": "E", "disks": [2, 3], "size": 3000000},
  {"letter": "F", "type": "removable", "disks": [1], "size": 1000000},
  {"letter": "G", "type": "removable", "disks": [4], "no_media": true},
  {"letter": "H", "disks": [4], "size": 4000000}]})";

struct MachineCase {
  const char* name;
  std::string json;
};

class SameResultsTest : public ParallelAcquisitionTest,
                        public ::testing::WithParamInterface<MachineCase> {};

TEST_P(SameResultsTest, TogetherAsInTurn) {
  const std::string json = WithClock(GetParam().json);
  const Outcome inTurn = Acquire(json, true);
  const Outcome together = Acquire(json, false);
  EXPECT_EQ(together.result, inTurn.result);
  EXPECT_EQ(together.engine, inTurn.engine);
  EXPECT_EQ(together.log, inTurn.log);
  EXPECT_EQ(together.history, inTurn.history);
  EXPECT_FALSE(together.history.empty());
  EXPECT_NE(together.log.find("Detecting SMART..."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, SameResultsTest,
    ::testing::Values(MachineCase{"demo", FileText(SW_RESOURCES_DIR "/machines/demo.json")},
                      MachineCase{"mixed_with_a_hung_drive", kMixedMachine}),
    [](const ::testing::TestParamInfo<MachineCase>& info) { return std::string(info.param.name); });

// Each device's lines stay in one block even when the workers run at once.
TEST_F(ParallelAcquisitionTest, EachDevicesLinesStayTogether) {
  const Outcome o = Acquire(WithClock(kMixedMachine), false);
  for (int device : {1, 2, 3, 4, 5}) {
    const std::string open = "GetSMARTInfoThread Opening physical device #" + std::to_string(device);
    const std::size_t begin = o.log.find(open);
    ASSERT_NE(begin, std::string::npos) << device;
    const std::size_t end = o.log.find("GetSMARTInfoThread Opening physical device #", begin + 1);
    const std::string block = o.log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    EXPECT_NE(block.find("Detecting SMART..."), std::string::npos) << block;
    EXPECT_NE(block.find("Completed retrive of all SMART data for device #" + std::to_string(device)),
              std::string::npos)
        << block;
  }
}

// The budgets of hung drives run side by side: the second hung drive's
// worker starts before the first one's budget is spent. Read in turn, the
// second starts only after the first has been given up.
TEST_F(ParallelAcquisitionTest, TwoHungDrivesShareOneBudget) {
  const std::string drives = R"({"number": 0, "faults": {"hang_ms": 2500}},
      {"number": 1, "serial": "OK1", )" + AtaAttributes() + R"(},
      {"number": 2, "bus": "USB", "bridge": "sat", "faults": {"hang_ms": 2500}})";
  const std::string volumes = R"({"letter": "C", "disks": [0], "size": 1000},
      {"letter": "D", "disks": [1], "size": 1000}, {"letter": "E", "disks": [2], "size": 1000})";
  for (bool inTurn : {false, true}) {
    SCOPED_TRACE(inTurn ? "in turn" : "together");
    hwscope::Library().acquireInTurn = inTurn;
    ASSERT_TRUE(Load(Machine(drives, volumes)));
    HwscopeDll_Smart_SetInitTimeout(kBudgetMs);
    LogCapture log;
    ASSERT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);
    const auto first = hwscope::EngineProbe::AcquisitionWorkers(Engine())[0];
    const auto second = hwscope::EngineProbe::AcquisitionWorkers(Engine())[2];
    ASSERT_TRUE(first && second);
    // Both were given up while still hanging; the healthy drive was read.
    EXPECT_FALSE(first->gate.Done());
    EXPECT_FALSE(second->gate.Done());
    EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(1), 0);
    EXPECT_EQ(HwscopeDll_Smart_GetNumSmartDevices(), 1);
    const auto secondStart = second->deadline - std::chrono::milliseconds(kBudgetMs);
    if (inTurn)
      EXPECT_GE(secondStart, first->deadline);
    else
      EXPECT_LT(secondStart, first->deadline);
    EXPECT_TRUE(WorkersEnded());
    HwscopeDll_Smart_Cleanup();
  }
}

// A worker left behind reads on once its request returns, into its own
// record only: the engine looks the same before and after it ends.
TEST_F(ParallelAcquisitionTest, AbandonedWorkerNeverWritesIntoTheEngine) {
  // Hangs at IDENTIFY, after geometry, descriptor and address were read.
  const std::string drives = R"({"number": 0, "faults": {"hang_ms": 2500, "hang_codes": ["0x7C088"]}, )" +
                             AtaAttributes() + R"(}, {"number": 1, )" + AtaAttributes() + "}";
  const std::string volumes =
      R"({"letter": "C", "disks": [0], "size": 1000}, {"letter": "D", "disks": [1], "size": 1000})";
  ASSERT_TRUE(Load(Machine(drives, volumes)));
  HwscopeDll_Smart_SetInitTimeout(kBudgetMs);
  LogCapture log;
  ASSERT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);
  const std::string before = Dump();
  const auto worker = hwscope::EngineProbe::AcquisitionWorkers(Engine())[0];
  ASSERT_TRUE(worker);
  ASSERT_TRUE(WorkersEnded());
  EXPECT_TRUE(worker->geometryRead);
  EXPECT_TRUE(worker->busTypeRead);
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(hwscope::EngineProbe::Drives(Engine())[2].capacity, ~0ull);  // C:'s row
  EXPECT_EQ(hwscope::EngineProbe::Drives(Engine())[2].busType, -1);
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(0), HWSCOPE_E_NOT_SMART);
  EXPECT_EQ(HwscopeDll_Smart_IsValidSmartDevice(1), 0);
  // Its late lines still reach the log, after its device's block.
  const std::string text = log.Text();
  EXPECT_LT(text.find("GetSMARTInfoThread timed out for device id #0"),
            text.find("GetSMARTInfoThread: Timed out. Exiting thread..."));
}

}  // namespace
}  // namespace hwscope_test
