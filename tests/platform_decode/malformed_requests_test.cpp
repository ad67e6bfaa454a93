// Malformed request blocks get the same refusal from the Linux backend and
// the simulated machine, and the Linux backend sends nothing to the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_kernel_device.h"
#include "linux/device_control.h"
#include "platform/platform.h"
#include "platform/wire.h"
#include "sim/machine_contents.h"
#include "sim/sim_machine.h"

namespace lb = platform::linux_backend;
namespace w = platform::wire;
using lb::testing::FakeKernelDevice;

namespace {

// Chooses the disk a case runs against: kAta maps to the fixture disk "sda" on Linux and to drive
// number 0 in kMachine, and kNvme maps to "nvme0n1" and drive number 1.
enum class Disk { kAta, kNvme };

// One malformed request. Both backends get the same control code and the same bytes, with inSize
// and outSize passed as the lengths, and must fail with error. The lengths may be shorter or
// longer than the block the factory builds.
struct Case {
  const char* name;
  std::uint32_t code;
  Disk disk;
  // A factory rather than stored bytes, so each test run builds its own copy of the request.
  std::function<std::vector<std::uint8_t>()> block;  // the request as sent
  std::uint32_t inSize;
  std::uint32_t outSize;
  std::uint32_t error;
};

// Copies value into a zero-filled vector. A size larger than sizeof(T) pads the tail with zeros.
// std::max keeps the vector at least sizeof(T) long, so the memcpy of the whole value never runs
// past it.
template <typename T>
std::vector<std::uint8_t> Bytes(const T& value, std::size_t size = sizeof(T)) {
  std::vector<std::uint8_t> b(std::max(size, sizeof(T)), 0);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

// Builds a native SMART input with the given features and command registers and asked-for data
// size. The vector is sized for an output header plus one 512-byte sector, so a reply of the usual
// 528 bytes fits. Only the first kSmartCommandInputSize bytes are written; the rest stays zero.
std::vector<std::uint8_t> Smart(std::uint8_t features, std::uint8_t command, std::uint32_t size) {
  w::SmartCommandInput in{};
  in.bufferSize = size;
  in.regs = {features, 1, 1, 0x4F, 0xC2, 0xA0, command, 0};
  std::vector<std::uint8_t> b(sizeof(w::SmartCommandOutput) + 512, 0);
  std::memcpy(b.data(), &in, w::kSmartCommandInputSize);
  return b;
}

// IDENTIFY DEVICE as a buffered ATA pass-through reading one sector.
w::AtaPassThroughWithBuffer AtaIdentify() {
  // The baseline is a well-formed one-sector data-in request. Each ATA case changes exactly one
  // thing about it, so the refusal can only come from that change. dataBufferOffset points at the
  // data member, just past the header.
  w::AtaPassThroughWithBuffer b{};
  b.apt.length = sizeof(w::AtaPassThroughEx);
  b.apt.ataFlags = w::kAtaFlagDrdyRequired | w::kAtaFlagDataIn;
  b.apt.dataTransferLength = 512;
  b.apt.timeOutValue = 10;
  b.apt.dataBufferOffset = offsetof(w::AtaPassThroughWithBuffer, data);
  b.apt.currentTaskFile = {0, 1, 0, 0, 0, 0xA0, 0xEC, 0};
  return b;
}

// Wraps the baseline and one edit into a block factory. The lambda captures change by value, so
// the factory outlives the temporary lambda passed in the table.
template <typename F>
std::function<std::vector<std::uint8_t>()> Ata(F change) {
  return [change] {
    auto b = AtaIdentify();
    change(b);
    return Bytes(b);
  };
}

// INQUIRY as a buffered SCSI pass-through.
w::ScsiPassThroughWithBuffers Inquiry() {
  // The data length of 96 matches cdb[4], and kSpt (kSptDataOffset + 96) is the smallest buffer
  // that holds the whole data area. The SCSI cases shrink or grow the lengths around that size.
  w::ScsiPassThroughWithBuffers b{};
  b.spt.length = sizeof(w::ScsiPassThrough);
  b.spt.cdbLength = 6;
  b.spt.senseInfoLength = w::kSptSenseLength;
  b.spt.senseInfoOffset = w::kSptSenseOffset;
  b.spt.dataIn = w::kScsiDataIn;
  b.spt.dataTransferLength = 96;
  b.spt.timeOutValue = 10;
  b.spt.dataBufferOffset = w::kSptDataOffset;
  b.spt.cdb[0] = 0x12;
  b.spt.cdb[4] = 96;
  return b;
}

// Same pattern as Ata: the baseline INQUIRY plus one edit, serialized whole by Bytes.
template <typename F>
std::function<std::vector<std::uint8_t>()> Scsi(F change) {
  return [change] {
    auto b = Inquiry();
    change(b);
    return Bytes(b);
  };
}

// NVMe SMART/health log as a protocol-specific storage query.
template <typename F>
std::function<std::vector<std::uint8_t>()> Nvme(F change) {
  // requestValue carries the log identifier (2 here), as the "log identifier past a byte" case
  // shows with 0x102. The data area starts right after the protocol-specific header and asks for
  // 512 bytes. Within kQuery that is accepted; a 100-byte reply or 8192 bytes of data is refused.
  return [change] {
    w::StorageProtocolQuery q{};
    q.propertyId = w::kStorageDeviceProtocolSpecificProperty;
    q.queryType = w::kPropertyStandardQuery;
    q.specific.protocolType = w::kProtocolTypeNvme;
    q.specific.dataType = w::kNvmeDataTypeLogPage;
    q.specific.requestValue = 2;
    q.specific.dataOffset = sizeof(w::StorageProtocolSpecificData);
    q.specific.dataLength = 512;
    change(q);
    return Bytes(q);
  };
}

// Device Self-test (short) as a storage protocol command.
template <typename F>
std::function<std::vector<std::uint8_t>()> SelfTest(F change) {
  // command is filled by dword: [0] holds the opcode 0x14, [1] the namespace id with all bits set,
  // and [10] the dword that reaches the controller as cdw10. commandLength is the full command
  // array, which the "a short command" case cuts to 32.
  return [change] {
    w::StorageProtocolCommand c{};
    c.version = w::kProtocolCommandVersion;
    c.length = w::kProtocolCommandHeaderLength;
    c.protocolType = w::kProtocolTypeNvme;
    c.commandLength = sizeof c.command;
    c.commandSpecific = w::kProtocolSpecificNvmeAdmin;
    c.timeOutValue = 10;
    c.command[0] = 0x14;
    c.command[1] = 0xFFFFFFFF;
    c.command[10] = 1;
    change(c);
    return Bytes(c);
  };
}

// The additional parameters are left empty. The cases pass 4 bytes, which is too short for an id
// and a type, or 12 bytes.
std::vector<std::uint8_t> Property(std::uint32_t id, std::uint32_t queryType) {
  w::StoragePropertyQuery q{id, queryType, {}};
  return Bytes(q);
}

// The buffered ATA request including its one-sector data area; the ATA cases shave 8 bytes off it
// to push the data area past the request or the reply.
constexpr std::uint32_t kApt = sizeof(w::AtaPassThroughWithBuffer);
constexpr std::uint32_t kSpt = w::kSptDataOffset + 96;
constexpr std::uint32_t kQuery = sizeof(w::StorageProtocolQuery);
// 64u << 20 is 67108864 bytes. The over-limit cases go just past it, by 512 for ATA and by 1 for
// SCSI.
constexpr std::uint32_t kBig = 64u << 20;
constexpr std::uint32_t kCommand = sizeof(w::StorageProtocolCommand);

// Within each group, the rows move from short or mislabelled envelopes to bad fields, and end with
// a drive on the wrong driver (kErrorInvalidFunction). For example, "receive: part of a sector"
// asks for 700 bytes and offers a 1040-byte reply (16 + 1024). The reply is big enough, so the
// refusal can only come from 700 not being a multiple of 512.
const Case kCases[] = {
    // Native SMART send and receive.
    {"receive: input block cut short", w::kSmartRcvDriveData, Disk::kAta, [] { return Smart(0xD0, 0xB0, 512); }, 16, 528, platform::kErrorInsufficientBuffer},
    {"receive: no room for the status", w::kSmartRcvDriveData, Disk::kAta, [] { return Smart(0xD0, 0xB0, 512); }, 32, 8, platform::kErrorInsufficientBuffer},
    {"receive: not a receive command", w::kSmartRcvDriveData, Disk::kAta, [] { return Smart(0x00, 0x25, 512); }, 32, 528, platform::kErrorInvalidParameter},
    {"receive: a send subcommand", w::kSmartRcvDriveData, Disk::kAta, [] { return Smart(0xD8, 0xB0, 512); }, 32, 528, platform::kErrorInvalidParameter},
    {"receive: no data asked for", w::kSmartRcvDriveData, Disk::kAta, [] { return Smart(0xD0, 0xB0, 0); }, 32, 528, platform::kErrorInvalidParameter},
    {"receive: part of a sector", w::kSmartRcvDriveData, Disk::kAta, [] { return Smart(0xD0, 0xB0, 700); }, 32, 1040, platform::kErrorInvalidParameter},
    {"receive: more than 255 sectors", w::kSmartRcvDriveData, Disk::kAta, [] { return Smart(0xD5, 0xB0, 256 * 512); }, 32, 528, platform::kErrorInvalidParameter},
    {"receive: reply too small for the data", w::kSmartRcvDriveData, Disk::kAta, [] { return Smart(0xD0, 0xB0, 1024); }, 32, 528, platform::kErrorInsufficientBuffer},
    {"send: IDENTIFY is no send command", w::kSmartSendDriveCommand, Disk::kAta, [] { return Smart(0x00, 0xEC, 0); }, 32, 16, platform::kErrorInvalidParameter},
    {"send: a receive subcommand", w::kSmartSendDriveCommand, Disk::kAta, [] { return Smart(0xD0, 0xB0, 0); }, 32, 16, platform::kErrorInvalidParameter},
    {"send: unknown SMART subcommand", w::kSmartSendDriveCommand, Disk::kAta, [] { return Smart(0xE7, 0xB0, 0); }, 32, 16, platform::kErrorInvalidParameter},
    {"send: write log data past the input", w::kSmartSendDriveCommand, Disk::kAta, [] { return Smart(0xD6, 0xB0, 1024); }, 32 + 512, 16, platform::kErrorInvalidParameter},
    {"send: input block cut short", w::kSmartSendDriveCommand, Disk::kAta, [] { return Smart(0xD8, 0xB0, 0); }, 31, 16, platform::kErrorInsufficientBuffer},
    // ATA pass-through.
    {"ata: request block cut short", w::kAtaPassThrough, Disk::kAta, Ata([](auto&) {}), 40, kApt, platform::kErrorInsufficientBuffer},
    {"ata: reply block cut short", w::kAtaPassThrough, Disk::kAta, Ata([](auto&) {}), kApt, 40, platform::kErrorInsufficientBuffer},
    {"ata: wrong length field", w::kAtaPassThrough, Disk::kAta, Ata([](auto& b) { b.apt.length = 40; }), kApt, kApt, platform::kErrorInvalidParameter},
    {"ata: data in and out at once", w::kAtaPassThrough, Disk::kAta, Ata([](auto& b) { b.apt.ataFlags |= w::kAtaFlagDataOut; }), kApt, kApt, platform::kErrorInvalidParameter},
    {"ata: part of a sector", w::kAtaPassThrough, Disk::kAta, Ata([](auto& b) { b.apt.dataTransferLength = 100; }), kApt, kApt, platform::kErrorInvalidParameter},
    {"ata: data area inside the block", w::kAtaPassThrough, Disk::kAta, Ata([](auto& b) { b.apt.dataBufferOffset = 8; }), kApt, kApt, platform::kErrorInvalidParameter},
    {"ata: data in past the reply", w::kAtaPassThrough, Disk::kAta, Ata([](auto&) {}), kApt, kApt - 8, platform::kErrorInvalidParameter},
    {"ata: data out past the request", w::kAtaPassThrough, Disk::kAta,
     Ata([](auto& b) {
       // Turns the request into a data-out write with a 512-byte data area. With inSize kApt - 8,
       // the last 8 bytes of that area lie outside the request.
       b.apt.ataFlags = w::kAtaFlagDataOut;
       b.apt.currentTaskFile.command = 0x30;
     }),
     kApt - 8, kApt, platform::kErrorInvalidParameter},
    {"ata: offset wraps past the buffer", w::kAtaPassThrough, Disk::kAta, Ata([](auto& b) { b.apt.dataBufferOffset = ~0ull - 100; }), kApt, kApt, platform::kErrorInvalidParameter},
    {"ata: transfer over the limit", w::kAtaPassThroughDirect, Disk::kAta, Ata([](auto& b) { b.apt.dataTransferLength = kBig + 512; }), kApt, kApt, platform::kErrorInvalidParameter},
    {"ata: not a drive on the ATA driver", w::kAtaPassThrough, Disk::kNvme, Ata([](auto&) {}), kApt, kApt, platform::kErrorInvalidFunction},
    // SCSI pass-through.
    {"scsi: request block cut short", w::kScsiPassThrough, Disk::kAta, Scsi([](auto&) {}), 50, kSpt, platform::kErrorInsufficientBuffer},
    {"scsi: wrong length field", w::kScsiPassThrough, Disk::kAta, Scsi([](auto& b) { b.spt.length = 48; }), kSpt, kSpt, platform::kErrorInvalidParameter},
    {"scsi: no CDB", w::kScsiPassThrough, Disk::kAta, Scsi([](auto& b) { b.spt.cdbLength = 0; }), kSpt, kSpt, platform::kErrorInvalidParameter},
    {"scsi: CDB longer than 16", w::kScsiPassThrough, Disk::kAta, Scsi([](auto& b) { b.spt.cdbLength = 17; }), kSpt, kSpt, platform::kErrorInvalidParameter},
    {"scsi: unknown direction", w::kScsiPassThrough, Disk::kAta, Scsi([](auto& b) { b.spt.dataIn = 3; }), kSpt, kSpt, platform::kErrorInvalidParameter},
    {"scsi: data without a direction", w::kScsiPassThrough, Disk::kAta, Scsi([](auto& b) { b.spt.dataIn = w::kScsiDataUnspecified; }), kSpt, kSpt, platform::kErrorInvalidParameter},
    {"scsi: sense past the reply", w::kScsiPassThrough, Disk::kAta, Scsi([](auto& b) { b.spt.senseInfoOffset = kSpt - 8; }), kSpt, kSpt, platform::kErrorInvalidParameter},
    {"scsi: sense inside the block", w::kScsiPassThrough, Disk::kAta, Scsi([](auto& b) { b.spt.senseInfoOffset = 4; }), kSpt, kSpt, platform::kErrorInvalidParameter},
    {"scsi: data in past the reply", w::kScsiPassThrough, Disk::kAta, Scsi([](auto&) {}), kSpt + 64, kSpt - 4, platform::kErrorInvalidParameter},
    {"scsi: data out past the request", w::kScsiPassThrough, Disk::kAta, Scsi([](auto& b) { b.spt.dataIn = w::kScsiDataOut; }), kSpt - 4, kSpt + 64, platform::kErrorInvalidParameter},
    {"scsi: offset wraps past the buffer", w::kScsiPassThrough, Disk::kAta, Scsi([](auto& b) { b.spt.dataBufferOffset = ~0ull - 40; }), kSpt, kSpt, platform::kErrorInvalidParameter},
    {"scsi: transfer over the limit", w::kScsiPassThroughDirect, Disk::kAta, Scsi([](auto& b) { b.spt.dataTransferLength = kBig + 1; }), kSpt, kSpt, platform::kErrorInvalidParameter},
    {"scsi: direct data without a buffer", w::kScsiPassThroughDirect, Disk::kAta, Scsi([](auto& b) { b.spt.dataBufferOffset = 0; }), kSpt, kSpt, platform::kErrorInvalidParameter},
    // Storage property queries.
    {"query: shorter than a property id and type", w::kStorageQueryProperty, Disk::kNvme, [] { return Property(0, 0); }, 4, 256, platform::kErrorInvalidParameter},
    {"query: unknown property", w::kStorageQueryProperty, Disk::kNvme, [] { return Property(7, 0); }, 12, 256, platform::kErrorNotSupported},
    {"query: unknown query type", w::kStorageQueryProperty, Disk::kNvme, [] { return Property(0, 5); }, 12, 256, platform::kErrorInvalidParameter},
    {"nvme: unknown query type", w::kStorageQueryProperty, Disk::kNvme, Nvme([](auto& q) { q.queryType = 2; }), kQuery, kQuery, platform::kErrorInvalidParameter},
    {"nvme: protocol block cut short", w::kStorageQueryProperty, Disk::kNvme, Nvme([](auto&) {}), 20, kQuery, platform::kErrorInvalidParameter},
    {"nvme: not the NVMe protocol", w::kStorageQueryProperty, Disk::kNvme, Nvme([](auto& q) { q.specific.protocolType = 1; }), kQuery, kQuery, platform::kErrorNotSupported},
    {"nvme: unknown data type", w::kStorageQueryProperty, Disk::kNvme, Nvme([](auto& q) { q.specific.dataType = 9; }), kQuery, kQuery, platform::kErrorNotSupported},
    {"nvme: no data", w::kStorageQueryProperty, Disk::kNvme, Nvme([](auto& q) { q.specific.dataLength = 0; }), kQuery, kQuery, platform::kErrorInvalidParameter},
    {"nvme: less than a dword", w::kStorageQueryProperty, Disk::kNvme, Nvme([](auto& q) { q.specific.dataLength = 3; }), kQuery, kQuery, platform::kErrorInvalidParameter},
    {"nvme: more data than the block holds", w::kStorageQueryProperty, Disk::kNvme, Nvme([](auto& q) { q.specific.dataLength = 8192; }), kQuery, kQuery, platform::kErrorInvalidParameter},
    {"nvme: data inside the protocol block", w::kStorageQueryProperty, Disk::kNvme, Nvme([](auto& q) { q.specific.dataOffset = 8; }), kQuery, kQuery, platform::kErrorInvalidParameter},
    {"nvme: log identifier past a byte", w::kStorageQueryProperty, Disk::kNvme, Nvme([](auto& q) { q.specific.requestValue = 0x102; }), kQuery, kQuery, platform::kErrorInvalidParameter},
    {"nvme: reply too small for the data", w::kStorageQueryProperty, Disk::kNvme, Nvme([](auto&) {}), kQuery, 100, platform::kErrorInsufficientBuffer},
    {"nvme: a drive off the NVMe driver", w::kStorageQueryProperty, Disk::kAta, Nvme([](auto&) {}), kQuery, kQuery, platform::kErrorInvalidFunction},
    // Storage protocol command.
    {"command: block cut short", w::kStorageProtocolCommand, Disk::kNvme, SelfTest([](auto&) {}), 100, kCommand, platform::kErrorInvalidParameter},
    {"command: reply cut short", w::kStorageProtocolCommand, Disk::kNvme, SelfTest([](auto&) {}), kCommand, 100, platform::kErrorInvalidParameter},
    {"command: another version", w::kStorageProtocolCommand, Disk::kNvme, SelfTest([](auto& c) { c.version = 2; }), kCommand, kCommand, platform::kErrorInvalidParameter},
    {"command: a short command", w::kStorageProtocolCommand, Disk::kNvme, SelfTest([](auto& c) { c.commandLength = 32; }), kCommand, kCommand, platform::kErrorInvalidParameter},
    {"command: not the NVMe protocol", w::kStorageProtocolCommand, Disk::kNvme, SelfTest([](auto& c) { c.protocolType = 1; }), kCommand, kCommand, platform::kErrorNotSupported},
    {"command: data to the device", w::kStorageProtocolCommand, Disk::kNvme, SelfTest([](auto& c) { c.dataToDeviceTransferLength = 512; }), kCommand, kCommand, platform::kErrorNotSupported},
    {"command: error information past the reply", w::kStorageProtocolCommand, Disk::kNvme, SelfTest([](auto& c) { c.errorInfoLength = 16; c.errorInfoOffset = kCommand - 8; }), kCommand, kCommand, platform::kErrorInvalidParameter},
    {"command: not Device Self-test", w::kStorageProtocolCommand, Disk::kNvme, SelfTest([](auto& c) { c.command[0] = 0x80; }), kCommand, kCommand, platform::kErrorNotSupported},
    {"command: a drive off the NVMe driver", w::kStorageProtocolCommand, Disk::kAta, SelfTest([](auto&) {}), kCommand, kCommand, platform::kErrorInvalidFunction},
};

// Drive numbers 0 and 1 here are the numbers OpenDevice reaches through PhysicalDrive0 and
// PhysicalDrive1 below. Their kinds match the Disk values the cases name.
const char* kMachine = R"({"drives": [
  {"number":0,"kind":"ata","bus":"SATA","bridge":"native","sectors":1000000},
  {"number":1,"kind":"nvme","bus":"NVMe","bridge":"storage-query","port":5}]})";

