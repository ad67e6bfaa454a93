// Machine file reader: JSON text to MachineSpec, one clear error line on
// the first wrong field. Unknown keys are ignored.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "sim/json_field_path.h"
#include "sim/machine_contents.h"

namespace platform::sim {
namespace {

using nlohmann::json;

// Holds the source name and the first error. Every reader returns false on failure, and callers
// chain them with && or early returns, so the first bad field stops the whole read.
struct Reader {
  std::string source;
  std::string error;

  bool Fail(const std::string& field, const std::string& what) {
    // Only the first message is kept, for example "machine.json: drives[0].sectors: expected at
    // least 1". Later Fail calls still return false but leave it unchanged.
    if (error.empty()) error = source + ": " + field + ": " + what;
    return false;
  }

  bool Bool(const json& obj, const char* key, const std::string& at, bool* out) {
    auto it = obj.find(key);
    // An absent key leaves *out untouched, so the default the caller set beforehand stands. The
    // same holds for every reader below.
    if (it == obj.end()) return true;
    if (!it->is_boolean()) return Fail(at + key, "expected true or false");
    *out = it->get<bool>();
    return true;
  }

  // Unsigned integer within [0, max].
  template <typename T>
  bool Unsigned(const json& value, const std::string& field, std::uint64_t max, T* out) {
    // Floats such as 1.0, as well as strings and booleans, are rejected here.
    if (!value.is_number_integer() && !value.is_number_unsigned())
      return Fail(field, "expected a whole number");
    // is_number_integer is also true for unsigned values, so only a value stored as signed can be
    // negative. Without this test a negative would turn into a huge unsigned number below.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0)
      return Fail(field, "expected a number of at least 0");
    std::uint64_t v = value.get<std::uint64_t>();
    // max also bounds the cast that follows, so callers pass a limit that T can hold, such as 255
    // for the int port fields.
    if (v > max) return Fail(field, "number too large (at most " + std::to_string(max) + ")");
    *out = static_cast<T>(v);
    return true;
  }

  template <typename T>
  bool Field(const json& obj, const char* key, const std::string& at, std::uint64_t max, T* out) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    return Unsigned(*it, at + key, max, out);
  }

  // Reads into a local so that *out stays empty when the value is absent or wrong, and is set only
  // on success.
  template <typename T>
  bool OptField(const json& obj, const char* key, const std::string& at, std::uint64_t max,
                std::optional<T>* out) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    T v{};
    if (!Unsigned(*it, at + key, max, &v)) return false;
    *out = v;
    return true;
  }

