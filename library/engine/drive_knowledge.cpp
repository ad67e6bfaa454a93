// What the drive database says of a device: its family and warning, the
// raw format of each attribute and its firmware bugs.
#include <cinttypes>
#include <cstdio>
#include <cwchar>
#include <string>

#include "common/text.h"
#include "drivedb/drive_database.h"
#include "engine/smart_info.h"

namespace hwscope {
namespace {

// Copies text and its terminator into buf of *len characters; on success
// *len is its length, otherwise the length it needs.
int PutText(const std::wstring& text, wchar_t* buf, int* len) {
  // A null len is rejected before anything is written.
  if (len == nullptr) return HWSCOPE_E_BUFFER;
  const int capacity = *len;
  *len = static_cast<int>(text.size());
  if (buf == nullptr || static_cast<long long>(text.size()) >= capacity) return HWSCOPE_E_BUFFER;
  std::wmemcpy(buf, text.c_str(), text.size() + 1);
  return 0;
}

template <std::size_t N>
void PutField(wchar_t (&field)[N], const std::string& utf8) {
  const std::wstring text = common::FromUtf8(utf8);
  // At most N-1 characters, so the terminator always fits: N 8 with a 10-character text keeps 7.
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::wmemcpy(field, text.c_str(), n);
  field[n] = L'\0';
}

// An identify string as text for matching (Latin-1 bytes as they came).
std::string Narrow(const wchar_t* text, int len) {
  // len limits the text to the length the getter returned, so the buffer's trailing zeros are left
  // out.
  return common::ToUtf8(std::wstring(text, static_cast<std::size_t>(len)));
}

}  // namespace

int DriveDbStatusText(const drivedb::Database& db, wchar_t* text, int* textLen, int what) {
  if (what == HWSCOPE_DRIVEDB_STATUS) return PutText(common::FromUtf8(db.StatusText()), text, textLen);
  if (what == HWSCOPE_DRIVEDB_MISSING)
    return PutText(common::FromUtf8(db.MissingText()), text, textLen);
  // Any other `what` is refused with the buffer code.
  return HWSCOPE_E_BUFFER;
}

std::shared_ptr<const drivedb::Database> CSMARTInfo::DriveDb() const {
  // A database set on the engine takes precedence over the process-wide one.
  return driveDb ? driveDb : drivedb::ProcessDatabase();
}

std::shared_ptr<const drivedb::DriveKnowledge> CSMARTInfo::Knowledge(int device) {
  // NVMe devices are not matched, so callers get nullptr for them and fall back to their defaults.
  if (IsValidPhysicalDevice(device) != 0 || IsNvmeDevice(device)) return nullptr;
  wchar_t model[64] = {}, firmware[16] = {};
  int modelLen = 64, firmwareLen = 16;
  // Without a model there is nothing to match on.
  if (GetDeviceModelNumber(model, &modelLen, device) != 0) return nullptr;
  // An unreadable firmware revision is matched as an empty string instead of failing the lookup.
  if (GetDeviceFirmWareRev(firmware, &firmwareLen, device) != 0) firmwareLen = 0;
  // Word 217: 1 solid state, 0x401..0xFFFE a rotation rate, else not said.
  const std::uint8_t* id = devices[device].identify;
  const int rotation = id[434] | (id[435] << 8);
  std::optional<bool> solidState;
  // Example: 1 gives true, 7200 (0x1C20) gives false; 0, 0x400 or 0xFFFF leave it unset so the
  // match ignores it.
  if (rotation == 1) solidState = true;
  else if (rotation >= 0x401 && rotation != 0xFFFF) solidState = false;
  return DriveDb()->MatchCached(Narrow(model, modelLen), Narrow(firmware, firmwareLen), solidState);
}

int CSMARTInfo::GetRawDecoded(HwscopeRawDecoded* raw, int attrId, int device) {
  const int valid = IsValidSmartDevice(device);
  if (valid != 0) return valid;
  if (raw == nullptr) return HWSCOPE_E_BUFFER;
  const AttributeRecord* r = FindAttributeRecord(attrId, device);
  if (r == nullptr) return HWSCOPE_E_ATTRIBUTE_NOT_FOUND;
  *raw = HwscopeRawDecoded{};
  if (r->nvme != 0) {
    std::uint64_t v = 0;
    // Little-endian: building from byte 7 down to 0 yields the first eight value bytes as one
    // unsigned number.
    for (int i = 7; i >= 0; --i) v = (v << 8) | r->value[i];
    // The value saturates at INT64_MAX while the text keeps the full unsigned number.
    raw->value = v > INT64_MAX ? INT64_MAX : static_cast<long long>(v);
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, v);
    PutField(raw->format, "nvme");
    PutField(raw->text, text);
    return 0;
  }
  drivedb::AttributeFormat format;
  std::string name;
  // Without knowledge the format stays default-constructed and the name empty, and DecodeRaw works
  // with that default format.
  if (const auto knowledge = Knowledge(device)) {
    format = knowledge->formats[r->Id()];
    name = knowledge->names[r->Id()];
  }
  const drivedb::DecodedRaw decoded = drivedb::DecodeRaw(format, r->value);
  raw->value = decoded.value;
  PutField(raw->format, format.Spec());
  PutField(raw->text, decoded.text);
  PutField(raw->name, name);
  return 0;
}

int CSMARTInfo::GetDriveDbText(wchar_t* text, int* textLen, int what, int device) {
  // The status and missing texts need no device, so they are answered before the device is
  // validated.
  if (what == HWSCOPE_DRIVEDB_STATUS || what == HWSCOPE_DRIVEDB_MISSING)
    return DriveDbStatusText(*DriveDb(), text, textLen, what);
  const int valid = IsValidPhysicalDevice(device);
  if (valid != 0) return valid;
  const auto knowledge = Knowledge(device);
  std::string value;
  if (knowledge) {
    switch (what) {
      case HWSCOPE_DRIVEDB_FAMILY: value = knowledge->family; break;
      case HWSCOPE_DRIVEDB_WARNING: value = knowledge->warning; break;
      case HWSCOPE_DRIVEDB_ORIGIN: value = knowledge->origin; break;
      default: return HWSCOPE_E_BUFFER;
    }
  } else if (what < HWSCOPE_DRIVEDB_FAMILY || what > HWSCOPE_DRIVEDB_ORIGIN) {
    return HWSCOPE_E_BUFFER;
  }
  return PutText(common::FromUtf8(value), text, textLen);
}

int CSMARTInfo::GetFirmwareBugs(int device) {
  const int valid = IsValidPhysicalDevice(device);
  if (valid != 0) return valid;
  const auto knowledge = Knowledge(device);
  // No knowledge, as for NVMe or an unmatched model, gives 0 bug flags.
  return knowledge ? static_cast<int>(knowledge->firmwareBugs) : 0;
}

}  // namespace hwscope
