// The emulated NVMe controller's Device Self-test, in the drive's own
// terms: the command's status, and log page 06h as its bytes read, on a
// clock the test moves.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wire.h"
#include "sim/machine_contents.h"
#include "sim/nvme_drive.h"
#include "sim/sim_machine.h"

namespace {

using platform::sim::NvmeAdminCommand;
using platform::sim::NvmeDrive;
namespace sim = platform::sim;

// Index 1 of selfTestMs is the short test and index 2 the extended one, matching self-test codes 1
// and 2. The result is what a finished test reports.
sim::DriveSpec NvmeSpec(std::uint8_t result, bool supported = true) {
  sim::DriveSpec spec;
  spec.kind = sim::DriveKind::kNvme;
  spec.bridge = sim::Bridge::kStorageQuery;
  spec.sectors = 1000000;
  spec.health.powerOnHours = 4321;
  spec.selfTestMs[1] = 1000;   // short
  spec.selfTestMs[2] = 10000;  // extended
  spec.selfTestResult = result;
  spec.selfTestSupported = supported;
  return spec;
}

class NvmeSelfTestEmulation : public ::testing::Test {
 protected:
  // Sends opcode 14h with the self-test code in CDW10 and no data buffer. The namespace ID
  // defaults to FFFFFFFFh, all namespaces. Returns the drive's status.
  std::uint16_t Run(std::uint8_t code, std::uint32_t nsid = 0xFFFFFFFF) {
    NvmeAdminCommand c;
    c.opcode = 0x14;
    c.nsid = nsid;
    c.cdw10 = code;
    return drive_.Admin(c, nullptr, 0);
  }
  // Get Log Page (02h) for page 06h with 140 in the upper half of CDW10, which asks for 141
  // dwords, 564 bytes. The buffer is prefilled with EEh so that bytes the drive leaves unwritten
  // would show.
  std::vector<std::uint8_t> Log() {
    NvmeAdminCommand c;
    c.opcode = 0x02;
    c.nsid = 0xFFFFFFFF;
    c.cdw10 = (140u << 16) | 0x06;  // 141 dwords
    std::vector<std::uint8_t> log(564, 0xEE);
    EXPECT_EQ(drive_.Admin(c, log.data(), 564), sim::kNvmeSuccess);
    return log;
  }

