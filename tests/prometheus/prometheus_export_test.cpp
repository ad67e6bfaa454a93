// hwscope-info --prometheus read by Debian's real node_exporter (textfile
// collector on a temporary folder, loopback port) and linted by promtool,
// compared with the facts of the simulated machine it ran on.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "exporter_support.h"
#include "history/history_path.h"
#include "history_program.h"
#include "hwscope/hwscope.h"
#include "sim_library.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using promtest::Sample;
using promtest::Value;

// Path of the hwscope-info program under test, fixed at build time; every export below runs it
// unless a test passes another program.
const char kInfo[] = HWSCOPE_INFO_PATH;
// The only file name the collector should see; Served() checks that node_exporter reports an mtime
// for exactly this path, and the interrupted-writer test treats any other name in the folder as a
// leftover.
const char kPromFile[] = "spindlewatch.prom";

// Several kinds of drive: an attribute at its threshold, a listed
// identifier twice, a temperature only in ATA 190, an NVMe critical
// warning, a worn NVMe drive behind a USB bridge, a stick without SMART.
const char kFleet[] = R"({"drives": [
  {"number": 0, "model": "HGST HTS721010A9E630", "serial": "JR1000D3", "firmware": "JB0OA3J0",
   "sectors": 1953525168, "attributes": [
     {"id": 1, "flags": 15, "current": 100, "worst": 99, "raw": 12, "threshold": 6},
     {"id": 5, "flags": 51, "current": 36, "worst": 36, "raw": 1423, "threshold": 36},
     {"id": 9, "flags": 50, "current": 90, "worst": 90, "raw": 8765, "threshold": 0},
     {"id": 9, "flags": 50, "current": 80, "worst": 80, "raw": 9999, "threshold": 0},
     {"id": 194, "flags": 34, "current": 114, "worst": 98, "raw": 193274970148, "threshold": 0}]},
  {"number": 1, "bus": "USB", "bridge": "sat", "model": "WDC WD20EZRZ-00Z5HB0", "serial": "WD-WCC4M1",
   "firmware": "80.00A80", "sectors": 3907029168, "attributes": [
     {"id": 5, "flags": 51, "current": 200, "worst": 200, "raw": 0, "threshold": 140},
     {"id": 190, "flags": 34, "current": 59, "worst": 45, "raw": 41, "threshold": 45}]},
  {"number": 2, "kind": "nvme", "model": "Samsung SSD 970 EVO 500GB", "serial": "S466NX0K",
   "firmware": "2B2QEXE7", "sectors": 976773168,
   "nvme_health": {"critical_warning": 4, "temperature": 340, "available_spare": 100,
                   "available_spare_threshold": 10, "percentage_used": 12, "power_on_hours": 4321,
                   "media_errors": 2}},
  {"number": 3, "kind": "nvme", "bus": "USB", "bridge": "asm2362", "model": "Nexon NV3 1TB",
   "serial": "NXN3A1T00912", "firmware": "N3FW1103", "sectors": 1953525168,
   "nvme_health": {"temperature": 310, "percentage_used": 95, "data_units_written": 123456789012}},
  {"number": 4, "bus": "USB", "bridge": "none", "removable": true, "model": "FlashKey 32G",
   "serial": "0701C8D2F5E3A912", "firmware": "1.00", "sectors": 60555264}],
 "volumes": [{"letter": "C", "disks": [0], "size": 500000000000}]})";

// Index i of this table is attribute_id i of an NVMe drive's exported rows, so ExpectMachineFacts
// can match each of the 15 rows against the named field of the machine's nvme_health object.
const char* const kNvmeFields[15] = {
    "critical_warning", "temperature",        "available_spare",     "available_spare_threshold",
    "percentage_used",  "data_units_read",    "data_units_written",  "host_read_commands",
    "host_write_commands", "controller_busy_time", "power_cycles",   "power_on_hours",
    "unsafe_shutdowns", "media_errors",       "num_err_log_entries"};

