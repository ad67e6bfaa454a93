// Reasons, levels and growth in words, from the string file.
#pragma once

#include <string>

#include "health/levels.h"

namespace health {

std::wstring LevelText(Level level);
std::wstring ReasonText(const Reason& reason);
// "Current Pending Sector Count grew from 2 to 5".
std::wstring GrowthText(const std::wstring& name, std::uint64_t from, std::uint64_t to);
struct DriveVerdict;
// "Disk 0 (model, serial number S): text".
std::wstring DriveLine(const DriveVerdict& drive, const std::wstring& text);
// "Failing: reason; reason" for a drive with reasons; the level's word alone
// for one without.
std::wstring HealthSummary(const DriveVerdict& drive);
// "dd Mon yyyy" of a date (UTC).
std::wstring DateText(std::int64_t secondsSinceEpoch);

}  // namespace health
