// The presets field of a drive database entry: `-v ID,FORMAT[:BYTEORDER]
// [,NAME[,HDD|SSD]]` attribute formats, `-F TYPE` firmware bug fixes and,
// for USB entries, `-d TYPE` device types.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "drivedb/raw_format.h"

namespace hwscope::drivedb {

// Firmware bugs a preset says a drive has (a bit set).
enum FirmwareBug : unsigned {
  kBugNoLogDir = 1u << 0,    // reading the log directory may hang it: assume every log
  kBugSamsung = 1u << 1,     // byte-swapped words in its SMART structures
  kBugSamsung2 = 1u << 2,    // byte-swapped error log count
  kBugSamsung3 = 1u << 3,    // reports a finished self-test as running at 0 %
  kBugXErrorLba = 1u << 4,   // little-endian LBAs in the extended error log
  kBugSwapId = 1u << 5,      // byte-swapped identify strings
};
// "nologdir, xerrorlba": the names of the bits set, for people.
std::string FirmwareBugNames(unsigned bugs);

enum class Media { kAny, kHdd, kSsd };

struct AttributePreset {
  int id = 0;  // 1..255; 0 for `N`, every attribute
  AttributeFormat format;
  std::string name;  // may be empty
  Media media = Media::kAny;
};

struct Presets {
  std::vector<AttributePreset> attributes;  // in the order given
  unsigned firmwareBugs = 0;
  std::string deviceType;  // the `-d` argument ("sat", "usbjmicron,0", ...)
};

// false with the reason in *error for an option or argument not understood.
bool ParsePresets(std::string_view text, Presets* out, std::string* error);

}  // namespace hwscope::drivedb