// Reports only the first missing tool, node_exporter before promtool. The result is true only if
// *missing is empty on entry, which the macro below ensures by passing a fresh string.
bool ToolsPresent(std::string* missing) {
  if (promtest::NodeExporterProgram().empty()) *missing = "prometheus-node-exporter";
  else if (promtest::PromtoolProgram().empty()) *missing = "promtool (package prometheus)";
  return missing->empty();
}

// The do/while(0) makes the macro one statement. GTEST_SKIP returns from the function it is
// written in, so the macro must stand in the test body itself, not in a helper.
#define SKIP_WITHOUT_PROMETHEUS_TOOLS()                                                  \
  do {                                                                                  \
    std::string missing;                                                                \
    if (!ToolsPresent(&missing)) GTEST_SKIP() << missing << " is not installed";        \
  } while (0)

// Each test gets its own temporary folder holding machine.json and a textfile subfolder for the
// collector; node_exporter is started only when a test first asks what it serves.
class PrometheusExport : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = promtest::FreshFolder("textfile"); }
  // Removes the machine file, the exported file and anything an interrupted writer left.
  void TearDown() override { fs::remove_all(folder_); }

  // Writes to the same machine.json each time, so a later call replaces the machine an earlier
  // export read.
  fs::path Machine(const std::string& jsonText) {
    const fs::path path = folder_ / "machine.json";
    promtest::WriteFile(path, jsonText);
    return path;
  }
  fs::path PromFile() const { return folder_ / "textfile" / kPromFile; }

  // hwscope-info --prometheus --output into the collector's folder.
  promtest::ProcessResult Export(const fs::path& machine, const std::string& program = kInfo,
                                 std::vector<std::string> options = {}) {
    // Created before every export because hwscope-info refuses an output path whose folder is
    // missing (the first case of BadOutputPathsAreRefusedWithoutHarm).
    fs::create_directories(folder_ / "textfile");
    // Appended after the caller's options, so an option such as --no-wake comes before
    // --prometheus.
    options.insert(options.end(), {"--prometheus", "--output", PromFile().string()});
    return promtest::Run(program, options, machine.string());
  }

  // What node_exporter serves, after checking that it read our file cleanly.
  std::vector<Sample> Served() {
    // One exporter per test: later calls scrape the same process, which reads the folder again on
    // each scrape, so a rewritten file shows up without a restart.
    if (!exporter_) exporter_ = std::make_unique<promtest::NodeExporter>(folder_ / "textfile");
    EXPECT_TRUE(exporter_->running()) << exporter_->error();
    // An empty list lets the caller's own checks fail instead of reading from a process that never
    // started.
    if (!exporter_->running()) return {};
    const std::optional<std::string> body = exporter_->Scrape();
    EXPECT_TRUE(body.has_value());
    if (!body) return {};
    std::vector<Sample> samples = promtest::ParseExposition(*body);
    // A nonzero scrape error means node_exporter could not parse a file in the folder; the file's
    // text is printed so the broken line can be seen.
    EXPECT_EQ(Value(samples, "node_textfile_scrape_error", {}), 0.0) << ReadFile(PromFile());
    // The mtime series labelled with our path proves the collector read this very file, not merely
    // some file in the folder.
    EXPECT_TRUE(Value(samples, "node_textfile_mtime_seconds", {{"file", PromFile().string()}}))
        << "node_exporter did not read " << PromFile();
    return samples;
  }

  static std::string ReadFile(const fs::path& p) { return promtest::ReadFile(p); }

  // promtool check metrics on the file: its exit status and messages.
  static promtest::ProcessResult Promtool(const fs::path& file) {
    // promtool check metrics reads the exposition from standard input, so the shell redirects the
    // file into it; the single quotes keep paths with spaces whole.
    return promtest::Run("/bin/sh", {"-c", "'" + promtest::PromtoolProgram() + "' check metrics < '" +
                                               file.string() + "'"});
  }

  fs::path folder_;
  std::unique_ptr<promtest::NodeExporter> exporter_;
};