class MalformedRequests : public ::testing::TestWithParam<Case> {};

// The same bytes go to the Linux handler and to the simulated machine. The test passes only if
// both fail with the same error, and Linux records no command on its fake device.
TEST_P(MalformedRequests, BothBackendsRefuseAlike) {
  const Case& c = GetParam();
  // Built once and copied into each backend's own buffer, so neither backend sees what the other
  // wrote.
  const std::vector<std::uint8_t> block = c.block();
  // The buffers are as large as the biggest of the block and the two claimed lengths. A case such
  // as "scsi: data out past the request" claims kSpt + 64 for the reply, and the handler may touch
  // that many bytes without leaving the vector.
  const std::size_t size = std::max<std::size_t>({block.size(), c.inSize, c.outSize});

  // Linux: the fixture disk with a recording kernel device.
  const std::string root = std::string(LINUX_FIXTURES) + "/machine";
  lb::RequestTarget target;
  target.root = root;
  target.kind = lb::RequestTarget::Kind::kDisk;
  target.disk = lb::DescribeBlockDevice(root, c.disk == Disk::kAta ? "sda" : "nvme0n1");
  auto device = std::make_unique<FakeKernelDevice>();
  // The raw pointer is taken before ownership moves into target.io, so the recorded commands can
  // still be inspected afterwards.
  FakeKernelDevice* sent = device.get();
  target.io = std::move(device);
  // The Linux handler takes a single buffer for input and output, sized to cover both lengths.
  std::vector<std::uint8_t> buffer(size, 0);
  std::copy(block.begin(), block.end(), buffer.begin());
  std::uint32_t returned = 0;
  EXPECT_EQ(lb::HandleDeviceControl(target, c.code, buffer.data(), c.inSize, c.outSize, &returned), c.error)
      << "linux: " << c.name;
  // Both records empty means the refusal came before anything reached the kernel device, whether a
  // SCSI generic request or an NVMe admin command.
  EXPECT_TRUE(sent->sg.empty() && sent->nvme.empty()) << "linux sent it: " << c.name;

  // The simulated machine.
  platform::sim::MachineSpec spec;
  std::string error;
  // The ASSERT stops the test here if the machine text fails to parse, since nothing after it
  // could run.
  ASSERT_TRUE(platform::sim::ParseMachine(kMachine, "t.json", &spec, &error)) << error;
  platform::sim::SimMachine machine(std::move(spec));
  const platform::Handle h =
      machine.OpenDevice(c.disk == Disk::kAta ? L"\\\\.\\PhysicalDrive0" : L"\\\\.\\PhysicalDrive1");
  ASSERT_NE(h, platform::kInvalidHandle);
  // The simulated call takes separate input and output buffers, unlike the Linux handler.
  std::vector<std::uint8_t> in(size, 0), out(size, 0);
  std::copy(block.begin(), block.end(), in.begin());
  std::uint32_t bytes = 0;
  // The simulated DeviceControl reports failure by returning false, and the reason is read from
  // LastError on the next line.
  EXPECT_FALSE(machine.DeviceControl(h, c.code, in.data(), c.inSize, out.data(), c.outSize, &bytes))
      << "sim: " << c.name;
  EXPECT_EQ(machine.LastError(), c.error) << "sim: " << c.name;
  machine.CloseDevice(h);
}

// Test names are the case index plus the case name, with every non-alphanumeric character turned
// into an underscore. gtest accepts only such names, and the index keeps them unique. Index 0
// gives "0_receive__input_block_cut_short".
INSTANTIATE_TEST_SUITE_P(Envelopes, MalformedRequests, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
