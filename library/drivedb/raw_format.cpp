/*
 * Maps raw format names to RawFormat values and decodes the raw value of a 12-byte ATA SMART
 * attribute entry. DecodeRaw first builds one unsigned 64-bit number from the entry bytes in the
 * format's byte order, which is the preset's own order or DefaultByteOrder's. The first order
 * character gives the most significant byte. The number is then split and printed as the format
 * says. Each result carries a number for comparisons and a UTF-8 text for people. kNames is the
 * single table behind both ParseRawFormat and RawFormatName.
 */
#include "drivedb/raw_format.h"
#include "common/text.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace hwscope::drivedb {
namespace {

struct FormatName {
  RawFormat format;
  const char* name;
};
// ParseRawFormat returns the first name that matches, and RawFormatName returns the first name
// listed for a format.
constexpr FormatName kNames[] = {
    {RawFormat::kRaw8, "raw8"},
    {RawFormat::kRaw16, "raw16"},
    {RawFormat::kRaw48, "raw48"},
    {RawFormat::kHex48, "hex48"},
    {RawFormat::kRaw56, "raw56"},
    {RawFormat::kHex56, "hex56"},
    {RawFormat::kRaw64, "raw64"},
    {RawFormat::kHex64, "hex64"},
    {RawFormat::kMin2Hour, "min2hour"},
    {RawFormat::kSec2Hour, "sec2hour"},
    {RawFormat::kHalfMin2Hour, "halfmin2hour"},
    {RawFormat::kMsec24Hour32, "msec24hour32"},
    {RawFormat::kTempMinMax, "tempminmax"},
    {RawFormat::kTemp10x, "temp10x"},
    {RawFormat::kRaw16Raw16, "raw16(raw16)"},
    {RawFormat::kRaw16Avg16, "raw16(avg16)"},
    {RawFormat::kRaw24Raw8, "raw24(raw8)"},
    {RawFormat::kRaw24Raw24, "raw24/raw24"},
    {RawFormat::kRaw24Raw32, "raw24/raw32"},
};

// Entry offsets: 3 normalized, 4 worst, 5..10 raw bytes 0..5, 11 reserved.
int ByteOffset(char c) {
  if (c >= '0' && c <= '5') return 5 + (c - '0');
  switch (c) {
    case 'r': return 11;
    case 'v': return 3;
    case 'w': return 4;
    default: return -1;  // z
  }
}

// Shifts in one byte per order character, so an order of n characters fills the low 8n bits. With
// raw byte 0 = 0x34 (offset 5) and raw byte 1 = 0x12 (offset 6), the order "10" gives 0x1234. The
// character z, and any character ByteOffset does not know, shifts in a zero byte.
std::uint64_t Assemble(std::string_view order, const std::uint8_t* entry) {
  std::uint64_t v = 0;
  for (char c : order) {
    const int offset = ByteOffset(c);
    v = (v << 8) | (offset < 0 ? 0u : entry[offset]);
  }
  return v;
}

using common::Format;

// Values above INT64_MAX become INT64_MAX instead of wrapping to a negative number.
std::int64_t Signed(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(v);
}

// The current temperature in the low byte; a minimum and a maximum when
// exactly two of bytes 2..5 are set and bracket it (drives put them as
// words or as bytes, in either order).
DecodedRaw TempMinMax(std::uint64_t v) {
  // The low byte is read as signed, so 0xF6 is -10 °C.
  const int current = static_cast<std::int8_t>(v & 0xFF);
  DecodedRaw out{current, Format("%d \u00b0C", current)};
  // A nonzero byte 1 does not fit the min/max layout, so only the current temperature is shown.
  if (((v >> 8) & 0xFF) != 0) return out;
  int found[4];
  int n = 0;
  // Bytes 30, 0, 20, 0, 45, 0 (from byte 0 up) give found = {20, 45}, which prints "30 °C (min 20,
  // max 45)". A third nonzero byte returns early without bounds.
  for (int i = 2; i <= 5; ++i) {
    const int b = static_cast<std::int8_t>((v >> (8 * i)) & 0xFF);
    if (b == 0) continue;
    if (n == 2) return out;
    found[n++] = b;
  }
  if (n != 2) return out;
  const int low = found[0] < found[1] ? found[0] : found[1];
  const int high = found[0] < found[1] ? found[1] : found[0];
  // Bounds that do not bracket the current value are dropped rather than shown.
  if (low <= current && current <= high) out.text += Format(" (min %d, max %d)", low, high);
  return out;
}

}  // namespace

bool ParseRawFormat(std::string_view name, RawFormat* format) {
  for (const FormatName& f : kNames)
    if (name == f.name) {
      *format = f.format;
      return true;
    }
  return false;
}

const char* RawFormatName(RawFormat format) {
  for (const FormatName& f : kNames)
    if (f.format == format) return f.name;
  // A format without a table entry falls back to "raw48".
  return "raw48";
}

bool ValidByteOrder(std::string_view order) {
  // Eight characters is the most that Assemble can fit into 64 bits.
  if (order.empty() || order.size() > 8) return false;
  return order.find_first_not_of("012345rvwz") == std::string_view::npos;
}

// The 56-bit formats read the reserved byte above the six raw bytes, and the 64-bit ones add the
// worst and normalized values below them. msec24hour32 and raw24/raw32 need the seventh byte for
// their upper field.
const char* DefaultByteOrder(RawFormat format) {
  switch (format) {
    case RawFormat::kRaw56:
    case RawFormat::kHex56:
    case RawFormat::kRaw24Raw32:
    case RawFormat::kMsec24Hour32:
      return "r543210";
    case RawFormat::kRaw64:
    case RawFormat::kHex64:
      return "543210wv";
    default:
      return "543210";
  }
}

