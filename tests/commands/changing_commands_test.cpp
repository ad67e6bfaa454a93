// The commands that change a drive start only from a maximum read whole, and
// check the drive afterwards. The simulated drives are reached through a
// platform that loses part of an answer or swallows a change, as some
// kernels and drives do.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "hwscope/hwscope.h"
#include "platform/platform.h"
#include "platform/wire.h"
#include "sim_library.h"

namespace hwscope_test {
namespace {

namespace w = platform::wire;

enum class Fault {
  kPartialNativeMax,  // READ NATIVE MAX ADDRESS EXT comes back without its high-order bytes
  kIgnoresChanges,    // set max address and overlay set/restore succeed and change nothing
};

// Passes every call to the simulated machine, except what its fault changes.
class FaultyPlatform final : public platform::Platform {
 public:
  FaultyPlatform(std::shared_ptr<platform::Platform> inner, Fault fault)
      : inner_(std::move(inner)), fault_(fault) {}

  int changesSent() const { return changes_.load(); }

  platform::Handle OpenDevice(const std::wstring& path) override { return inner_->OpenDevice(path); }
  void CloseDevice(platform::Handle handle) override { inner_->CloseDevice(handle); }
  std::uint32_t LastError() override { return ownError_ ? ownError_ : inner_->LastError(); }

  bool DeviceControl(platform::Handle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                     void* out, std::uint32_t outSize, std::uint32_t* returned) override {
    ownError_ = 0;
    std::uint8_t command = 0;
    std::uint8_t features = 0;
    const bool ata = code == w::kAtaPassThrough || code == w::kAtaPassThroughDirect;
    const bool scsi = code == w::kScsiPassThrough || code == w::kScsiPassThroughDirect;
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    if (ata && inSize >= sizeof(w::AtaPassThroughEx)) {
      w::AtaPassThroughEx apt;
      std::memcpy(&apt, bytes, sizeof apt);
      command = apt.currentTaskFile.command;
      features = apt.currentTaskFile.features;
    } else if (scsi && inSize >= sizeof(w::ScsiPassThrough)) {
      const std::uint8_t* cdb = bytes + offsetof(w::ScsiPassThrough, cdb);
      if (cdb[0] == 0x85) {  // SAT, 16 bytes
        command = cdb[14];
        features = cdb[4];
      } else if (cdb[0] == 0xA1) {  // SAT, 12 bytes
        command = cdb[9];
        features = cdb[3];
      }
    }
    const bool change = command == 0xF9 || command == 0x37 ||
                        (command == 0xB1 && (features == 0xC3 || features == 0xC0));
    if (change) ++changes_;

    if (fault_ == Fault::kIgnoresChanges && change) {
      // Success, with the registers of a drive that did nothing wrong.
      if (out != in) std::memcpy(out, in, std::min(inSize, outSize));
      if (ata) {
        auto* apt = static_cast<std::uint8_t*>(out);
        const w::AtaRegisters ready{0, 0, 0, 0, 0, 0xE0, 0x50, 0};
        std::memcpy(apt + offsetof(w::AtaPassThroughEx, currentTaskFile), &ready, sizeof ready);
      }
      if (returned) *returned = outSize;
      return true;
    }
    if (fault_ == Fault::kPartialNativeMax && command == 0x27 && ata) {
      ownError_ = platform::kErrorInvalidData;  // what the Linux backend answers
      return false;
    }
    const bool ok = inner_->DeviceControl(handle, code, in, inSize, out, outSize, returned);
    if (ok && fault_ == Fault::kPartialNativeMax && command == 0x27 && scsi) {
      // The bridge's descriptor without EXTEND: only LBA bits 0-23 are in it.
      auto* reply = static_cast<std::uint8_t*>(out);
      std::uint32_t senseAt = 0;
      std::memcpy(&senseAt, reply + offsetof(w::ScsiPassThrough, senseInfoOffset), 4);
      if (senseAt + 12 <= outSize && reply[senseAt] == 0x72 && reply[senseAt + 8] == 0x09)
        reply[senseAt + 10] &= static_cast<std::uint8_t>(~0x01);
    }
    return ok;
  }

  std::uint32_t LogicalDrives() override { return inner_->LogicalDrives(); }
  std::uint32_t GetDriveType(wchar_t letter) override { return inner_->GetDriveType(letter); }
  bool GetDiskFreeSpace(wchar_t letter, std::uint64_t* total, std::uint64_t* free) override {
    return inner_->GetDiskFreeSpace(letter, total, free);
  }
  bool IsAdministrator() override { return inner_->IsAdministrator(); }
  std::uint32_t TickCount() override { return inner_->TickCount(); }
  std::wstring ErrorText(std::uint32_t code) override { return inner_->ErrorText(code); }
  std::time_t Now() override { return inner_->Now(); }
  std::vector<int> ActivityDisks() override { return inner_->ActivityDisks(); }
  bool SampleDiskActivity(int disk, platform::DiskActivitySample* sample) override {
    return inner_->SampleDiskActivity(disk, sample);
  }