// The machine file is the truth: every drive, every attribute (the first
// of a listed identifier), the verdicts and the temperature, as the
// checker defines them.
void ExpectMachineFacts(const json& machine, const std::vector<Sample>& s) {
  std::set<std::string> devices;
  for (const json& drive : machine["drives"]) {
    const std::string device = std::to_string(drive["number"].get<int>());
    devices.insert(device);
    SCOPED_TRACE("device " + device);
    // A drive with bridge "none" or a not_ready fault gives no SMART data; a drive that names no
    // bridge counts as native. In kFleet only drive 4 is such a drive.
    const bool identifiable = drive.value("bridge", "native") != "none" &&
                              !drive.value("/faults/not_ready"_json_pointer, false);
    // Only the device label, so the device_info check matches the series whatever its model and
    // serial labels hold.
    const std::map<std::string, std::string> d{{"device", device}};
    EXPECT_EQ(Value(s, "spindlewatch_device_info", d), 1.0);
    EXPECT_EQ(Value(s, "spindlewatch_device_smart_available", d), identifiable ? 1.0 : 0.0);
    // For a drive without SMART only its info series and smart_available 0 are checked; smart_ok,
    // attributes and temperature are not looked at.
    if (!identifiable) continue;
    EXPECT_EQ(Value(s, "spindlewatch_device_info",
                    {{"device", device},
                     {"model", drive["model"].get<std::string>()},
                     {"serial", drive["serial"].get<std::string>()},
                     {"firmware", drive["firmware"].get<std::string>()}}),
              1.0);
    const bool nvme = drive.value("kind", "ata") == "nvme";
    bool failing = false;
    std::optional<int> celsius;
    std::size_t rows = 0;
    // An NVMe drive always yields 15 rows, whichever health fields the machine lists; raw values
    // are compared only for the fields it lists, and the others need only exist.
    if (nvme) {
      const json health = drive.value("nvme_health", json::object());
      for (int index = 0; index < 15; ++index) {
        const std::map<std::string, std::string> a{{"device", device},
                                                   {"attribute_id", std::to_string(index)}};
        EXPECT_TRUE(Value(s, "spindlewatch_attribute_raw", a)) << index;
        EXPECT_FALSE(Value(s, "spindlewatch_attribute_threshold", a)) << "NVMe has no thresholds";
        if (health.contains(kNvmeFields[index])) {
          EXPECT_EQ(Value(s, "spindlewatch_attribute_raw", a), health[kNvmeFields[index]].get<double>())
              << kNvmeFields[index];
        }
        ++rows;
      }
      // Any nonzero critical warning fails the drive, and only attribute 0 carries the exceeded
      // flag. Drive 2 of kFleet has warning 4, so it is failing and its smart_ok is 0.
      const int warning = health.value("critical_warning", 0);
      failing = warning != 0;
      EXPECT_EQ(Value(s, "spindlewatch_attribute_threshold_exceeded",
                      {{"device", device}, {"attribute_id", "0"}}),
                failing ? 1.0 : 0.0);
      // The machine gives Kelvin: drive 2's 340 becomes 340 - 273 = 67, the value
      // FleetFixtureVerdicts expects.
      if (health.contains("temperature")) celsius = health["temperature"].get<int>() - 273;
      if (health.contains("percentage_used")) {
        EXPECT_EQ(Value(s, "spindlewatch_nvme_percentage_used", d),
                  health["percentage_used"].get<double>());
      }
    } else {
      // Only the first attribute with a given id counts, and each id counts once in rows. Drive 0
      // lists id 9 twice, so current 90 and raw 8765 are expected, and it has 4 rows, not 5.
      std::set<int> seen;
      std::optional<int> t194, t190;
      for (const json& attribute : drive["attributes"]) {
        const int id = attribute["id"];
        if (!seen.insert(id).second) continue;
        ++rows;
        const int current = attribute["current"], threshold = attribute["threshold"];
        const std::uint64_t raw = attribute["raw"];
        const std::map<std::string, std::string> a{{"device", device},
                                                   {"attribute_id", std::to_string(id)}};
        SCOPED_TRACE("attribute " + std::to_string(id));
        EXPECT_EQ(Value(s, "spindlewatch_attribute_value", a), current);
        EXPECT_EQ(Value(s, "spindlewatch_attribute_worst", a), attribute["worst"].get<double>());
        EXPECT_EQ(Value(s, "spindlewatch_attribute_threshold", a), threshold);
        EXPECT_EQ(Value(s, "spindlewatch_attribute_raw", a), static_cast<double>(raw));
        // Temperatures are judged by the warning level, not the threshold.
        const bool temperature = id == 194 || id == 190;
        // A threshold of 0 never trips, and reaching the threshold counts as exceeding it: drive
        // 0's attribute 5 has current 36 and threshold 36, so it is exceeded, while drive 1's has
        // 200 against 140 and is not.
        const bool exceeded = !temperature && threshold != 0 && current <= threshold;
        failing = failing || exceeded;
        EXPECT_EQ(Value(s, "spindlewatch_attribute_threshold_exceeded", a), exceeded ? 1.0 : 0.0);
        // Only the low 16 bits of the raw value hold the temperature: for drive 0, 193274970148 &
        // 0xFFFF = 36.
        if (id == 194) t194 = static_cast<int>(raw & 0xFFFF);
        if (id == 190) t190 = 100 - current;  // no "intel" model here
      }
      // 194 wins over 190 when a drive has both; with neither, the export must have no temperature
      // series for the drive.
      celsius = t194 ? t194 : t190;
    }
    // The loop below counts this device's raw series, which must equal rows, so a duplicated id or
    // a dropped NVMe field shows up as a wrong count.
    EXPECT_EQ(promtest::Named(s, "spindlewatch_attribute_raw").size() > 0, true);
    std::size_t served = 0;
    for (const Sample& sample : promtest::Named(s, "spindlewatch_attribute_raw"))
      served += sample.labels.at("device") == device;
    EXPECT_EQ(served, rows) << "one series per attribute";
    EXPECT_EQ(Value(s, "spindlewatch_device_smart_ok", d), failing ? 0.0 : 1.0);
    if (celsius) EXPECT_EQ(Value(s, "spindlewatch_temperature_celsius", d), *celsius);
    else EXPECT_FALSE(Value(s, "spindlewatch_temperature_celsius", d));
  }
  // The reverse check: no info series for a device number that the machine does not list.
  for (const Sample& sample : promtest::Named(s, "spindlewatch_device_info"))
    EXPECT_TRUE(devices.count(sample.labels.at("device"))) << "a drive the machine lacks";
}

