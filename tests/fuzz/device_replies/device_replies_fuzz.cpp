// Every answer a drive, a bridge or the kernel gives, made of fuzz bytes.
// Byte 0 picks the layer that answers: the platform itself (the bytes are
// the reply of each device request) or the Linux backend's translation with
// a kernel device whose SG_IO and NVMe ioctl replies are the bytes. Byte 1
// picks the bridge. Every request the library sends to read a drive, its
// overlay, its power mode and its NVMe self-test log then runs, and the
// decoders read what came back.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "acquisition/bridge_dispatch.h"
#include "acquisition/power_mode.h"
#include "commands/configuration_overlay.h"
#include "commands/nvme_self_test.h"
#include "frame/log_control.h"
#include "linux/device_control.h"
#include "transport/bridges.h"
#include "transport/tunnels.h"

namespace {

namespace lb = platform::linux_backend;

// Hands out the fuzz bytes in turn; zeros once they are used up.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Next32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Next()) << (8 * i);
    return v;
  }
  void Fill(void* out, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) p[i] = Next();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The kernel's side: status, sense, residue and data from the bytes.
class FuzzKernelDevice final : public lb::KernelDevice {
 public:
  explicit FuzzKernelDevice(Bytes& bytes) : bytes_(bytes) {}
  int SgIo(lb::SgCommand* c) override {
    const std::uint8_t how = bytes_.Next();
    if (how == 0xFF) return 5;  // EIO
    c->status = bytes_.Next();
    c->hostStatus = how & 1 ? bytes_.Next() : 0;
    c->driverStatus = how & 2 ? bytes_.Next() : 0;
    c->timedOut = (how & 4) != 0 && (how & 8) != 0;
    c->resid = static_cast<std::int32_t>(bytes_.Next32() % (c->dataLength + 2));
    if (c->sense != nullptr && c->senseCapacity > 0) {
      c->senseLength = static_cast<std::uint8_t>(bytes_.Next() % (c->senseCapacity + 1));
      bytes_.Fill(c->sense, c->senseLength);
    }
    if (c->direction == lb::SgDirection::kFromDevice && c->data != nullptr)
      bytes_.Fill(c->data, c->dataLength);
    return 0;
  }
  int NvmeAdmin(lb::NvmeAdminCommand* c) override {
    const std::uint8_t how = bytes_.Next();
    if (how == 0xFF) return 5;
    c->status = how & 1 ? bytes_.Next32() & 0x7FF : 0;
    c->result = bytes_.Next32();
    if (c->data != nullptr) bytes_.Fill(c->data, c->dataLength);
    return 0;
  }
  int MediumSize(std::uint64_t* size) override {
    *size = static_cast<std::uint64_t>(bytes_.Next32()) * 512;
    return 0;
  }

 private:
  Bytes& bytes_;
};

// A platform whose one device answers every request from the bytes, either
// directly or through the Linux backend's translation.
class ReplyPlatform final : public platform::Platform {
 public:
  ReplyPlatform(Bytes& bytes, bool throughLinux, bool nvme, bool libata) : bytes_(bytes) {
    if (!throughLinux) return;
    target_ = std::make_unique<lb::RequestTarget>();
    target_->kind = lb::RequestTarget::Kind::kDisk;
    target_->root = "/nonexistent";
    lb::BlockDevice& d = target_->disk;
    d.name = nvme ? "nvme0n1" : "sda";
    d.devNode = "/dev/" + d.name;
    d.kind = lb::DeviceKind::kDisk;
    d.sizeBytes = 1ull << 40;
    d.busType = nvme ? 17 : (libata ? 11 : 7);
    d.libata = libata;
    d.nvmeController = nvme ? "nvme0" : "";
    d.nvmeNamespace = nvme ? 1 : 0;
    target_->io = std::make_unique<FuzzKernelDevice>(bytes);
  }
  platform::Handle OpenDevice(const std::wstring&) override { return 1; }
  bool DeviceControl(platform::Handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                     void* out, std::uint32_t outSize, std::uint32_t* returned) override {
    if (target_) {
      std::vector<std::uint8_t> buffer(inSize > outSize ? inSize : outSize);
      if (in != nullptr && inSize > 0) std::memcpy(buffer.data(), in, inSize);
      std::uint32_t got = 0;
      lastError_ = lb::HandleDeviceControl(*target_, code, buffer.data(), inSize, outSize, &got);
      if (lastError_ != 0) return false;
      if (got > outSize) __builtin_trap();  // the backend claims more than the buffer
      if (out != nullptr && got > 0) std::memcpy(out, buffer.data(), got);
      *returned = got;
      return true;
    }
    const std::uint8_t how = bytes_.Next();
    if (how < 16) {
      lastError_ = 1117;  // an I/O error
      return false;
    }
    // The reply keeps the request's header where the transports put one.
    if (out != nullptr && in != nullptr && out != in)
      std::memcpy(out, in, inSize < outSize ? inSize : outSize);
    const std::uint32_t start = outSize > 0 ? bytes_.Next32() % outSize : 0;
    if (out != nullptr) bytes_.Fill(static_cast<std::uint8_t*>(out) + start, outSize - start);
    *returned = how & 1 ? outSize : (outSize > 0 ? bytes_.Next32() % (outSize + 1) : 0);
    return true;
  }
  void CloseDevice(platform::Handle) override {}
  std::uint32_t LastError() override { return lastError_; }
  std::uint32_t LogicalDrives() override { return 0; }
  std::uint32_t GetDriveType(wchar_t) override { return 0; }
  bool GetDiskFreeSpace(wchar_t, std::uint64_t*, std::uint64_t*) override { return false; }
  bool IsAdministrator() override { return true; }
  std::uint32_t TickCount() override { return tick_ += 10; }
  std::wstring ErrorText(std::uint32_t) override { return L"error"; }
  std::time_t Now() override { return 1700000000; }
  std::vector<int> ActivityDisks() override { return {}; }
  bool SampleDiskActivity(int, platform::DiskActivitySample*) override { return false; }

