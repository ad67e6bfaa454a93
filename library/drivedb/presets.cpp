/*
 * Parses the presets field of a drive database entry into a Presets value. ParsePresets splits the
 * text on whitespace and reads it as option and argument pairs. A `-v` argument goes to
 * ParseAttribute, a `-F` name is looked up in kBugNames and OR-ed into a bit set, and `-d` stores
 * its argument, with a later one replacing an earlier one. ParseAttribute splits its argument on
 * commas and checks the ID. It then tries the older word spellings and otherwise parses
 * FORMAT[:BYTEORDER], NAME and media. Any error stops parsing and leaves *out untouched.
 */
#include "drivedb/presets.h"

#include <cctype>

namespace hwscope::drivedb {
namespace {

struct BugName {
  FirmwareBug bug;
  const char* name;
};
// Used by both FirmwareBugNames and the `-F` lookup, so this order is the order in which names are
// listed.
constexpr BugName kBugNames[] = {
    {kBugNoLogDir, "nologdir"}, {kBugSamsung, "samsung"},     {kBugSamsung2, "samsung2"},
    {kBugSamsung3, "samsung3"}, {kBugXErrorLba, "xerrorlba"}, {kBugSwapId, "swapid"},
};

// The older `-v ID,WORD` spellings and what they stand for.
struct OldArgument {
  int id;  // 0: any attribute
  const char* word;
  RawFormat format;
  const char* name;
};
// Consulted only when there are exactly two parts, and a match needs both the word and the ID. `-v
// 9,minutes` gives min2hour named Power_On_Minutes, while `-v 10,minutes` falls through and fails
// as an unknown raw format.
constexpr OldArgument kOldArguments[] = {
    {9, "minutes", RawFormat::kMin2Hour, "Power_On_Minutes"},
    {9, "seconds", RawFormat::kSec2Hour, "Power_On_Seconds"},
    {9, "halfminutes", RawFormat::kHalfMin2Hour, "Power_On_Half_Minutes"},
    {9, "temp", RawFormat::kTempMinMax, "Temperature_Celsius"},
    {192, "emergencyretractcyclect", RawFormat::kRaw48, "Emerg_Retract_Cycle_Ct"},
    {193, "loadunload", RawFormat::kRaw24Raw24, "Load_Cycle_Count"},
    {194, "10xCelsius", RawFormat::kTemp10x, "Temperature_Celsius_x10"},
    {194, "unknown", RawFormat::kRaw48, "Unknown_Attribute"},
    {197, "increasing", RawFormat::kRaw48, "Total_Pending_Sectors"},
    {198, "increasing", RawFormat::kRaw48, "Total_Offl_Uncorrectabl"},
    {198, "offlinescanuncsectorct", RawFormat::kRaw48, "Offline_Scan_UNC_SectCt"},
    {200, "writeerrorcount", RawFormat::kRaw48, "Write_Error_Count"},
    {201, "detectedtacount", RawFormat::kRaw48, "Detected_TA_Count"},
    {220, "temp", RawFormat::kTempMinMax, "Temperature_Celsius"},
};

// Keeps empty parts and always returns at least one. "9,,x" gives 9, an empty part and x, and an
// empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    // When no separator is found, npos as the length takes the rest of the text.
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool ParseAttribute(std::string_view arg, AttributePreset* out, std::string* error) {
  const std::vector<std::string_view> parts = Split(arg, ',');
  AttributePreset preset;
  // parts[0] always exists because Split never returns an empty vector.
  const std::string_view id = parts[0];
  if (id == "N") {
    preset.id = 0;
  } else {
    int value = 0;
    // The length and digit checks run first, so stoi sees only one to three decimal digits and
    // cannot throw. "0" and "256" fail the range check, and "1x" fails the digit check.
    if (id.empty() || id.size() > 3 ||
        id.find_first_not_of("0123456789") != std::string_view::npos ||
        (value = std::stoi(std::string(id))) < 1 || value > 255) {
      *error = "bad attribute ID \"" + std::string(id) + "\" in -v " + std::string(arg);
      return false;
    }
    preset.id = value;
  }
  // The ID is checked before the part count, so `-v 300` reports the bad ID rather than the
  // missing format.
  if (parts.size() < 2 || parts.size() > 4) {
    *error = "expected -v ID,FORMAT[:BYTEORDER][,NAME[,HDD|SSD]], found -v " + std::string(arg);
    return false;
  }
  if (parts.size() == 2) {
    for (const OldArgument& old : kOldArguments)
      if (parts[1] == old.word && (old.id == preset.id)) {
        preset.format.format = old.format;
        preset.name = old.name;
        *out = std::move(preset);
        return true;
      }
  }
  const std::string_view spec = parts[1];
  // Without a colon, substr(0, npos) takes the whole spec and byteOrder stays empty, which means
  // the format's default order.
  const auto colon = spec.find(':');
  const std::string_view name = spec.substr(0, colon);
  if (!ParseRawFormat(name, &preset.format.format)) {
    *error = "unknown raw format \"" + std::string(name) + "\" in -v " + std::string(arg);
    return false;
  }
  if (colon != std::string_view::npos) {
    const std::string_view order = spec.substr(colon + 1);
    if (!ValidByteOrder(order)) {
      *error = "bad byte order \"" + std::string(order) + "\" in -v " + std::string(arg);
      return false;
    }
    preset.format.byteOrder = std::string(order);
  }
  // An empty NAME, as in `-v 9,raw48,`, is stored as an empty name.
  if (parts.size() >= 3) preset.name = std::string(parts[2]);
  if (parts.size() == 4) {
    if (parts[3] == "HDD") {
      preset.media = Media::kHdd;
    } else if (parts[3] == "SSD") {
      preset.media = Media::kSsd;
    } else {
      *error = "expected HDD or SSD, found \"" + std::string(parts[3]) + "\" in -v " + std::string(arg);
      return false;
    }
  }
  *out = std::move(preset);
  return true;
}

}  // namespace

// Joins the names of the set bits with ", " in kBugNames order. Bits without a table entry are
// ignored, and 0 gives an empty string. For example, 0x11 gives "nologdir, xerrorlba".
std::string FirmwareBugNames(unsigned bugs) {
  std::string names;
  for (const BugName& b : kBugNames)
    if (bugs & b.bug) names += (names.empty() ? "" : ", ") + std::string(b.name);
  return names;
}

bool ParsePresets(std::string_view text, Presets* out, std::string* error) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  // Splits on runs of whitespace, so leading, trailing or repeated blanks produce no empty words.
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  Presets presets;
  // Words are taken strictly in pairs, so an argument that looks like an option is still read as
  // the argument.
  for (std::size_t w = 0; w < words.size(); w += 2) {
    const std::string_view option = words[w];
    if (w + 1 >= words.size()) {
      *error = "option " + std::string(option) + " without its argument";
      return false;
    }
    const std::string_view arg = words[w + 1];
    if (option == "-v") {
      AttributePreset preset;
      if (!ParseAttribute(arg, &preset, error)) return false;
      presets.attributes.push_back(std::move(preset));
    } else if (option == "-F") {
      // `none` is accepted without setting a bit, and it does not clear bits set by earlier -F
      // options.
      bool known = arg == "none";
      for (const BugName& b : kBugNames)
        if (arg == b.name) {
          presets.firmwareBugs |= b.bug;
          known = true;
        }
      if (!known) {
        *error = "unknown firmware bug \"" + std::string(arg) + "\"";
        return false;
      }
    } else if (option == "-d") {
      presets.deviceType = std::string(arg);
    } else {
      *error = "unknown option \"" + std::string(option) + "\"";
      return false;
    }
  }
  *out = std::move(presets);
  return true;
}

}  // namespace hwscope::drivedb