 private:
  std::shared_ptr<platform::Platform> inner_;
  Fault fault_;
  std::atomic<int> changes_{0};
  static thread_local std::uint32_t ownError_;
};

thread_local std::uint32_t FaultyPlatform::ownError_ = 0;

struct FaultCase {
  const char* name;
  const char* bridge;  // "native" on SATA, else behind USB
  Fault fault;
};

class ChangingCommandTest : public LibraryTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    const FaultCase& c = GetParam();
    const std::string bus = std::string(c.bridge) == "native" ? "SATA" : "USB";
    const std::string common =
        R"("bus": ")" + bus + R"(", "bridge": ")" + c.bridge + R"(", )" + AtaAttributes();
    // Disk 0 has a protected area (native max above its user sectors);
    // disk 1 has an overlay that hides half a million sectors.
    const std::string drives =
        R"({"number": 0, "sectors": 16777216, "native_max": 16778215, )" + common +
        R"(}, {"number": 1, "sectors": 1000000, "dco_max": 1500000, )" + common + "}";
    const std::string volumes = R"({"letter": "C", "disks": [0], "size": 1000},
                                   {"letter": "D", "disks": [1], "size": 1000})";
    ASSERT_EQ(LoadAndInit(Machine(drives, volumes)), 0);
    faulty_ = std::make_shared<FaultyPlatform>(platform::CurrentShared(), c.fault);
    platform::SetCurrentForTesting(faulty_);
  }
  std::shared_ptr<FaultyPlatform> faulty_;
};

TEST_P(ChangingCommandTest, NeverChangesFromAGuessAndReportsWhatTheDriveDidNot) {
  const FaultCase& c = GetParam();
  LogCapture log;
  unsigned address[2] = {0xDEAD, 0xBEEF};
  if (c.fault == Fault::kPartialNativeMax) {
    // No 28-bit fallback: it would read a smaller maximum than the drive has.
    EXPECT_EQ(HwscopeDll_Smart_GetMaxLBA(0, address), HWSCOPE_E_SMART_REFRESH);
    EXPECT_TRUE(log.Contains("READ NATIVE MAX ADDRESS EXT returned only part of the address."));
    EXPECT_FALSE(log.Contains("Attempting 28-bit command"));
    EXPECT_EQ(HwscopeDll_Smart_SetMaxLBA(0, 16777215, 0), HWSCOPE_E_SMART_REFRESH);
    EXPECT_EQ(HwscopeDll_Smart_SetDCOMaxLBA(1, 1200000, 0), HWSCOPE_E_SMART_REFRESH);
    EXPECT_EQ(HwscopeDll_Smart_RestoreDCO(1), HWSCOPE_E_SMART_REFRESH);
    EXPECT_TRUE(log.Contains("The device configuration overlay is not changed: the native max LBA is unknown."));
    EXPECT_EQ(faulty_->changesSent(), 0);
    // Reading the overlay needs no native maximum.
    EXPECT_EQ(HwscopeDll_Smart_GetDCOMaxLBA(1, address), 0);
    EXPECT_EQ(address[0], 1500000u);
  } else {
    EXPECT_EQ(HwscopeDll_Smart_SetMaxLBA(0, 16000000, 0), HWSCOPE_E_SMART_REFRESH);
    EXPECT_TRUE(log.Contains("The max LBA read back (16777215) is not the one set (16000000)"));
    EXPECT_EQ(HwscopeDll_Smart_SetDCOMaxLBA(1, 1200000, 0), HWSCOPE_E_SMART_REFRESH);
    EXPECT_TRUE(log.Contains("The native max LBA read back (999999) is not the overlay's (1200000)"));
    EXPECT_EQ(HwscopeDll_Smart_RestoreDCO(1), HWSCOPE_E_SMART_REFRESH);
    EXPECT_TRUE(log.Contains("The native max LBA read back (999999) is not the overlay's (1500000)"));
    EXPECT_EQ(faulty_->changesSent(), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    NativeAndSat, ChangingCommandTest,
    ::testing::Values(FaultCase{"native_partial_max", "native", Fault::kPartialNativeMax},
                      FaultCase{"sat_partial_max", "sat", Fault::kPartialNativeMax},
                      FaultCase{"native_ignores_changes", "native", Fault::kIgnoresChanges},
                      FaultCase{"sat_ignores_changes", "sat", Fault::kIgnoresChanges}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hwscope_test
