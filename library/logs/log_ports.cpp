/*
 * Turns a CommandTarget into the ATA and NVMe log ports that the reader calls. Each read builds
 * its command with a size variable that the command can update, sends it through SendAta or
 * SendNvme for the target's bridge type and drive, then maps the reply to PortRead. The factories
 * copy the target into the port, so a port outlives the caller's CommandTarget.
 */
#include "logs/log_ports.h"

#include "transport/bridges.h"

namespace hwscope::logs {
namespace {

// A read's outcome from what the tunnel did: refused before sending, failed,
// or delivered `wanted` bytes.
PortRead Outcome(int sent, const char* refusal, std::uint32_t delivered, std::uint32_t wanted) {
  // A refusal wins over everything else: nothing was sent. Otherwise only an exact byte count
  // counts as success, so a short transfer is kFailed.
  if (refusal != nullptr) return PortRead::kRefused;
  return sent && delivered == wanted ? PortRead::kOk : PortRead::kFailed;
}

// The ATA commands through the tunnels of the drive's bridge row.
class AtaPort : public AtaLogPort {
 public:
  explicit AtaPort(const CommandTarget& t) : t_(t) {}
  PortRead SmartReadLog(std::uint8_t address, std::uint8_t sectors, std::uint8_t* out) override {
    std::uint32_t size = 512u * sectors;
    // Send takes `size` by reference, so Outcome compares whatever the command wrote back during
    // SendAta, not the 512 × sectors set here.
    return Send(ata::SmartReadLog(address, sectors, out, &size), size, 512u * sectors);
  }
  PortRead ReadLogExt(std::uint8_t address, std::uint16_t page, std::uint16_t sectors,
                      std::uint8_t* out) override {
    std::uint32_t size = 512u * sectors;
    return Send(ata::ReadLogExt(address, page, sectors, out, &size), size, 512u * sectors);
  }

 private:
  PortRead Send(const AtaCommand& command, const std::uint32_t& delivered, std::uint32_t wanted) {
    AtaReply reply;
    const int sent = SendAta(t_.bridgeType, t_.Drive(), command, &reply);
    return Outcome(sent, reply.refusal, delivered, wanted);
  }
  CommandTarget t_;
};

class NvmePort : public NvmeLogPort {
 public:
  explicit NvmePort(const CommandTarget& t) : t_(t) {}
  PortRead GetLogPage(std::uint8_t logId, std::uint32_t offset, std::uint32_t length,
                      std::uint8_t* out) override {
    // `size` starts as the requested length and is compared after the send, so a shorter delivery
    // shows as kFailed.
    std::uint32_t size = length;
    NvmeReply reply;
    const int sent =
        SendNvme(t_.bridgeType, t_.Drive(), nvme::GetLogPage(logId, offset, length, out, &size), &reply);
    return Outcome(sent, reply.refusal, size, length);
  }

 private:
  CommandTarget t_;
};

}  // namespace

std::unique_ptr<AtaLogPort> AtaPortFor(const CommandTarget& target) {
  return std::make_unique<AtaPort>(target);
}

std::unique_ptr<NvmeLogPort> NvmePortFor(const CommandTarget& target) {
  return std::make_unique<NvmePort>(target);
}

}  // namespace hwscope::logs
