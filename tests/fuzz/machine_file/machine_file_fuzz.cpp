// Feeds arbitrary text as a machine file. A file is either taken, and then
// builds a machine whose volumes and activity can be asked for, or refused
// with one line that names the file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/machine_contents.h"
#include "sim/sim_machine.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string name = "fuzz.json";
  platform::sim::MachineSpec spec;
  std::string error;
  if (!platform::sim::ParseMachine(text, name, &spec, &error)) {
    Check(error.rfind(name + ": ", 0) == 0);
    Check(error.find('\n') == std::string::npos);
    return 0;
  }
  Check(error.empty());
  platform::sim::SimMachine machine(std::move(spec));
  const std::uint32_t letters = machine.LogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    machine.GetDriveType(letter);
    std::uint64_t total = 0, free = 0;
    if (machine.GetDiskFreeSpace(letter, &total, &free)) {
      Check((letters >> (letter - L'A')) & 1u);
      Check(free <= total);
    }
  }
  for (int disk : machine.ActivityDisks()) {
    platform::DiskActivitySample sample;
    machine.SampleDiskActivity(disk, &sample);
  }
  return 0;
}
