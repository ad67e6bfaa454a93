// The 192-byte device info record, the interface name and the capacity.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine_probe.h"
#include "engine/smart_info.h"
#include "strings/string_table.h"
#include "test_support.h"

namespace {

using hwscope::CSMARTInfo;

// Same set-up as the attribute tests: a fresh engine on the bare platform, and the current
// platform reset to null afterwards.
class DeviceInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::InstallBareSystem();
    engine_ = std::make_unique<CSMARTInfo>();
  }
  void TearDown() override { platform::SetCurrentForTesting(nullptr); }
  // scsiAddress[1..3] come back in the record as path, target and LUN. The capacity is given in
  // bytes: 1000204886016 / 1048576 = 953869 with remainder 745472, which is the megabyte count
  // that CapacityInMegabytes expects.
  void AttachGeometry(int row) {
    hwscope::DriveRow& d = hwscope::EngineProbe::Drives(*engine_)[row];
    d.scsiAddress[0] = 1;
    d.scsiAddress[1] = 2;
    d.scsiAddress[2] = 3;
    d.scsiAddress[3] = 4;
    d.cylinders = 121601;
    d.tracksPerCylinder = 255;
    d.sectorsPerTrack = 63;
    d.bytesPerSector = 512;
    d.capacity = 1000204886016ull;
  }
  std::unique_ptr<CSMARTInfo> engine_;
};

// The record is filled with 0xCC first, so any field GetDeviceInfo does not write would keep 0xCC
// and fail its check. Physical size for W106 low nibble 3: 2^3 × 512 = 4096. bufferSize is
// reported in bytes, here 32 × 512.
TEST_F(DeviceInfoTest, AtaRecordFromCapturedIdentify) {
  enginetest::AttachDevice(*engine_, 0, 2);
  AttachGeometry(2);
  engine_->FormatIdInfo(enginetest::LoadFixture("hdd_identify.bin").data(), 0, 2);
  HwscopeDeviceInfo r;
  std::memset(&r, 0xCC, sizeof r);
  ASSERT_EQ(engine_->GetDeviceInfo(&r, 0), 0);
  EXPECT_EQ(r.scsiPathId, 2);
  EXPECT_EQ(r.scsiTargetId, 3);
  EXPECT_EQ(r.scsiLun, 4);
  EXPECT_EQ(r.busType, 11);
  EXPECT_EQ(r.cylinders, 121601u);
  EXPECT_EQ(r.bytesPerSector, 512);
  EXPECT_EQ(r.sectorsPerTrack, 63);
  EXPECT_EQ(r.tracksPerCylinder, 255);
  EXPECT_EQ(r.logicalSectorSize, 512);
  EXPECT_EQ(r.physicalSectorSize, 4096);  // W106 low nibble 3
  EXPECT_EQ(r.bufferSize, 32u * 512u);
  EXPECT_EQ(r.rotationRate, 7200);
  EXPECT_EQ(r.majorVersion, 0x01F0);
  EXPECT_EQ(r.transportMajorVersion, 0x10FF);
  EXPECT_EQ(r.userSectors, 1953525168ull);  // 28-bit count saturated: W100-103
  EXPECT_EQ(std::string(r.serialNumber, 20), "JP2940HZ1ABCDE      ");
  EXPECT_EQ(std::string(r.firmwareRevision, 8), "JKAOA3EA");
  EXPECT_EQ(std::string(r.modelNumber, 23), "Hitachi HDS721010CLA332");
  const std::uint8_t wwn[8] = {0x50, 0x00, 0xCC, 0xA3, 0x7A, 0xCE, 0x12, 0x34};
  EXPECT_EQ(std::memcmp(r.worldWideName, wwn, 8), 0);
  EXPECT_EQ(r.smartSupported, 1);
  EXPECT_EQ(r.smartEnabled, 1);
  EXPECT_EQ(r.selfTestSupported, 1);
  EXPECT_EQ(r.lbaSupported, 1);
  EXPECT_EQ(r.iordySupported, 1);
  EXPECT_EQ(r.word69Bit15, 1);
  EXPECT_EQ(r.multiwordDmaSupported, 7);
  EXPECT_EQ(r.multiwordDmaSelected, 4);
  EXPECT_EQ(r.ultraDmaSupported, 0x7F);
  EXPECT_EQ(r.ultraDmaSelected, 0x20);
  EXPECT_EQ(r.pioModesSupported, 3);
  EXPECT_EQ(r.serialAta, 1);
  EXPECT_EQ(r.sataCapabilities, 0x170E);
  EXPECT_EQ(r.trustedComputing, 1);
  EXPECT_EQ(r.hpaSupported, 1);
  EXPECT_EQ(r.dcoSupported, 1);
  EXPECT_EQ(r.lba48Supported, 1);
  EXPECT_EQ(r.aamSupported, 1);
  EXPECT_EQ(r.aamRecommended, 0x80);
  EXPECT_EQ(r.aamCurrent, 0xFE);
  EXPECT_EQ(r.apmSupported, 0);
  EXPECT_EQ(r.apmLevel, 0xFE);
  EXPECT_EQ(r.gplSupported, 1);
  EXPECT_EQ(r.word87Bit3, 0);
  EXPECT_EQ(r.epcSupported, 1);
  EXPECT_EQ(r.epcEnabled, 1);
  EXPECT_EQ(r.freeFallSupported, 1);
  EXPECT_EQ(r.writeReadVerifySupported, 1);
  EXPECT_EQ(r.trimSupported, 0);
  EXPECT_EQ(r.sctSupported, 1);
  EXPECT_EQ(r.word214Bit4, 1);
  EXPECT_EQ(r.word214Bit0, 1);
  EXPECT_EQ(r.word214Bit1, 1);
  // Reserved bytes are zero.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
  // These offsets hold no field, and they must read 0 despite the 0xCC fill.
  for (int offset : {4, 5, 6, 7, 26, 27, 68, 77, 118, 141, 187, 188, 189, 190, 191})
    EXPECT_EQ(bytes[offset], 0) << offset;
}