// Runs the kFleet machine and then the packaged demo machine through the same exporter process;
// each export overwrites the one .prom file, so the second scrape sees only the demo machine.
TEST_F(PrometheusExport, NodeExporterServesEveryDriveAsTheMachineHasIt) {
  SKIP_WITHOUT_PROMETHEUS_TOOLS();
  const std::string demo = SW_RESOURCES_DIR "/machines/demo.json";
  for (const std::string& text : {std::string(kFleet), promtest::ReadFile(demo)}) {
    const json machine = json::parse(text);
    const fs::path path = Machine(text);
    const promtest::ProcessResult run = Export(path);
    ASSERT_EQ(run.status, 0) << run.err;
    // With --output the exposition goes to the file alone; anything on standard output fails the
    // test.
    EXPECT_TRUE(run.out.empty()) << "the metrics go to the file only";
    const promtest::ProcessResult lint = Promtool(PromFile());
    // promtool must accept the file as well as node_exporter; its messages are printed if it does
    // not.
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
    const std::vector<Sample> samples = Served();
    ExpectMachineFacts(machine, samples);
    EXPECT_EQ(Value(samples, "spindlewatch_run_success", {}), 1.0);
    EXPECT_TRUE(Value(samples, "spindlewatch_run_duration_seconds", {}));
    const std::optional<double> last = Value(samples, "spindlewatch_last_run_timestamp_seconds", {});
    ASSERT_TRUE(last);
    // The last-run time must lie within two minutes of the test's clock, so a stale file cannot
    // pass.
    EXPECT_NEAR(*last, static_cast<double>(std::time(nullptr)), 120.0);
  }
}

