// SCT status (log E0h): the format version, the device state and the
// temperatures (signed bytes; 80h: no value) with the limit counters.
#include "logs/drive_logs.h"

namespace hwscope::logs {
namespace {

std::optional<std::int8_t> Temperature(std::uint8_t b) {
  if (b == 0x80) return std::nullopt;
  return static_cast<std::int8_t>(b);
}

}  // namespace

std::optional<SctStatus> DecodeSctStatus(Bytes data, Failure* failure) {
  if (data.size() < kSector) {
    *failure = {Problem::kSize, static_cast<std::int64_t>(data.size())};
    return std::nullopt;
  }
  SctStatus s;
  s.formatVersion = static_cast<std::uint16_t>(Le(&data[0], 2));
  if (s.formatVersion != 2 && s.formatVersion != 3) {
    *failure = {Problem::kRevision, s.formatVersion};
    return std::nullopt;
  }
  s.sctVersion = static_cast<std::uint16_t>(Le(&data[2], 2));
  s.deviceState = data[10];
  s.temperature = Temperature(data[200]);
  s.powerCycleMin = Temperature(data[201]);
  s.powerCycleMax = Temperature(data[202]);
  s.lifetimeMin = Temperature(data[203]);
  s.lifetimeMax = Temperature(data[204]);
  s.overLimitCount = static_cast<std::uint32_t>(Le(&data[206], 4));
  s.underLimitCount = static_cast<std::uint32_t>(Le(&data[210], 4));
  return s;
}

}  // namespace hwscope::logs
