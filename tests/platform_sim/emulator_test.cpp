// The simulated machine as the library sees it: device paths, volumes,
// faults, drive state that changes with commands and time, and requests
// that make no sense.
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "platform/wire.h"
#include "sim/machine_contents.h"
#include "sim/sim_machine.h"

namespace {

namespace w = platform::wire;
using platform::Handle;
using platform::sim::SimMachine;

// Parses the JSON under the file name "t.json". A parse failure only records a non-fatal
// expectation with the parser's message, and a machine is still built from whatever the spec
// holds, so the calling test keeps running.
std::unique_ptr<SimMachine> Machine(const std::string& json) {
  platform::sim::MachineSpec spec;
  std::string error;
  EXPECT_TRUE(platform::sim::ParseMachine(json, "t.json", &spec, &error)) << error;
  return std::make_unique<SimMachine>(std::move(spec));
}

// Drive 0 has attribute 5 at its threshold (current 10, threshold 10), a one-minute short
// self-test and a 60 ms extended one ending with result 7. Drive 1 is not ready and hangs 150 ms
// on one listed control code. Drive 2 answers on SCSI port 5. Volume S lists disk 0 143 times to
// overflow the extents reply, and R has no disks.
const char* kMachine = R"({
  "drives": [
    {"number":0,"kind":"ata","bus":"SATA","bridge":"native","sectors":1000000,
     "attributes":[{"id":5,"flags":51,"current":10,"worst":10,"raw":900,"threshold":10}],
     "self_test":{"short_ms":60000,"extended_ms":60,"result":7}},
    {"number":1,"kind":"ata","bus":"USB","bridge":"sat","faults":{"not_ready":true,"hang_ms":150,
     "hang_codes":[266264]}},
    {"number":2,"kind":"nvme","bus":"NVMe","bridge":"storage-query","port":5}
  ],
  "volumes": [
    {"letter":"C","type":"fixed","disks":[0],"size":1000,"free":400},
    {"letter":"E","type":"removable","disks":[1],"no_media":true},
    {"letter":"R","type":"ramdisk","size":64,"free":64},
    {"letter":"S","type":"fixed","disks":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
      0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
      0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
      0,0,0,0,0,0,0,0,0,0,0,0,0],"size":140000,"free":0},
    {"letter":"Z","type":"network","size":5000,"free":100}
  ]})";

// Sends a native SMART receive (0xD0 data) and returns byte `at` of the data.
int SmartDataByte(SimMachine& m, Handle h, int at) {
  w::SmartCommandInput in{};
  in.bufferSize = 512;
  // Feature D0h, sector count 1 and sector number 1, with 4Fh/C2h in the cylinder registers and
  // B0h as the command, as the ATA SMART commands use them.
  in.regs = {0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0};
  w::SmartCommandOutput out{};
  std::uint32_t n = 0;
  // The input length is given as 32 bytes. A refused request yields -1, which no data byte can
  // equal.
  if (!m.DeviceControl(h, w::kSmartRcvDriveData, &in, 32, &out, sizeof out, &n)) return -1;
  return out.buffer[at];
}

// Sends a SMART command with the given feature and sector-number byte and returns whether the
// machine accepted it. When `returned` is given, 8 bytes from offset 16 of the reply are copied
// out even on failure; the reply starts zeroed.
bool SmartCommand(SimMachine& m, Handle h, std::uint8_t feature, std::uint8_t low,
                  w::AtaRegisters* returned = nullptr) {
  w::SmartCommandInput in{};
  // For feature D4h the third register is the self-test subcommand, which the tests below set to 1
  // (short), 2 (extended), 7Fh (abort) or an undefined value.
  in.regs = {feature, 1, low, 0x4F, 0xC2, 0xA0, 0xB0, 0};
  std::uint8_t out[32] = {};
  std::uint32_t n = 0;
  const bool ok = m.DeviceControl(h, w::kSmartSendDriveCommand, &in, 32, out, sizeof out, &n);
  if (returned) std::memcpy(returned, out + 16, 8);
  return ok;
}