TEST_F(PrometheusExport, FleetFixtureVerdicts) {
  // The fixture's own verdicts spelled out, so that the generic comparison
  // above cannot agree with a wrong rule by accident.
  SKIP_WITHOUT_PROMETHEUS_TOOLS();
  ASSERT_EQ(Export(Machine(kFleet)).status, 0);
  const std::vector<Sample> s = Served();
  EXPECT_EQ(Value(s, "spindlewatch_device_smart_ok", {{"device", "0"}}), 0.0);  // 5 at 36 of 36
  EXPECT_EQ(Value(s, "spindlewatch_device_smart_ok", {{"device", "1"}}), 1.0);
  EXPECT_EQ(Value(s, "spindlewatch_device_smart_ok", {{"device", "2"}}), 0.0);  // critical warning
  EXPECT_EQ(Value(s, "spindlewatch_device_smart_ok", {{"device", "3"}}), 1.0);
  // Drive 4 has no SMART, so it has no smart_ok series at all rather than a 0.
  EXPECT_FALSE(Value(s, "spindlewatch_device_smart_ok", {{"device", "4"}}));
  EXPECT_EQ(Value(s, "spindlewatch_temperature_celsius", {{"device", "0"}}), 36.0);
  EXPECT_EQ(Value(s, "spindlewatch_temperature_celsius", {{"device", "1"}}), 41.0);
  EXPECT_EQ(Value(s, "spindlewatch_temperature_celsius", {{"device", "2"}}), 67.0);
  EXPECT_EQ(Value(s, "spindlewatch_nvme_percentage_used", {{"device", "3"}}), 95.0);
  EXPECT_EQ(Value(s, "spindlewatch_attribute_value", {{"device", "0"}, {"attribute_id", "9"}}), 90.0);
  // device_info also carries the transport and bridge, here taken from drive 1's "USB" bus and
  // "sat" bridge.
  EXPECT_EQ(Value(s, "spindlewatch_device_info", {{"device", "1"}, {"bridge", "sat"}, {"interface", "USB"}}),
            1.0);
  EXPECT_EQ(Value(s, "spindlewatch_device_info", {{"device", "3"}, {"bridge", "asm2362"}}), 1.0);
}

// The packaged timer runs with --no-wake: a drive in standby stays asleep and
// says so, with no verdict; without the option it is read.
TEST_F(PrometheusExport, StandbyDrivesStayAsleepWithNoWake) {
  // Drive 1 is in standby; drive 0 is awake and has the same attribute, so only the power mode
  // differs between them.
  SKIP_WITHOUT_PROMETHEUS_TOOLS();
  const fs::path machine = Machine(R"({"drives": [
    {"number": 0, "kind": "ata", "bus": "SATA", "bridge": "native", "model": "Awake",
     "serial": "A1", "sectors": 1000000,
     "attributes": [{"id": 5, "flags": 51, "current": 100, "worst": 100, "raw": 0, "threshold": 10}]},
    {"number": 1, "kind": "ata", "bus": "SATA", "bridge": "native", "model": "Spun Down",
     "serial": "S1", "sectors": 1000000, "power_mode": "standby",
     "attributes": [{"id": 5, "flags": 51, "current": 100, "worst": 100, "raw": 0, "threshold": 10}]}]})");
  // The options passed here come before --prometheus in the command line built by Export.
  ASSERT_EQ(Export(machine, kInfo, {"--no-wake"}).status, 0);
  std::vector<Sample> s = Served();
  EXPECT_EQ(Value(s, "spindlewatch_run_success", {}), 1.0);
  // The asleep series is written for awake drives too, with value 0.
  EXPECT_EQ(Value(s, "spindlewatch_device_asleep", {{"device", "0"}}), 0.0);
  EXPECT_EQ(Value(s, "spindlewatch_device_asleep", {{"device", "1"}}), 1.0);
  EXPECT_EQ(Value(s, "spindlewatch_device_smart_ok", {{"device", "0"}}), 1.0);
  // A sleeping drive has no verdict series at all, not a 0 that rules would read as failing.
  EXPECT_FALSE(Value(s, "spindlewatch_device_smart_ok", {{"device", "1"}}));
  // Asleep, it keeps its name (the system's copy of its identity), so the
  // rules do not take it for a drive that is gone.
  EXPECT_EQ(Value(s, "spindlewatch_device_info",
                  {{"device", "1"}, {"model", "Spun Down"}, {"serial", "S1"}}),
            1.0);

  // The same machine again without --no-wake: the sleeping drive is read and judged. The file is
  // read directly, so the exact exposition lines can be checked.
  ASSERT_EQ(Export(machine).status, 0);
  const std::string text = ReadFile(PromFile());
  EXPECT_NE(text.find("spindlewatch_device_asleep{device=\"1\"} 0"), std::string::npos) << text;
  EXPECT_NE(text.find("spindlewatch_device_smart_ok{device=\"1\"} 1"), std::string::npos) << text;
}