// With no explicit order, no suffix is added, even though a default order applies.
std::string AttributeFormat::Spec() const {
  std::string spec = RawFormatName(format);
  if (!byteOrder.empty()) spec += ":" + byteOrder;
  return spec;
}

DecodedRaw DecodeRaw(const AttributeFormat& format, const std::uint8_t* entry) {
  // Both sides views: a std::string of the default would end with this line.
  const std::string_view order = format.byteOrder.empty()
                                     ? std::string_view(DefaultByteOrder(format.format))
                                     : std::string_view(format.byteOrder);
  // v holds the bytes in its low bits. word(i) and byte(i) count from the least significant end,
  // so with the default order byte(0) is raw byte 0.
  const std::uint64_t v = Assemble(order, entry);
  auto word = [v](int i) { return static_cast<unsigned>((v >> (16 * i)) & 0xFFFF); };
  auto byte = [v](int i) { return static_cast<unsigned>((v >> (8 * i)) & 0xFF); };
  switch (format.format) {
    case RawFormat::kRaw8:
      // The reported number is byte(5), which is the first byte printed.
      return {byte(5), Format("%u %u %u %u %u %u", byte(5), byte(4), byte(3), byte(2), byte(1),
                              byte(0))};
    case RawFormat::kRaw16:
      return {word(2), Format("%u %u %u", word(2), word(1), word(0))};
    case RawFormat::kRaw48:
    case RawFormat::kRaw56:
    case RawFormat::kRaw64:
      // raw56 and raw64 print the whole assembled value; only their default byte order differs
      // from raw48.
      return {Signed(v), Format("%" PRIu64, v)};
    case RawFormat::kHex48:
      return {Signed(v), Format("0x%012" PRIx64, v)};
    case RawFormat::kHex56:
      return {Signed(v), Format("0x%014" PRIx64, v)};
    case RawFormat::kHex64:
      return {Signed(v), Format("0x%016" PRIx64, v)};
    case RawFormat::kMin2Hour:
      // For example, 125 minutes gives the value 2 and the text "2 h 05 min".
      return {Signed(v / 60), Format("%" PRIu64 " h %02u min", v / 60, static_cast<unsigned>(v % 60))};
    case RawFormat::kSec2Hour:
      return {Signed(v / 3600), Format("%" PRIu64 " h %02u min %02u s", v / 3600,
                                       static_cast<unsigned>(v / 60 % 60),
                                       static_cast<unsigned>(v % 60))};
    case RawFormat::kHalfMin2Hour:
      // v counts half minutes. 245 gives 2 h, and 245 / 2 % 60 = 2 min; the leftover half minute
      // is dropped.
      return {Signed(v / 120), Format("%" PRIu64 " h %02u min", v / 120,
                                      static_cast<unsigned>(v / 2 % 60))};
    case RawFormat::kMsec24Hour32: {
      // The low 32 bits are hours and the 24 bits above them are milliseconds. ms = 125500 prints
      // "02 min 05.500 s".
      const std::uint64_t hours = v & 0xFFFFFFFFu;
      const std::uint64_t ms = (v >> 32) & 0xFFFFFF;
      return {Signed(hours), Format("%" PRIu64 " h %02u min %02u.%03u s", hours,
                                    static_cast<unsigned>(ms / 60000),
                                    static_cast<unsigned>(ms / 1000 % 60),
                                    static_cast<unsigned>(ms % 1000))};
    }
    case RawFormat::kTempMinMax:
      return TempMinMax(v);
    case RawFormat::kTemp10x: {
      // Only the low 16 bits count, as a signed number of tenths. 0xFFF1 is -15, which prints
      // "-1.5 °C" with value -1 because integer division truncates toward zero.
      const int tenths = static_cast<std::int16_t>(v & 0xFFFF);
      const int magnitude = tenths < 0 ? -tenths : tenths;
      return {tenths / 10, Format("%s%d.%d \u00b0C", tenths < 0 ? "-" : "", magnitude / 10,
                                  magnitude % 10)};
    }
    case RawFormat::kRaw16Raw16:
      // The extra words are printed only when either one is nonzero.
      if (word(1) == 0 && word(2) == 0) return {word(0), Format("%u", word(0))};
      return {word(0), Format("%u (%u %u)", word(0), word(2), word(1))};
    case RawFormat::kRaw16Avg16:
      if (word(1) == 0) return {word(0), Format("%u", word(0))};
      return {word(0), Format("%u (average %u)", word(0), word(1))};
    case RawFormat::kRaw24Raw8: {
      const unsigned count = static_cast<unsigned>(v & 0xFFFFFF);
      // The upper three bytes are printed only when any of them is nonzero.
      if (byte(3) == 0 && byte(4) == 0 && byte(5) == 0) return {count, Format("%u", count)};
      return {count, Format("%u (%u %u %u)", count, byte(5), byte(4), byte(3))};
    }
    case RawFormat::kRaw24Raw24: {
      // The upper 24-bit half is both the reported value and the first number printed.
      const unsigned first = static_cast<unsigned>((v >> 24) & 0xFFFFFF);
      return {first, Format("%u / %u", first, static_cast<unsigned>(v & 0xFFFFFF))};
    }
    case RawFormat::kRaw24Raw32: {
      const unsigned first = static_cast<unsigned>((v >> 32) & 0xFFFFFF);
      return {first, Format("%u / %u", first, static_cast<unsigned>(v & 0xFFFFFFFFu))};
    }
  }
  // Reached only for a value outside the listed enumerators, which then decodes like raw48.
  return {Signed(v), Format("%" PRIu64, v)};
}

}  // namespace hwscope::drivedb
