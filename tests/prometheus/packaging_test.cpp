// What packaging/ ships for many machines: the alert rules (promtool check,
// promtool's own rule tests, and Debian's Prometheus server evaluating them
// on what node_exporter serves from hwscope-info), the Grafana dashboard
// (every query parses and names only metrics hwscope-info writes) and the
// systemd units (systemd-analyze verify, and the service's command run as
// written).
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "exporter_support.h"
#include "history_program.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Both paths are compiled in from macros defined outside this file.
const fs::path kPackaging = SW_PACKAGING_DIR;
const char kInfo[] = HWSCOPE_INFO_PATH;

class Packaging : public ::testing::Test {
 protected:
  // Every test in the fixture skips without promtool, the systemd one included; TearDown still
  // runs then, and with folder_ empty it removes nothing.
  void SetUp() override {
    if (promtest::PromtoolProgram().empty()) GTEST_SKIP() << "promtool (package prometheus) is not installed";
    folder_ = promtest::FreshFolder("packaging");
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // Going through /bin/sh lets tests use cd and &&; the paths in the command lines are wrapped in
  // single quotes.
  static promtest::ProcessResult Shell(const std::string& command) {
    return promtest::Run("/bin/sh", {"-c", command});
  }

  fs::path folder_;
};

std::set<std::string> MetricNames(const std::string& text) {
  std::set<std::string> names;
  // A name ends at the first character that is not a lowercase letter or underscore; the static
  // regex is compiled once.
  static const std::regex name("spindlewatch_[a-z_]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
    names.insert(it->str());
  return names;
}

// Every metric family hwscope-info can write, from its HELP lines: a
// machine with every kind of drive, a drive with a predicting history and
// a run without rights.
std::set<std::string> ExportedFamilies(const fs::path& folder) {
  const fs::path program = promtest::ProgramWithHistory(kInfo, folder);
  std::ofstream(folder / "machine.json") << promtest::kPredictingMachine;
  std::ofstream(folder / "no-rights.json") << R"({"administrator": false, "drives": []})";
  std::set<std::string> families;
  // The shipped logs machine has the drive logs' families.
  for (const fs::path& m : {folder / "machine.json", folder / "no-rights.json",
                           fs::path(SW_RESOURCES_DIR) / "machines" / "logs.json"}) {
    // The machine file reaches the program through SPINDLEWATCH_MACHINE; only its standard output
    // is used, and the exit status is not checked.
    const std::string out = promtest::Run(program.string(), {"--prometheus"}, m.string()).out;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
      if (line.rfind("# HELP ", 0) == 0) families.insert(line.substr(7, line.find(' ', 7) - 7));
  }
  return families;
}

TEST_F(Packaging, AlertRulesPassPromtoolAndTheirOwnTests) {
  const fs::path rules = kPackaging / "prometheus" / "spindlewatch-rules.yml";
  const promtest::ProcessResult check =
      Shell("'" + promtest::PromtoolProgram() + "' check rules '" + rules.string() + "'");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  const promtest::ProcessResult test = Shell("cd '" + rules.parent_path().string() + "' && '" +
                                             promtest::PromtoolProgram() +
                                             "' test rules spindlewatch-rules.test.yml");
  EXPECT_EQ(test.status, 0) << test.out << test.err;
}

TEST_F(Packaging, PrometheusFiresTheRulesOnWhatNodeExporterServes) {
  if (promtest::PrometheusProgram().empty() || promtest::NodeExporterProgram().empty())
    GTEST_SKIP() << "prometheus or prometheus-node-exporter is not installed";
  // A drive at its threshold, an NVMe drive with a critical warning, a worn
  // NVMe drive, and a healthy one.
  const std::string machine = R"({"drives": [
    {"number": 0, "model": "HGST HTS721010A9E630", "serial": "JR1000D3", "firmware": "JB0OA3J0",
     "sectors": 1953525168, "attributes": [
       {"id": 5, "flags": 51, "current": 36, "worst": 36, "raw": 1423, "threshold": 36},
       {"id": 194, "flags": 34, "current": 35, "worst": 60, "raw": 35, "threshold": 0}]},
    {"number": 1, "kind": "nvme", "model": "Samsung SSD 970 EVO 500GB", "serial": "S466NX0K",
     "firmware": "2B2QEXE7", "sectors": 976773168,
     "nvme_health": {"critical_warning": 2, "temperature": 320}},
    {"number": 2, "kind": "nvme", "bus": "USB", "bridge": "asm2362", "model": "Nexon NV3 1TB",
     "serial": "NXN3A1T00912", "firmware": "N3FW1103", "sectors": 1953525168,
     "nvme_health": {"temperature": 310, "percentage_used": 95}},
    {"number": 3, "model": "WDC WD20EZRZ-00Z5HB0", "serial": "WD-WCC4M1", "firmware": "80.00A80",
     "sectors": 3907029168, "attributes": [
       {"id": 5, "flags": 51, "current": 200, "worst": 200, "raw": 0, "threshold": 140}]}],
    "volumes": []})";
  promtest::WriteFile(folder_ / "machine.json", machine);
  const fs::path textfiles = folder_ / "textfiles";
  fs::create_directories(textfiles);
  // The textfile is written before node_exporter starts, so its first scrape already sees the
  // file.
  const promtest::ProcessResult run =
      promtest::Run(kInfo, {"--prometheus", "--output", (textfiles / "spindlewatch.prom").string()},
                    (folder_ / "machine.json").string());
  ASSERT_EQ(run.status, 0) << run.err;

  promtest::NodeExporter exporter(textfiles);
  ASSERT_TRUE(exporter.running()) << exporter.error();
  const fs::path config = folder_ / "prometheus.yml";
  // One-second scrape and evaluation intervals let the alerts fire within seconds; the only target
  // is the exporter's port.
  promtest::WriteFile(config, "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                              "rule_files: ['" + (kPackaging / "prometheus" / "spindlewatch-rules.yml").string() +
                              "']\nscrape_configs:\n  - job_name: node\n    static_configs:\n"
                              "      - targets: ['127.0.0.1:" + std::to_string(exporter.port()) + "']\n");
  promtest::PrometheusServer prometheus(config, folder_ / "data");
  ASSERT_TRUE(prometheus.running()) << prometheus.error();

  // The two drives at a threshold are failing drives as well, and drive 0's
  // reallocated sectors count above 0 by the decoded raw value.
  const std::set<std::string> expected = {"DriveFailing device 0 attribute ",
                                          "DriveFailing device 1 attribute ",
                                          "DriveSectorsRemappedOrPending device 0 attribute 5",
                                          "DriveThresholdReached device 0 attribute 5",
                                          "DriveThresholdReached device 1 attribute 0",
                                          "NvmeDriveLifeUsed device 2 attribute "};
  std::set<std::string> firing;
  // The first scrapes and rule evaluations take a few seconds.
  for (int attempt = 0; attempt < 120 && firing != expected; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::optional<std::string> answer = prometheus.Query(R"(ALERTS{alertstate="firing"})");
    if (!answer) continue;
    // With exceptions off, bad JSON yields a discarded value instead of throwing, and that poll is
    // skipped.
    const json alerts = json::parse(*answer, nullptr, false);
    if (alerts.is_discarded()) continue;
    // Rebuilt on each poll, so an alert that stops firing leaves the set.
    firing.clear();
    for (const json& alert : alerts["data"]["result"]) {
      const json& l = alert["metric"];
      // value() gives empty text for an absent label, so an alert without attribute_id becomes
      // "DriveFailing device 0 attribute ", with a trailing space.
      firing.insert(l["alertname"].get<std::string>() + " device " + l.value("device", "") +
                    " attribute " + l.value("attribute_id", ""));
    }
  }
  EXPECT_EQ(firing, expected);
}