// Case is ignored in device names, and "SCSIn:" is resolved by the drive's port, so SCSI5: reaches
// drive 2. Each rejected name gives file-not-found: an absent drive or port, no number, trailing
// characters, leading zeros, an unknown letter, no device prefix, and the empty string.
TEST(SimMachine, DevicePathsAndRights) {
  auto m = Machine(kMachine);
  EXPECT_NE(platform::kInvalidHandle, m->OpenDevice(L"\\\\.\\PhysicalDrive0"));
  EXPECT_NE(platform::kInvalidHandle, m->OpenDevice(L"\\\\.\\physicaldrive2"));
  EXPECT_NE(platform::kInvalidHandle, m->OpenDevice(L"\\\\.\\SCSI5:"));
  EXPECT_NE(platform::kInvalidHandle, m->OpenDevice(L"\\\\.\\C:"));
  for (const wchar_t* bad : {L"\\\\.\\PhysicalDrive3", L"\\\\.\\PhysicalDrive", L"\\\\.\\PhysicalDrive0x",
                             L"\\\\.\\SCSI9:", L"\\\\.\\D:", L"C:", L"", L"\\\\.\\PhysicalDrive00000"}) {
    // The name's length is streamed so that a failing entry can be told apart.
    EXPECT_EQ(platform::kInvalidHandle, m->OpenDevice(bad)) << std::wstring(bad).size();
    EXPECT_EQ(platform::kErrorFileNotFound, m->LastError());
  }
  // Without administrator rights a physical drive cannot be opened, and the error is access denied
  // rather than not found.
  auto user = Machine(R"({"administrator":false,"drives":[{"number":0}]})");
  EXPECT_FALSE(user->IsAdministrator());
  EXPECT_EQ(platform::kInvalidHandle, user->OpenDevice(L"\\\\.\\PhysicalDrive0"));
  EXPECT_EQ(platform::kErrorAccessDenied, user->LastError());
  std::uint32_t n = 0;
  // 12345 is a handle this machine never returned, so the request fails with the invalid-handle
  // error.
  EXPECT_FALSE(m->DeviceControl(12345, w::kDiskGetDriveGeometry, nullptr, 0, nullptr, 0, &n));
  EXPECT_EQ(platform::kErrorInvalidHandle, m->LastError());
}

TEST(SimMachine, Volumes) {
  auto m = Machine(kMachine);
  // Bit n stands for letter 'A' + n: C = 2, E = 4, R = 17, S = 18, Z = 25. Letters without a
  // volume, such as Q, are reported as having no root directory.
  EXPECT_EQ((1u << 2) | (1u << 4) | (1u << 17) | (1u << 18) | (1u << 25), m->LogicalDrives());
  EXPECT_EQ(platform::kDriveFixed, m->GetDriveType(L'C'));
  // The lowercase letter finds volume E.
  EXPECT_EQ(platform::kDriveRemovable, m->GetDriveType(L'e'));
  EXPECT_EQ(platform::kDriveRamdisk, m->GetDriveType(L'R'));
  EXPECT_EQ(platform::kDriveNoRootDir, m->GetDriveType(L'Q'));
  std::uint64_t total = 0, free = 0;
  ASSERT_TRUE(m->GetDiskFreeSpace(L'C', &total, &free));
  EXPECT_EQ(1000u, total);
  EXPECT_EQ(400u, free);
  // E is marked no_media, so its sizes are not available and the error is not ready.
  EXPECT_FALSE(m->GetDiskFreeSpace(L'E', &total, &free));
  EXPECT_EQ(platform::kErrorNotReady, m->LastError());

  std::uint8_t reply[w::kVolumeExtentsReplySize] = {};
  std::uint32_t n = 0;
  const Handle c = m->OpenDevice(L"\\\\.\\C:");
  EXPECT_TRUE(m->DeviceControl(c, w::kStorageCheckVerify, nullptr, 0, nullptr, 0, &n));
  // One extent takes a 32-byte reply. Byte 0 holds the extent count and byte 8 the disk number of
  // the first extent.
  ASSERT_TRUE(m->DeviceControl(c, w::kVolumeGetVolumeDiskExtents, nullptr, 0, reply, sizeof reply, &n));
  EXPECT_EQ(32u, n);
  EXPECT_EQ(1u, reply[0]);
  EXPECT_EQ(0u, reply[8]);  // disk 0

  const Handle e = m->OpenDevice(L"\\\\.\\E:");
  EXPECT_FALSE(m->DeviceControl(e, w::kStorageCheckVerify, nullptr, 0, nullptr, 0, &n));
  EXPECT_EQ(platform::kErrorNotReady, m->LastError());

  // 143 extents do not fit in 3200 bytes: "more data" with the count.
  const Handle s = m->OpenDevice(L"\\\\.\\S:");
  std::memset(reply, 0, sizeof reply);
  // The buffer is cleared first so that the 143 at byte 0 can only come from this refused call,
  // which still reports the count.
  EXPECT_FALSE(m->DeviceControl(s, w::kVolumeGetVolumeDiskExtents, nullptr, 0, reply, sizeof reply, &n));
  EXPECT_EQ(w::kErrorMoreData, m->LastError());
  EXPECT_EQ(143u, reply[0]);
  // A 16-byte buffer is refused with a different error, insufficient buffer, and no count.
  EXPECT_FALSE(m->DeviceControl(s, w::kVolumeGetVolumeDiskExtents, nullptr, 0, reply, 16, &n));
  EXPECT_EQ(platform::kErrorInsufficientBuffer, m->LastError());

  const Handle r = m->OpenDevice(L"\\\\.\\R:");
  // The ramdisk has no disks behind it, so it has no extents to report.
  EXPECT_FALSE(m->DeviceControl(r, w::kVolumeGetVolumeDiskExtents, nullptr, 0, reply, sizeof reply, &n));
}

