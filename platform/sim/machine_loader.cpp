#include "common/bounded_file.h"
#include "platform/backends.h"
#include "sim/machine_contents.h"
#include "sim/sim_machine.h"

namespace platform {
namespace {

// The largest machine files, with full logs on every drive, stay well under
// a megabyte.
constexpr std::size_t kMaxMachineFileBytes = 16u << 20;

}  // namespace

std::shared_ptr<Platform> LoadSimulatedMachine(const std::string& path, std::string* error) {
  std::string text;
  std::string reason;
  bool missing = false;
  if (!common::ReadBoundedFileReason(path, kMaxMachineFileBytes, &text, &reason, &missing)) {
    if (error) *error = path + (missing ? ": cannot open the machine file" : ": the machine file " + reason);
    return nullptr;
  }
  sim::MachineSpec spec;
  if (!sim::ParseMachine(text, path, &spec, error)) return nullptr;
  return std::make_shared<sim::SimMachine>(std::move(spec));
}

}  // namespace platform