// Model and serial texts as drives (or their firmware bugs) may hold them.
struct Hostile {
  const char* model;
  const char* serial;
};

TEST_F(PrometheusExport, HostileModelStringsAreEscapedAndStillParse) {
  SKIP_WITHOUT_PROMETHEUS_TOOLS();
  const Hostile cases[] = {
      {R"(Quote "Q" 1TB)", R"(SER"IAL)"},
      {R"(Back\slash\)", R"(\\net\share)"},
      {R"(Both \" mixed \\" end\)", R"(}{=,")"},
      {"Line\nbreak\tand tab", "CR\rhere"},
      {"Dr\xc3\xbc" "ck \xe6\x97\xa5\xe6\x9c\xac SSD", "\xc3\x9c" "BER-1"},
      {"# HELP spindlewatch_x y", "spindlewatch_device_info{} 1"},
  };
  json machine;
  machine["drives"] = json::array();
  // Drive numbers equal the case index, and odd indices are NVMe drives, so each kind of drive
  // gets half of the cases.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    json drive{{"number", i}, {"model", cases[i].model}, {"serial", cases[i].serial},
               {"firmware", "FW1"}, {"sectors", 1000000}};
    if (i % 2 == 1) drive["kind"] = "nvme";  // NVMe identify strings take other bytes
    machine["drives"].push_back(drive);
  }
  // json::dump escapes the quotes, backslashes and control characters, so the machine file holds
  // the exact bytes of each case.
  const fs::path path = Machine(machine.dump());
  ASSERT_EQ(Export(path).status, 0);
  // promtool must accept the escaping of every label, and the file is printed when it does not.
  const promtest::ProcessResult lint = Promtool(PromFile());
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err << ReadFile(PromFile());
  const std::vector<Sample> samples = Served();

  // The labels carry the library's texts, whatever the drive stores.
  const promtest::ProcessResult jsonRun = promtest::Run(kInfo, {"--json"}, path.string());
  ASSERT_EQ(jsonRun.status, 0);
  const json library = json::parse(jsonRun.out);
  ASSERT_EQ(library["devices"].size(), std::size(cases));
  for (const json& d : library["devices"]) {
    const std::string device = std::to_string(d["device"].get<int>());
    SCOPED_TRACE("device " + device + " model " + d["model"].dump());
    ASSERT_TRUE(d["model"].is_string());
    EXPECT_EQ(Value(samples, "spindlewatch_device_info",
                    {{"device", device},
                     {"model", d["model"].get<std::string>()},
                     {"serial", d["serial"].is_string() ? d["serial"].get<std::string>() : ""}}),
              1.0);
  }
  // Where the bytes survive the drive's string field, the text is the
  // machine's own.
  EXPECT_EQ(Value(samples, "spindlewatch_device_info", {{"model", cases[0].model}}), 1.0);
  // Cases 0 and 2 have even indices and so are ATA drives; their texts must reach the labels
  // unchanged, quotes and backslashes included.
  EXPECT_EQ(Value(samples, "spindlewatch_device_info", {{"model", cases[2].model}}), 1.0);
}