TEST(SimMachine, GeometryDescriptorAndAddress) {
  auto m = Machine(kMachine);
  const Handle d0 = m->OpenDevice(L"\\\\.\\PhysicalDrive0");
  w::DiskGeometry g{};
  std::uint32_t n = 0;
  // The geometry reply is 24 bytes, with 512-byte sectors and 255 heads by 63 sectors per track.
  // 1000000 / 16065 truncates to 62 cylinders.
  ASSERT_TRUE(m->DeviceControl(d0, w::kDiskGetDriveGeometry, nullptr, 0, &g, sizeof g, &n));
  EXPECT_EQ(24u, n);
  EXPECT_EQ(512u, g.bytesPerSector);
  EXPECT_EQ(1000000 / (255 * 63), g.cylinders);
  // One byte short of the 24-byte reply is refused.
  EXPECT_FALSE(m->DeviceControl(d0, w::kDiskGetDriveGeometry, nullptr, 0, &g, 23, &n));

  w::StoragePropertyQuery q{};
  std::uint8_t desc[256] = {};
  // The zero-filled query asks for the device descriptor. Drive 0 is on SATA, which the descriptor
  // reports as bus type 11. With no model in the spec, the product string is "Generic Disk", found
  // at productIdOffset within the reply.
  ASSERT_TRUE(m->DeviceControl(d0, w::kStorageQueryProperty, &q, sizeof q, desc, sizeof desc, &n));
  w::StorageDeviceDescriptor dd{};
  std::memcpy(&dd, desc, sizeof dd);
  EXPECT_EQ(11u, dd.busType);
  EXPECT_STREQ("Generic Disk", reinterpret_cast<char*>(desc + dd.productIdOffset));

  const Handle d1 = m->OpenDevice(L"\\\\.\\PhysicalDrive1");
  // The not_ready fault of drive 1 fails the geometry request with not ready.
  EXPECT_FALSE(m->DeviceControl(d1, w::kDiskGetDriveGeometry, nullptr, 0, &g, sizeof g, &n));
  EXPECT_EQ(platform::kErrorNotReady, m->LastError());
  // The address request of drive 1 hangs for 150 ms.
  w::ScsiAddress a{};
  const auto start = std::chrono::steady_clock::now();
  // The hung request still succeeds once the delay has passed. Only a lower bound is checked.
  // Drive 1 has no port in its spec and reports port 1, its drive number.
  ASSERT_TRUE(m->DeviceControl(d1, w::kScsiGetAddress, nullptr, 0, &a, sizeof a, &n));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(1, a.portNumber);
}

// A slow drive: each request to it, and to a volume on it, takes its latency.
TEST(SimMachine, LatencyDelaysEveryRequestOfTheDrive) {
  // Each check uses the same start, so the bounds 60, 120 and 180 ms show that the delays add up.
  // The last one shows that a request to volume C also pays the latency of disk 0.
  auto m = Machine(R"({"drives": [{"number": 0, "latency_ms": 60}],
                      "volumes": [{"letter": "C", "disks": [0], "size": 1000}]})");
  const Handle disk = m->OpenDevice(L"\\\\.\\PhysicalDrive0");
  const Handle volume = m->OpenDevice(L"\\\\.\\C:");
  std::uint32_t n = 0;
  w::DiskGeometry g{};
  std::uint8_t extents[w::kVolumeExtentsReplySize] = {};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(m->DeviceControl(disk, w::kDiskGetDriveGeometry, nullptr, 0, &g, sizeof g, &n));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  ASSERT_TRUE(m->DeviceControl(disk, w::kDiskGetDriveGeometry, nullptr, 0, &g, sizeof g, &n));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
  ASSERT_TRUE(m->DeviceControl(volume, w::kVolumeGetVolumeDiskExtents, nullptr, 0, extents,
                               sizeof extents, &n));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(180));
}

