// Feeds arbitrary bytes as the sense data that comes back with an ATA
// command: to the Linux backend's reader of the ATA status return (in both
// sense formats), and to the library's readers of the return-register
// block. Every buffer has exactly the size given, so that a read past it
// is caught.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "commands/command_path.h"
#include "frame/log_control.h"
#include "linux/ata_translate.h"
#include "platform/wire.h"
#include "transport/scsi_request.h"

namespace {

namespace lb = platform::linux_backend;
namespace wire = platform::wire;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Zero(const wire::AtaRegisters& r) {
  const wire::AtaRegisters zero{};
  return std::memcmp(&r, &zero, sizeof r) == 0;
}

void Backend(const std::uint8_t* data, std::size_t size) {
  for (std::size_t length : {size, std::min<std::size_t>(size, 18), std::min<std::size_t>(size, 32)}) {
    std::unique_ptr<std::uint8_t[]> sense(new std::uint8_t[length]);
    if (length) std::memcpy(sense.get(), data, length);
    wire::AtaRegisters current, previous;
    lb::AtaRegisterSet set;
    const bool found = lb::ParseAtaSense(sense.get(), length, &current, &previous, &set);
    Check(found == (set != lb::AtaRegisterSet::kNone));
    if (!found) Check(Zero(current) && Zero(previous));
    if (set == lb::AtaRegisterSet::kLow) Check(Zero(previous));
  }
}

void Library(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(block.get(), data, size);
  const std::uint8_t* d = hwscope::FindAtaStatusDescriptor(block.get(), static_cast<std::uint32_t>(size));
  if (d) {
    Check(d >= block.get() && d + 14 <= block.get() + size && d[0] == wire::kAtaStatusDescriptor);
    Check(hwscope::DescriptorAddress48(d) < (1ull << 48));
    Check(hwscope::DescriptorAddress28(d) < (1u << 28));
  }

  // The block a caller gets: the first 32 sense bytes, of the size the
  // interface fixes.
  std::uint8_t sense[wire::kReturnRegisterBlockSize] = {};
  std::memcpy(sense, data, std::min<std::size_t>(size, sizeof sense));
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[wire::kReturnRegisterBlockSize]);
  std::uint32_t capacity = wire::kReturnRegisterBlockSize;
  Check(hwscope::transport::CopyReturnRegisters(out.get(), &capacity, sense));
  Check(std::memcmp(out.get(), sense, sizeof sense) == 0);
  hwscope::transport::ReturnRegistersShowError(out.get());
  capacity = wire::kReturnRegisterBlockSize - 1;
  Check(!hwscope::transport::CopyReturnRegisters(out.get(), &capacity, sense) && capacity == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The descriptor search logs the block it is given: keep that on, into a
  // sink that costs no disk writes.
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink) hwscope::StartLoggingExisting(sink);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Backend(data, size);
  Library(data, size);
  return 0;
}
