// hwscope-info run as a program on simulated machines.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim_library.h"

namespace hwscope_test {
namespace {

// The result of one run: status stays -1 when the pipe cannot be opened or the program did not
// exit normally; out holds what was read from its standard output.
struct ToolRun {
  int status = -1;  // exit status
  std::string out;
};

// Runs hwscope-info with SPINDLEWATCH_MACHINE=machine and the arguments;
// standard error joins the output when withErrors.
ToolRun RunInfo(const std::string& machine, const std::string& arguments, bool withErrors = false) {
  // The machine path and the program path are each wrapped in single quotes for the shell;
  // HWSCOPE_INFO_PATH is a string literal joined to its neighbours at compile time. Standard error
  // is merged with 2>&1 or sent to /dev/null.
  const std::string command = "SPINDLEWATCH_MACHINE='" + machine + "' '" HWSCOPE_INFO_PATH "' " +
                              arguments + (withErrors ? " 2>&1" : " 2>/dev/null");
  ToolRun run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // pclose returns the wait status, not the exit code; WIFEXITED and WEXITSTATUS take the code
  // out, and a program ended by a signal is reported as -1.
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// mkstemp replaces the XXXXXX with a unique suffix and creates the file; the descriptor is closed
// at once and the file reopened by name to write the JSON. The caller deletes the file.
std::string WriteMachine(const std::string& json) {
  char name[] = "/tmp/hwscope-info-machine-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  std::ofstream(name) << json;
  return name;
}

// Disk 0 is an ATA drive holding volumes C and D; disk 1 is NVMe with no volume; extra goes to
// Machine's third argument, as the administrator flag does below.
std::string TwoDrives(const std::string& extra = "") {
  const std::string drives =
      R"({"number": 0, "model": "HGST HTS721010A9E630", "serial": "JR1000D3", "firmware": "JB0OA3J0",
          "sectors": 1953525168, )" + AtaAttributes() + R"(},
         {"number": 1, "kind": "nvme", "model": "Samsung SSD 970 EVO 500GB", "serial": "S466NX0K",
          "firmware": "2B2QEXE7", "sectors": 976773168, "nvme_health": {"temperature": 310}})";
  const std::string volumes = R"({"letter": "C", "disks": [0], "size": 500000000000},
                                 {"letter": "D", "disks": [0], "size": 400000000000})";
  return Machine(drives, volumes, extra);
}

TEST(HwscopeInfo, JsonListsEveryDriveWithItsAttributes) {
  const std::string machine = WriteMachine(TwoDrives());
  const ToolRun run = RunInfo(machine, "--json");
  std::remove(machine.c_str());
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json root = nlohmann::json::parse(run.out);
  ASSERT_EQ(root["devices"].size(), 2u);
  const auto& ata = root["devices"][0];
  EXPECT_EQ(ata["device"], 0);
  EXPECT_EQ(ata["model"], "HGST HTS721010A9E630");
  EXPECT_EQ(ata["serial"], "JR1000D3");
  EXPECT_EQ(ata["firmware"], "JB0OA3J0");
  EXPECT_EQ(ata["interface"], "SATA");
  EXPECT_EQ(ata["solid_state"], false);
  EXPECT_EQ(ata["volumes"], nlohmann::json::array({"C:", "D:"}));
  // Exact bytes: sectors times the logical sector size.
  EXPECT_EQ(ata["capacity_bytes"], 1953525168ull * 512);
  EXPECT_GT(root["devices"][1]["capacity_bytes"].get<std::uint64_t>(), 0u);
  // The list and its count agree.
  EXPECT_EQ(root["detected_drives"], 2);
  EXPECT_EQ(ata["bridge"], "native");
  EXPECT_EQ(ata["smart_ok"], true);
  EXPECT_EQ(ata["temperature_celsius"], 35);  // ATA 194
  ASSERT_EQ(ata["attributes"].size(), 4u);
  // Index 1 is the second of the four ATA attributes, ID 5: current 98 against threshold 36, with
  // exceeded false.
  const auto& reallocated = ata["attributes"][1];
  EXPECT_EQ(reallocated["id"], 5);
  EXPECT_EQ(reallocated["current"], 98);
  EXPECT_EQ(reallocated["threshold"], 36);
  EXPECT_EQ(reallocated["raw"], 3);
  EXPECT_EQ(reallocated["exceeded"], false);
  EXPECT_FALSE(reallocated["name"].get<std::string>().empty());

  const auto& nvme = root["devices"][1];
  EXPECT_EQ(nvme["interface"], "NVMe");
  EXPECT_EQ(nvme["solid_state"], true);
  EXPECT_EQ(nvme["volumes"], nlohmann::json::array());
  // The NVMe health data appears as 15 attributes; index 1 carries the temperature, 310 raw, in
  // kelvin.
  ASSERT_EQ(nvme["attributes"].size(), 15u);
  EXPECT_EQ(nvme["attributes"][1]["raw"], 310);
  EXPECT_EQ(nvme["attributes"][1]["nvme"], true);
  EXPECT_EQ(nvme["bridge"], "storage-query");
  // 310 K less 273 gives 37 degrees Celsius.
  EXPECT_EQ(nvme["temperature_celsius"], 310 - 273);
}

