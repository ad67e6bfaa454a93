// Each control code the library sends, translated to its kernel form against
// a recording kernel device, and the reply laid out as the library reads it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "fake_kernel_device.h"
#include "linux/device_control.h"
#include "platform/platform.h"
#include "platform/wire.h"

namespace lb = platform::linux_backend;
namespace w = platform::wire;
using lb::testing::FakeKernelDevice;

namespace {

// Root of the fixture tree that DescribeBlockDevice and LogicalDrives read the disks and volumes
// from.
const std::string kRoot = std::string(LINUX_FIXTURES) + "/machine";

class DeviceControl : public ::testing::Test {
 protected:
  // A target for a fixture disk with a recording kernel device.
  FakeKernelDevice* Disk(const char* name) {
    // Each call replaces the whole target, including its kernel device. A test that calls Disk
    // again must use the newly returned pointer, not an earlier one.
    target_ = std::make_unique<lb::RequestTarget>();
    target_->root = kRoot;
    target_->kind = lb::RequestTarget::Kind::kDisk;
    target_->disk = lb::DescribeBlockDevice(kRoot, name);
    // The controller adapter port that the NVMe disk reports from SCSI get address; ScsiAddress
    // checks for 10 and changes it.
    target_->adapterPort = 10;
    auto dev = std::make_unique<FakeKernelDevice>();
    FakeKernelDevice* raw = dev.get();
    target_->io = std::move(dev);
    return raw;
  }
  // Lets a test pass any request struct; it is reinterpreted as bytes and used as both the input
  // and the output buffer.
  template <typename T>
  std::uint32_t Run(std::uint32_t code, T* block, std::uint32_t in, std::uint32_t out) {
    return Run(code, reinterpret_cast<std::uint8_t*>(block), in, out);
  }
  std::uint32_t Run(std::uint32_t code, std::uint8_t* buffer, std::uint32_t in, std::uint32_t out) {
    // The returned byte count lands in returned_; tests check it only after a successful call.
    return lb::HandleDeviceControl(*target_, code, buffer, in, out, &returned_);
  }