// Byte 363 of the SMART data is the self-test execution status. Its high nibble is the state or
// result (0 done, Fh running, 1 aborted by the host, 7 the spec's result), and its low nibble is
// the remaining work in tenths.
TEST(SimMachine, SelfTestRunsInTimeAndCanBeAborted) {
  auto m = Machine(kMachine);
  const Handle h = m->OpenDevice(L"\\\\.\\PhysicalDrive0");
  EXPECT_EQ(0x00, SmartDataByte(*m, h, 363));
  ASSERT_TRUE(SmartCommand(*m, h, 0xD4, 0x01));  // short test: a minute
  const int running = SmartDataByte(*m, h, 363);
  EXPECT_EQ(0xF0, running & 0xF0);
  // The short test runs for a minute, so right after it starts at least eight tenths remain.
  EXPECT_GE(running & 0x0F, 8);
  ASSERT_TRUE(SmartCommand(*m, h, 0xD4, 0x7F));
  EXPECT_EQ(0x10, SmartDataByte(*m, h, 363));  // aborted by the host
  ASSERT_TRUE(SmartCommand(*m, h, 0xD4, 0x02));  // extended: 60 ms, finishes with result 7
  // 200 ms is well past the 60 ms extended test, so the result has been reached by the next read.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(0x70, SmartDataByte(*m, h, 363));
  EXPECT_FALSE(SmartCommand(*m, h, 0xD4, 0x42));  // no such subcommand
}

TEST(SimMachine, ReturnStatusReportsAnExceededThreshold) {
  auto m = Machine(kMachine);
  w::AtaRegisters r{};
  // Feature DAh asks for the SMART status. Attribute 5 of drive 0 has its current value 10 equal
  // to its threshold 10. The reply carries F4h/2Ch in LBA mid/high instead of the 4Fh/C2h that
  // were sent.
  ASSERT_TRUE(SmartCommand(*m, m->OpenDevice(L"\\\\.\\PhysicalDrive0"), 0xDA, 0, &r));
  EXPECT_EQ(0xF4, r.lbaMid);
  EXPECT_EQ(0x2C, r.lbaHigh);
}

