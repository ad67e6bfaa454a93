#include "engine/identify_order.h"

#include <regex>
#include <string>
#include <string_view>
#include <utility>

namespace hwscope {
namespace {

constexpr std::size_t kModelSize = 40;

// Model numbers in reading order, as drives of these vendors report them.
// Each shape is tight enough that the pair-swapped form of another vendor's
// model does not fit it: "TS256GSSD370S" swapped is "ST52G6SS3D07 S", which
// is not a Seagate shape (those carry at least three digits after "ST").
const std::regex& ModelShapes() {
  static const std::regex shapes(
      "^(?:"
      "ST[0-9]{3,}[A-Z]"                       // Seagate ST1000DM003, ST3500418AS
      "|WDC |WD[0-9]|WD (?:Blue|Green|Red|Black|Purple|Gold) "  // Western Digital
      "|(?:SAMSUNG|Samsung) "                  // Samsung SSD 860 EVO, SAMSUNG HD103SJ
      "|SanDisk[ _]"                           // SanDisk SDSSDH3500G
      "|(?:TOSHIBA|KIOXIA)[ _-]|THN[A-Z]{2}"   // Toshiba THNSNH128GBST
      "|(?:Hitachi|HITACHI|HGST) |H[TUD][A-Z][0-9]{4}"  // HTS545050B9A300, HUA722020ALA330
      "|INTEL |SSDSC[0-9]"                     // INTEL SSDSC2BW240A4
      "|(?:Crucial|Micron)[ _]|CT[0-9]{3,}[A-Z]|MTFD"  // CT500MX500SSD1
      "|KINGSTON |SA400S"                      // KINGSTON SA400S37240G
      "|TS[0-9]+[GT][A-Z]"                     // Transcend TS256GSSD370S, TS120GMTS820S
      "|IBM[ -]|IC[0-9]{2}[A-Z]"               // IBM-DTLA-307030, IC35L060AVV207
      "|(?:Maxtor|MAXTOR|FUJITSU|QUANTUM|ExcelStor|APPLE|ADATA|OCZ|Corsair|PLEXTOR"
      "|LITEON|LITEONIT|SPCC|Patriot|PNY|TEAM|Lexar|Netac|GIGABYTE)[ _-]"
      ")");
  return shapes;
}

// True when `model` (reading order, padding allowed) has the shape of a model
// number of a known drive vendor.
bool IsKnownModelShape(std::string_view model) {
  std::string text(model.substr(0, model.find('\0')));
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  return std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(first), text.cend(),
                           ModelShapes(), std::regex_constants::match_continuous);
}

// The 40-byte model field as text with every byte pair swapped.
std::string SwappedModel(const std::uint8_t* model) {
  std::string text(reinterpret_cast<const char*>(model), kModelSize);
  for (std::size_t i = 0; i + 1 < kModelSize; i += 2) std::swap(text[i], text[i + 1]);
  return text;
}

}  // namespace

bool IdentifyStringsInOrder(const std::uint8_t* model, const std::uint8_t* serial) {
  const std::string_view m(reinterpret_cast<const char*>(model), kModelSize);
  const bool readable = serial[0] != '0';
  // The order in which the model has a known shape wins; only when both or
  // neither have one do the older byte rules decide.
  const bool asStored = IsKnownModelShape(m);
  const bool asSwapped = IsKnownModelShape(SwappedModel(model));
  if (asStored != asSwapped) return asStored && readable;

  auto starts = [&](std::string_view prefix) { return m.substr(0, prefix.size()) == prefix; };
  auto contains = [&](std::string_view part) { return m.find(part) != std::string_view::npos; };
  bool known = starts("WD") || starts("IB") || contains("Samsung") || contains("SanDisk") ||
               contains("THNS");
  for (std::string_view p : {"TS32", "TS64", "TS120", "TS128", "TS240", "TS480", "TS256"})
    known = known || starts(p);
  known = known || (starts("ST") && !contains("SGDS") && !contains("TSEM"));
  return known && readable;
}

}  // namespace hwscope
