// The log ports over each path to a drive: the commands of the reader sent
// through the drive's native requests or its bridge.
#pragma once

#include <memory>

#include "commands/command_path.h"
#include "logs/log_reader.h"

namespace hwscope::logs {

// The port of the drive's path; nullptr when the path cannot carry log
// reads (the bridge rows say which).
std::unique_ptr<AtaLogPort> AtaPortFor(const CommandTarget& target);
std::unique_ptr<NvmeLogPort> NvmePortFor(const CommandTarget& target);

}  // namespace hwscope::logs