TEST_F(Packaging, DashboardQueriesParseAndRulesAndDashboardNameOnlyOurMetrics) {
  const json dashboard =
      json::parse(promtest::ReadFile(kPackaging / "grafana" / "spindlewatch-dashboard.json"));
  // promtool parses each query as a recording rule.
  std::string rules = "groups:\n  - name: dashboard\n    rules:\n";
  int n = 0;
  for (const json& panel : dashboard["panels"]) {
    for (const json& target : panel.value("targets", json::array())) {
      std::string expr = target["expr"];
      // $instance is a Grafana variable and not PromQL; instance=~"$instance" becomes
      // instance=~".*".
      expr = std::regex_replace(expr, std::regex("\\$instance"), ".*");
      // dump() writes the expression as a quoted, escaped JSON string, which YAML also reads as a
      // double-quoted scalar.
      rules += "      - record: dashboard_query_" + std::to_string(n++) + "\n        expr: " +
               json(expr).dump() + "\n";
    }
  }
  // Without at least one query, an empty rule file would pass the check without testing anything.
  ASSERT_GT(n, 0);
  promtest::WriteFile(folder_ / "dashboard-rules.yml", rules);
  const promtest::ProcessResult check = Shell("'" + promtest::PromtoolProgram() + "' check rules '" +
                                              (folder_ / "dashboard-rules.yml").string() + "'");
  EXPECT_EQ(check.status, 0) << check.out << check.err << rules;

  const std::set<std::string> exported = ExportedFamilies(folder_);
  // These two families appear only in the predicting-history run and the run without rights, so
  // they show that both runs took part.
  ASSERT_TRUE(exported.count("spindlewatch_attribute_predicted_threshold_timestamp_seconds"));
  ASSERT_TRUE(exported.count("spindlewatch_run_error_code"));
  for (const fs::path& file : {kPackaging / "grafana" / "spindlewatch-dashboard.json",
                               kPackaging / "prometheus" / "spindlewatch-rules.yml",
                               kPackaging / "prometheus" / "spindlewatch-rules.test.yml"}) {
    // Every spindlewatch_ name that the dashboard, the rules or the rule tests mention must be one
    // of the exported families.
    for (const std::string& name : MetricNames(promtest::ReadFile(file)))
      EXPECT_TRUE(exported.count(name)) << file.filename() << " names " << name;
  }
}