 private:
  Bytes& bytes_;
  std::unique_ptr<lb::RequestTarget> target_;
  std::uint32_t lastError_ = 0;
  std::uint32_t tick_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The transports log what they read: part of what is fuzzed.
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink) hwscope::StartLoggingExisting(sink);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Bytes bytes(data + 2, size - 2);
  const bool throughLinux = (data[0] & 1) != 0;
  const bool nvme = (data[0] & 2) != 0;
  const auto& bridges = hwscope::AllBridges();
  const int bridgeType = bridges[data[1] % bridges.size()]->type;
  ReplyPlatform os(bytes, throughLinux, nvme, (data[0] & 4) != 0);
  const hwscope::Device device{os, 1};

  std::uint8_t block[4096];
  hwscope::IdentifyOver(bridgeType, device, block);

  // Every ATA read the library makes, over the bridge's path and over the
  // native ones, with the decoders of what comes back.
  const hwscope::AtaTunnel* native[] = {&hwscope::kSmartRequestTunnel,
                                        &hwscope::kAtaPassThroughTunnel, &hwscope::kSatTunnel};
  for (int path = 0; path < 4; ++path) {
    auto send = [&](const hwscope::AtaCommand& command, hwscope::AtaReply* reply) {
      return path == 0 ? hwscope::SendAta(bridgeType, device, command, reply)
                       : native[path - 1]->Send(device, command, reply);
    };
    std::uint8_t overlay[512] = {};
    std::uint32_t got = sizeof overlay;
    if (send(hwscope::ata::DcoIdentify(overlay, &got), nullptr) && got >= sizeof overlay)
      (void)hwscope::DcoIdentifyMaxAddress(overlay);
    std::uint8_t regs[64];
    std::uint32_t regsSize = sizeof regs;
    hwscope::AtaReply reply;
    reply.registers = regs;
    reply.registersSize = &regsSize;
    if (send(hwscope::ata::CheckPowerMode(), &reply))
      (void)hwscope::DecodePowerMode(reply.taskFiles.current.count);
    regsSize = sizeof regs;
    send(hwscope::ata::ReadNativeMaxExt(), &reply);
    got = 512;
    send(hwscope::ata::SmartReadData(block, &got), nullptr);
    got = 512;
    send(hwscope::ata::SmartReadThresholds(block, &got), nullptr);
    got = 512;
    send(hwscope::ata::SmartReadLog(0x06, 1, block, &got), nullptr);
  }
  (void)hwscope::CheckPowerMode(bridgeType, device);

  // The NVMe logs, the self-test log decoded.
  std::uint8_t log[hwscope::nvme::kSelfTestLogSize];
  std::uint32_t got = sizeof log;
  if (hwscope::SendNvme(bridgeType, device,
                        hwscope::nvme::GetLogPage(hwscope::nvme::kSelfTestLog, 0, sizeof log, log,
                                                  &got)) &&
      got >= sizeof log)
    (void)hwscope::NvmeSelfTestProgress(log);
  got = hwscope::nvme::kHealthLogSize;
  hwscope::SendNvme(bridgeType, device,
                    hwscope::nvme::GetLogPage(hwscope::nvme::kHealthLog, 0, got, block, &got));
  got = sizeof block;
  hwscope::SendNvme(bridgeType, device, hwscope::nvme::IdentifyController(block, &got));
  return 0;
}