// Random bytes for every request on every kind of handle: answers or
// errors, never a crash. The direct forms' pointer fields are cleared: a
// driver would follow them as the emulator does.
TEST(SimMachine, GarbageRequestsNeverCrash) {
  // One drive for each bridge name, 0 to 12, plus a volume C on disk 0.
  const char* json = R"({"drives":[
    {"number":0,"bridge":"native"},{"number":1,"bus":"USB","bridge":"sat"},
    {"number":2,"bus":"USB","bridge":"cypress"},{"number":3,"bus":"USB","bridge":"jmicron"},
    {"number":4,"bus":"USB","bridge":"sunplus"},{"number":5,"kind":"nvme","bridge":"samsung-nvme"},
    {"number":6,"kind":"nvme","bridge":"miniport-samsung"},{"number":7,"kind":"nvme","bridge":"miniport-intel"},
    {"number":8,"kind":"nvme","bridge":"storage-query"},{"number":9,"kind":"nvme","bus":"USB","bridge":"jms583"},
    {"number":10,"kind":"nvme","bus":"USB","bridge":"rtl9210"},{"number":11,"kind":"nvme","bus":"USB","bridge":"asm2362"},
    {"number":12,"bus":"USB","bridge":"none"}],
    "volumes":[{"letter":"C","disks":[0]}]})";
  auto m = Machine(json);
  std::vector<Handle> handles;
  // Both the PhysicalDrive and SCSI forms are opened for each number. Any open that fails leaves
  // kInvalidHandle in the list, so that path is drawn too.
  for (int i = 0; i <= 12; ++i) {
    handles.push_back(m->OpenDevice(L"\\\\.\\PhysicalDrive" + std::to_wstring(i)));
    handles.push_back(m->OpenDevice(L"\\\\.\\SCSI" + std::to_wstring(i) + L":"));
  }
  handles.push_back(m->OpenDevice(L"\\\\.\\C:"));
  // The list ends with a value that is none of the listed codes, to reach the unknown-code path.
  const std::uint32_t codes[] = {w::kSmartGetVersion, w::kSmartSendDriveCommand, w::kSmartRcvDriveData,
                                 w::kAtaPassThrough, w::kAtaPassThroughDirect, w::kScsiPassThrough,
                                 w::kScsiPassThroughDirect, w::kScsiGetAddress, w::kScsiMiniport,
                                 w::kStorageQueryProperty, w::kDiskGetDriveGeometry, w::kDiskGetDriveGeometryEx,
                                 w::kStorageCheckVerify, w::kVolumeGetVolumeDiskExtents,
                                 w::kStorageProtocolCommand, 0xDEADBEEF};
  // The fixed seed makes each run draw the same sequence, so a failure repeats.
  std::mt19937 rng(1234);
  // The buffers are 8192 bytes while the stated sizes stay below 5000, so the machine never reads
  // or writes beyond them within the stated lengths.
  std::vector<std::uint8_t> in(8192), out(8192);
  int answered = 0;
  for (int round = 0; round < 4000; ++round) {
    const Handle h = handles[rng() % handles.size()];
    const std::uint32_t code = codes[rng() % std::size(codes)];
    const std::uint32_t inSize = rng() % 5000, outSize = rng() % 5000;
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    // Half the rounds carry a well-formed SCSI pass-through header with a
    // random CDB, so that the bridges' parsers see vendor commands.
    if (code == w::kScsiPassThrough && (round & 1)) {
      w::ScsiPassThrough spt{};
      spt.length = sizeof spt;
      // The CDB length is 1 to 16 and the transfer direction 0 to 2. Transfer lengths up to 4200
      // bytes test the bounds against the random buffer sizes.
      spt.cdbLength = static_cast<std::uint8_t>(1 + rng() % 16);
      spt.senseInfoLength = 32;
      spt.senseInfoOffset = w::kSptSenseOffset;
      spt.dataIn = static_cast<std::uint8_t>(rng() % 3);
      spt.dataTransferLength = rng() % 4200;
      spt.dataBufferOffset = w::kSptDataOffset;
      static const std::uint8_t kOps[] = {0xA1, 0x85, 0x24, 0xDF, 0xF8, 0xE4, 0xE5, 0xE6, 0xB5, 0xA2, 0x12};
      for (int i = 0; i < 16; ++i) spt.cdb[i] = static_cast<std::uint8_t>(rng());
      // Only the first CDB byte is taken from the fixed opcode list. The other 15 bytes stay
      // random.
      spt.cdb[0] = kOps[rng() % std::size(kOps)];
      std::memcpy(in.data(), &spt, sizeof spt);
    }
    // Half the protocol commands carry a well-formed header with a random
    // submission entry.
    if (code == w::kStorageProtocolCommand && (round & 1)) {
      w::StorageProtocolCommand c{};
      c.version = w::kProtocolCommandVersion;
      c.length = w::kProtocolCommandHeaderLength;
      c.protocolType = w::kProtocolTypeNvme;
      c.commandLength = 64;
      // The error-info length and offset are random and not checked against the buffer size, so
      // the machine's bounds checks on them are exercised.
      c.errorInfoLength = static_cast<std::uint32_t>(rng() % 32);
      c.errorInfoOffset = static_cast<std::uint32_t>(rng() % 300);
      c.commandSpecific = w::kProtocolSpecificNvmeAdmin;
      for (auto& dword : c.command) dword = static_cast<std::uint32_t>(rng());
      // In about half of these rounds the opcode is 14h, the Device Self-test opcode of the NVMe
      // tests, so a real controller command is parsed.
      c.command[0] = (rng() & 1) ? 0x14 : c.command[0];
      std::memcpy(in.data(), &c, sizeof c);
    }
    // Offset 24 is where the direct forms are taken to hold their 8-byte data pointer. Zeroing it
    // keeps random bytes from being used as an address.
    if (code == w::kAtaPassThroughDirect || code == w::kScsiPassThroughDirect) std::memset(&in[24], 0, 8);
    std::uint32_t n = 0;
    if (m->DeviceControl(h, code, in.data(), inSize, out.data(), outSize, &n)) {
      ++answered;
      // A success may not report more bytes than the larger of the two stated sizes.
      EXPECT_LE(n, std::max(inSize, outSize));
    }
  }
  // At least one of the 4000 rounds must succeed, so the test cannot pass on refusals alone.
  EXPECT_GT(answered, 0);
}

}  // namespace