TEST_F(PrometheusExport, PredictedDateIsTheLibrarysEstimate) {
  SKIP_WITHOUT_PROMETHEUS_TOOLS();
  const std::string machineText = promtest::kPredictingMachine;
  // The program and its history share this folder, so the in-process estimate below and the
  // exported one read the same history.
  const fs::path programFolder = folder_ / "program";
  const fs::path program = promtest::ProgramWithHistory(kInfo, programFolder);
  const fs::path path = Machine(machineText);

  // What the export gives for the same drive and file.
  long long first = 0, second = 0;
  {
    // The library runs in this process against the same simulated machine, and its history folder
    // is pointed at programFolder for this block and reset to empty at its end so that nothing
    // after it uses that folder.
    hwscope_test::SimMachine sim(machineText);
    ASSERT_TRUE(sim.ok()) << sim.error();
    hwscope::history::SetHistoryFolderForTesting(programFolder.string());
    ASSERT_EQ(HwscopeDll_Smart_Init(false, nullptr, false), 0);
    // A return of 0 means attribute 5 has a trend and an estimated date in first; attribute 1
    // gives no estimate, which is why the export must have only one predicted series.
    EXPECT_EQ(HwscopeDll_Smart_EstimateTECByAttributeID(&first, &second, 5, 0), 0);
    long long none1 = 0, none2 = 0;
    EXPECT_NE(HwscopeDll_Smart_EstimateTECByAttributeID(&none1, &none2, 1, 0), 0);  // no trend
    HwscopeDll_Smart_Cleanup();
    hwscope::history::SetHistoryFolderForTesting("");
  }
  // The estimate must lie after the history's start, so a zero or unset date cannot pass.
  ASSERT_GT(first, promtest::kHistoryStart);

  // The exported timestamp must equal the library's first date exactly, as a double.
  const promtest::ProcessResult run = Export(path, program.string());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<Sample> s = Served();
  const char kPredicted[] = "spindlewatch_attribute_predicted_threshold_timestamp_seconds";
  EXPECT_EQ(Value(s, kPredicted, {{"device", "0"}, {"attribute_id", "5"}}), static_cast<double>(first));
  EXPECT_EQ(promtest::Named(s, kPredicted).size(), 1u) << "only where the estimate gives a date";
  const std::vector<Sample> predicted = promtest::Named(s, kPredicted);
  ASSERT_EQ(predicted.size(), 1u);
  // The predicted series carries a non-empty attribute_name, and the raw series for the same
  // attribute has the same label, so both can be joined on it.
  EXPECT_FALSE(predicted[0].labels.at("attribute_name").empty());
  EXPECT_EQ(Value(s, "spindlewatch_attribute_raw",
                  {{"device", "0"}, {"attribute_id", "5"},
                   {"attribute_name", predicted[0].labels.at("attribute_name")}}),
            31.0);
}

TEST_F(PrometheusExport, AFailedStartReplacesTheDriveDataWithTheError) {
  SKIP_WITHOUT_PROMETHEUS_TOOLS();
  // A good export first, so a file full of drive data exists for the failed run to replace.
  ASSERT_EQ(Export(Machine(kFleet)).status, 0);
  std::string noRights = kFleet;
  // Inserted at index 1, just after the opening brace, so the key becomes the first member of the
  // machine object.
  noRights.insert(1, R"("administrator": false, )");
  const promtest::ProcessResult run = Export(Machine(noRights));
  // Exit status 3 and error code -7002 mark a start without the rights to read drives; the code
  // appears both on standard error and in the exposition.
  EXPECT_EQ(run.status, 3);  // no rights to read the drives
  EXPECT_NE(run.err.find("-7002"), std::string::npos) << run.err;
  const std::vector<Sample> s = Served();
  EXPECT_EQ(Value(s, "spindlewatch_run_success", {}), 0.0);
  EXPECT_EQ(Value(s, "spindlewatch_run_error_code", {}), -7002.0);
  // The earlier drive series are gone: the failed run replaced the file instead of leaving the
  // last good data in place.
  EXPECT_TRUE(promtest::Named(s, "spindlewatch_device_info").empty());
}

