// Native SMART requests, ATA pass-through and the sector-read transports.
#include <cstring>

#include "sim_fixture.h"

using namespace simtest;
namespace w = platform::wire;

namespace {

using Bytes = std::vector<std::uint8_t>;
using hwscope::AtaCommand;

namespace ata = hwscope::ata;

// The driver's SMART request for drive `number`: the data area and what the
// reply says of itself.
struct SmartReply {
  // Receives the data area of the reply; 512 bytes suits every data command sent through Smart
  // here.
  std::uint8_t buffer[512] = {};
  std::uint32_t bufferSize = 0;  // as its status block claims
  // The byte count the request reported as returned, status header included: 528 for IDENTIFY.
  std::uint32_t bytesReturned = 0;
};
// Calls the builder on the reply buffer with size set to 512 and sends the command to drive number
// through the driver's SMART request. It then copies the claimed size and returned byte count from
// the tunnel's reply and returns the tunnel's 1 or 0.
int Smart(platform::Handle h, int number, AtaCommand (*build)(void*, std::uint32_t*), SmartReply* reply) {
  std::uint32_t size = sizeof reply->buffer;
  hwscope::AtaReply r;
  const int ok = hwscope::kSmartRequestTunnel.Send(On(h, number), build(reply->buffer, &size), &r);
  reply->bufferSize = r.claimedSize;
  reply->bytesReturned = r.bytesReturned;
  return ok;
}
// Used for commands that move no data, such as SMART ENABLE.
int Smart(platform::Handle h, int number, const AtaCommand& command) {
  return hwscope::kSmartRequestTunnel.Send(On(h, number), command);
}
// The driver's ATA pass-through; tf (may be null) receives the task files.
int Driver(platform::Handle h, const AtaCommand& command, hwscope::AtaTaskFiles* tf = nullptr) {
  hwscope::AtaReply r;
  // tf is written only when given, and then whether or not the send succeeded.
  const int ok = hwscope::kAtaPassThroughTunnel.Send(On(h), command, &r);
  if (tf) *tf = r.taskFiles;
  return ok;
}

// Copies the first kSmartCommandInputSize bytes of the recorded input into a zeroed structure, so
// any fields past that size stay zero.
w::SmartCommandInput SmartInput(const Request& r) {
  w::SmartCommandInput in{};
  std::memcpy(&in, r.in.data(), w::kSmartCommandInputSize);
  return in;
}

// The drive is renumbered to 3, so OpenDisk and every Smart call below must pass that same number.
TEST(NativeSmart, RequestsAndReplies) {
  std::string json = OneDrive("ata", "SATA", "native");
  json.replace(json.find(R"("number":0)"), 10, R"("number":3)");  // odd: device register B0
  auto rec = InstallMachine(json);
  const platform::Handle h = OpenDisk(3);
  w::SmartVersionBlock version{};
  std::uint32_t returned = 0;
  // 24 bytes come back, and capabilities has both bit 0 and bit 2 set, which the mask with 5
  // checks together.
  ASSERT_EQ(1, hwscope::DoGetSmartVersion(On(h), &version, &returned));
  EXPECT_EQ(24u, returned);
  EXPECT_EQ(5u, version.capabilities & 5);

  ASSERT_EQ(1, Smart(h, 3, ata::SmartEnable()));
  const Request& enable = rec->requests.back();
  EXPECT_EQ(w::kSmartSendDriveCommand, enable.code);
  // With no data, the input is just the 32-byte command block and the output only the 16-byte
  // status header.
  ASSERT_EQ(32u, enable.in.size());
  EXPECT_EQ(16u, enable.outSize);
  // Input bytes 4 to 11 hold the registers in the order features, count, LBA low, mid, high,
  // device and command, then a zero byte: here D8h, 1, 1, 4Fh, C2h, device B0h and command B0h.
  EXPECT_EQ((Bytes{0xD8, 0x01, 0x01, 0x4F, 0xC2, 0xB0, 0xB0, 0x00}), Bytes(enable.in.begin() + 4, enable.in.begin() + 12));
  EXPECT_EQ(3, SmartInput(enable).driveNumber);
  EXPECT_EQ(0u, SmartInput(enable).bufferSize);

  SmartReply reply;
  ASSERT_EQ(1, Smart(h, 3, ata::Identify, &reply));
  // 528 is the 16-byte status header plus 512 data bytes, and the recorded output size matches it.
  EXPECT_EQ(528u, reply.bytesReturned);
  EXPECT_EQ(528u, rec->requests.back().outSize);
  EXPECT_EQ((Bytes{0x00, 0x01, 0x01, 0x00, 0x00, 0xB0, 0xEC, 0x00}),
            Bytes(rec->requests.back().in.begin() + 4, rec->requests.back().in.begin() + 12));
  EXPECT_EQ(512u, reply.bufferSize);
  EXPECT_EQ('e', reply.buffer[54]);  // "Test Model" stored with bytes swapped: "eT"
  EXPECT_EQ('T', reply.buffer[55]);

  ASSERT_EQ(1, Smart(h, 3, ata::SmartReadData, &reply));
  EXPECT_EQ(5, reply.buffer[2]);
  ASSERT_EQ(1, Smart(h, 3, ata::SmartReadThresholds, &reply));
  EXPECT_EQ(10, reply.buffer[3]);
  EXPECT_EQ(1, Smart(h, 3, ata::SmartExecuteOffline(0x01)));
  // Input byte 6 is the LBA low register, which carries the argument 01h given to
  // SmartExecuteOffline.
  EXPECT_EQ(0x01, rec->requests.back().in[6]);
}

// On SAT and JMicron drives neither the version query nor SMART ENABLE succeeds, and an NVMe drive
// refuses IDENTIFY. The version call passes no count pointer.
TEST(NativeSmart, BridgedAndNvmeDisksRefuseThem) {
  for (const char* bridge : {"sat", "jmicron"}) {
    InstallMachine(OneDrive("ata", "USB", bridge));
    w::SmartVersionBlock version{};
    EXPECT_EQ(0, hwscope::DoGetSmartVersion(On(OpenDisk(0)), &version, nullptr)) << bridge;
    EXPECT_EQ(0, Smart(OpenDisk(0), 0, ata::SmartEnable())) << bridge;
  }
  InstallMachine(OneDrive("nvme", "NVMe", "storage-query"));
  SmartReply reply;
  EXPECT_EQ(0, Smart(OpenDisk(0), 0, ata::Identify, &reply));
}

// The emulated driver is told to claim a 600-byte buffer. The tunnel reports that figure as
// claimedSize unchanged, even though the area is 512 bytes.
TEST(NativeSmart, ClaimedBufferSizeIsPassedOn) {
  InstallMachine(OneDrive("ata", "SATA", "native", R"(,"faults":{"native_buffer_size":600})"));
  SmartReply reply;
  ASSERT_EQ(1, Smart(OpenDisk(0), 0, ata::SmartReadData, &reply));
  EXPECT_EQ(600u, reply.bufferSize);
}

TEST(AtaPassThrough, HostProtectedAreaAndOverlay) {
  // 1000000 user sectors, native max 1999999, factory max 2999999.
  auto rec = InstallMachine(OneDrive("ata", "SATA", "native", R"(,"native_max":1999999,"dco_max":2999999)"));
  const platform::Handle h = OpenDisk(0);
  hwscope::AtaTaskFiles tf{};
  ASSERT_EQ(1, Driver(h, ata::ReadNativeMaxExt(), &tf));
  const Request& r = rec->requests.back();
  EXPECT_EQ(w::kAtaPassThroughDirect, r.code);
  w::AtaPassThroughDirect apt;
  // The direct form's input is only the header structure, with no data area appended.
  ASSERT_EQ(sizeof apt, r.in.size());
  std::memcpy(&apt, r.in.data(), sizeof apt);
  EXPECT_EQ(48, apt.length);
  EXPECT_EQ(0x0B, apt.ataFlags);
  EXPECT_EQ(512u, apt.dataTransferLength);
  EXPECT_EQ(1u, apt.timeOutValue);
  EXPECT_EQ(0x27, apt.currentTaskFile.command);
  EXPECT_EQ(0xE0, apt.previousTaskFile.device);
  EXPECT_EQ(0x27, apt.previousTaskFile.command);
  // The 48-bit result is split: bits 0-23 are in the current LBA low, mid and high registers, and
  // bits 24-31 are in the previous LBA low. 1999999 = 1E847Fh gives low 7Fh, mid 84h, high 1Eh and
  // a previous low of 0.
  const std::uint64_t nativeMax = tf.current.lbaLow | tf.current.lbaMid << 8 | tf.current.lbaHigh << 16 |
                                  static_cast<std::uint64_t>(tf.previous.lbaLow) << 24;
  EXPECT_EQ(1999999u, nativeMax);

  // SET MAX must directly follow READ NATIVE MAX.
  std::uint8_t scratch[512];
  // The DCO IDENTIFY in between breaks the pairing, so this SET MAX EXT fails. After a fresh READ
  // NATIVE MAX EXT it succeeds, and the user max becomes 1500000.
  ASSERT_EQ(1, Driver(h, ata::DcoIdentify(scratch, nullptr)));
  EXPECT_EQ(0, Driver(h, ata::SetMaxExt(1500000)));
  ASSERT_EQ(1, Driver(h, ata::ReadNativeMaxExt(), &tf));
  ASSERT_EQ(1, Driver(h, ata::SetMaxExt(1500000)));
  EXPECT_EQ(1500000u, rec->machine().Disk(0)->ata()->UserMax());

  // The overlay cannot change while a protected area is set.
  std::uint8_t dco[512] = {};
  ASSERT_EQ(1, Driver(h, ata::DcoIdentify(dco, nullptr)));
  std::uint64_t factory = 0;
  // Bytes 6 to 11 of the DCO data hold the factory maximum. Copying six bytes into a zeroed 64-bit
  // value reads them as little-endian on a little-endian host.
  std::memcpy(&factory, dco + 6, 6);
  EXPECT_EQ(2999999u, factory);
  // The DCO SET block puts the new maximum 2500000 in bytes 6 to 13 and sets byte 510 before the
  // sum is taken. Byte 511 is the negated sum of bytes 0-510, so all 512 bytes add to 0 mod 256:
  // if bytes 0-510 summed to 37h, byte 511 would be C9h.
  std::uint8_t block[512] = {0x02, 0x00, 0x07, 0x00, 0x7F, 0x00};
  const std::uint64_t newMax = 2500000;
  std::memcpy(block + 6, &newMax, 8);
  block[510] = 0xA5;
  std::uint8_t sum = 0;
  for (int i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
  block[511] = static_cast<std::uint8_t>(-sum);
  // The block is refused while the 1500000 protected area is in place. Setting the user max back
  // to 1999999, the native max, first lets the same block through, and the native max becomes
  // 2500000.
  EXPECT_EQ(0, Driver(h, ata::DcoSet(block, nullptr)));
  ASSERT_EQ(1, Driver(h, ata::ReadNativeMaxExt(), &tf));
  ASSERT_EQ(1, Driver(h, ata::SetMaxExt(1999999)));  // remove the protected area
  ASSERT_EQ(1, Driver(h, ata::DcoSet(block, nullptr)));
  EXPECT_EQ(2500000u, rec->machine().Disk(0)->ata()->NativeMax());
  block[511] ^= 1;  // bad checksum
  // Flipping bit 0 of byte 511 moves the total by one, to 1 or FFh mod 256, so the block no longer
  // sums to zero.
  EXPECT_EQ(0, Driver(h, ata::DcoSet(block, nullptr)));
  ASSERT_EQ(1, Driver(h, ata::DcoRestore()));
  EXPECT_EQ(2999999u, rec->machine().Disk(0)->ata()->NativeMax());

  // 28-bit forms.
  ASSERT_EQ(1, Driver(h, ata::ReadNativeMax(), &tf));
  // The 28-bit form keeps address bits 24-27 in the low nibble of the device register. 2999999 =
  // 2DC6BFh needs only 22 bits, so that nibble is 0 here.
  EXPECT_EQ(2999999u, static_cast<std::uint32_t>(tf.current.lbaLow | tf.current.lbaMid << 8 |
                                                 tf.current.lbaHigh << 16 | (tf.current.device & 0x0F) << 24));
  ASSERT_EQ(1, Driver(h, ata::SetMax(2000000)));
  EXPECT_EQ(0x40, rec->requests.back().in[45]);  // device: LBA mode, address bits 27-24 = 0
}

TEST(AtaPassThrough, ReadDmaExtFillsTheCallersBuffer) {
  auto rec = InstallMachine(OneDrive("ata", "SATA", "native"));
  std::vector<std::uint8_t> buffer(2 * 512, 0);
  // 1024 bytes at 512 per sector make a count of 2, and address 1234h splits into LBA low 34h and
  // mid 12h. Each emulated sector starts with its address, so the second sector, 1235h, puts 35h
  // at buffer[512].
  ASSERT_EQ(1, Driver(OpenDisk(0), ata::ReadSectors(0x25, 0x1234, buffer.data(), 1024, 512)));
  w::AtaPassThroughDirect apt;
  std::memcpy(&apt, rec->requests.back().in.data(), sizeof apt);
  EXPECT_EQ(0x1B, apt.ataFlags);
  EXPECT_EQ(2, apt.currentTaskFile.count);
  EXPECT_EQ(0x34, apt.currentTaskFile.lbaLow);
  EXPECT_EQ(0x12, apt.currentTaskFile.lbaMid);
  EXPECT_EQ(0x25, apt.currentTaskFile.command);
  EXPECT_EQ(0x34, buffer[0]);        // each sector starts with its address
  EXPECT_EQ(0x12, buffer[1]);
  EXPECT_EQ(0x35, buffer[512]);
  // Beyond the last user sector: ID not found.
  EXPECT_EQ(0, Driver(OpenDisk(0), ata::ReadSectors(0x25, 999999, buffer.data(), 1024, 512)));
}

// Every bridge form goes through the direct SCSI pass-through with a sense buffer, and sectors 77
// and 78 arrive at offsets 0 and 512.
TEST(SectorReads, EveryBridgeForm) {
  struct Case {
    const char* bridge;
    const hwscope::AtaTunnel* tunnel;
    std::uint8_t command;
  } cases[] = {{"sat", &hwscope::kSatTunnel, 0xC8},
               {"sat", &hwscope::kSatTunnel, 0x25},
               {"cypress", &hwscope::kCypressTunnel, 0xC8},
               {"jmicron", &hwscope::kJMicronTunnel, 0xC8},
               {"sunplus", &hwscope::kSunplusTunnel, 0x20},
               {"sunplus", &hwscope::kSunplusTunnel, 0x24}};
  for (const auto& c : cases) {
    auto rec = InstallMachine(OneDrive("ata", "USB", c.bridge));
    std::vector<std::uint8_t> buffer(1024, 0);
    ASSERT_EQ(1, Send(*c.tunnel, OpenDisk(0), ata::ReadSectors(c.command, 77, buffer.data(), 1024, 512)))
        << c.bridge << " " << int(c.command);
    EXPECT_EQ(77, buffer[0]) << c.bridge;
    EXPECT_EQ(78, buffer[512]) << c.bridge;
    EXPECT_EQ(w::kScsiPassThroughDirect, rec->requests.back().code);
    EXPECT_EQ(sizeof(w::ScsiPassThroughDirectWithSense), rec->requests.back().in.size());
  }
  // A 48-bit address on the 28-bit-only bridges fails at once.
  InstallMachine(OneDrive("ata", "USB", "cypress"));
  std::vector<std::uint8_t> buffer(512, 0);
  // 10000000h is 2^28, one past the largest 28-bit address.
  EXPECT_EQ(0, Send(hwscope::kCypressTunnel, OpenDisk(0), ata::ReadSectors(0xC8, 0x10000000, buffer.data(), 512, 512)));
}

// Reads of drives with 512- and 4096-byte logical sectors on every path:
// the count register counts the drive's sectors, and each sector arrives
// whole (its address first, then the pattern up to its last byte).
TEST(SectorReads, CountInTheDrivesLogicalSectors) {
  using Read = int (*)(platform::Handle, std::uint32_t, void*, std::uint32_t, std::uint32_t);
  struct Case {
    const char* bus;
    const char* bridge;
    // Each lambda captures nothing, so it converts to this plain function pointer, and every path
    // shares one signature: handle, address, buffer, length and sector size.
    Read read;
  } cases[] = {
      {"SATA", "native",
       [](platform::Handle h, std::uint32_t a, void* b, std::uint32_t n, std::uint32_t s) {
         return Driver(h, ata::ReadSectors(0x25, a, b, n, s));
       }},
      {"USB", "sat",
       [](platform::Handle h, std::uint32_t a, void* b, std::uint32_t n, std::uint32_t s) {
         return Send(hwscope::kSatTunnel, h, ata::ReadSectors(0xC8, a, b, n, s));
       }},
      {"USB", "sat",
       [](platform::Handle h, std::uint32_t a, void* b, std::uint32_t n, std::uint32_t s) {
         return Send(hwscope::kSatTunnel, h, ata::ReadSectors(0x25, a, b, n, s));
       }},
      {"USB", "cypress",
       [](platform::Handle h, std::uint32_t a, void* b, std::uint32_t n, std::uint32_t s) {
         return Send(hwscope::kCypressTunnel, h, ata::ReadSectors(0xC8, a, b, n, s));
       }},
      {"USB", "jmicron",
       [](platform::Handle h, std::uint32_t a, void* b, std::uint32_t n, std::uint32_t s) {
         return Send(hwscope::kJMicronTunnel, h, ata::ReadSectors(0xC8, a, b, n, s));
       }},
      {"USB", "sunplus",
       [](platform::Handle h, std::uint32_t a, void* b, std::uint32_t n, std::uint32_t s) {
         return Send(hwscope::kSunplusTunnel, h, ata::ReadSectors(0x20, a, b, n, s));
       }},
      {"USB", "sunplus",
       [](platform::Handle h, std::uint32_t a, void* b, std::uint32_t n, std::uint32_t s) {
         return Send(hwscope::kSunplusTunnel, h, ata::ReadSectors(0x24, a, b, n, s));
       }},
  };
  for (const std::uint32_t sectorSize : {512u, 4096u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.bridge) + " " + std::to_string(sectorSize));
      InstallMachine(OneDrive("ata", c.bus, c.bridge, R"(,"sector_size":)" + std::to_string(sectorSize)));
      // One extra byte, left at EEh, catches any write past the requested length.
      std::vector<std::uint8_t> buffer(2 * sectorSize + 1, 0xEE);
      ASSERT_EQ(1, c.read(OpenDisk(0), 77, buffer.data(), 2 * sectorSize, sectorSize));
      EXPECT_EQ(77, buffer[0]);
      EXPECT_EQ(78, buffer[sectorSize]);
      // The last byte of the second sector is 78 + sectorSize - 1 truncated to 8 bits: 589 for 512
      // and 4173 for 4096, both 77.
      EXPECT_EQ(static_cast<std::uint8_t>(78 + sectorSize - 1), buffer[2 * sectorSize - 1]);
      EXPECT_EQ(0xEE, buffer[2 * sectorSize]);  // nothing past the length
      // These mismatches can only be built for the 4096-byte drive, where 512 differs from the
      // drive's sector size.
      if (sectorSize > 512) {
        // A length that is not a whole number of the drive's sectors is refused.
        EXPECT_EQ(0, c.read(OpenDisk(0), 77, buffer.data(), 512, sectorSize));
        // Told the wrong sector size, the read does not match what the drive moves.
        EXPECT_EQ(0, c.read(OpenDisk(0), 77, buffer.data(), 2 * sectorSize, 512));
      }
    }
  }
}

