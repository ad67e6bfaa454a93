/*
 * Parses the USB bridge table files into entries and problems, finds the line that decides for an
 * enclosure, and turns that into a BridgeChoice that can describe itself. UsbBridgeFiles lists the
 * shipped table first and then the override files. LoadUsbBridgeTable reads them in that order and
 * passes each text to AddText, which runs ParseUsbBridgeLine on every line, so lines from later
 * files sit later in the vector. Find scans that vector from the end, which is how the last
 * matching line read wins. BridgeChoice::For asks the table first and falls back to the drive
 * database.
 */
#include "acquisition/usb_bridges.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/bounded_file.h"
#include "common/text.h"
#include "drivedb/drive_database.h"
#include "frame/library_path.h"

namespace hwscope {
namespace {

constexpr const char* kFileName = "usb_bridges.conf";
// A bridge table is a few kilobytes; a larger file is not one.
constexpr std::size_t kMaxFileBytes = 1u << 20;

// Strips spaces, tabs, CR and LF at both ends, so the CR that getline leaves on a CRLF line goes
// too; empty or all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Exactly four hexadecimal digits.
bool Hex4(std::string_view text, std::uint16_t* value) {
  // Any length but four fails before conversion, so "12" or "01234" are refused and v never
  // exceeds 0xFFFF; *value is written only on success.
  if (text.size() != 4) return false;
  unsigned v = 0;
  for (char c : text) {
    // Decimal digits come first, and hex letters of either case map through tolower, so 'B' and
    // 'b' both give 11; any other character gives -1 and fails the whole text.
    const int digit = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : (std::isxdigit(static_cast<unsigned char>(c))
                                 ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                 : -1);
    if (digit < 0) return false;
    v = v * 16 + static_cast<unsigned>(digit);
  }
  *value = static_cast<std::uint16_t>(v);
  return true;
}

// The bridges a line may name: those probed on a bridged bus.
bool Nameable(const BridgeTraits& bridge) {
  // Only the ATA and NVMe bridge families pass, so other bridges FindBridge knows are refused as
  // line names.
  return bridge.family == BridgeFamily::kAtaBridge || bridge.family == BridgeFamily::kNvmeBridge;
}

// Builds the list quoted in the unknown-name error from the bridged probe order: each name
// followed by ", ", with "unsupported" last.
std::string NameableList() {
  std::string names;
  for (const BridgeTraits* b : ProbeOrder(ProbeBus::kBridged))
    names += common::ToUtf8(b->name) + ", ";
  return names + "unsupported";
}

}  // namespace

UsbLineKind ParseUsbBridgeLine(std::string_view text, UsbBridgeLine* entry, std::string* error) {
  std::string_view note;
  // Everything after the first '#' is the note, trimmed, and the rest is the entry, so a line
  // holding only a comment counts as blank.
  if (const auto hash = text.find('#'); hash != std::string_view::npos) {
    note = Trim(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  text = Trim(text);
  if (text.empty()) return UsbLineKind::kBlank;
  // Two words: the IDs and the name.
  const auto gap = text.find_first_of(" \t");
  // The IDs run to the first space or tab. With no gap, the whole text is IDs and the name stays
  // empty, which the next check refuses.
  const std::string_view ids = text.substr(0, gap);
  const std::string_view name =
      gap == std::string_view::npos ? std::string_view() : Trim(text.substr(gap));
  // A blank inside the trimmed name means a third word, e.g. "abcd:0001 sat extra", which is
  // refused.
  if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) {
    *error = "expected VVVV:PPPP[-PPPP] NAME [# note]";
    return UsbLineKind::kBad;
  }
  const auto colon = ids.find(':');
  const auto dash = ids.find('-');
  UsbBridgeLine parsed;
  const std::string_view products =
      colon == std::string_view::npos ? std::string_view() : ids.substr(colon + 1);
  // first runs from the colon to the next dash, and last follows the first dash of the IDs or
  // equals first. For "1234:0100-01ff" that gives "0100" and "01ff"; for "1234:0100" both are
  // "0100".
  const std::string_view first = products.substr(0, products.find('-'));
  const std::string_view last =
      dash == std::string_view::npos ? first : ids.substr(dash + 1);
  // A dash placed before the colon lands in the vendor part, which then fails Hex4.
  if (colon == std::string_view::npos || !Hex4(ids.substr(0, colon), &parsed.vendor) ||
      !Hex4(first, &parsed.productFirst) || !Hex4(last, &parsed.productLast)) {
    *error = "bad USB ID \"" + std::string(ids) +
             "\" (expected four hexadecimal digits each: VVVV:PPPP or VVVV:PPPP-PPPP)";
    return UsbLineKind::kBad;
  }
  // A reversed range such as 01ff-0100 could match no product, so it becomes a problem and is not
  // stored.
  if (parsed.productLast < parsed.productFirst) {
    *error = "product range \"" + std::string(products) + "\" ends below its start";
    return UsbLineKind::kBad;
  }
  // `unsupported` leaves bridgeType at kBridgeNone, which Unsupported() reads. Any other name is
  // converted from UTF-8 and must be a known, nameable bridge.
  if (name != "unsupported") {
    const BridgeTraits* bridge = FindBridge(common::FromUtf8(std::string(name)).c_str());
    if (bridge == nullptr || !Nameable(*bridge)) {
      *error = "unknown bridge name \"" + std::string(name) + "\" (expected one of " +
               NameableList() + ")";
      return UsbLineKind::kBad;
    }
    parsed.bridgeType = bridge->type;
  }
  parsed.note = std::string(note);
  *entry = std::move(parsed);
  return UsbLineKind::kEntry;
}

// The parser leaves file, line and override unset; they are filled here so that Find results and
// BridgeChoice origins point back to the source.
void UsbBridgeTable::AddText(const std::string& text, const std::string& file, bool override) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank lines are counted too, so numbers match the file's own line numbers.
    ++number;
    UsbBridgeLine entry;
    std::string error;
    switch (ParseUsbBridgeLine(line, &entry, &error)) {
      case UsbLineKind::kBlank:
        break;
      case UsbLineKind::kEntry:
        entry.file = file;
        entry.line = number;
        entry.override = override;
        lines.push_back(std::move(entry));
        break;
      // A bad line is recorded, and parsing carries on with the next line.
      case UsbLineKind::kBad:
        problems.push_back({file, number, error});
        break;
    }
  }
}