  // now_ is declared before drive_ and is therefore set first. The drive reads the time through
  // the lambda, so a test moves the clock by adding to now_.
  std::uint64_t now_ = 5000;
  NvmeDrive drive_{NvmeSpec(7), [this] { return now_; }};
};

TEST_F(NvmeSelfTestEmulation, ShortTestRunsInTimeAndLeavesItsResult) {
  std::vector<std::uint8_t> log = Log();
  // Byte 0 is the running operation and byte 1 its per cent done. Result entries start at byte 4,
  // 20 of them at 28 bytes each. An entry status of 0Fh marks an unused entry.
  EXPECT_EQ(log[0], 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(log[4 + 28 * i], 0x0F) << "entry " << i << " unused";

  ASSERT_EQ(Run(0x1, 1), sim::kNvmeSuccess);
  now_ += 250;
  log = Log();
  EXPECT_EQ(log[0], 1);   // short test running
  // 250 ms of the 1000 ms short test gives 25 per cent.
  EXPECT_EQ(log[1], 25);  // per cent done
  // A second start while a test runs is refused with the in-progress status.
  EXPECT_EQ(Run(0x2), sim::kNvmeSelfTestInProgress);

  now_ += 750;
  log = Log();
  EXPECT_EQ(log[0], 0);
  EXPECT_EQ(log[4], 0x17);  // short test, one or more segments failed
  EXPECT_EQ(log[5], 6);     // the failing segment
  std::uint64_t hours = 0;
  std::memcpy(&hours, &log[8], 8);
  // The entry records the power-on hours of the spec, 4321, at offset 8.
  EXPECT_EQ(hours, 4321u);
  std::uint32_t nsid = 0;
  std::memcpy(&nsid, &log[16], 4);
  // The namespace ID at offset 16 is the 1 sent with the command.
  EXPECT_EQ(nsid, 1u);
  EXPECT_EQ(log[4 + 28], 0x0F);
}

TEST_F(NvmeSelfTestEmulation, AbortLeavesTheNewestEntry) {
  // An abort with nothing running still succeeds and adds no entry.
  ASSERT_EQ(Run(0xF), sim::kNvmeSuccess);  // nothing to abort
  EXPECT_EQ(Log()[4], 0x0F);
  ASSERT_EQ(Run(0x2), sim::kNvmeSuccess);
  now_ += 9999;
  // 9999 of 10000 ms is 99.99 per cent, truncated to 99.
  EXPECT_EQ(Log()[1], 99);
  ASSERT_EQ(Run(0xF), sim::kNvmeSuccess);
  const std::vector<std::uint8_t> log = Log();
  EXPECT_EQ(log[0], 0);
  // The abort records code 2 in the high nibble and reason 1 in the low nibble.
  EXPECT_EQ(log[4], 0x21);  // extended test aborted by a Device Self-test command
  // A new test pushes the older results down.
  ASSERT_EQ(Run(0x1), sim::kNvmeSuccess);
  now_ += 1000;
  const std::vector<std::uint8_t> later = Log();
  EXPECT_EQ(later[4], 0x17);
  // The newest result is at offset 4 and the previous one moves down to offset 32.
  EXPECT_EQ(later[4 + 28], 0x21);
}

TEST_F(NvmeSelfTestEmulation, RejectsWhatTheCommandDoesNotDefine) {
  EXPECT_EQ(Run(0x3), sim::kNvmeInvalidField);
  EXPECT_EQ(Run(0xE), sim::kNvmeInvalidField);
  // Namespace 7 is refused while namespace 1 was accepted. The final log read shows that none of
  // these requests started a test.
  EXPECT_EQ(Run(0x1, 7), sim::kNvmeInvalidNamespace);
  EXPECT_EQ(Log()[0], 0);
}

TEST(NvmeSelfTestSupport, ControllerWithoutSelfTest) {
  std::uint64_t now = 0;
  NvmeDrive drive(NvmeSpec(0, false), [&now] { return now; });
  const std::vector<std::uint8_t> id = drive.IdentifyController();
  // Byte 256 is OACS. Without self-test support its bit 4 is clear, the opcode is refused and the
  // log page does not exist.
  EXPECT_EQ(id[256] & 0x10, 0);  // OACS bit 4
  NvmeAdminCommand run;
  run.opcode = 0x14;
  run.cdw10 = 1;
  EXPECT_EQ(drive.Admin(run, nullptr, 0), sim::kNvmeInvalidOpcode);
  NvmeAdminCommand log;
  log.opcode = 0x02;
  log.cdw10 = (140u << 16) | 0x06;
  std::uint8_t page[564];
  EXPECT_EQ(drive.Admin(log, page, sizeof page), sim::kNvmeInvalidLogPage);

  NvmeDrive supported(NvmeSpec(0), [&now] { return now; });
  EXPECT_EQ(supported.IdentifyController()[256] & 0x10, 0x10);
}

// The storage protocol command of the in-box driver: well-formed requests
// reach the controller, its refusals come back in the reply.
TEST(NvmeSelfTestSupport, StorageProtocolCommand) {
  namespace w = platform::wire;
  // Drive 0 supports self-tests, drive 1 does not, and drive 2 is NVMe behind a USB bridge.
  sim::MachineSpec spec;
  std::string error;
  ASSERT_TRUE(sim::ParseMachine(
      R"({"drives":[{"number":0,"kind":"nvme","bus":"NVMe","bridge":"storage-query"},
                    {"number":1,"kind":"nvme","bus":"NVMe","bridge":"storage-query","self_test":{"supported":false}},
                    {"number":2,"kind":"nvme","bus":"USB","bridge":"jms583"}]})",
      "t.json", &spec, &error))
      << error;
  sim::SimMachine m(std::move(spec));
  // Request and reply share one structure. command[1] is the namespace ID and command[10] is
  // CDW10, the self-test code. Error info is read from the structure's own errorInfo field. Each
  // call opens a new handle.
  auto send = [&m](int disk, std::uint8_t opcode, std::uint32_t code, w::StorageProtocolCommand* c) {
    std::memset(c, 0, sizeof *c);
    c->version = w::kProtocolCommandVersion;
    c->length = w::kProtocolCommandHeaderLength;
    c->protocolType = w::kProtocolTypeNvme;
    c->commandLength = 64;
    c->errorInfoLength = 16;
    c->errorInfoOffset = offsetof(w::StorageProtocolCommand, errorInfo);
    c->commandSpecific = w::kProtocolSpecificNvmeAdmin;
    c->command[0] = opcode;
    c->command[1] = 0xFFFFFFFF;
    c->command[10] = code;
    const platform::Handle h = m.OpenDevice(L"\\\\.\\PhysicalDrive" + std::to_wstring(disk));
    std::uint32_t n = 0;
    return m.DeviceControl(h, w::kStorageProtocolCommand, c, sizeof *c, c, sizeof *c, &n);
  };
  w::StorageProtocolCommand c;
  ASSERT_TRUE(send(0, 0x14, 2, &c));
  EXPECT_EQ(c.returnStatus, w::kProtocolStatusSuccess);
  ASSERT_TRUE(send(0, 0x14, 1, &c));
  // The request itself succeeds. The controller's refusal comes back as an error returnStatus with
  // the NVMe status in errorCode.
  EXPECT_EQ(c.returnStatus, w::kProtocolStatusError);
  EXPECT_EQ(c.errorCode, sim::kNvmeSelfTestInProgress);
  // The status also sits in dword 3 of the completion copied to errorInfo, in bits 17 and up above
  // the phase bit.
  EXPECT_EQ(c.errorInfo[3] >> 17, sim::kNvmeSelfTestInProgress);
  ASSERT_TRUE(send(1, 0x14, 1, &c));
  EXPECT_EQ(c.errorCode, sim::kNvmeInvalidOpcode);
  // Opcode 80h is refused by DeviceControl before it reaches the controller.
  EXPECT_FALSE(send(0, 0x80, 0, &c)) << "Format NVM is not let through";
  EXPECT_FALSE(send(2, 0x14, 1, &c)) << "only the in-box driver has the request";
  // The result is ignored; the call only leaves a valid header in c. Changing just the command
  // length to 32 must then be refused.
  send(0, 0x14, 1, &c);
  c.commandLength = 32;
  std::uint32_t n = 0;
  EXPECT_FALSE(m.DeviceControl(m.OpenDevice(L"\\\\.\\PhysicalDrive0"), w::kStorageProtocolCommand, &c,
                               sizeof c, &c, sizeof c, &n));
}

}  // namespace