// No tool check here: node_exporter is not needed, only the program's exit status and the folder's
// contents.
TEST_F(PrometheusExport, BadOutputPathsAreRefusedWithoutHarm) {
  const fs::path machine = Machine(kFleet);
  fs::create_directories(folder_ / "textfile");
  struct Case {
    std::vector<std::string> arguments;
  };
  // A missing folder, a folder as the target, --output with no value, an empty value, and
  // --prometheus together with --json; each must exit with status 2.
  const Case cases[] = {
      {{"--prometheus", "--output", (folder_ / "missing" / kPromFile).string()}},
      {{"--prometheus", "--output", (folder_ / "textfile").string()}},  // a folder
      {{"--prometheus", "--output"}},
      {{"--prometheus", "--output", ""}},
      {{"--prometheus", "--json"}},
  };
  for (const Case& c : cases) {
    const promtest::ProcessResult run = promtest::Run(kInfo, c.arguments, machine.string());
    EXPECT_EQ(run.status, 2) << c.arguments.back();
    EXPECT_FALSE(run.err.empty());
    EXPECT_TRUE(run.out.empty());
  }
  // The target folder is still a folder after a run that was given it as the output file.
  EXPECT_TRUE(fs::is_directory(folder_ / "textfile"));
  // Empty means no .prom file and no temporary file was left by any refused run.
  EXPECT_TRUE(fs::is_empty(folder_ / "textfile")) << "no temporary file left behind";
}

// Removes what changes from run to run.
std::string Stable(const std::string& exposition) {
  std::string out;
  std::istringstream lines(exposition);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("spindlewatch_last_run_timestamp_seconds ", 0) != 0 &&
        line.rfind("spindlewatch_run_duration_seconds ", 0) != 0 &&
        line.rfind("spindlewatch_device_last_read_timestamp_seconds{", 0) != 0)
      out += line + "\n";
  return out;
}

TEST_F(PrometheusExport, AnInterruptedWriterNeverLeavesAPartialFile) {
  SKIP_WITHOUT_PROMETHEUS_TOOLS();
  const fs::path machine = Machine(promtest::ReadFile(SW_RESOURCES_DIR "/machines/demo.json"));
  ASSERT_EQ(Export(machine).status, 0);
  // The stable text of a complete run; after each kill the file must still equal it, which holds
  // only if the file is either the old complete one or the new complete one.
  const std::string reference = Stable(ReadFile(PromFile()));
  ASSERT_FALSE(reference.empty());

  // Kills at moments spread over a whole run, politely and not.
  const auto started = std::chrono::steady_clock::now();
  // A second, timed run measures how long one export takes, so the kill moments can be spread over
  // it.
  ASSERT_EQ(Export(machine).status, 0);
  const auto runTime = std::chrono::steady_clock::now() - started;
  for (int signal : {SIGKILL, SIGTERM}) {
    // Steps 0 to 24 wait runTime * step / 20, from 0 up to 1.2 run times: step 10 kills halfway,
    // and steps above 20 mostly land after the run has ended.
    for (int step = 0; step <= 24; ++step) {
      const pid_t pid = promtest::Start(kInfo, {"--prometheus", "--output", PromFile().string()},
                                        machine.string());
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(runTime * step / 20);
      ::kill(pid, signal);
      promtest::Wait(pid);
      SCOPED_TRACE("signal " + std::to_string(signal) + " step " + std::to_string(step));
      // ASSERT stops the loop at the first step that leaves a torn or missing file.
      ASSERT_EQ(Stable(ReadFile(PromFile())), reference);
      const std::vector<Sample> samples = Served();
      // The scrape must still serve the eight drives it served after the complete run.
      EXPECT_EQ(promtest::Named(samples, "spindlewatch_device_info").size(), 8u);
      // Any file other than the export is checked and then removed, so the next step starts with
      // only the .prom file.
      for (const auto& entry : fs::directory_iterator(folder_ / "textfile")) {
        const std::string name = entry.path().filename().string();
        if (name == kPromFile) continue;
        // A leftover must not end in .prom, because the collector reads every .prom file, and must
        // be hidden with a leading dot.
        EXPECT_NE(entry.path().extension(), ".prom") << name;
        EXPECT_EQ(name[0], '.') << name;
        // A polite stop still removes its temporary file.
        EXPECT_NE(signal, SIGTERM) << "left behind: " << name;
        fs::remove(entry.path());
      }
    }
  }
}

}  // namespace
