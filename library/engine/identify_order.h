// Byte order of the ATA identify strings: the standard stores two characters
// per word, first character in the high byte, so in memory each pair reads
// swapped. Some drivers and bridges deliver the strings already in reading
// order; this decides which order a buffer is in.
#pragma once

#include <cstdint>

namespace hwscope {

// True when an ATA model field (40 bytes, raw) already reads in order, so
// the identify strings need no byte swap. `serial` is the 20-byte field.
bool IdentifyStringsInOrder(const std::uint8_t* model, const std::uint8_t* serial);

}  // namespace hwscope
