// Raw value formats of ATA SMART attributes, as the drive database's
// `-v ID,FORMAT[:BYTEORDER]` presets name them: which bytes of the 12-byte
// attribute entry form the number, and how it is read and printed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hwscope::drivedb {

enum class RawFormat {
  kRaw8,          // six 8-bit numbers
  kRaw16,         // three 16-bit numbers
  kRaw48,         // one 48-bit number (the default)
  kHex48,
  kRaw56,         // with the reserved byte
  kHex56,
  kRaw64,         // with the normalized and worst values
  kHex64,
  kMin2Hour,      // power-on minutes
  kSec2Hour,      // power-on seconds
  kHalfMin2Hour,  // power-on time in 30 s units
  kMsec24Hour32,  // 32-bit hours and 24-bit milliseconds
  kTempMinMax,    // Celsius, with the minimum and maximum when present
  kTemp10x,       // tenths of a degree Celsius
  kRaw16Raw16,    // a 16-bit count and two optional 16-bit words
  kRaw16Avg16,    // spin-up time and an optional average
  kRaw24Raw8,     // a 24-bit count and three optional bytes
  kRaw24Raw24,    // load / unload cycles
  kRaw24Raw32,    // error count / total count
};

// "raw16(raw16)" and the other names above; false for an unknown name.
bool ParseRawFormat(std::string_view name, RawFormat* format);
const char* RawFormatName(RawFormat format);

// A byte order is 1 to 8 characters of "012345rvwz", most significant
// first: 0..5 the raw bytes, r the reserved byte, v the normalized value,
// w the worst value, z a zero byte.
bool ValidByteOrder(std::string_view order);
// The order a format reads when its preset names none.
const char* DefaultByteOrder(RawFormat format);

// How one attribute's raw value is read.
struct AttributeFormat {
  RawFormat format = RawFormat::kRaw48;
  std::string byteOrder;  // empty: the format's default

  // "raw48", or "raw24/raw32:04321" with an explicit byte order.
  std::string Spec() const;
  bool operator==(const AttributeFormat&) const = default;
};

// The number a person means (the first number of the text) and the text.
struct DecodedRaw {
  std::int64_t value = 0;
  std::string text;  // UTF-8
};

// entry: the 12-byte ATA SMART attribute entry (identifier, flags,
// normalized, worst, six raw bytes, reserved).
DecodedRaw DecodeRaw(const AttributeFormat& format, const std::uint8_t* entry);

}  // namespace hwscope::drivedb