  std::unique_ptr<lb::RequestTarget> target_;
  std::uint32_t returned_ = 0;
};

// Unlike Smart in the other file, the buffer is exactly one SMART output block. Tests read the
// returned data at offset 16 and pass 528 as the reply size, so that block holds at least a
// 16-byte header and one sector.
std::vector<std::uint8_t> SmartInput(std::uint8_t features, std::uint8_t command, std::uint32_t size) {
  std::vector<std::uint8_t> b(sizeof(w::SmartCommandOutput), 0);
  w::SmartCommandInput in{};
  in.bufferSize = size;
  in.regs = {features, 1, 1, 0x4F, 0xC2, 0xA0, command, 0};
  std::memcpy(b.data(), &in, w::kSmartCommandInputSize);
  return b;
}

// Native SMART READ DATA becomes one 16-byte ATA pass-through CDB (opcode 0x85). The features
// register goes to byte 4, the two signature registers to bytes 10 and 12, and the command to byte
// 14. The reply is 528 bytes: a 16-byte header, whose first dword gives 512 as the data size,
// followed by the sector.
TEST_F(DeviceControl, SmartReceiveReadsThroughAtaPassThrough) {
  FakeKernelDevice* dev = Disk("sda");
  dev->dataIn.assign(512, 0);
  // Byte i holds i mod 256, so finding 0 at offset 16 and 255 at offset 16 + 511 shows the sector
  // was copied whole and unshifted.
  for (int i = 0; i < 512; ++i) dev->dataIn[i] = static_cast<std::uint8_t>(i);
  auto b = SmartInput(0xD0, 0xB0, 512);
  ASSERT_EQ(Run(w::kSmartRcvDriveData, b.data(), 32, 528), 0u);
  EXPECT_EQ(returned_, 528u);
  ASSERT_EQ(dev->sg.size(), 1u);
  const auto& sg = dev->sg[0];
  EXPECT_EQ(sg.cdb[0], 0x85);
  EXPECT_EQ(sg.cdb[1], 0x08);  // PIO data-in
  EXPECT_EQ(sg.cdb[4], 0xD0);
  EXPECT_EQ(sg.cdb[10], 0x4F);
  EXPECT_EQ(sg.cdb[12], 0xC2);
  EXPECT_EQ(sg.cdb[14], 0xB0);
  EXPECT_EQ(sg.dataLength, 512u);
  std::uint32_t size;
  std::memcpy(&size, b.data(), 4);
  EXPECT_EQ(size, 512u);
  EXPECT_EQ(b[16 + 0], 0);
  EXPECT_EQ(b[16 + 511], 255);
}

TEST_F(DeviceControl, SmartReceiveRefusals) {
  FakeKernelDevice* dev = Disk("sda");
  auto wrongCommand = SmartInput(0x00, 0x25, 512);  // READ DMA EXT is not a receive command
  EXPECT_EQ(Run(w::kSmartRcvDriveData, wrongCommand.data(), 32, 528), platform::kErrorInvalidParameter);
  auto tooBig = SmartInput(0xD0, 0xB0, 1024);
  EXPECT_EQ(Run(w::kSmartRcvDriveData, tooBig.data(), 32, 528), platform::kErrorInsufficientBuffer);
  auto ok = SmartInput(0xD0, 0xB0, 512);
  // An input of 16 bytes is too short for the SMART input block, even though the command itself is
  // valid.
  EXPECT_EQ(Run(w::kSmartRcvDriveData, ok.data(), 16, 528), platform::kErrorInsufficientBuffer);
  // None of the three refusals above reached the device.
  EXPECT_TRUE(dev->sg.empty());
  // The drive aborts the command.
  const std::uint8_t lba[6] = {};
  // SCSI status 2 (CHECK CONDITION) with ATA sense that sets an error register of 0x04 and a
  // status of 0x51. For native SMART this becomes a failed call (kErrorIoDevice), not registers in
  // the reply.
  dev->status = 2;
  dev->sense = lb::testing::AtaStatusSense(0x04, 0x51, lba);
  EXPECT_EQ(Run(w::kSmartRcvDriveData, ok.data(), 32, 528), platform::kErrorIoDevice);
  // Not a libata disk: the native SMART interface does not exist.
  Disk("sdb");
  EXPECT_EQ(Run(w::kSmartRcvDriveData, ok.data(), 32, 528), platform::kErrorInvalidFunction);
}

// The SMART RETURN STATUS subcommand (0xDA) returns the drive's registers after the 16-byte
// header, 24 bytes in all. The non-data CDB asks for the registers through the check-condition bit
// (cdb[2] is 0x20). ENABLE (0xD8) returns only the 16-byte header.
TEST_F(DeviceControl, SmartSendReturnStatusGivesTheRegisters) {
  FakeKernelDevice* dev = Disk("sda");
  const std::uint8_t lba[6] = {0, 0xF4, 0x2C, 0, 0, 0};  // threshold exceeded
  dev->status = 2;
  dev->sense = lb::testing::AtaStatusSense(0, 0x50, lba, 0, 0xA0, false);
  auto b = SmartInput(0xDA, 0xB0, 0);
  ASSERT_EQ(Run(w::kSmartSendDriveCommand, b.data(), 32, 24), 0u);
  EXPECT_EQ(returned_, 24u);
  EXPECT_EQ(dev->sg[0].cdb[2], 0x20);  // check condition, no data
  EXPECT_EQ(dev->sg[0].direction, lb::SgDirection::kNone);
  EXPECT_EQ(b[16 + 3], 0xF4);  // LBA mid
  EXPECT_EQ(b[16 + 4], 0x2C);  // LBA high
  EXPECT_EQ(b[16 + 6], 0x50);  // status
  auto enable = SmartInput(0xD8, 0xB0, 0);
  ASSERT_EQ(Run(w::kSmartSendDriveCommand, enable.data(), 32, 16), 0u);
  EXPECT_EQ(returned_, 16u);
  auto identify = SmartInput(0x00, 0xEC, 0);
  EXPECT_EQ(Run(w::kSmartSendDriveCommand, identify.data(), 32, 16), platform::kErrorInvalidParameter);
}

// The version is answered by sending IDENTIFY (cdb[14] is 0xEC) and reading byte 164, the low byte
// of word 82. With bit 0 set the capabilities are 5; with it clear they are 1. NVMe disks get
// kErrorInvalidFunction.
TEST_F(DeviceControl, SmartVersionAsANativeDriverAnswersIt) {
  FakeKernelDevice* dev = Disk("sda");
  dev->dataIn.assign(512, 0);
  dev->dataIn[164] = 0x01;  // word 82 bit 0: SMART supported
  w::SmartVersionBlock v{};
  ASSERT_EQ(Run(w::kSmartGetVersion, &v, 0, sizeof v), 0u);
  EXPECT_EQ(v.version, 1);
  EXPECT_EQ(v.revision, 1);
  EXPECT_EQ(v.capabilities, 5u);
  EXPECT_EQ(dev->sg[0].cdb[14], 0xEC);
  dev->dataIn[164] = 0;
  ASSERT_EQ(Run(w::kSmartGetVersion, &v, 0, sizeof v), 0u);
  EXPECT_EQ(v.capabilities, 1u);
  Disk("nvme0n1");
  EXPECT_EQ(Run(w::kSmartGetVersion, &v, 0, sizeof v), platform::kErrorInvalidFunction);
}

// With the 48-bit flag, the returned registers fill both task files. The current file gets error,
// then LBA bytes 0 to 2 and the status, so 0x2F, 0x6F and 0x50 appear below. The previous file
// gets the upper bytes, so lbaHigh becomes lba[5], 0x3A. A one-second time-out is raised to
// kSpinUpTimeoutMs.
TEST_F(DeviceControl, AtaPassThroughDirectReturnsTheTaskFiles) {
  FakeKernelDevice* dev = Disk("sda");
  const std::uint8_t lba[6] = {0x2F, 0x50, 0x6F, 0x00, 0x00, 0x3A};
  dev->status = 2;
  dev->sense = lb::testing::AtaStatusSense(0, 0x50, lba);
  w::AtaPassThroughDirect apt{};
  apt.length = sizeof apt;
  apt.ataFlags = w::kAtaFlagDrdyRequired | w::kAtaFlagDataIn | w::kAtaFlag48Bit;
  apt.dataTransferLength = 512;
  apt.timeOutValue = 1;
  apt.previousTaskFile = {0, 0, 0, 0, 0, 0xE0, 0x27, 0};
  apt.currentTaskFile = {0, 0, 0, 0, 0, 0xE0, 0x27, 0};
  ASSERT_EQ(Run(w::kAtaPassThroughDirect, &apt, sizeof apt, sizeof apt), 0u);
  EXPECT_EQ(dev->sg[0].cdb[1], 0x07);  // non-data, extend
  EXPECT_EQ(dev->sg[0].timeoutMs, lb::kSpinUpTimeoutMs);
  EXPECT_EQ(apt.currentTaskFile.features, 0);  // error register
  EXPECT_EQ(apt.currentTaskFile.lbaLow, 0x2F);
  EXPECT_EQ(apt.currentTaskFile.lbaHigh, 0x6F);
  EXPECT_EQ(apt.currentTaskFile.command, 0x50);
  EXPECT_EQ(apt.previousTaskFile.lbaHigh, 0x3A);
  // The drive aborts: the call succeeds and the error register says so.
  dev->sense = lb::testing::AtaStatusSense(0x04, 0x51, lba);
  ASSERT_EQ(Run(w::kAtaPassThroughDirect, &apt, sizeof apt, sizeof apt), 0u);
  EXPECT_EQ(apt.currentTaskFile.features, 0x04);
}

// A buffered ATA request succeeds when its data area lies inside the buffer after the header. The
// returned count is the data offset plus 512. The three edits after it are each refused, and the
// unchanged record count shows none of them was sent.
TEST_F(DeviceControl, AtaPassThroughBufferedChecksTheDataArea) {
  FakeKernelDevice* dev = Disk("sda");
  dev->dataIn.assign(512, 0xAB);
  w::AtaPassThroughWithBuffer b{};
  b.apt.length = sizeof b.apt;
  b.apt.ataFlags = w::kAtaFlagDrdyRequired | w::kAtaFlagDataIn;
  b.apt.dataTransferLength = 512;
  b.apt.dataBufferOffset = offsetof(w::AtaPassThroughWithBuffer, data);
  b.apt.currentTaskFile = {0xC2, 1, 1, 0, 0, 0xA0, 0xB1, 0};
  ASSERT_EQ(Run(w::kAtaPassThrough, &b, sizeof b, sizeof b), 0u);
  EXPECT_EQ(b.data[0], 0xAB);
  EXPECT_EQ(returned_, offsetof(w::AtaPassThroughWithBuffer, data) + 512);
  EXPECT_EQ(b.apt.currentTaskFile.command, 0x50);
  // Data area past the end, inside the header, wrong length field: refused unsent.
  std::size_t sent = dev->sg.size();
  // Only 100 bytes remain after this offset, so a 512-byte transfer would run past the end of the
  // buffer.
  b.apt.dataBufferOffset = sizeof b - 100;
  EXPECT_EQ(Run(w::kAtaPassThrough, &b, sizeof b, sizeof b), platform::kErrorInvalidParameter);
  b.apt.dataBufferOffset = 8;
  EXPECT_EQ(Run(w::kAtaPassThrough, &b, sizeof b, sizeof b), platform::kErrorInvalidParameter);
  b.apt.dataBufferOffset = offsetof(w::AtaPassThroughWithBuffer, data);
  b.apt.length = 40;
  EXPECT_EQ(Run(w::kAtaPassThrough, &b, sizeof b, sizeof b), platform::kErrorInvalidParameter);
  EXPECT_EQ(dev->sg.size(), sent);
}

// A 12-byte SCSI ATA PASS-THROUGH carrying IDENTIFY with one 512-byte data-in sector. The sense
// and data sit at the standard offsets of the buffered layout, so a buffer of kSptDataOffset + 512
// holds everything.
w::ScsiPassThroughWithBuffers SatIdentify() {
  w::ScsiPassThroughWithBuffers b{};
  b.spt.length = sizeof b.spt;
  b.spt.targetId = 1;
  b.spt.cdbLength = 12;
  b.spt.senseInfoLength = w::kSptSenseLength;
  b.spt.dataIn = w::kScsiDataIn;
  b.spt.dataTransferLength = 512;
  b.spt.timeOutValue = 1;
  b.spt.dataBufferOffset = w::kSptDataOffset;
  b.spt.senseInfoOffset = w::kSptSenseOffset;
  const std::uint8_t cdb[12] = {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0};
  std::memcpy(b.spt.cdb, cdb, 12);
  return b;
}

// Fixed-format sense of an ATA PASS-THROUGH: error, status, device, count in
// the information field; flags and LBA bits 0-23 in the command-specific one.
std::vector<std::uint8_t> FixedAtaSense(std::uint8_t flags, const std::uint8_t lba[3], std::uint8_t error = 0,
                                        std::uint8_t status = 0x50) {
  return {0x70, 0, 0x01, error, status, 0xE0, 0, 10, flags, lba[0], lba[1], lba[2], 0x00, 0x1D, 0, 0, 0, 0};
}

// A read-max-address style request with both task files set to the same command. 0xF8 is sent as a
// 28-bit command; every other opcode gets the 48-bit flag, which decides how many LBA bytes the
// reply must carry.
w::AtaPassThroughDirect NativeMaxRequest(std::uint8_t command) {
  w::AtaPassThroughDirect apt{};
  apt.length = sizeof apt;
  apt.ataFlags = w::kAtaFlagDrdyRequired | w::kAtaFlagDataIn;
  if (command != 0xF8) apt.ataFlags |= w::kAtaFlag48Bit;
  apt.dataTransferLength = 512;
  apt.timeOutValue = 1;
  apt.previousTaskFile = {0, 0, 0, 0, 0, 0xE0, command, 0};
  apt.currentTaskFile = {0, 0, 0, 0, 0, 0xE0, command, 0};
  return apt;
}

// Each row gives the sense a drive returns and the expected outcome. Either the full address is
// rebuilt from the task files, or the request fails with kErrorInvalidData. In descriptor format,
// all six LBA bytes give 0x3A00006F502F; leaving out the high-order bytes is refused. Fixed format
// carries only bytes 0 to 2. For a 48-bit command it counts only when the flags byte is exactly
// 0x80, and then yields 0x6F502F.
TEST_F(DeviceControl, AnAddressComesBackWholeOrNotAtAll) {
  const std::uint8_t lba6[6] = {0x2F, 0x50, 0x6F, 0x00, 0x00, 0x3A};
  const std::uint8_t lba3[3] = {0x2F, 0x50, 0x6F};
  struct Case {
    const char* name;
    std::uint8_t command;
    std::uint8_t scsiStatus;
    std::vector<std::uint8_t> sense;
    std::uint32_t error;      // of the request
    std::uint64_t address;    // from the returned task files when it succeeds
    std::uint8_t errorRegister;
  };
  const Case cases[] = {
      {"descriptor, all registers", 0x27, 2, lb::testing::AtaStatusSense(0, 0x50, lba6, 0, 0xE0, true), 0,
       0x3A00006F502Full, 0},
      {"descriptor without the high-order bytes", 0x27, 2,
       lb::testing::AtaStatusSense(0, 0x50, lba6, 0, 0xE0, false), platform::kErrorInvalidData, 0, 0},
      {"fixed, upper bytes flagged zero", 0x27, 2, FixedAtaSense(0x80, lba3), 0, 0x6F502F, 0},
      {"fixed, LBA upper non-zero", 0x27, 2, FixedAtaSense(0xA0, lba3), platform::kErrorInvalidData, 0, 0},
      {"fixed, count upper non-zero", 0x27, 2, FixedAtaSense(0xC0, lba3), platform::kErrorInvalidData, 0, 0},
      {"fixed without the extend flag", 0x27, 2, FixedAtaSense(0x00, lba3), platform::kErrorInvalidData, 0, 0},
      {"no registers at all", 0x27, 0, {}, platform::kErrorInvalidData, 0, 0},
      {"aborted: the error register tells", 0x27, 2, FixedAtaSense(0xA0, lba3, 0x04, 0x51), 0, 0x6F502F, 0x04},
      {"28-bit read in fixed format", 0xF8, 2, FixedAtaSense(0x00, lba3), 0, 0x6F502F, 0},
      {"28-bit read, failure without LBA", 0xF8, 2,
       {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x04, 0x51, 0xE0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0x04},
      {"28-bit read without registers", 0xF8, 0, {}, platform::kErrorInvalidData, 0, 0},
      // SET MAX ADDRESS EXT does not answer with an address.
      {"set max ext, fixed format", 0x37, 2, FixedAtaSense(0xA0, lba3), 0, 0x6F502F, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh disk per row, so the single-command check below sees only this row's request.
    FakeKernelDevice* dev = Disk("sda");
    dev->status = c.scsiStatus;
    dev->sense = c.sense;
    w::AtaPassThroughDirect apt = NativeMaxRequest(c.command);
    ASSERT_EQ(Run(w::kAtaPassThroughDirect, &apt, sizeof apt, sizeof apt), c.error);
    ASSERT_EQ(dev->sg.size(), 1u);
    // Every row, whether it succeeds or fails, must have asked the drive for its registers.
    EXPECT_EQ(dev->sg[0].cdb[2] & 0x20, 0x20);  // the registers are asked for
    if (c.error != 0) continue;
    const auto& cur = apt.currentTaskFile;
    const auto& prev = apt.previousTaskFile;
    // Current low, mid and high give bits 0 to 23, and previous low, mid and high give bits 24 to
    // 47. This is the inverse of how the handler is expected to spread the LBA bytes over the two
    // task files.
    std::uint64_t address = cur.lbaLow | cur.lbaMid << 8 | static_cast<std::uint64_t>(cur.lbaHigh) << 16 |
                            static_cast<std::uint64_t>(prev.lbaLow) << 24 |
                            static_cast<std::uint64_t>(prev.lbaMid) << 32 |
                            static_cast<std::uint64_t>(prev.lbaHigh) << 40;
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(cur.features, c.errorRegister);
  }
}

// Each request's seconds map to a kernel time-out: the larger of kSpinUpTimeoutMs and the
// request's own seconds in milliseconds, capped at 3600000. For example, 60 s gives 60000 ms and
// 100000 s gives 3600000 ms. Buffered SCSI, direct SCSI and direct ATA are all checked against the
// same table.
TEST_F(DeviceControl, DeviceCommandsWaitForASpinUp) {
  // Whatever the request asks for, a sleeping disk gets the time to spin up;
  // a longer time-out is kept, up to an hour.
  struct Case {
    std::uint32_t seconds;
    std::uint32_t timeoutMs;
  };
  const Case cases[] = {{0, lb::kSpinUpTimeoutMs}, {1, lb::kSpinUpTimeoutMs}, {2, lb::kSpinUpTimeoutMs},
                        {60, 60000}, {100000, 3600000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // One USB disk per row takes both SCSI forms, so its record list holds exactly two commands.
    FakeKernelDevice* usb = Disk("sdb");
    std::uint32_t size = w::kSptDataOffset + 512;
    w::ScsiPassThroughWithBuffers b = SatIdentify();
    b.spt.timeOutValue = c.seconds;
    ASSERT_EQ(Run(w::kScsiPassThrough, &b, size, size), 0u);

    std::vector<std::uint8_t> data(512);
    w::ScsiPassThroughDirectWithSense d{};
    d.sptd.length = sizeof d.sptd;
    d.sptd.cdbLength = 12;
    std::memcpy(d.sptd.cdb, b.spt.cdb, 12);
    d.sptd.senseInfoLength = 32;
    d.sptd.dataIn = w::kScsiDataIn;
    d.sptd.dataTransferLength = 512;
    d.sptd.timeOutValue = c.seconds;
    // The direct form points at caller memory instead of carrying the data inside the block.
    d.sptd.dataBuffer = data.data();
    d.sptd.senseInfoOffset = offsetof(w::ScsiPassThroughDirectWithSense, sense);
    ASSERT_EQ(Run(w::kScsiPassThroughDirect, &d, sizeof d, sizeof d), 0u);
    ASSERT_EQ(usb->sg.size(), 2u);
    EXPECT_EQ(usb->sg[0].timeoutMs, c.timeoutMs);
    EXPECT_EQ(usb->sg[1].timeoutMs, c.timeoutMs);

    FakeKernelDevice* sata = Disk("sda");
    const std::uint8_t lba[6] = {};
    sata->status = 2;
    sata->sense = lb::testing::AtaStatusSense(0, 0x50, lba);
    w::AtaPassThroughDirect apt = NativeMaxRequest(0x27);
    apt.timeOutValue = c.seconds;
    ASSERT_EQ(Run(w::kAtaPassThroughDirect, &apt, sizeof apt, sizeof apt), 0u);
    ASSERT_EQ(sata->sg.size(), 1u);
    EXPECT_EQ(sata->sg[0].timeoutMs, c.timeoutMs);
  }
  // Native SMART requests carry no time-out of their own.
  FakeKernelDevice* dev = Disk("sda");
  dev->dataIn.assign(512, 0);
  auto b = SmartInput(0xD0, 0xB0, 512);
  ASSERT_EQ(Run(w::kSmartRcvDriveData, b.data(), 32, 528), 0u);
  EXPECT_EQ(dev->sg[0].timeoutMs, lb::kSpinUpTimeoutMs);
}


// The CDB reaches the kernel byte for byte. Data-in maps to kFromDevice, and the sense capacity is
// 32 bytes. A clean completion leaves scsiStatus 0, copies the data into the block, and returns
// the whole claimed size.
TEST_F(DeviceControl, ScsiPassThroughCarriesTheSameCdb) {
  FakeKernelDevice* dev = Disk("sdb");
  dev->dataIn.assign(512, 0x5A);
  auto b = SatIdentify();
  std::uint32_t size = w::kSptDataOffset + 512;
  ASSERT_EQ(Run(w::kScsiPassThrough, &b, size, size), 0u);
  const auto& sg = dev->sg[0];
  EXPECT_EQ(std::vector<std::uint8_t>(sg.cdb, sg.cdb + sg.cdbLength),
            std::vector<std::uint8_t>(b.spt.cdb, b.spt.cdb + 12));
  EXPECT_EQ(sg.direction, lb::SgDirection::kFromDevice);
  EXPECT_EQ(sg.dataLength, 512u);
  EXPECT_EQ(sg.senseCapacity, 32);
  EXPECT_EQ(sg.timeoutMs, lb::kSpinUpTimeoutMs);
  EXPECT_EQ(b.spt.scsiStatus, 0);
  EXPECT_EQ(b.data[0], 0x5A);
  EXPECT_EQ(returned_, size);
  // CHECK CONDITION comes back as a successful call with the status and sense.
  dev->status = 2;
  // 14 bytes of fixed-format sense; the handler must shrink senseInfoLength to the bytes actually
  // returned.
  dev->sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0};
  b = SatIdentify();
  ASSERT_EQ(Run(w::kScsiPassThrough, &b, size, size), 0u);
  EXPECT_EQ(b.spt.scsiStatus, 2);
  EXPECT_EQ(b.spt.senseInfoLength, 14);
  EXPECT_EQ(b.sense[2], 0x05);
  // Data out: the bytes come from the request.
  b = SatIdentify();
  // Data-out sends the bytes at the data offset of the request itself; the fake records them in
  // dataOut.
  b.spt.dataIn = w::kScsiDataOut;
  b.data[0] = 0x77;
  ASSERT_EQ(Run(w::kScsiPassThrough, &b, size, size), 0u);
  EXPECT_EQ(dev->sg.back().direction, lb::SgDirection::kToDevice);
  EXPECT_EQ(dev->dataOut.back()[0], 0x77);
}

TEST_F(DeviceControl, ScsiPassThroughFailures) {
  FakeKernelDevice* dev = Disk("sdb");
  std::uint32_t size = w::kSptDataOffset + 512;
  auto b = SatIdentify();
  // The sense area starts exactly at the end of the buffer, so none of it fits.
  b.spt.senseInfoOffset = size;  // sense past the reply
  EXPECT_EQ(Run(w::kScsiPassThrough, &b, size, size), platform::kErrorInvalidParameter);
  b = SatIdentify();
  // 4000 is past the buffer size of kSptDataOffset + 512, so the data area cannot fit.
  b.spt.dataBufferOffset = 4000;  // data past the reply
  EXPECT_EQ(Run(w::kScsiPassThrough, &b, size, size), platform::kErrorInvalidParameter);
  b = SatIdentify();
  b.spt.cdbLength = 17;
  EXPECT_EQ(Run(w::kScsiPassThrough, &b, size, size), platform::kErrorInvalidParameter);
  // None of the three envelope errors reached the device.
  EXPECT_TRUE(dev->sg.empty());
  b = SatIdentify();
  // A host status other than zero means the transport failed even though the call itself went
  // through; it becomes kErrorIoDevice.
  dev->hostStatus = 0x01;  // no connection
  EXPECT_EQ(Run(w::kScsiPassThrough, &b, size, size), platform::kErrorIoDevice);
  dev->hostStatus = 0;
  // An ENOTTY error from the kernel call maps to kErrorInvalidFunction, not to an I/O error.
  dev->error = ENOTTY;  // a block driver without SG_IO (virtio, NVMe)
  EXPECT_EQ(Run(w::kScsiPassThrough, &b, size, size), platform::kErrorInvalidFunction);
}

// The direct form hands the caller's buffer pointer straight to the kernel request, with no copy
// into the block. Clearing the pointer while still asking for 1024 bytes is refused.
TEST_F(DeviceControl, ScsiPassThroughDirectUsesTheCallersBuffer) {
  FakeKernelDevice* dev = Disk("sdb");
  dev->dataIn.assign(1024, 0x11);
  std::vector<std::uint8_t> data(1024);
  w::ScsiPassThroughDirectWithSense b{};
  b.sptd.length = sizeof b.sptd;
  b.sptd.cdbLength = 10;
  b.sptd.senseInfoLength = 32;
  b.sptd.dataIn = w::kScsiDataIn;
  b.sptd.dataTransferLength = 1024;
  b.sptd.timeOutValue = 2;
  b.sptd.dataBuffer = data.data();
  b.sptd.senseInfoOffset = offsetof(w::ScsiPassThroughDirectWithSense, sense);
  b.sptd.cdb[0] = 0x28;
  ASSERT_EQ(Run(w::kScsiPassThroughDirect, &b, sizeof b, sizeof b), 0u);
  EXPECT_EQ(dev->sg[0].data, data.data());
  EXPECT_EQ(data[1023], 0x11);
  EXPECT_EQ(dev->sg[0].timeoutMs, lb::kSpinUpTimeoutMs);
  b.sptd.dataBuffer = nullptr;
  EXPECT_EQ(Run(w::kScsiPassThroughDirect, &b, sizeof b, sizeof b), platform::kErrorInvalidParameter);
}

// Only the first 48 bytes, the property id, query type and protocol header, are written into the
// zeroed vector; the data area follows from offset 48. The query type stays zero, and tests pass
// 4144 (48 + 4096) as both lengths to match the 4096-byte data area.
std::vector<std::uint8_t> NvmeQuery(std::uint32_t type, std::uint32_t value) {
  std::vector<std::uint8_t> b(sizeof(w::StorageProtocolQuery), 0);
  w::StorageProtocolQuery q{};
  q.propertyId = w::kStorageAdapterProtocolSpecificProperty;
  q.specific.protocolType = w::kProtocolTypeNvme;
  q.specific.dataType = type;
  q.specific.requestValue = value;
  q.specific.dataOffset = sizeof(w::StorageProtocolSpecificData);
  q.specific.dataLength = 4096;
  std::memcpy(b.data(), &q, 48);
  return b;
}

// Protocol queries become NVMe admin commands. Identify is opcode 0x06 with requestValue as cdw10.
// A log page is opcode 0x02 to every namespace, with cdw10 = (dwords - 1) << 16 | log id. Log 2 is
// trimmed to 512 bytes, so the echoed header reports 512 and bytes past it stay zero.
TEST_F(DeviceControl, NvmeQueriesBecomeAdminCommands) {
  FakeKernelDevice* dev = Disk("nvme0n1");
  dev->dataIn.assign(4096, 0);
  dev->dataIn[0] = 0x86;
  auto id = NvmeQuery(w::kNvmeDataTypeIdentify, 1);
  ASSERT_EQ(Run(w::kStorageQueryProperty, id.data(), 4144, 4144), 0u);
  EXPECT_EQ(returned_, 4144u);
  ASSERT_EQ(dev->nvme.size(), 1u);
  EXPECT_EQ(dev->nvme[0].opcode, 0x06);
  EXPECT_EQ(dev->nvme[0].cdw10, 1u);
  EXPECT_EQ(dev->nvme[0].dataLength, 4096u);
  EXPECT_EQ(id[48], 0x86);

  auto log = NvmeQuery(w::kNvmeDataTypeLogPage, 2);
  ASSERT_EQ(Run(w::kStorageQueryProperty, log.data(), 4144, 4144), 0u);
  const auto& cmd = dev->nvme[1];
  EXPECT_EQ(cmd.opcode, 0x02);
  EXPECT_EQ(cmd.nsid, 0xFFFFFFFFu);
  EXPECT_EQ(cmd.cdw10, (127u << 16) | 2u);  // 128 dwords of log 2
  EXPECT_EQ(cmd.dataLength, 512u);
  w::StorageProtocolSpecificData echoed;
  // The echoed protocol header starts at offset 8, after the property id and query type, where the
  // handler writes back the length it really used.
  std::memcpy(&echoed, log.data() + 8, sizeof echoed);
  EXPECT_EQ(echoed.dataLength, 512u);
  EXPECT_EQ(echoed.fixedProtocolReturnData, 0x1234u);
  EXPECT_EQ(log[48], 0x86);
  EXPECT_EQ(log[48 + 600], 0);  // past the log: zero

  // A non-zero completion status from the controller fails the query with kErrorIoDevice.
  dev->nvmeStatus = 0x4002;  // invalid field
  log = NvmeQuery(w::kNvmeDataTypeLogPage, 2);
  EXPECT_EQ(Run(w::kStorageQueryProperty, log.data(), 4144, 4144), platform::kErrorIoDevice);
  // 100 bytes of reply cannot hold the 48-byte header plus a 512-byte log, so the query is refused
  // before anything is sent.
  auto bad = NvmeQuery(w::kNvmeDataTypeLogPage, 2);
  EXPECT_EQ(Run(w::kStorageQueryProperty, bad.data(), 4144, 100), platform::kErrorInsufficientBuffer);
  // Byte 8 is the protocol type field of the protocol header; 1 is not NVMe, so the query is
  // unsupported.
  bad[8] = 1;  // protocol: SCSI
  EXPECT_EQ(Run(w::kStorageQueryProperty, bad.data(), 4144, 4144), platform::kErrorNotSupported);
  Disk("sda");
  auto sata = NvmeQuery(w::kNvmeDataTypeIdentify, 1);
  EXPECT_EQ(Run(w::kStorageQueryProperty, sata.data(), 4144, 4144), platform::kErrorInvalidFunction);
}

// A Device Self-test admin command with a 16-byte error area inside the struct. code ends up in
// cdw10 of the admin command.
w::StorageProtocolCommand SelfTestCommand(std::uint8_t opcode, std::uint32_t code) {
  w::StorageProtocolCommand c{};
  c.version = w::kProtocolCommandVersion;
  c.length = w::kProtocolCommandHeaderLength;
  c.protocolType = w::kProtocolTypeNvme;
  c.flags = w::kProtocolCommandAdapterRequest;
  c.commandLength = 64;
  c.errorInfoLength = 16;
  c.errorInfoOffset = offsetof(w::StorageProtocolCommand, errorInfo);
  c.timeOutValue = 10;
  c.commandSpecific = w::kProtocolSpecificNvmeAdmin;
  c.command[0] = opcode;
  c.command[1] = 0xFFFFFFFF;
  c.command[10] = code;
  return c;
}

// Device Self-test goes to the controller as the admin command it is; the
// controller's refusal comes back in the reply; nothing else is let through.
TEST_F(DeviceControl, ProtocolCommandCarriesOnlyDeviceSelfTest) {
  // Self-test goes out as opcode 0x14 with no data buffer. The controller's status is reported in
  // the reply while the call itself succeeds. Any other opcode, any data transfer, or a bad
  // envelope is refused before sending, and the count of 2 at the end proves that.
  FakeKernelDevice* dev = Disk("nvme0n1");
  w::StorageProtocolCommand c = SelfTestCommand(0x14, 0x2);
  ASSERT_EQ(Run(w::kStorageProtocolCommand, &c, sizeof c, sizeof c), 0u);
  EXPECT_EQ(returned_, sizeof c);
  ASSERT_EQ(dev->nvme.size(), 1u);
  EXPECT_EQ(dev->nvme[0].opcode, 0x14);
  EXPECT_EQ(dev->nvme[0].nsid, 0xFFFFFFFFu);
  EXPECT_EQ(dev->nvme[0].cdw10, 0x2u);
  EXPECT_EQ(dev->nvme[0].dataLength, 0u);
  EXPECT_EQ(dev->nvme[0].data, nullptr);
  EXPECT_EQ(c.returnStatus, w::kProtocolStatusSuccess);

  // A failing status is reported in returnStatus, errorCode and the error information, not as a
  // failed call.
  dev->nvmeStatus = 0x4001;  // do not retry; Invalid Command Opcode
  c = SelfTestCommand(0x14, 0x1);
  ASSERT_EQ(Run(w::kStorageProtocolCommand, &c, sizeof c, sizeof c), 0u);
  EXPECT_EQ(c.returnStatus, w::kProtocolStatusError);
  EXPECT_EQ(c.errorCode, 0x0001u);
  EXPECT_EQ(c.errorInfo[3] >> 17, 0x0001u);

  for (std::uint8_t opcode : {0x80, 0x84, 0x06, 0x02}) {  // format, sanitize, identify, log page
    c = SelfTestCommand(opcode, 0);
    EXPECT_EQ(Run(w::kStorageProtocolCommand, &c, sizeof c, sizeof c), platform::kErrorNotSupported);
  }
  c = SelfTestCommand(0x14, 0x1);
  c.dataFromDeviceTransferLength = 512;
  EXPECT_EQ(Run(w::kStorageProtocolCommand, &c, sizeof c, sizeof c), platform::kErrorNotSupported);
  c = SelfTestCommand(0x14, 0x1);
  EXPECT_EQ(Run(w::kStorageProtocolCommand, &c, 100, sizeof c), platform::kErrorInvalidParameter);
  c.errorInfoOffset = sizeof c;  // past the buffer
  EXPECT_EQ(Run(w::kStorageProtocolCommand, &c, sizeof c, sizeof c), platform::kErrorInvalidParameter);
  EXPECT_EQ(dev->nvme.size(), 2u);

  Disk("sda");
  c = SelfTestCommand(0x14, 0x1);
  EXPECT_EQ(Run(w::kStorageProtocolCommand, &c, sizeof c, sizeof c), platform::kErrorInvalidFunction);
}

// The self-test log is read at its own size.
TEST_F(DeviceControl, SelfTestLogIsReadWhole) {
  // Log 6 is read at 564 bytes rather than the 4096 asked for. 564 bytes is 141 dwords, so cdw10
  // holds 140 << 16 | 6, and the byte right after the log is zero.
  FakeKernelDevice* dev = Disk("nvme0n1");
  dev->dataIn.assign(564, 0x0F);
  auto log = NvmeQuery(w::kNvmeDataTypeLogPage, 6);
  ASSERT_EQ(Run(w::kStorageQueryProperty, log.data(), 4144, 4144), 0u);
  ASSERT_EQ(dev->nvme.size(), 1u);
  EXPECT_EQ(dev->nvme[0].cdw10, (140u << 16) | 6u);  // 141 dwords of log 6
  EXPECT_EQ(dev->nvme[0].dataLength, 564u);
  EXPECT_EQ(log[48 + 563], 0x0F);
  EXPECT_EQ(log[48 + 564], 0);
}

TEST_F(DeviceControl, DeviceDescriptorFromSysfs) {
  // A zeroed 12-byte input is property 0 with a standard query: the device descriptor, built from
  // the fixture's sysfs files. Each text sits at its offset inside the 256-byte reply, and
  // returned_ matches the size the descriptor reports.
  Disk("sdb");
  std::uint8_t b[256] = {};
  ASSERT_EQ(Run(w::kStorageQueryProperty, b, 12, sizeof b), 0u);
  w::StorageDeviceDescriptor d;
  std::memcpy(&d, b, sizeof d);
  EXPECT_EQ(d.busType, w::kBusUsb);
  EXPECT_EQ(d.removableMedia, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(b + d.vendorIdOffset), "JMicron");
  EXPECT_STREQ(reinterpret_cast<char*>(b + d.productIdOffset), "Generic");
  EXPECT_STREQ(reinterpret_cast<char*>(b + d.productRevisionOffset), "0508");
  EXPECT_STREQ(reinterpret_cast<char*>(b + d.serialNumberOffset), "DD564198838E9");
  EXPECT_EQ(returned_, d.size);
  // A reply too small for the texts keeps the header and drops their offsets.
  std::uint8_t small[44] = {};
  ASSERT_EQ(Run(w::kStorageQueryProperty, small, 12, sizeof small), 0u);
  std::memcpy(&d, small, sizeof d);
  EXPECT_EQ(d.busType, w::kBusUsb);
  EXPECT_EQ(d.productIdOffset, 0u);
  EXPECT_EQ(returned_, sizeof small);
  std::uint8_t other[256] = {1};  // adapter property: not answered
  EXPECT_EQ(Run(w::kStorageQueryProperty, other, 12, sizeof other), platform::kErrorNotSupported);
}

TEST_F(DeviceControl, GeometryAndMedium) {
  FakeKernelDevice* dev = Disk("sda");
  // 8225280 bytes is one cylinder of 255 heads by 63 sectors of 512 bytes, so 16 cylinders' worth
  // of medium gives a geometry of 16 x 255 x 63 x 512.
  dev->medium = 8225280ull * 16;
  w::DiskGeometry g{};
  ASSERT_EQ(Run(w::kDiskGetDriveGeometry, &g, 0, sizeof g), 0u);
  EXPECT_EQ(g.cylinders, 16);
  EXPECT_EQ(g.tracksPerCylinder, 255u);
  EXPECT_EQ(g.sectorsPerTrack, 63u);
  EXPECT_EQ(g.bytesPerSector, 512u);
  EXPECT_EQ(g.mediaType, w::kMediaFixed);
  w::DiskGeometryEx gx{};
  ASSERT_EQ(Run(w::kDiskGetDriveGeometryEx, &gx, 0, sizeof gx), 0u);
  EXPECT_EQ(gx.diskSize, 8225280ll * 16);
  EXPECT_EQ(Run(w::kStorageCheckVerify, static_cast<std::uint8_t*>(nullptr), 0, 0), 0u);
  // A zero medium size stands for an empty reader: geometry and verify both report kErrorNotReady.
  // An ENOMEDIUM error from the device does the same.
  dev->medium = 0;  // empty card reader
  EXPECT_EQ(Run(w::kDiskGetDriveGeometry, &g, 0, sizeof g), platform::kErrorNotReady);
  EXPECT_EQ(Run(w::kStorageCheckVerify, static_cast<std::uint8_t*>(nullptr), 0, 0), platform::kErrorNotReady);
  dev->error = ENOMEDIUM;
  EXPECT_EQ(Run(w::kStorageCheckVerify, static_cast<std::uint8_t*>(nullptr), 0, 0), platform::kErrorNotReady);
  // 10 bytes is too small for the geometry reply.
  EXPECT_EQ(Run(w::kDiskGetDriveGeometry, &g, 0, 10), platform::kErrorInsufficientBuffer);
}

TEST_F(DeviceControl, ScsiAddress) {
  // A SCSI disk takes its port from the fixture (9 for "sdc"). An NVMe disk takes the controller's
  // adapterPort from the target, which must fit in a byte: 10 and 255 pass, while 256, 301 and
  // kNoAdapterPort are refused. "vda" has no address.
  Disk("sdc");
  w::ScsiAddress a{};
  ASSERT_EQ(Run(w::kScsiGetAddress, &a, 0, sizeof a), 0u);
  EXPECT_EQ(a.length, 8u);
  EXPECT_EQ(a.portNumber, 9);
  EXPECT_EQ(a.targetId, 0);
  Disk("nvme0n1");
  ASSERT_EQ(Run(w::kScsiGetAddress, &a, 0, sizeof a), 0u);
  EXPECT_EQ(a.portNumber, 10);  // the controller's adapter port
  EXPECT_EQ(a.lun, 0);
  target_->adapterPort = 255;
  ASSERT_EQ(Run(w::kScsiGetAddress, &a, 0, sizeof a), 0u);
  EXPECT_EQ(a.portNumber, 255);
  // A controller without a port number of one byte has no address, rather
  // than a cut one that names another adapter.
  for (unsigned port : {256u, 301u, lb::kNoAdapterPort}) {
    target_->adapterPort = port;
    EXPECT_EQ(Run(w::kScsiGetAddress, &a, 0, sizeof a), platform::kErrorInvalidFunction) << port;
  }
  Disk("vda");
  EXPECT_EQ(Run(w::kScsiGetAddress, &a, 0, sizeof a), platform::kErrorInvalidFunction);
}

TEST_F(DeviceControl, MiniportAndUnknownCodesAreInvalidFunctions) {
  // A miniport request is refused even when it is sized like an NVMe pass-through, and so is a
  // code the handler does not know.
  Disk("nvme0n1");
  std::vector<std::uint8_t> b(sizeof(w::NvmePassThroughIoctl), 0);
  EXPECT_EQ(Run(w::kScsiMiniport, b.data(), 4248, 4248), platform::kErrorInvalidFunction);
  EXPECT_EQ(Run(0x12345678, b.data(), 16, 16), platform::kErrorInvalidFunction);
}

TEST_F(DeviceControl, VolumeExtentsAndMoreData) {
  target_ = std::make_unique<lb::RequestTarget>();
  target_->root = kRoot;
  // A volume target: volume G is taken from the fixture's logical drives.
  target_->kind = lb::RequestTarget::Kind::kVolume;
  for (const auto& d : lb::LogicalDrives(kRoot))
    if (d.letter == L'G') target_->volume = d;  // md127 over sdd and sdc
  std::vector<std::uint8_t> b(w::kVolumeExtentsReplySize, 0);
  ASSERT_EQ(Run(w::kVolumeGetVolumeDiskExtents, b.data(), 0, static_cast<std::uint32_t>(b.size())), 0u);
  std::uint32_t count;
  std::memcpy(&count, b.data(), 4);
  EXPECT_EQ(count, 2u);
  // The reply is an 8-byte header plus 24 bytes per extent, 56 bytes for the two member disks.
  EXPECT_EQ(returned_, 8u + 2 * 24);
  // Room for one extent only: more data, with the count.
  std::vector<std::uint8_t> small(32, 0);
  // 32 bytes hold the header and one extent. The call reports kErrorMoreData but still writes the
  // full count of 2, so a caller can size a second call.
  EXPECT_EQ(Run(w::kVolumeGetVolumeDiskExtents, small.data(), 0, 32), w::kErrorMoreData);
  std::memcpy(&count, small.data(), 4);
  EXPECT_EQ(count, 2u);
  // The network drive has no disks; it is always there.
  for (const auto& d : lb::LogicalDrives(kRoot))
    if (d.letter == L'F') target_->volume = d;
  // The network volume F has no disk extents. Extents are refused as an invalid function, while
  // verify always succeeds.
  EXPECT_EQ(Run(w::kVolumeGetVolumeDiskExtents, b.data(), 0, static_cast<std::uint32_t>(b.size())),
            platform::kErrorInvalidFunction);
  EXPECT_EQ(Run(w::kStorageCheckVerify, static_cast<std::uint8_t*>(nullptr), 0, 0), 0u);
}

}  // namespace