// The SSD fixture's 28-bit count is not saturated, so userSectors takes it as it is. Rotation rate
// 1 is the value that InterfaceNamesAndSolidState treats as solid on SATA.
TEST_F(DeviceInfoTest, SmallDiskUsesTheTwentyEightBitCount) {
  enginetest::AttachDevice(*engine_, 1, 3);
  auto id = enginetest::LoadFixture("ssd_identify.bin");
  engine_->FormatIdInfo(id.data(), 1, 3);
  HwscopeDeviceInfo r;
  ASSERT_EQ(engine_->GetDeviceInfo(&r, 1), 0);
  EXPECT_EQ(r.userSectors, 0x0E8E6DB0u);
  EXPECT_EQ(r.trimSupported, 1);
  EXPECT_EQ(r.rotationRate, 1);
}

// The NVMe record takes geometry from the drive row and strings from the NVMe identify data. The
// ATA-only fields (buffer size, user sectors, SMART support) stay 0, the physical sector equals
// the 512-byte logical one, and rotation is 1.
TEST_F(DeviceInfoTest, NvmeRecordHoldsGeometryAndStringsOnly) {
  enginetest::AttachDevice(*engine_, 6, 27, 17, hwscope::kBridgeStorageQuery);
  AttachGeometry(27);
  engine_->FormatNVMeIdInfo(enginetest::LoadFixture("nvme_identify.bin").data(), 6, 27);
  HwscopeDeviceInfo r;
  std::memset(&r, 0xCC, sizeof r);
  ASSERT_EQ(engine_->GetDeviceInfo(&r, 6), 0);
  EXPECT_EQ(r.busType, 17);
  EXPECT_EQ(r.physicalSectorSize, 512);
  EXPECT_EQ(r.rotationRate, 1);
  EXPECT_EQ(std::string(r.modelNumber, 28), "Samsung SSD 970 EVO Plus 1TB");
  EXPECT_EQ(std::string(r.serialNumber, 15), "S4EWNX0R123456A");
  EXPECT_EQ(std::string(r.firmwareRevision, 8), "2B2QEXM7");
  EXPECT_EQ(r.bufferSize, 0u);
  EXPECT_EQ(r.userSectors, 0u);
  EXPECT_EQ(r.smartSupported, 0);
}

