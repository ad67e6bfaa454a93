// hwscope-info on a machine whose drives have failed tests and logged
// errors: the --json fields exactly as named, and a text section per log.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Runs the tool through the shell with the machine file in SPINDLEWATCH_MACHINE, discards stderr,
// and collects all of stdout in 4096-byte reads until end of file. It returns empty output if
// popen fails. A zero from pclose means the tool exited with status 0.
std::string RunTool(const std::string& machine, const std::string& arguments) {
  const std::string command =
      "SPINDLEWATCH_MACHINE='" + machine + "' '" HWSCOPE_INFO_PATH "' " + arguments + " 2>/dev/null";
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  return out;
}

const std::string kMachine = SW_RESOURCES_DIR "/machines/logs.json";

TEST(LogToolOutput, JsonFieldsOfAnAtaAndAnNvmeDrive) {
  // Parses without exceptions. Output that is not JSON becomes a discarded value, which the next
  // line rejects.
  const nlohmann::json root = nlohmann::json::parse(RunTool(kMachine, "--json"), nullptr, false);
  ASSERT_FALSE(root.is_discarded());
  const nlohmann::json& ata = root["devices"][0];
  ASSERT_EQ(ata["self_test_log"].size(), 4u);
  EXPECT_EQ(ata["self_test_log"][0],
            nlohmann::json({{"subcommand", 2}, {"status", 7}, {"remaining_percent", 50},
                            {"lifetime_hours", 28118}, {"first_error_lba", 439041101}}));
  // A self-test entry with no failing LBA has the field present as null, not left out.
  EXPECT_TRUE(ata["self_test_log"][2]["first_error_lba"].is_null());
  EXPECT_EQ(ata["error_log"]["count"], 3);
  EXPECT_EQ(ata["error_log"]["entries"][0],
            nlohmann::json({{"lifetime_hours", 28117}, {"error", 0x84}, {"status", 0x51}, {"lba", 2048}}));
  EXPECT_EQ(ata["device_statistics"][0], nlohmann::json({{"page", 1}, {"offset", 8}, {"value", 1298}}));
  // The last entry with page 5, offset 0x28 decides the result, so a later duplicate would
  // overrule an earlier one.
  bool lowest = false;
  for (const auto& s : ata["device_statistics"])
    if (s["page"] == 5 && s["offset"] == 0x28) lowest = s["value"] == -5;  // a signed byte
  EXPECT_TRUE(lowest);
  EXPECT_EQ(ata["sct_status"],
            nlohmann::json({{"temperature", 41}, {"power_cycle_min", 24}, {"power_cycle_max", 43},
                            {"lifetime_min", -5}, {"lifetime_max", 58}, {"under_limit_count", 0},
                            {"over_limit_count", 2}}));

  const nlohmann::json& nvme = root["devices"][1];
  EXPECT_EQ(nvme["self_test_log"][0],
            nlohmann::json({{"code", 1}, {"result", 7}, {"power_on_hours", 5020}, {"failing_lba", 14864}}));
  EXPECT_TRUE(nvme["self_test_log"][1]["failing_lba"].is_null());
  EXPECT_EQ(nvme["error_log"]["count"], 13);
  EXPECT_EQ(nvme["error_log"]["entries"][0],
            nlohmann::json({{"error_count", 13}, {"sqid", 2}, {"cid", 0x40}, {"status", 0x281},
                            {"lba", 14864}, {"nsid", 1}}));
  // Logs that NVMe drives lack are left out of the output, not written as empty objects.
  EXPECT_FALSE(nvme.contains("device_statistics"));
  EXPECT_FALSE(nvme.contains("sct_status"));

  // The Cypress bridge carries no READ LOG EXT: the SMART logs stand in.
  const nlohmann::json& usb = root["devices"][2];
  EXPECT_EQ(usb["error_log"]["count"], 3);
  EXPECT_EQ(usb["self_test_log"].size(), 4u);
}

TEST(LogToolOutput, TextSectionsAndUnreadableLogs) {
  const std::string text = RunTool(kMachine, "");
  for (const char* line : {"Self-test log (log 07h):", "Error log (log 03h):",
                           "Device statistics (log 04h):", "SCT temperatures (log E0h):",
                           "Failed: read element", "uncorrectable data",
                           "Device statistics: The drive does not keep this log."})
    EXPECT_NE(text.find(line), std::string::npos) << line;

  // A self-test log with a wrong checksum is named, not shown.
  std::string bad(1024, '0');
  // The 1024 hex digits are one 512-byte sector. "0100" sets bytes 0 and 1, and digits 1016-1017
  // are byte 508, the index. Bytes 0 and 508 then sum to 2 while byte 511 stays 00, so the
  // checksum cannot match.
  bad.replace(0, 4, "0100");
  bad.replace(1016, 2, "01");  // index 1 without entries or a fitting checksum
  char name[] = "/tmp/logs-machine-XXXXXX";
  // mkstemp replaces the X's in name and creates the file, which the ofstream below then rewrites
  // by that name.
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  std::ofstream(name) << R"({"drives": [{"number": 0, "attributes": [{"id": 9, "flags": 50,
      "current": 100, "worst": 100, "raw": 5, "threshold": 0}], "logs": {"06": ")" << bad
                      << R"("}}], "volumes": [{"letter": "C", "disks": [0], "size": 1000}]})";
  const nlohmann::json root = nlohmann::json::parse(RunTool(name, "--json"), nullptr, false);
  // The file is removed before the assert, so a parse failure leaves nothing behind in /tmp.
  std::remove(name);
  ASSERT_FALSE(root.is_discarded());
  const nlohmann::json& d = root["devices"][0];
  EXPECT_FALSE(d.contains("self_test_log"));
  EXPECT_EQ(d["log_problems"]["self_test_log"], "a sector has a wrong checksum (sector 0)");
  EXPECT_EQ(d["error_log"]["count"], 0);  // the drive's own empty summary log
}

TEST(LogToolOutput, PrometheusMetricsOfTheLogs) {
  const std::string text = RunTool(kMachine, "--prometheus");
  // 101224800 seconds is 28118 hours times 3600, the lifetime hours of the newest ATA self-test
  // entry in the JSON test.
  for (const char* line : {
           "spindlewatch_self_test_last_status{device=\"0\"} 7\n",
           "spindlewatch_self_test_last_power_on_seconds{device=\"0\"} 101224800\n",
           "spindlewatch_self_test_last_status{device=\"1\"} 4\n",  // NVMe 7: a segment failed
           "spindlewatch_error_log_errors{device=\"0\"} 3\n",
           "spindlewatch_error_log_errors{device=\"1\"} 13\n",
           "spindlewatch_lifetime_max_temperature_celsius{device=\"0\"} 58\n",
           "spindlewatch_device_statistic{device=\"0\",page=\"1\",offset=\"16\",statistic=\"power_on_hours\"} 28123\n",
           "spindlewatch_device_statistic{device=\"0\",page=\"5\",offset=\"40\",statistic=\"temp_min\"} -5\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // The NVMe drive has no SCT status, so no lifetime maximum temperature may be printed for it.
  EXPECT_EQ(text.find("spindlewatch_lifetime_max_temperature_celsius{device=\"1\"}"), std::string::npos);
}

}  // namespace