// ATA PASS-THROUGH for the sector reads: READ DMA and READ DMA EXT use the
// DMA protocol (6); the count is in 512-byte blocks unless T_TYPE (byte 2
// bit 4) names the logical block size.
TEST(SatWire, SectorReadProtocolAndTransferFields) {
  // Each row gives the expected CDB byte 1, byte 2 and the index of the count byte for one command
  // and sector size. Byte 2 of the 512 and 4096 rows differs only by 10h, the T_TYPE bit.
  struct Case {
    std::uint8_t command;
    std::uint32_t sectorSize;
    std::uint8_t byte1, byte2;
    int countAt;
  } cases[] = {{0xC8, 512, 0x0C, 0x0E, 4},  {0xC8, 4096, 0x0C, 0x1E, 4},
               {0x25, 512, 0x0D, 0x0E, 6},  {0x25, 4096, 0x0D, 0x1E, 6},
               {0x24, 512, 0x09, 0x0E, 6},  {0x24, 4096, 0x09, 0x1E, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " " + std::to_string(c.sectorSize));
    auto rec = InstallMachine(OneDrive("ata", "USB", "sat", R"(,"sector_size":)" + std::to_string(c.sectorSize)));
    std::vector<std::uint8_t> buffer(3 * c.sectorSize);
    ASSERT_EQ(1, Send(hwscope::kSatTunnel, OpenDisk(0),
                      ata::ReadSectors(c.command, 5, buffer.data(), 3 * c.sectorSize, c.sectorSize)));
    const Bytes cdb = Cdb(rec->requests.back());
    EXPECT_EQ(c.byte1, cdb[1]);
    EXPECT_EQ(c.byte2, cdb[2]);
    // Three sectors give a count of 3 in both sizes: three 512-byte blocks, or three logical
    // blocks once T_TYPE is set.
    EXPECT_EQ(3, cdb[c.countAt]);
  }
}

// The native READ DMA EXT request: DMA flag set, count in logical sectors.
TEST(AtaPassThrough, ReadDmaExtCountsLogicalSectors) {
  // 12288 bytes at 4096 per sector is a count of 3, with the full 12288 bytes as the transfer
  // length.
  auto rec = InstallMachine(OneDrive("ata", "SATA", "native", R"(,"sector_size":4096)"));
  std::vector<std::uint8_t> buffer(3 * 4096);
  ASSERT_EQ(1, Driver(OpenDisk(0), ata::ReadSectors(0x25, 9, buffer.data(), 3 * 4096, 4096)));
  w::AtaPassThroughDirect apt;
  std::memcpy(&apt, rec->requests.back().in.data(), sizeof apt);
  EXPECT_EQ(3, apt.currentTaskFile.count);
  EXPECT_EQ(3u * 4096u, apt.dataTransferLength);
  EXPECT_NE(0, apt.ataFlags & w::kAtaFlagUseDma);
}

}  // namespace