// Bus 0 gives the literal "Unknown", while an unlisted bus such as 18 or -1 gives the string
// table's unknown text. The solid flag follows the bridge when the bridge is an NVMe one, so NVMe
// behind USB or SCSI is solid with rotation 0, while a SAT bridge at 7200 is not.
TEST_F(DeviceInfoTest, InterfaceNamesAndSolidState) {
  struct Case {
    int bus;
    int rotation;
    std::wstring name;
    bool solid;
    int bridge = hwscope::kBridgeNative;
  };
  const Case cases[] = {
      {0, 7200, L"Unknown", false},  {7, 0, L"USB", false},
      {11, 1, L"SATA", true},        {15, 0, L"Virtual File-backed Storage", false},
      {17, 0, L"NVMe", true},
      {18, 0, hwscope::strings::TextCopy(hwscope::strings::HW_IDS_UNKNOWN), false},
      {-1, 0, hwscope::strings::TextCopy(hwscope::strings::HW_IDS_UNKNOWN), false},
      // NVMe behind a USB bridge: the bus is USB, the drive is still NVMe.
      {7, 0, L"USB", true, hwscope::kBridgeJms583},
      {7, 0, L"USB", true, hwscope::kBridgeRtl9210},
      {7, 0, L"USB", true, hwscope::kBridgeAsm2362},
      {1, 0, L"SCSI", true, hwscope::kBridgeNvmeSamsung},
      {7, 7200, L"USB", false, hwscope::kBridgeSat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bus " << c.bus << " bridge " << c.bridge);
    enginetest::AttachDevice(*engine_, 0, 2, c.bus, c.bridge);
    // Identify bytes 434 and 435 are word 217, the rotation rate, written low byte first. solid
    // starts as the opposite of the expected value, so a call that never writes it fails.
    hwscope::EngineProbe::Devices(*engine_)[0].identify[434] = static_cast<std::uint8_t>(c.rotation & 0xFF);
    hwscope::EngineProbe::Devices(*engine_)[0].identify[435] = static_cast<std::uint8_t>(c.rotation >> 8);
    wchar_t name[64];
    int len = 64;
    bool solid = !c.solid;
    ASSERT_EQ(engine_->GetDeviceInterface(name, &len, &solid, 0), 0);
    EXPECT_EQ(std::wstring(name), c.name);
    EXPECT_EQ(len, static_cast<int>(c.name.size()));
    EXPECT_EQ(solid, c.solid);
  }
  // A short buffer gets a cut, terminated name.
  wchar_t name[3];
  int len = 3;
  bool solid;
  enginetest::AttachDevice(*engine_, 0, 2, 11);
  ASSERT_EQ(engine_->GetDeviceInterface(name, &len, &solid, 0), 0);
  EXPECT_STREQ(name, L"SA");
}

// Word 106 counts only with bit 15 clear and bit 14 set; bit 13 gives the
// logical sectors per physical one, bit 12 a logical sector size in words
// 117-118. Anything else leaves the physical sector at the logical size.
TEST_F(DeviceInfoTest, PhysicalSectorSizeOnlyFromAValidWord106) {
  struct Case {
    const char* what;
    std::uint16_t w106;
    std::uint32_t logicalWords;  // words 117-118
    std::uint32_t bytesPerSector;
    std::uint16_t physical;
  };
  // For 0x7001, bits 14, 13 and 12 are set with exponent 1: the logical sector is 2048 words =
  // 4096 bytes, and the physical one is 2 × 4096 = 8192. For 0x600F, 2^15 × 512 is too large, so
  // the logical 512 stays. With bit 12 set and words 117-118 zero, the row's 4096 is used.
  const Case cases[] = {
      {"word never set", 0x0000, 0, 512, 512},
      {"all ones", 0xFFFF, 0, 512, 512},
      {"bit 14 clear", 0x2003, 0, 512, 512},
      {"bit 15 set", 0xE003, 0, 512, 512},
      {"valid, one logical per physical", 0x4000, 0, 512, 512},
      {"valid, exponent without bit 13", 0x4003, 0, 512, 512},
      {"512e drive", 0x6003, 0, 512, 4096},
      {"512e drive, bridge shows 4K sectors", 0x6003, 0, 4096, 4096},
      {"4Kn drive", 0x5000, 2048, 4096, 4096},
      {"4K logical, two per physical", 0x7001, 2048, 4096, 8192},
      {"long logical sector of no length", 0x5000, 0, 4096, 4096},
      {"too large for the record", 0x600F, 0, 512, 512},
      {"invalid, geometry unknown", 0x0000, 0, 0, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds its own engine on the stack, so no identify word or row value carries over.
    // put stores a word low byte first at byte 2 × word.
    CSMARTInfo engine;
    enginetest::AttachDevice(engine, 0, 2);
    hwscope::EngineProbe::Drives(engine)[2].bytesPerSector = c.bytesPerSector;
    std::uint8_t* id = hwscope::EngineProbe::Devices(engine)[0].identify;
    auto put = [id](int word, std::uint16_t value) {
      id[2 * word] = static_cast<std::uint8_t>(value & 0xFF);
      id[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    put(106, c.w106);
    put(117, static_cast<std::uint16_t>(c.logicalWords & 0xFFFF));
    put(118, static_cast<std::uint16_t>(c.logicalWords >> 16));
    HwscopeDeviceInfo r;
    ASSERT_EQ(engine.GetDeviceInfo(&r, 0), 0);
    EXPECT_EQ(r.physicalSectorSize, c.physical);
    // logicalSectorSize is the row's bytesPerSector in every case, 0 included; only the physical
    // size falls back, to 512.
    EXPECT_EQ(r.logicalSectorSize, c.bytesPerSector);
  }
}

// Every NVMe transport gives the NVMe form of the record and the NVMe
// identify strings, whichever bus type carries it.
TEST_F(DeviceInfoTest, NvmeOverAnyTransportGivesTheNvmeRecord) {
  struct Case {
    int bus;
    int bridge;
  };
  const Case cases[] = {
      {17, hwscope::kBridgeStorageQuery},   {17, hwscope::kBridgeMiniportSamsung},
      {17, hwscope::kBridgeMiniportIntel},  {1, hwscope::kBridgeNvmeSamsung},
      {7, hwscope::kBridgeJms583},          {7, hwscope::kBridgeRtl9210},
      {7, hwscope::kBridgeAsm2362},
  };
  const auto identify = enginetest::LoadFixture("nvme_identify.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bus " << c.bus << " bridge " << c.bridge);
    CSMARTInfo engine;
    enginetest::AttachDevice(engine, 6, 27, c.bus, c.bridge);
    hwscope::EngineProbe::Drives(engine)[27].bytesPerSector = 512;
    engine.FormatNVMeIdInfo(identify.data(), 6, 27);
    HwscopeDeviceInfo r;
    std::memset(&r, 0xCC, sizeof r);
    ASSERT_EQ(engine.GetDeviceInfo(&r, 6), 0);
    // The record keeps the bus type of each transport, while version words and SMART support read
    // 0 as for a native NVMe drive.
    EXPECT_EQ(r.busType, c.bus);
    EXPECT_EQ(r.rotationRate, 1);
    EXPECT_EQ(r.physicalSectorSize, 512);
    EXPECT_EQ(r.majorVersion, 0);
    EXPECT_EQ(r.transportMajorVersion, 0);
    EXPECT_EQ(r.smartSupported, 0);
    EXPECT_EQ(std::string(r.modelNumber, 28), "Samsung SSD 970 EVO Plus 1TB");
    wchar_t buf[64];
    int len = 64;
    ASSERT_EQ(engine.GetDeviceModelNumber(buf, &len, 6), 0);
    EXPECT_STREQ(buf, L"Samsung SSD 970 EVO Plus 1TB");
    unsigned ulen = 64;
    ASSERT_EQ(engine.GetDeviceSerialNumber(buf, &ulen, 6), 0);
    EXPECT_STREQ(buf, L"S4EWNX0R123456A");
    EXPECT_TRUE(engine.IsNvmeDevice(6));
  }
}

// Until AttachGeometry sets a capacity, the call gives HWSCOPE_E_CAPACITY_UNKNOWN. For
// 0x00FFFFFFFFFFFFFF bytes, 2^56 − 1 divided by 2^20 is 2^36 − 1 MB, and the cast to unsigned
// keeps the low 32 bits, 0xFFFFFFFF. Device 4 was never attached.
TEST_F(DeviceInfoTest, CapacityInMegabytes) {
  enginetest::AttachDevice(*engine_, 0, 2);
  unsigned mb = 0;
  EXPECT_EQ(engine_->GetDeviceCapacity(&mb, 0), HWSCOPE_E_CAPACITY_UNKNOWN);
  AttachGeometry(2);
  ASSERT_EQ(engine_->GetDeviceCapacity(&mb, 0), 0);
  EXPECT_EQ(mb, 953869u);
  hwscope::EngineProbe::Drives(*engine_)[2].capacity = 0x00FFFFFFFFFFFFFFull;  // above 2^32 MB: truncated
  ASSERT_EQ(engine_->GetDeviceCapacity(&mb, 0), 0);
  EXPECT_EQ(mb, static_cast<unsigned>(0x00FFFFFFFFFFFFFFull / 1048576ull));
  EXPECT_EQ(engine_->GetDeviceCapacity(&mb, 4), HWSCOPE_E_BAD_DEVICE);
}

// Device 3 is rejected before it is attached and again while its row is removable. A null record
// is reported as HWSCOPE_E_BUFFER once the drive is fixed.
TEST_F(DeviceInfoTest, RecordNeedsAFixedDriveOfTheTable) {
  HwscopeDeviceInfo r;
  EXPECT_EQ(engine_->GetDeviceInfo(&r, 3), HWSCOPE_E_BAD_DEVICE);
  enginetest::AttachDevice(*engine_, 3, 4);
  hwscope::EngineProbe::Drives(*engine_)[4].driveType = platform::kDriveRemovable;
  EXPECT_EQ(engine_->GetDeviceInfo(&r, 3), HWSCOPE_E_DRIVE_NOT_FIXED);
  hwscope::EngineProbe::Drives(*engine_)[4].driveType = platform::kDriveFixed;
  EXPECT_EQ(engine_->GetDeviceInfo(nullptr, 3), HWSCOPE_E_BUFFER);
}

}  // namespace