  bool String(const json& obj, const char* key, const std::string& at, std::string* out) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_string()) return Fail(at + key, "expected a text");
    *out = it->get<std::string>();
    return true;
  }

  bool CodeList(const json& obj, const char* key, const std::string& at,
                std::vector<std::uint32_t>* out) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    // Codes are appended to whatever the vector already holds. Each element may be a number or a
    // string.
    if (!it->is_array()) return Fail(at + key, "expected a list of control codes");
    for (std::size_t i = 0; i < it->size(); ++i) {
      std::uint32_t code = 0;
      const json& v = (*it)[i];
      const std::string field = at + key + "[" + std::to_string(i) + "]";
      if (v.is_string()) {  // "0x0007C088" is easier to read than a decimal number
        const std::string text = v.get<std::string>();
        char* end = nullptr;
        // Base 0 accepts decimal, a 0x prefix for hex and a leading 0 for octal. *end must be the
        // terminator, so trailing text is refused. An empty string would leave end at the start,
        // which is also the terminator, hence the separate empty test.
        unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
        if (text.empty() || *end != '\0' || parsed > 0xFFFFFFFFull)
          return Fail(field, "expected a control code");
        code = static_cast<std::uint32_t>(parsed);
      } else if (!Unsigned(v, field, 0xFFFFFFFFull, &code)) {
        return false;
      }
      out->push_back(code);
    }
    return true;
  }

  bool Object(const json& obj, const char* key, const std::string& at, const json** out) {
    auto it = obj.find(key);
    *out = nullptr;
    if (it == obj.end()) return true;
    if (!it->is_object()) return Fail(at + key, "expected an object");
    *out = &*it;
    return true;
  }

  bool Bus(const json& d, const std::string& at, std::uint32_t* bus) {
    // A name's position in this table is the bus number stored. "SATA" gives 11, the DriveSpec
    // default, and "NVMe" gives 17, the default for NVMe drives.
    static const char* const kNames[] = {"Unknown", "SCSI", "ATAPI", "ATA", "1394", "SSA",
                                         "Fibre", "USB", "RAID", "iSCSI", "SAS", "SATA",
                                         "SD", "MMC", "Virtual Storage",
                                         "Virtual File-backed Storage", "Storage Spaces",
                                         "NVMe"};
    auto it = d.find("bus");
    if (it == d.end()) return true;
    if (it->is_string()) {
      const std::string name = it->get<std::string>();
      for (std::uint32_t i = 0; i < std::size(kNames); ++i) {
        // Lengths are compared first because std::equal with three iterators reads only
        // name.size() characters of the table entry. Without that check, a prefix such as "SAT"
        // would match "SATA".
        if (name.size() == std::string(kNames[i]).size() &&
            std::equal(name.begin(), name.end(), kNames[i],
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
          *bus = i;
          return true;
        }
      }
      return Fail(at + "bus", "unknown bus type \"" + name + "\"");
    }
    // Bus numbers without a name are accepted up to 255.
    return Unsigned(*it, at + "bus", 255, bus);
  }

  bool BridgeName(const json& d, const std::string& at, Bridge* bridge) {
    auto it = d.find("bridge");
    if (it == d.end()) return true;
    if (!it->is_string()) return Fail(at + "bridge", "expected a bridge name");
    const std::string name = it->get<std::string>();
    // Bridge names must match exactly, including case, as FindBridge compares them.
    const BridgeTraits* traits = FindBridge(name);
    if (traits == nullptr) return Fail(at + "bridge", "unknown bridge \"" + name + "\"");
    *bridge = traits->bridge;
    return true;
  }

  // "VVVV:PPPP": hexadecimal vendor and product IDs.
  bool UsbId(const json& d, const std::string& at, std::optional<UsbDeviceId>* out) {
    auto it = d.find("usb_id");
    if (it == d.end()) return true;
    const char* what = "expected \"VVVV:PPPP\" (hexadecimal USB vendor and product IDs)";
    if (!it->is_string()) return Fail(at + "usb_id", what);
    const std::string text = it->get<std::string>();
    const auto colon = text.find(':');
    auto hex = [](const std::string& part, std::uint16_t* value) {
      // Each part takes one to four hex digits, so v always fits in 16 bits. "1A2B:3c" gives
      // vendor 0x1A2B and product 0x003C, while ":" or "12345:1" fail.
      if (part.empty() || part.size() > 4) return false;
      unsigned v = 0;
      for (char c : part) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        // A digit counts its face value. A letter of either case counts 10 plus its distance from
        // 'a'.
        v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                               ? c - '0'
                                               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
      }
      *value = static_cast<std::uint16_t>(v);
      return true;
    };
    UsbDeviceId id;
    if (colon == std::string::npos || !hex(text.substr(0, colon), &id.vendor) ||
        !hex(text.substr(colon + 1), &id.product))
      return Fail(at + "usb_id", what);
    *out = id;
    return true;
  }

  bool Attribute(const json& a, const std::string& at, AttributeSpec* out) {
    if (!a.is_object()) return Fail(at, "expected an object");
    // Only id is required. The other fields keep AttributeSpec's zero defaults, and raw is limited
    // to 48 bits.
    if (!a.contains("id")) return Fail(at + ".id", "missing");
    const std::string p = at + ".";
    return Field(a, "id", p, 255, &out->id) && Field(a, "flags", p, 0xFFFF, &out->flags) &&
           Field(a, "current", p, 255, &out->current) && Field(a, "worst", p, 255, &out->worst) &&
           Field(a, "raw", p, 0xFFFFFFFFFFFFull, &out->raw) &&
           Field(a, "threshold", p, 255, &out->threshold) &&
           Field(a, "reserved", p, 255, &out->reserved);
  }

  bool Health(const json& h, const std::string& at, NvmeHealthSpec* out) {
    const std::string p = at + ".";
    // All ones, so these counters accept any 64-bit value.
    const std::uint64_t big = ~0ull;
    return Field(h, "critical_warning", p, 255, &out->criticalWarning) &&
           Field(h, "temperature", p, 0xFFFF, &out->temperature) &&
           Field(h, "available_spare", p, 255, &out->availableSpare) &&
           Field(h, "available_spare_threshold", p, 255, &out->availableSpareThreshold) &&
           Field(h, "percentage_used", p, 255, &out->percentageUsed) &&
           Field(h, "data_units_read", p, big, &out->dataUnitsRead) &&
           Field(h, "data_units_written", p, big, &out->dataUnitsWritten) &&
           Field(h, "host_read_commands", p, big, &out->hostReadCommands) &&
           Field(h, "host_write_commands", p, big, &out->hostWriteCommands) &&
           Field(h, "controller_busy_time", p, big, &out->controllerBusyTime) &&
           Field(h, "power_cycles", p, big, &out->powerCycles) &&
           Field(h, "power_on_hours", p, big, &out->powerOnHours) &&
           Field(h, "unsafe_shutdowns", p, big, &out->unsafeShutdowns) &&
           Field(h, "media_errors", p, big, &out->mediaErrors) &&
           Field(h, "num_err_log_entries", p, big, &out->numErrLogEntries);
  }

  bool Faults(const json& f, const std::string& at, FaultSpec* out) {
    const std::string p = at + ".";
    // A hang is limited to 600000 ms. The code lists may be empty or absent.
    return Field(f, "hang_ms", p, 600000, &out->hangMs) &&
           CodeList(f, "hang_codes", p, &out->hangCodes) && Bool(f, "not_ready", p, &out->notReady) &&
           Bool(f, "zero_smart", p, &out->zeroSmart) &&
           Bool(f, "check_condition", p, &out->checkCondition) &&
           CodeList(f, "fail_codes", p, &out->failCodes) &&
           OptField(f, "native_buffer_size", p, 0xFFFFFFFFull, &out->nativeBufferSize);
  }

  bool SelfTest(const json& s, const std::string& at, DriveSpec* out) {
    const std::string p = at + ".";
    // The key order matches the selfTestMs index by subcommand 0 to 4. Each duration is limited to
    // 86400000 ms, one day.
    static const char* const kKeys[] = {"offline_ms", "short_ms", "extended_ms", "conveyance_ms",
                                        "selective_ms"};
    for (int i = 0; i < 5; ++i)
      if (!Field(s, kKeys[i], p, 86400000, &out->selfTestMs[i])) return false;
    // result is limited to 15, a value that fits in four bits. failing_lba, like sectors, is
    // limited to 48 bits.
    return Field(s, "result", p, 15, &out->selfTestResult) &&
           Bool(s, "supported", p, &out->selfTestSupported) &&
           OptField(s, "failing_lba", p, 0xFFFFFFFFFFFFull, &out->selfTestFailingLba);
  }

  // {"06": "0100...", ...}: log address as two lower-case hex digits, its
  // contents as hex (blanks allowed between bytes); `sectorBytes` (0: any)
  // divides the length.
  bool Logs(const json& d, const char* key, const std::string& at, std::size_t sectorBytes,
            std::map<std::uint8_t, std::vector<std::uint8_t>>* out) {
    auto it = d.find(key);
    if (it == d.end()) return true;
    const std::string p = at + key;
    if (!it->is_object()) return Fail(p, "expected an object of log address: hex contents");
    auto hexDigit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    for (const auto& [address, value] : it->items()) {
      const std::string field = p + "." + address;
      auto lowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
      // The address must be lower-case, for example "a5", even though the contents accept either
      // case.
      if (address.size() != 2 || !lowerHex(address[0]) || !lowerHex(address[1]))
        return Fail(field, "expected a log address as two lower-case hex digits");
      if (!value.is_string()) return Fail(field, "expected a hex string");
      std::vector<std::uint8_t> bytes;
      int high = -1;
      for (char c : value.get<std::string>()) {
        // Blanks may appear only between whole bytes. "01 0a" gives {0x01, 0x0a}, while "0 1"
        // fails.
        if (c == ' ') {
          if (high >= 0) return Fail(field, "a blank inside a byte");
          continue;
        }
        const int v = hexDigit(c);
        if (v < 0) return Fail(field, "expected hex digits");
        if (high < 0) {
          high = v;
        } else {
          bytes.push_back(static_cast<std::uint8_t>(high << 4 | v));
          high = -1;
        }
      }
      if (high >= 0) return Fail(field, "an odd number of hex digits");
      // Only the ATA log call passes 512, which is why the message names 512-byte sectors. NVMe
      // logs pass 0 and may have any length.
      if (sectorBytes != 0 && bytes.size() % sectorBytes != 0)
        return Fail(field, "expected whole 512-byte sectors");
      (*out)[static_cast<std::uint8_t>(hexDigit(address[0]) << 4 | hexDigit(address[1]))] =
          std::move(bytes);
    }
    return true;
  }

  bool PowerModeName(const json& d, const std::string& at, PowerMode* out) {
    static const std::pair<const char*, PowerMode> kModes[] = {{"active", PowerMode::kActive},
                                                               {"idle", PowerMode::kIdle},
                                                               {"standby", PowerMode::kStandby},
                                                               {"sleep", PowerMode::kSleep}};
    auto it = d.find("power_mode");
    if (it == d.end()) return true;
    // Names match exactly in lower case. A non-string value falls through to the error.
    if (it->is_string())
      for (const auto& [name, mode] : kModes)
        if (*it == name) {
          *out = mode;
          return true;
        }
    return Fail(at + "power_mode", "expected active, idle, standby or sleep");
  }

  bool Drive(const json& d, const std::string& at, DriveSpec* out) {
    if (!d.is_object()) return Fail(at, "expected an object");
    const std::string p = at + ".";
    // number is required and is read first, because the default serial below is built from it.
    if (!d.contains("number")) return Fail(p + "number", "missing");
    if (!Field(d, "number", p, 99, &out->number)) return false;
    // kind is read before bus and bridge because an NVMe drive changes their defaults, and
    // rotation's, here. Explicit bus and bridge keys then override those defaults.
    if (auto it = d.find("kind"); it != d.end()) {
      if (!it->is_string() || (*it != "ata" && *it != "nvme"))
        return Fail(p + "kind", "expected \"ata\" or \"nvme\"");
      out->kind = *it == "nvme" ? DriveKind::kNvme : DriveKind::kAta;
    }
    if (out->kind == DriveKind::kNvme) {
      out->bus = 17;
      out->bridge = Bridge::kStorageQuery;
      out->rotation = 1;
    }
    if (!Bus(d, p, &out->bus) || !BridgeName(d, p, &out->bridge) || !UsbId(d, p, &out->usbId))
      return false;
    // A bridge that carries one kind of drive must match the drive's kind. "none" carries no kind,
    // so it fits either. An NVMe drive given "sat" fails, while one with no bridge key gets
    // storage-query and passes.
    const std::optional<DriveKind> carries = TraitsOf(out->bridge).carries;
    if (carries && *carries != out->kind)
      return Fail(p + "bridge", out->kind == DriveKind::kNvme
                                    ? "an NVMe drive needs an NVMe bridge"
                                    : "an ATA drive needs an ATA bridge");
    if (!Field(d, "jmicron_port", p, 2, &out->jmicronPort)) return false;
    // Unsigned allows 0, so the lower bound of 1 is checked separately.
    if (out->jmicronPort < 1) return Fail(p + "jmicron_port", "expected 1 or 2");
    // The defaults are set just before the keys that may override them. A drive numbered 3 without
    // a serial becomes "SIM3".
    out->model = "Generic Disk";
    out->serial = "SIM" + std::to_string(out->number);
    out->firmware = "1.0";
    out->sectors = 976773168ull;
    if (!String(d, "model", p, &out->model) || !String(d, "serial", p, &out->serial) ||
        !String(d, "firmware", p, &out->firmware) || !String(d, "vendor", p, &out->vendor) ||
        !Field(d, "sectors", p, 0xFFFFFFFFFFFFull, &out->sectors) ||
        !Field(d, "sector_size", p, 65536, &out->sectorSize) ||
        !Field(d, "rotation", p, 0xFFFF, &out->rotation) ||
        !Field(d, "latency_ms", p, 600000, &out->latencyMs) ||
        !Bool(d, "removable", p, &out->removable))
      return false;
    // x & (x - 1) is zero only for a power of two, so 4096 passes and 520 fails. Field has already
    // capped the size at 65536.
    if (out->sectorSize < 512 || (out->sectorSize & (out->sectorSize - 1)) != 0)
      return Fail(p + "sector_size", "expected a power of two of at least 512");
    if (out->sectors == 0) return Fail(p + "sectors", "expected at least 1");
    if (auto it = d.find("identify"); it != d.end()) {
      if (!it->is_object()) return Fail(p + "identify", "expected an object of word: value");
      for (const auto& [key, value] : it->items()) {
        char* end = nullptr;
        // Keys are word indexes in decimal. "83" is accepted, while "0x53" stops at the x and
        // fails the *end test.
        long word = std::strtol(key.c_str(), &end, 10);
        if (key.empty() || *end != '\0' || word < 0 || word > 255)
          return Fail(p + "identify." + key, "expected a word index 0 to 255");
        std::uint16_t v = 0;
        if (!Unsigned(value, p + "identify." + key, 0xFFFF, &v)) return false;
        out->identify[static_cast<int>(word)] = v;
      }
    }
    if (auto it = d.find("attributes"); it != d.end()) {
      if (!it->is_array()) return Fail(p + "attributes", "expected a list");
      if (it->size() > 30) return Fail(p + "attributes", "at most 30 attributes");
      for (std::size_t i = 0; i < it->size(); ++i) {
        AttributeSpec a;
        if (!Attribute((*it)[i], p + "attributes[" + std::to_string(i) + "]", &a)) return false;
        out->attributes.push_back(a);
      }
    }
    const json* obj = nullptr;
    // Each sub-object is read only when present. Absent ones keep the defaults in DriveSpec.
    if (!Object(d, "nvme_health", p, &obj) || (obj && !Health(*obj, p + "nvme_health", &out->health)))
      return false;
    if (!Object(d, "faults", p, &obj) || (obj && !Faults(*obj, p + "faults", &out->faults)))
      return false;
    if (!Logs(d, "logs", p, 512, &out->logs) || !Logs(d, "nvme_logs", p, 0, &out->nvmeLogs))
      return false;
    if (!Object(d, "self_test", p, &obj) || (obj && !SelfTest(*obj, p + "self_test", out)))
      return false;
    if (!Object(d, "activity", p, &obj)) return false;
    if (obj) {
      const std::string a = p + "activity.";
      // The per-second rates are capped at 2^40, and busy_percent at 100.
      const std::uint64_t big = 1ull << 40;
      if (!Field(*obj, "read_bytes", a, big, &out->activity.readBytes) ||
          !Field(*obj, "write_bytes", a, big, &out->activity.writeBytes) ||
          !Field(*obj, "reads", a, big, &out->activity.reads) ||
          !Field(*obj, "writes", a, big, &out->activity.writes) ||
          !Field(*obj, "busy_percent", a, 100, &out->activity.busyPercent))
        return false;
    }
    if (!Field(d, "port", p, 255, &out->port) || !Field(d, "path", p, 255, &out->path) ||
        !Field(d, "target", p, 255, &out->target) || !Field(d, "lun", p, 255, &out->lun))
      return false;
    // The port default of -1 survives only when no port key is given, and is then replaced by the
    // drive number.
    if (out->port < 0) out->port = out->number;
    if (!OptField(d, "native_max", p, 0xFFFFFFFFFFFFull, &out->nativeMax) ||
        !OptField(d, "dco_max", p, 0xFFFFFFFFFFFFull, &out->dcoMax) ||
        !Bool(d, "lba48", p, &out->lba48) || !Bool(d, "hpa", p, &out->hpa) ||
        !Bool(d, "dco", p, &out->dco) || !Bool(d, "smart", p, &out->smartSupported) ||
        !Bool(d, "smart_enabled", p, &out->smartEnabled))
      return false;
    if (!PowerModeName(d, p, &out->powerMode)) return false;
    // sectors is at least 1 by the earlier check, so this cannot wrap. The addresses must satisfy
    // dco_max >= native_max >= sectors - 1. With 1000 sectors the user maximum is 999: native_max
    // 998 fails, and with no native_max, dco_max must be at least 999.
    const std::uint64_t userMax = out->sectors - 1;
    if (out->nativeMax && *out->nativeMax < userMax)
      return Fail(p + "native_max", "below the highest user address (sectors - 1)");
    const std::uint64_t nativeMax = out->nativeMax.value_or(userMax);
    if (out->dcoMax && *out->dcoMax < nativeMax)
      return Fail(p + "dco_max", "below the native maximum address");
    return true;
  }

  bool Volume(const json& v, const std::string& at, VolumeSpec* out) {
    if (!v.is_object()) return Fail(at, "expected an object");
    const std::string p = at + ".";
    auto it = v.find("letter");
    if (it == v.end()) return Fail(p + "letter", "missing");
    if (!it->is_string() || it->get<std::string>().size() != 1 ||
        !std::isalpha(static_cast<unsigned char>(it->get<std::string>()[0])))
      return Fail(p + "letter", "expected one letter A to Z");
    // The letter is stored in upper case, so "d" and "D" are the same volume for the duplicate
    // check in Machine.
    out->letter = static_cast<char>(std::toupper(static_cast<unsigned char>(it->get<std::string>()[0])));
    if (auto t = v.find("type"); t != v.end()) {
      static const std::pair<const char*, VolumeType> kTypes[] = {
          {"fixed", VolumeType::kFixed},       {"removable", VolumeType::kRemovable},
          {"optical", VolumeType::kOptical},   {"network", VolumeType::kNetwork},
          {"ramdisk", VolumeType::kRamdisk}};
      bool found = false;
      // The loop does not stop at a match. Names are unique, so at most one entry sets the type.
      for (const auto& [n, ty] : kTypes)
        if (t->is_string() && *t == n) {
          out->type = ty;
          found = true;
        }
      if (!found) return Fail(p + "type", "expected fixed, removable, optical, network or ramdisk");
    }
    if (auto d = v.find("disks"); d != v.end()) {
      if (!d->is_array()) return Fail(p + "disks", "expected a list of drive numbers");
      for (std::size_t i = 0; i < d->size(); ++i) {
        int n = 0;
        // Disk numbers share the 0 to 99 range of drive numbers. They are not matched against the
        // drives list.
        if (!Unsigned((*d)[i], p + "disks[" + std::to_string(i) + "]", 99, &n)) return false;
        out->disks.push_back(n);
      }
    }
    if (!Field(v, "size", p, ~0ull, &out->size) || !Field(v, "free", p, ~0ull, &out->free) ||
        !Bool(v, "no_media", p, &out->noMedia))
      return false;
    // The byte counts may be any 64-bit values, as long as free does not exceed size.
    if (out->free > out->size) return Fail(p + "free", "larger than size");
    return true;
  }

  bool Machine(const json& root, MachineSpec* spec) {
    if (!root.is_object()) return Fail("top level", "expected an object");
    // Keys at the top level have no prefix, so their error lines name the bare key.
    if (!Bool(root, "administrator", "", &spec->administrator)) return false;
    if (auto it = root.find("now"); it != root.end()) {
      std::int64_t t = 0;
      // Read as an unsigned value with a cap of 0xFFFFFFFFFF seconds before it becomes a time_t.
      if (!Unsigned(*it, "now", 0xFFFFFFFFFFull, &t)) return false;
      spec->now = static_cast<std::time_t>(t);
    }
    // The journal is read before the drives because each drive copies it as soon as it has been
    // read.
    if (auto it = root.find("self_test_journal"); it != root.end()) {
      if (!it->is_string()) return Fail("self_test_journal", "expected a text");
      spec->selfTestJournal = it->get<std::string>();
    }
    if (auto it = root.find("drives"); it != root.end()) {
      if (!it->is_array()) return Fail("drives", "expected a list");
      for (std::size_t i = 0; i < it->size(); ++i) {
        DriveSpec d;
        const std::string at = "drives[" + std::to_string(i) + "]";
        if (!Drive((*it)[i], at, &d)) return false;
        d.selfTestJournal = spec->selfTestJournal;
        // Each drive is compared with those already read. The error names the later one, so the
        // first occurrence is kept.
        for (const auto& other : spec->drives)
          if (other.number == d.number)
            return Fail(at + ".number", "drive " + std::to_string(d.number) + " appears twice");
        spec->drives.push_back(std::move(d));
      }
    }
    if (auto it = root.find("volumes"); it != root.end()) {
      if (!it->is_array()) return Fail("volumes", "expected a list");
      for (std::size_t i = 0; i < it->size(); ++i) {
        VolumeSpec v;
        const std::string at = "volumes[" + std::to_string(i) + "]";
        if (!Volume((*it)[i], at, &v)) return false;
        for (const auto& other : spec->volumes)
          if (other.letter == v.letter)
            return Fail(at + ".letter", std::string("letter ") + v.letter + " appears twice");
        spec->volumes.push_back(std::move(v));
      }
    }
    return true;
  }
};