TEST(HwscopeInfo, TextOutputAndLogFile) {
  const std::string machine = WriteMachine(TwoDrives());
  char logName[] = "/tmp/hwscope-info-log-XXXXXX";
  const int fd = ::mkstemp(logName);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const ToolRun run = RunInfo(machine, std::string("--log '") + logName + "'");
  std::remove(machine.c_str());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Device 0"), std::string::npos);
  EXPECT_NE(run.out.find("HGST HTS721010A9E630"), std::string::npos);
  EXPECT_NE(run.out.find("C: D:"), std::string::npos);
  // 1953525168 sectors of 512 bytes are 1000204886016 bytes, and dividing by 1073741824 gives
  // 931.51 GiB.
  EXPECT_NE(run.out.find("Capacity:    1000204886016 bytes (931.51 GiB)"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Bridge:      native"), std::string::npos);
  // The summary line counts the four ATA attributes and gives the passed verdict.
  EXPECT_NE(run.out.find("4 attributes, passed"), std::string::npos);
  std::ifstream log(logName, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  std::remove(logName);
  EXPECT_GT(bytes.size(), 1000u);  // the library wrote its log there
}

// Exit statuses as the man page lists them; a refusal says how to get
// rights, a bad option is named, and --help lists every option.
TEST(HwscopeInfo, ExitStatusesAndUsage) {
  // With administrator false the tool refuses: exit status 3 and nothing on standard output, so
  // the hint is looked for in a second run with standard error merged.
  const std::string machine = WriteMachine(TwoDrives(R"("administrator": false)"));
  ToolRun run = RunInfo(machine, "--json");
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(run.out.empty());
  run = RunInfo(machine, "--json", true);
  EXPECT_NE(run.out.find("Run it as root"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("/hwscope-helper --listen /run/spindlewatch/hwscope.sock"),
            std::string::npos) << run.out;
  // Each bad invocation exits with 2, and its message names the argument at fault.
  const struct {
    const char* arguments;
    int status;
    const char* message;
  } cases[] = {
      {"--bogus", 2, "unknown option '--bogus'"},
      {"extra", 2, "unexpected argument 'extra'"},
      {"--output", 2, "option '--output' needs a file name"},
      {"--json --prometheus", 2, "exclude each other"},
      {"--log /nonexistent-dir/log.txt", 2, "cannot write the log file /nonexistent-dir/log.txt"},
  };
  for (const auto& c : cases) {
    run = RunInfo(machine, c.arguments, true);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.arguments << ": " << run.out;
  }
  // --help is run with standard error dropped, so the usage list must come on standard output.
  run = RunInfo(machine, "--help");
  std::remove(machine.c_str());
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"--json", "--prometheus", "--no-wake", "--output FILE", "--log FILE",
                             "--help", "Exit status"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

TEST(HwscopeInfo, NumberBeyondADoubleInTheMachineFileIsOneLineNotACrash) {
  // 1e400 lies beyond the range of a double; the tool must report it as one line with the file,
  // the JSON path and the reason, and exit with 2.
  const std::string machine = WriteMachine(R"({"drives": [{"number": 0, "sectors": 1e400}]})");
  const ToolRun run = RunInfo(machine, "--json", true);
  std::remove(machine.c_str());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, machine + ": drives[0].sectors: number out of range\n");
}

TEST(HwscopeInfo, DemoMachineGivesParseableJson) {
  const std::string demo = SW_RESOURCES_DIR "/machines/demo.json";
  // Without the demo machine the test is skipped, not failed.
  if (!std::ifstream(demo).good()) GTEST_SKIP() << "no demo machine at " << demo;
  const ToolRun run = RunInfo(demo, "--json");
  ASSERT_EQ(run.status, 0);
  // The third argument false makes parse return a discarded value instead of throwing, so the
  // assert below can print the raw output.
  const nlohmann::json root = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(root.is_discarded()) << run.out;
  EXPECT_GT(root["devices"].size(), 0u);
  int previous = -1;
  for (const auto& device : root["devices"]) {
    EXPECT_TRUE(device.contains("model"));
    EXPECT_TRUE(device["attributes"].is_array());
    // In device-number order, each with its Linux names.
    EXPECT_GT(device["device"].get<int>(), previous);
    previous = device["device"].get<int>();
    EXPECT_TRUE(device["device_node"].is_string()) << device["device"];
    EXPECT_TRUE(device["by_id"].is_string()) << device["device"];
  }
  EXPECT_EQ(root["detected_drives"].get<std::size_t>(), root["devices"].size());
  // Each letter with its mount point.
  EXPECT_EQ(root["devices"][0]["volumes"], nlohmann::json::array({"C:", "D:"}));
  EXPECT_EQ(root["devices"][0]["mount_points"], nlohmann::json::array({"/", "/home"}));
  EXPECT_EQ(root["devices"][0]["device_node"], "/dev/sda");

  // The text shows them too.
  const ToolRun text = RunInfo(demo, "");
  // The text output is matched whole lines at a time, with the indent and padding the tool prints.
  EXPECT_NE(text.out.find("  Device:      /dev/sda\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  By id:       /dev/disk/by-id/ata-Hyperion_HD2000-7K_DT_HY7K2T0A83F1\n"),
            std::string::npos);
  EXPECT_NE(text.out.find("C: (/) D: (/home)"), std::string::npos) << text.out;
  // The NVMe temperature carries its unit.
  EXPECT_NE(text.out.find("318 K (45 C)"), std::string::npos) << text.out;
}

// Drives in every power mode behind every ATA path: --no-wake leaves the
// spun-down ones asleep and says so; without it every drive ends active.
// A drive that hangs past the init timeout (5 s) is not taken for one
// without SMART: it is not responding, and the output says how long it was
// waited for.
TEST(HwscopeInfo, ADriveThatStopsAnsweringSaysSo) {
  // Drive 0 hangs for 6000 ms, past the 5 s init timeout; drive 1 answers normally. The empty
  // volume list leaves both without letters.
  const std::string machine = WriteMachine(Machine(
      R"({"number": 0, "serial": "HUNG0", "faults": {"hang_ms": 6000}, )" + AtaAttributes() +
          R"(}, {"number": 1, "serial": "FINE1", )" + AtaAttributes() + "}",
      ""));
  const ToolRun run = RunInfo(machine, "--json");
  std::remove(machine.c_str());
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json devices = nlohmann::json::parse(run.out)["devices"];
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]["smart"], false);
  // The wait is reported as the timeout, 5000 ms, not as the 6000 ms hang.
  EXPECT_EQ(devices[0]["no_answer_ms"], 5000);
  EXPECT_EQ(devices[1]["smart"], true);
  // A drive that answered has null here.
  EXPECT_EQ(devices[1]["no_answer_ms"], nullptr);
}

TEST(HwscopeInfo, NoWakeLeavesStandbyDrivesAsleep) {
  // Six ATA drives across native SATA and four USB bridges, in standby, sleep, idle and active; an
  // NVMe drive follows as number 6.
  const struct {
    const char* bus;
    const char* bridge;
    const char* mode;
  } drives[] = {{"SATA", "native", "standby"}, {"USB", "sat", "standby"},
                {"USB", "cypress", "sleep"},    {"USB", "jmicron", "standby"},
                {"USB", "sunplus", "idle"},     {"SATA", "native", "active"}};
  std::string list;
  // Every ATA entry ends with a comma and the NVMe entry is appended last, so the list stays well
  // formed.
  for (std::size_t i = 0; i < std::size(drives); ++i)
    list += R"({"number": )" + std::to_string(i) + R"(, "bus": ")" + drives[i].bus +
            R"(", "bridge": ")" + drives[i].bridge + R"(", "serial": "PM)" + std::to_string(i) +
            R"(", "power_mode": ")" + drives[i].mode + R"(", )" + AtaAttributes() + "},";
  list += R"({"number": 6, "kind": "nvme", "serial": "NV6", "nvme_health": {"temperature": 310}})";
  const std::string machine = WriteMachine(Machine(list, ""));

  // The same machine file is run three times before it is removed: JSON with --no-wake, JSON
  // without it, and text with --no-wake.
  const ToolRun asleep = RunInfo(machine, "--json --no-wake");
  const ToolRun woken = RunInfo(machine, "--json");
  const ToolRun text = RunInfo(machine, "--no-wake");
  std::remove(machine.c_str());
  ASSERT_EQ(asleep.status, 0) << asleep.out;
  ASSERT_EQ(woken.status, 0) << woken.out;
  const nlohmann::json a = nlohmann::json::parse(asleep.out)["devices"];
  const nlohmann::json w = nlohmann::json::parse(woken.out)["devices"];
  ASSERT_EQ(a.size(), 7u);
  ASSERT_EQ(w.size(), 7u);
  for (std::size_t i = 0; i < std::size(drives); ++i) {
    SCOPED_TRACE(i);
    const std::string mode = drives[i].mode;
    // Only standby and sleep count as spun down; the idle and active drives are read under
    // --no-wake and report active.
    const bool spunDown = mode == "standby" || mode == "sleep";
    // A sleeping drive that did not answer was reset: in standby, not spun up.
    EXPECT_EQ(a[i]["power_mode"], spunDown ? "standby" : "active");
    EXPECT_EQ(a[i]["left_asleep"], spunDown);
    EXPECT_EQ(a[i]["smart"], !spunDown);
    // Without --no-wake every ATA drive, even the one in sleep, ends active and read.
    EXPECT_EQ(w[i]["power_mode"], "active");
    EXPECT_EQ(w[i]["left_asleep"], false);
    EXPECT_EQ(w[i]["smart"], true);
  }
  EXPECT_EQ(a[6]["power_mode"], nullptr);  // NVMe: read, and not asked
  EXPECT_EQ(a[6]["smart"], true);
  // The text form shows the standby mode line, then the reason SMART was not read.
  EXPECT_NE(text.out.find("Power mode:  standby\n  SMART:       not read: in standby\n"),
            std::string::npos)
      << text.out;
}

}  // namespace
}  // namespace hwscope_test
