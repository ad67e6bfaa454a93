// Runs one decoded request through the library's exports, in this process.
// Every buffer the client declared is checked against what the export will
// write before the call: a length that does not fit gives HWSCOPE_E_BUFFER
// and the export is not called.
#pragma once

#include <cstdint>

#include "client/helper_protocol.h"

namespace helper {

// Calls the export of `request` and leaves its pointer arguments holding the
// bytes to send back. Authorization is decided before, by the caller.
std::int32_t Dispatch(hwscope::helper::Request* request);

}  // namespace helper