// One row for each Bridge value. Row 0, "none", is also TraitsOf's answer for a value that has no
// row.
constexpr BridgeTraits kBridges[] = {
    {Bridge::kNone, "none", std::nullopt, true},
    {Bridge::kNative, "native", DriveKind::kAta, false},
    {Bridge::kSat, "sat", DriveKind::kAta, true},
    {Bridge::kCypress, "cypress", DriveKind::kAta, true},
    {Bridge::kJMicron, "jmicron", DriveKind::kAta, true},
    {Bridge::kSunplus, "sunplus", DriveKind::kAta, true},
    {Bridge::kSamsungNvme, "samsung-nvme", DriveKind::kNvme, false},
    {Bridge::kMiniportSamsung, "miniport-samsung", DriveKind::kNvme, false},
    {Bridge::kMiniportIntel, "miniport-intel", DriveKind::kNvme, false},
    {Bridge::kStorageQuery, "storage-query", DriveKind::kNvme, false},
    {Bridge::kJms583, "jms583", DriveKind::kNvme, true},
    {Bridge::kRtl9210, "rtl9210", DriveKind::kNvme, true},
    {Bridge::kAsm2362, "asm2362", DriveKind::kNvme, true},
};

}  // namespace

const BridgeTraits& TraitsOf(Bridge bridge) {
  for (const BridgeTraits& t : kBridges)
    if (t.bridge == bridge) return t;
  // Reached only for a Bridge value with no row in kBridges.
  return kBridges[0];
}

