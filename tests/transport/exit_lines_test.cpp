// The log lines that tell which step of a transport failed.
#include <cstdio>
#include <string>

#include "hwscope/hwscope.h"
#include "sim_fixture.h"

using namespace simtest;

namespace {

// Captures the library log (UTF-16LE) as plain text.
class LogCapture {
 public:
  // If tmpfile fails, logging is never started and Text returns an empty string, so the test fails
  // on its find rather than crashing.
  LogCapture() : file_(std::tmpfile()) {
    if (file_) HwscopeDll_StartLoggingExisting(file_);
  }
  // Logging is stopped before the file is closed, so the library is no longer writing to the
  // stream when it closes.
  ~LogCapture() {
    HwscopeDll_StopLogging();
    if (file_) std::fclose(file_);
  }
  // Flushes the library's pending writes, rewinds and keeps each nonzero byte below 0x80. For
  // ASCII text in UTF-16LE this drops the zero high byte of each unit, so "E\0x\0" reads as "Ex".
  std::string Text() const {
    std::string text;
    if (!file_) return text;
    std::fflush(file_);
    std::rewind(file_);
    int c;
    while ((c = std::fgetc(file_)) != EOF)
      if (c != 0 && c < 0x80) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
};

// One logged exit. name doubles as the test name and decides the expected result. kind, bus and
// extra build the drive description, call runs the transport, and line is a substring the log must
// contain.
struct ExitCase {
  const char* name;
  const char* kind;
  const char* bus;
  const char* extra;
  int (*call)();
  const char* line;
};

// Each wrapper sends IDENTIFY through one ATA tunnel to disk 0 with a full 512-byte area and
// returns the tunnel's 1 or 0.
int SatIdentify() {
  std::uint8_t data[512];
  std::uint32_t size = 512;
  return Send(hwscope::kSatTunnel, OpenDisk(0), hwscope::ata::Identify(data, &size));
}
int CypressIdentify() {
  std::uint8_t data[512];
  std::uint32_t size = 512;
  return Send(hwscope::kCypressTunnel, OpenDisk(0), hwscope::ata::Identify(data, &size));
}
int JMicronIdentify() {
  std::uint8_t data[512];
  std::uint32_t size = 512;
  return Send(hwscope::kJMicronTunnel, OpenDisk(0), hwscope::ata::Identify(data, &size));
}
int SunplusIdentify() {
  std::uint8_t data[512];
  std::uint32_t size = 512;
  return Send(hwscope::kSunplusTunnel, OpenDisk(0), hwscope::ata::Identify(data, &size));
}
// kCommand is only compared with 0xD0. That value sends the health log read, and any other value
// sends IDENTIFY CONTROLLER.
template <const hwscope::NvmeTunnel& T, std::uint8_t kCommand>
int Nvme() {
  std::uint8_t data[512];
  std::uint32_t size = 512;
  return Send(T, OpenDisk(0),
              kCommand == 0xD0 ? HealthLog(data, &size) : hwscope::nvme::IdentifyController(data, &size));
}
int EnableNative() { return hwscope::kSmartRequestTunnel.Send(On(OpenDisk(0)), hwscope::ata::SmartEnable()); }

// Each extra string begins with a comma because it is appended after the bus field inside the
// drive object. Several cases run a tunnel against another bridge, such as the Cypress tunnel on a
// SAT drive, to reach a rejection exit.
const ExitCase kCases[] = {
    {"SatCallFails", "ata", "USB", R"(,"bridge":"sat","faults":{"fail_codes":["0x4D004"]})", SatIdentify,
     "Exit DoScsiPassthroughCmd (1) (Err=31)"},
    {"SatCheckCondition", "ata", "USB", R"(,"bridge":"sat","faults":{"check_condition":true})", SatIdentify,
     "Exit DoScsiPassthroughCmd (2)"},
    {"CypressCallFails", "ata", "USB", R"(,"bridge":"cypress","faults":{"fail_codes":["0x4D004"]})",
     CypressIdentify, "Exit DoScsiPassthroughCmd_cypress (1)"},
    {"CypressOnSat", "ata", "USB", R"(,"bridge":"sat")", CypressIdentify, "Exit DoScsiPassthroughCmd_cypress (2)"},
    {"JMicronProbeRejected", "ata", "USB", R"(,"bridge":"sat")", JMicronIdentify,
     "Exit DoScsiPassthroughCmd_jmicron (2)"},
    {"SunplusOnSat", "ata", "USB", R"(,"bridge":"sat")", SunplusIdentify, "Exit DoScsiPassthroughCmd_sunplus (2)"},
    {"Jms583CommandPhase", "ata", "USB", R"(,"bridge":"sat")",
     Nvme<hwscope::kJms583Tunnel, 0xEC>, "Exit DoScsiPassthroughCmd_NVMeJMicron (1)"},
    {"RealtekZeroLog", "nvme", "USB", R"(,"bridge":"rtl9210","faults":{"zero_smart":true})",
     Nvme<hwscope::kRtl9210Tunnel, 0xD0>, "Exit DoScsiPassthroughCmd_NVMeRealtek (3)"},
    {"RealtekReturnedLine", "nvme", "USB", R"(,"bridge":"rtl9210","nvme_health":{"temperature":300})",
     Nvme<hwscope::kRtl9210Tunnel, 0xD0>,
     "DoScsiPassthroughCmd_NVMeRealtek returned 604 bytes (sb.spt.DataTransferLength = 512)"},
    {"SamsungDataPhase", "nvme", "NVMe", R"(,"bridge":"jms583")",
     Nvme<hwscope::kSamsungScsiTunnel, 0xEC>, "Exit DoScsiPassthroughCmd_NVMeSamsung (1)"},
    {"MiniportNoAddress", "nvme", "NVMe", R"(,"bridge":"miniport-intel","faults":{"fail_codes":["0x41018"]})",
     Nvme<hwscope::kMiniportIntelTunnel, 0xD0>,
     "Exit DoScsiMiniportCmd_NVMeIntel (IOCTL_SCSI_GET_ADDRESS failed)"},
    {"MiniportRejected", "nvme", "NVMe", R"(,"bridge":"storage-query")",
     Nvme<hwscope::kMiniportSamsungTunnel, 0xD0>, "Exit DoScsiMiniportCmd_NVMeSamsung (1)"},
    {"StorageQueryFails", "nvme", "NVMe", R"(,"bridge":"miniport-intel")",
     Nvme<hwscope::kStorageQueryTunnel, 0xEC>, "DoStorageQueryCmd_NVMe (1) (Err=1)"},
    {"EnableSmart", "ata", "SATA", R"(,"bridge":"native")", EnableNative,
     "DoEnableSMART call DFP_SEND_DRIVE_COMMAND"},
};

class ExitLineTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitLineTest, NamesTheStep) {
  const ExitCase& c = GetParam();
  // For kind ata, bus USB and extra ,"bridge":"sat" this gives
  // {"drives":[{"number":0,"kind":"ata","bus":"USB","bridge":"sat"}]}.
  std::string json = R"({"drives":[{"number":0,"kind":")" + std::string(c.kind) + R"(","bus":")" + c.bus +
                     R"(")" + c.extra + "}]}";
  InstallMachine(json);
  // The capture is created after the machine is installed and just before the call, so the
  // captured text covers the call.
  LogCapture log;
  const int result = c.call();
  const std::string text = log.Text();
  EXPECT_NE(std::string::npos, text.find(c.line)) << text;
  // Only these two cases are expected to return 1. A new case that succeeds must be named here, or
  // the test fails.
  const bool succeeds = std::string(c.name) == "RealtekReturnedLine" || std::string(c.name) == "EnableSmart";
  EXPECT_EQ(succeeds ? 1 : 0, result);
}

INSTANTIATE_TEST_SUITE_P(Transports, ExitLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