TEST_F(Packaging, SystemdUnitsVerifyAndTheServiceCommandWritesTheTextfile) {
  const std::string analyze = "/usr/bin/systemd-analyze";
  if (::access(analyze.c_str(), X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  // The unit as configured for installation, pointed at the built program.
  std::string unit = promtest::ReadFile(SW_METRICS_UNIT);
  // An immediately called lambda lets `exec` be const. The match needs ExecStart at the start of a
  // line: group 1 is the program up to the first whitespace, group 2 is the rest of the line.
  const std::smatch exec = [&] {
    std::smatch m;
    std::regex_search(unit, m, std::regex("\nExecStart=(\\S+) ([^\n]*)"));
    return m;
  }();
  // Three sub-matches are the whole match plus both groups; when there is no match, the size is 0.
  ASSERT_EQ(exec.size(), 3u) << unit;
  const std::string installed = exec[1], arguments = exec[2];
  EXPECT_EQ(fs::path(installed).filename(), "hwscope-info");
  EXPECT_EQ(arguments,
            "--no-wake --prometheus --output /var/lib/prometheus/node-exporter/spindlewatch.prom");
  // Only the first occurrence of the installed path is replaced, so the unit names the built
  // program.
  unit.replace(unit.find(installed), installed.size(), kInfo);
  promtest::WriteFile(folder_ / "spindlewatch-metrics.service", unit);
  fs::copy_file(kPackaging / "systemd" / "spindlewatch-metrics.timer",
                folder_ / "spindlewatch-metrics.timer");
  const promtest::ProcessResult verify =
      Shell("cd '" + folder_.string() + "' && " + analyze +
            " verify --man=no ./spindlewatch-metrics.service ./spindlewatch-metrics.timer");
  EXPECT_EQ(verify.status, 0) << verify.err;
  // Empty standard error is required as well, so remarks fail the test even when the exit status
  // is 0.
  EXPECT_EQ(verify.err, "") << "systemd-analyze has remarks";
  const std::string timer = promtest::ReadFile(folder_ / "spindlewatch-metrics.timer");
  EXPECT_NE(timer.find("OnUnitActiveSec=5min"), std::string::npos);

  // The service's own arguments, with the folder moved into the test's.
  const fs::path textfiles = folder_ / "node-exporter";
  fs::create_directories(textfiles);
  std::string moved = std::regex_replace(arguments, std::regex("/var/lib/prometheus/node-exporter"),
                                         textfiles.string());
  std::vector<std::string> argv;
  std::istringstream words(moved);
  // The arguments are split on whitespace into separate words, as the service command line would
  // pass them.
  for (std::string w; words >> w;) argv.push_back(w);
  const promtest::ProcessResult run =
      promtest::Run(kInfo, argv, SW_RESOURCES_DIR "/machines/demo.json");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string written = promtest::ReadFile(textfiles / "spindlewatch.prom");
  // The run must exit with 0 and write a device info sample into the moved folder.
  EXPECT_NE(written.find("spindlewatch_device_info{"), std::string::npos);
}

}  // namespace