const UsbBridgeLine* UsbBridgeTable::Find(const platform::UsbDeviceId& id) const {
  // Scans from the newest line back, so a later file, or a later line of the same file, decides
  // over earlier ones.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->Matches(id)) return &*it;
  return nullptr;
}

std::vector<UsbBridgeFile> UsbBridgeFiles(const std::string& libraryDirectory,
                                          const char* xdgConfigHome, const char* home) {
  std::vector<UsbBridgeFile> files;
  // Order matters: the shipped table comes first and the override files after it, because the last
  // matching line read wins.
  files.push_back({libraryDirectory + "/" + kFileName, false});
  files.push_back({std::string("/etc/spindlewatch/") + kFileName, true});
  std::string config;
  // Only an absolute XDG_CONFIG_HOME counts; otherwise an absolute HOME gives HOME/.config, and
  // with neither no per-user file is listed.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
    config = xdgConfigHome;
  else if (home != nullptr && home[0] == '/')
    config = std::string(home) + "/.config";
  if (!config.empty()) files.push_back({config + "/spindlewatch/" + kFileName, true});
  return files;
}

std::vector<UsbBridgeFile> UsbBridgeFilesOfProcess() {
  return UsbBridgeFiles(LibraryDirectory(), std::getenv("XDG_CONFIG_HOME"),
                        std::getenv("HOME"));
}

std::shared_ptr<const UsbBridgeTable> LoadUsbBridgeTable(const std::vector<UsbBridgeFile>& files) {
  auto table = std::make_shared<UsbBridgeTable>();
  for (const UsbBridgeFile& file : files) {
    std::string text;
    std::string error;
    if (!common::ReadBoundedFile(file.path, kMaxFileBytes, &text, &error)) {
      // A file that is not there is no table; anything else is a problem.
      if (errno != ENOENT && errno != ENOTDIR) table->problems.push_back({file.path, 0, error});
      continue;
    }
    table->AddText(text, file.path, file.override);
  }
  return table;
}

