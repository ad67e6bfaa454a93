// Byte order of the ATA identify strings: the standard stores two characters
// per word, first character in the high byte, so in memory each pair reads
// swapped. Some drivers and bridges deliver the strings already in reading
// order; this decides which order a buffer is in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hwscope {

// True when `model` (reading order, padding allowed) has the shape of a model
// number of a known drive vendor.
bool IsKnownModelShape(std::string_view model);

// The 40-byte model field as text with every byte pair swapped.
std::string SwappedModel(const std::uint8_t* model);

// True when an ATA model field (40 bytes, raw) already reads in order, so
// the identify strings need no byte swap. `serial` is the 20-byte field.
bool IdentifyStringsInOrder(const std::uint8_t* model, const std::uint8_t* serial);

}  // namespace hwscope
