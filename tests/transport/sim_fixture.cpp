/*
 * Helpers used by every transport test. InstallMachine parses a JSON machine, wraps it in a
 * RecordingPlatform and makes that the current platform. OneDrive writes the JSON for a single
 * drive. OpenDisk, On and the Send overloads reach that drive through whatever platform is
 * current. Since each of these reads platform::Current(), a test must install a machine before
 * opening a disk, and installing another machine replaces the one that earlier handles came from.
 * Cdb reads back what the recorder captured.
 */
#include "sim_fixture.h"

#include <cstring>

#include "platform/wire.h"

namespace simtest {

std::shared_ptr<RecordingPlatform> InstallMachine(const std::string& json) {
  platform::sim::MachineSpec spec;
  std::string error;
  // A parse failure is only an EXPECT, not an ASSERT, so the test goes on with whatever spec holds
  // after the failed parse.
  EXPECT_TRUE(platform::sim::ParseMachine(json, "test.json", &spec, &error)) << error;
  auto recorder = std::make_shared<RecordingPlatform>(
      std::make_shared<platform::sim::SimMachine>(std::move(spec)));
  // The returned pointer is the same recorder the platform now uses, so tests read its requests,
  // opened and closed lists after each call.
  platform::SetCurrentForTesting(recorder);
  return recorder;
}

std::string OneDrive(const std::string& kind, const std::string& bus, const std::string& bridge,
                     const std::string& extra) {
  // `extra` is spliced in just before the drive object's closing brace, so it must begin with a
  // comma, as in R"(,"port":3)"; the model, serial, firmware and nvme_health values here are what
  // the NVMe tests compare against.
  return R"({"drives":[{"number":0,"kind":")" + kind + R"(","bus":")" + bus + R"(","bridge":")" +
         bridge + R"(","model":"Test Model TM-1","serial":"TM1SERIAL0042","firmware":"FW12",
         "sectors":1000000,
         "attributes":[{"id":5,"flags":51,"current":100,"worst":100,"raw":7,"threshold":10},
                       {"id":194,"flags":34,"current":64,"worst":50,"raw":36,"threshold":0}],
         "nvme_health":{"temperature":320,"available_spare":99,"power_on_hours":1234})" +
         extra + "}]}";
}

std::vector<std::uint8_t> Cdb(const Request& r) {
  platform::wire::ScsiPassThrough spt;
  // A request shorter than a pass-through header, or one sent with no input, yields an empty CDB,
  // which never equals an expected byte list.
  if (r.in.size() < sizeof spt) return {};
  std::memcpy(&spt, r.in.data(), sizeof spt);
  // Only cdbLength bytes are taken, so a 12-byte CDB compares as 12 bytes, not the whole cdb
  // array.
  return std::vector<std::uint8_t>(spt.cdb, spt.cdb + spt.cdbLength);
}

platform::Handle OpenDisk(int n) {
  return platform::Current().OpenDevice(L"\\\\.\\PhysicalDrive" + std::to_wstring(n));
}

hwscope::Device On(platform::Handle h, int number) {
  return hwscope::Device{platform::Current(), h, number};
}

int Send(const hwscope::AtaTunnel& tunnel, platform::Handle h, const hwscope::AtaCommand& command,
         void* regs, std::uint32_t* regsSize) {
  hwscope::AtaReply reply;
  // Null regs and regsSize, the defaults, mean the caller wants no return-register block.
  reply.registers = regs;
  reply.registersSize = regsSize;
  return tunnel.Send(On(h), command, &reply);
}

int Send(const hwscope::NvmeTunnel& tunnel, platform::Handle h,
         const hwscope::NvmeAdminCommand& command) {
  return tunnel.Send(On(h), command);
}

hwscope::NvmeAdminCommand HealthLog(void* data, std::uint32_t* size) {
  // The health log is read from offset 0 for kHealthLogSize bytes into the caller's buffer.
  return hwscope::nvme::GetLogPage(hwscope::nvme::kHealthLog, 0, hwscope::nvme::kHealthLogSize,
                                   data, size);
}

}  // namespace simtest