int BridgeOfDeviceType(const std::string& deviceType) {
  // Only the part before the first comma counts, so "usbjmicron,0" maps like "usbjmicron"; any
  // type not in kRows gives kBridgeNone.
  const std::string type = deviceType.substr(0, deviceType.find(','));
  struct Row {
    const char* type;
    int bridge;
  };
  static constexpr Row kRows[] = {
      {"sat", kBridgeSat},           {"usbcypress", kBridgeCypress}, {"usbjmicron", kBridgeJMicron},
      {"usbsunplus", kBridgeSunplus}, {"sntjmicron", kBridgeJms583},  {"sntasmedia", kBridgeAsm2362},
      {"sntrealtek", kBridgeRtl9210},
  };
  for (const Row& row : kRows)
    if (type == row.type) return row.bridge;
  return kBridgeNone;
}

BridgeChoice BridgeChoice::For(const UsbBridgeTable* table, const platform::UsbDeviceId& id,
                               const drivedb::Database* driveDb) {
  BridgeChoice choice;
  choice.usbIdKnown = true;
  choice.usbId = id;
  // A matching table or override line decides before the drive database is asked at all.
  const UsbBridgeLine* line = table != nullptr ? table->Find(id) : nullptr;
  if (line == nullptr) {
    const auto entry = driveDb != nullptr ? driveDb->FindUsb(id.vendor, id.product, id.bcdDevice)
                                          : std::nullopt;
    if (!entry) return choice;
    choice.source = Source::kDriveDb;
    choice.lineBridge = BridgeOfDeviceType(entry->deviceType);
    // A drive database type outside kRows marks the enclosure unsupported. The note joins the
    // entry's family with its -d type.
    choice.unsupported = choice.lineBridge == kBridgeNone;
    choice.origin = entry->origin;
    choice.note = entry->family + (entry->deviceType.empty() ? "" : "; -d " + entry->deviceType);
    return choice;
  }
  choice.source = line->override ? Source::kOverride : Source::kTable;
  choice.unsupported = line->Unsupported();
  choice.lineBridge = line->bridgeType;
  choice.origin = line->file + ":" + std::to_string(line->line);
  choice.note = line->note;
  return choice;
}

std::string BridgeChoice::UsbIdText() const {
  // The formatted text is 26 characters for 16-bit IDs, e.g. "abcd:0001 (bcdDevice 0100)", which
  // fits in 40.
  char text[40];
  std::snprintf(text, sizeof text, "%04x:%04x (bcdDevice %04x)", usbId.vendor, usbId.product,
                usbId.bcdDevice);
  return text;
}

const char* BridgeChoice::SourceName() const {
  switch (source) {
    case Source::kTable: return "table";
    case Source::kOverride: return "override";
    case Source::kDriveDb: return "drive database";
    // kProbe, and any value outside the listed enumerators, ends up returning "probe".
    case Source::kProbe: break;
  }
  return "probe";
}

std::string BridgeChoice::Reason() const {
  std::string reason = "enclosure marked unsupported by " + origin;
  if (!note.empty()) reason += " (" + note + ")";
  return reason + "; no vendor command is sent.";
}

std::string BridgeChoice::Describe(int bridgeType) const {
  if (!usbIdKnown) return {};
  std::string text = "USB " + UsbIdText() + ": ";
  if (unsupported) return text + "unsupported, chosen by " + SourceName() + ": " + Reason();
  // A probe choice has no line naming a bridge, so the bridge the drive was reached by is shown;
  // otherwise the line's bridge is shown.
  const int bridge = source == Source::kProbe ? bridgeType : lineBridge;
  text += "bridge " + common::ToUtf8(BridgeName(bridge)) + ", chosen by " + SourceName();
  // Drive database choices always append origin and note, even when the note is empty. Table
  // choices append them only when an origin exists.
  if (source == Source::kDriveDb) return text + ", " + origin + " (" + note + ")";
  if (!origin.empty()) text += " (" + origin + (note.empty() ? "" : ": " + note) + ")";
  return text;
}

}  // namespace hwscope