const BridgeTraits* FindBridge(const std::string& name) {
  for (const BridgeTraits& t : kBridges)
    if (name == t.name) return &t;
  return nullptr;
}

bool ParseMachine(const std::string& text, const std::string& sourceName, MachineSpec* spec,
                  std::string* error) {
  Reader reader{sourceName, {}};
  json root;
  try {
    // Text that is not JSON at all is reported by byte offset. The numeric and other errors rerun
    // the text through JsonErrorField to name the field instead.
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    if (error) *error = sourceName + ": not a valid machine file (JSON error at byte " +
                        std::to_string(e.byte) + ")";
    return false;
  } catch (const json::out_of_range&) {  // a number no double holds, such as 1e400
    if (error) *error = sourceName + ": " + JsonErrorField(text) + ": number out of range";
    return false;
  } catch (const json::exception& e) {
    if (error) *error = sourceName + ": " + JsonErrorField(text) + ": " + e.what();
    return false;
  }
  // Reads into a local so that *spec is left unchanged on any failure and is replaced only on
  // success.
  MachineSpec parsed;
  bool ok = false;
  try {
    ok = reader.Machine(root, &parsed);
  } catch (const json::exception& e) {  // a type the checks above did not foresee
    // An exception from a json accessor becomes an error line named "machine file", unless a more
    // specific error was already recorded.
    reader.Fail("machine file", e.what());
  }
  if (!ok) {
    // error may be null. The caller then gets only the false result.
    if (error) *error = reader.error;
    return false;
  }
  *spec = std::move(parsed);
  return true;
}

}  // namespace platform::sim
