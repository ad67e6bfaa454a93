// The texts of the drive logs: which string key names each test type,
// result, device state, error bit and statistic, and the English of every
// such key (the same as the English string file, which the string-file test
// checks), for the outputs that are not localized.
#include "common/drive_log_texts.h"

#include <algorithm>
#include <iterator>

namespace sw {
namespace {

// Pairs one string key with its English text; where a text holds %s it is a printf-style pattern,
// and each %s is filled by one argument in order.
struct English {
  AppKey key;
  const char* text;
};

// EnglishLogText searches this table front to back, so if a key appeared twice only its first text
// would be returned, while LogTextKeys would list it twice. The number of %s in a text fixes how
// many arguments a caller passes: LOGS_ERROR_ENTRY takes seven and LOGS_NVME_ERROR_ENTRY takes
// six.
const English kEnglish[] = {
    {LOGS_TAB_TITLE, "Drive Logs"},
    {LOGS_SELF_TEST_TITLE, "Self-test log"},
    {LOGS_ERROR_TITLE, "Error log"},
    {LOGS_STATISTICS_TITLE, "Device statistics"},
    {LOGS_SCT_TITLE, "SCT temperatures"},
    {LOGS_COLUMN_TYPE, "Type"},
    {LOGS_COLUMN_RESULT, "Result"},
    {LOGS_COLUMN_REMAINING, "Remaining"},
    {LOGS_COLUMN_HOURS, "Life hours"},
    {LOGS_COLUMN_FIRST_LBA, "First failing LBA"},
    {LOGS_COLUMN_ERROR, "Error"},
    {LOGS_COLUMN_STATISTIC, "Statistic"},
    {LOGS_COLUMN_VALUE, "Value"},
    {LOGS_ABSENT, "The drive does not keep this log."},
    {LOGS_EMPTY, "No entries."},
    {LOGS_UNREADABLE, "The log could not be read: %s"},
    {LOGS_ERROR_COUNT, "Errors the drive has logged: %s. The newest:"},
    {LOGS_ERROR_ENTRY, "At %s life hours, %s failed: %s. LBA %s, status %s, error %s, the drive was %s."},
    {LOGS_NVME_ERROR_ENTRY, "Error %s: command %s on queue %s failed with status %s at LBA %s (namespace %s)."},
    {LOGS_ERROR_BIT_ICRC, "interface CRC error"},
    {LOGS_ERROR_BIT_UNC, "uncorrectable data"},
    {LOGS_ERROR_BIT_IDNF, "address not found"},
    {LOGS_ERROR_BIT_ABRT, "command aborted"},
    {LOGS_ERROR_BIT_OTHER, "device error"},
    {LOGS_STATE_UNKNOWN, "in an unknown state"},
    {LOGS_STATE_SLEEP, "asleep"},
    {LOGS_STATE_STANDBY, "in standby"},
    {LOGS_STATE_ACTIVE, "active or idle"},
    {LOGS_STATE_OFFLINE, "running an off-line scan or self-test"},
    {LOGS_TEST_OFFLINE, "Off-line scan"},
    {LOGS_TEST_SHORT, "Short"},
    {LOGS_TEST_EXTENDED, "Extended"},
    {LOGS_TEST_CONVEYANCE, "Conveyance"},
    {LOGS_TEST_SELECTIVE, "Selective"},
    {LOGS_TEST_VENDOR, "Vendor specific"},
    {LOGS_TEST_OTHER, "Test %s"},
    {LOGS_TEST_CAPTIVE, "%s (captive)"},
    {LOGS_RESULT_OTHER, "Result %s"},
    {LOGS_LAST_TEST, "Last finished test in the drive's log: %s, %s at %s life hours."},
    {LOGS_SCT_CURRENT, "Current temperature"},
    {LOGS_SCT_POWER_CYCLE, "Since power-on: lowest / highest"},
    {LOGS_SCT_LIFETIME, "Lifetime: lowest / highest"},
    {LOGS_SCT_OVER, "Times over the limit"},
    {LOGS_SCT_UNDER, "Times under the limit"},
    {LOGS_NO_VALUE, "no value"},
    {LOGS_PROBLEM_READ_FAILED, "the drive did not return it"},
    {LOGS_PROBLEM_CHECKSUM, "a sector has a wrong checksum"},
    {LOGS_PROBLEM_REVISION, "unknown revision"},
    {LOGS_PROBLEM_INDEX, "its index points outside the log"},
    {LOGS_PROBLEM_SIZE, "unexpected size"},
    {LOGS_PROBLEM_GARBAGE, "it holds values no drive writes"},
    {LOGS_PROBLEM_PAGE, "a page answered as another page"},
    {LOGS_PROBLEM_ASLEEP, "not read: the drive is in standby"},
    {LOGS_PROBLEM_NOT_CARRIED, "the connection to the drive cannot carry the command"},
    {LOGS_UNIT_HOURS, "hours"},
    {LOGS_UNIT_MINUTES, "minutes"},
    {LOGS_UNIT_CELSIUS, "°C"},
    {LOGS_UNIT_PERCENT, "%"},
    {LOGS_UNIT_MS, "ms"},
    {LOGS_STAT_UNKNOWN, "Page %s, offset %s"},
    {LOGS_STAT_POWER_ON_RESETS, "Lifetime power-on resets"},
    {LOGS_STAT_POWER_ON_HOURS, "Power-on hours"},
    {LOGS_STAT_SECTORS_WRITTEN, "Logical sectors written"},
    {LOGS_STAT_WRITE_COMMANDS, "Write commands"},
    {LOGS_STAT_SECTORS_READ, "Logical sectors read"},
    {LOGS_STAT_READ_COMMANDS, "Read commands"},
    {LOGS_STAT_TIMESTAMP, "Date and time stamp"},
    {LOGS_STAT_PENDING_ERRORS, "Pending errors"},
    {LOGS_STAT_WORKLOAD, "Workload utilization"},
    {LOGS_STAT_UTILIZATION_RATE, "Utilization usage rate"},
    {LOGS_STAT_RESOURCE_AVAILABILITY, "Resource availability"},
    {LOGS_STAT_RANDOM_WRITE_RESOURCES, "Random write resources used"},
    {LOGS_STAT_FREE_FALL_EVENTS, "Free-fall events detected"},
    {LOGS_STAT_SHOCK_EVENTS, "Overlimit shock events"},
    {LOGS_STAT_SPINDLE_HOURS, "Spindle motor power-on hours"},
    {LOGS_STAT_HEAD_FLYING_HOURS, "Head flying hours"},
    {LOGS_STAT_HEAD_LOADS, "Head load events"},
    {LOGS_STAT_REALLOCATED, "Reallocated logical sectors"},
    {LOGS_STAT_READ_RECOVERY, "Read recovery attempts"},
    {LOGS_STAT_START_FAILURES, "Mechanical start failures"},
    {LOGS_STAT_REALLOCATION_CANDIDATES, "Reallocation candidate logical sectors"},
    {LOGS_STAT_UNLOADS, "High priority unload events"},
    {LOGS_STAT_UNCORRECTABLE, "Reported uncorrectable errors"},
    {LOGS_STAT_ABORTED_RESETS, "Resets between command acceptance and completion"},
    {LOGS_STAT_PHYSICAL_ELEMENT, "Physical element status changed"},
    {LOGS_STAT_TEMP_CURRENT, "Current temperature"},
    {LOGS_STAT_TEMP_AVG_SHORT, "Average short-term temperature"},
    {LOGS_STAT_TEMP_AVG_LONG, "Average long-term temperature"},
    {LOGS_STAT_TEMP_MAX, "Highest temperature"},
    {LOGS_STAT_TEMP_MIN, "Lowest temperature"},
    {LOGS_STAT_TEMP_MAX_AVG_SHORT, "Highest average short-term temperature"},
    {LOGS_STAT_TEMP_MIN_AVG_SHORT, "Lowest average short-term temperature"},
    {LOGS_STAT_TEMP_MAX_AVG_LONG, "Highest average long-term temperature"},
    {LOGS_STAT_TEMP_MIN_AVG_LONG, "Lowest average long-term temperature"},
    {LOGS_STAT_TIME_OVER_TEMP, "Time over the temperature limit"},
    {LOGS_STAT_SPEC_MAX_TEMP, "Specified maximum operating temperature"},
    {LOGS_STAT_TIME_UNDER_TEMP, "Time under the temperature limit"},
    {LOGS_STAT_SPEC_MIN_TEMP, "Specified minimum operating temperature"},
    {LOGS_STAT_HARDWARE_RESETS, "Hardware resets"},
    {LOGS_STAT_ASR_EVENTS, "Asynchronous signal recovery events"},
    {LOGS_STAT_CRC_ERRORS, "Interface CRC errors"},
    {LOGS_STAT_ENDURANCE_USED, "Percentage used endurance indicator"},
    {LOGS_RESULT_0, "Completed without error"},
    {LOGS_RESULT_1, "Aborted by the host"},
    {LOGS_RESULT_2, "Interrupted by a reset"},
    {LOGS_RESULT_3, "Fatal or unknown error"},
    {LOGS_RESULT_4, "Failed: unknown element"},
    {LOGS_RESULT_5, "Failed: electrical element"},
    {LOGS_RESULT_6, "Failed: servo or seek element"},
    {LOGS_RESULT_7, "Failed: read element"},
    {LOGS_RESULT_8, "Failed: suspected handling damage"},
    {LOGS_RESULT_15, "In progress"},
};

// Names one device statistic by where it sits, as a page number and an offset within that page,
// together with the unit its value is shown in.
struct StatisticName {
  int page;
  int offset;
  AppKey key;
  // LogUnitKey turns this into a unit text; kCount means the value is printed with no unit.
  LogUnit unit;
};

// Matched on the exact page and offset pair. Within each page the offsets run in steps of 8 from
// 0x08, and only pages 1 to 7 appear, so any other pair has no name.
const StatisticName kStatistics[] = {
    {1, 0x08, LOGS_STAT_POWER_ON_RESETS, LogUnit::kCount},
    {1, 0x10, LOGS_STAT_POWER_ON_HOURS, LogUnit::kHours},
    {1, 0x18, LOGS_STAT_SECTORS_WRITTEN, LogUnit::kCount},
    {1, 0x20, LOGS_STAT_WRITE_COMMANDS, LogUnit::kCount},
    {1, 0x28, LOGS_STAT_SECTORS_READ, LogUnit::kCount},
    {1, 0x30, LOGS_STAT_READ_COMMANDS, LogUnit::kCount},
    {1, 0x38, LOGS_STAT_TIMESTAMP, LogUnit::kMilliseconds},
    {1, 0x40, LOGS_STAT_PENDING_ERRORS, LogUnit::kCount},
    {1, 0x48, LOGS_STAT_WORKLOAD, LogUnit::kPercent},
    {1, 0x50, LOGS_STAT_UTILIZATION_RATE, LogUnit::kPercent},
    {1, 0x58, LOGS_STAT_RESOURCE_AVAILABILITY, LogUnit::kCount},
    {1, 0x60, LOGS_STAT_RANDOM_WRITE_RESOURCES, LogUnit::kCount},
    {2, 0x08, LOGS_STAT_FREE_FALL_EVENTS, LogUnit::kCount},
    {2, 0x10, LOGS_STAT_SHOCK_EVENTS, LogUnit::kCount},
    {3, 0x08, LOGS_STAT_SPINDLE_HOURS, LogUnit::kHours},
    {3, 0x10, LOGS_STAT_HEAD_FLYING_HOURS, LogUnit::kHours},
    {3, 0x18, LOGS_STAT_HEAD_LOADS, LogUnit::kCount},
    {3, 0x20, LOGS_STAT_REALLOCATED, LogUnit::kCount},
    {3, 0x28, LOGS_STAT_READ_RECOVERY, LogUnit::kCount},
    {3, 0x30, LOGS_STAT_START_FAILURES, LogUnit::kCount},
    {3, 0x38, LOGS_STAT_REALLOCATION_CANDIDATES, LogUnit::kCount},
    {3, 0x40, LOGS_STAT_UNLOADS, LogUnit::kCount},
    {4, 0x08, LOGS_STAT_UNCORRECTABLE, LogUnit::kCount},
    {4, 0x10, LOGS_STAT_ABORTED_RESETS, LogUnit::kCount},
    {4, 0x18, LOGS_STAT_PHYSICAL_ELEMENT, LogUnit::kCount},
    {5, 0x08, LOGS_STAT_TEMP_CURRENT, LogUnit::kCelsius},
    {5, 0x10, LOGS_STAT_TEMP_AVG_SHORT, LogUnit::kCelsius},
    {5, 0x18, LOGS_STAT_TEMP_AVG_LONG, LogUnit::kCelsius},
    {5, 0x20, LOGS_STAT_TEMP_MAX, LogUnit::kCelsius},
    {5, 0x28, LOGS_STAT_TEMP_MIN, LogUnit::kCelsius},
    {5, 0x30, LOGS_STAT_TEMP_MAX_AVG_SHORT, LogUnit::kCelsius},
    {5, 0x38, LOGS_STAT_TEMP_MIN_AVG_SHORT, LogUnit::kCelsius},
    {5, 0x40, LOGS_STAT_TEMP_MAX_AVG_LONG, LogUnit::kCelsius},
    {5, 0x48, LOGS_STAT_TEMP_MIN_AVG_LONG, LogUnit::kCelsius},
    {5, 0x50, LOGS_STAT_TIME_OVER_TEMP, LogUnit::kMinutes},
    {5, 0x58, LOGS_STAT_SPEC_MAX_TEMP, LogUnit::kCelsius},
    {5, 0x60, LOGS_STAT_TIME_UNDER_TEMP, LogUnit::kMinutes},
    {5, 0x68, LOGS_STAT_SPEC_MIN_TEMP, LogUnit::kCelsius},
    {6, 0x08, LOGS_STAT_HARDWARE_RESETS, LogUnit::kCount},
    {6, 0x10, LOGS_STAT_ASR_EVENTS, LogUnit::kCount},
    {6, 0x18, LOGS_STAT_CRC_ERRORS, LogUnit::kCount},
    {7, 0x08, LOGS_STAT_ENDURANCE_USED, LogUnit::kPercent},
};

}  // namespace

// Linear scan of kEnglish. A key that is not in the table gives an empty string rather than null,
// so the result is never null.
const char* EnglishLogText(AppKey key) {
  for (const English& e : kEnglish)
    if (e.key == key) return e.text;
  return "";
}

// Lists the key of every row of kEnglish in table order, one per row, so its length equals the
// number of rows.
std::vector<AppKey> LogTextKeys() {
  std::vector<AppKey> keys;
  for (const English& e : kEnglish) keys.push_back(e.key);
  return keys;
}

// Maps a self-test code to its type key. captive is written on every call, NVMe codes included
// (where it is set false), so it must point to a valid bool.
AppKey SelfTestTypeKey(int code, bool nvme, bool* captive) {
  *captive = !nvme && code >= 0x81 && code <= 0x84;
  // Captive codes are folded back to 1 to 4 so both kinds share the cases below.
  const int c = *captive ? code - 0x80 : code;
  // NVMe names only codes 1, 2 and 0x0E; every other value, 0 included, falls to LOGS_TEST_OTHER.
  if (nvme) {
    if (c == 1) return LOGS_TEST_SHORT;
    if (c == 2) return LOGS_TEST_EXTENDED;
    if (c == 0x0E) return LOGS_TEST_VENDOR;
    return LOGS_TEST_OTHER;
  }
  switch (c) {
    case 0: return LOGS_TEST_OFFLINE;
    case 1: return LOGS_TEST_SHORT;
    case 2: return LOGS_TEST_EXTENDED;
    case 3: return LOGS_TEST_CONVEYANCE;
    case 4: return LOGS_TEST_SELECTIVE;
    // Codes 0x40 to 0x7E are vendor tests; any other unnamed code, such as 5 or 0x80, gives
    // LOGS_TEST_OTHER.
    default: return c >= 0x40 && c <= 0x7E ? LOGS_TEST_VENDOR : LOGS_TEST_OTHER;
  }
}

// The table index equals the status, so kResults must stay in the order 0 to 8. Status 15 means in
// progress; 9 to 14, negative values and anything above 15 give LOGS_RESULT_OTHER.
AppKey SelfTestResultKey(int ataStatus) {
  static const AppKey kResults[] = {LOGS_RESULT_0, LOGS_RESULT_1, LOGS_RESULT_2,
                                    LOGS_RESULT_3, LOGS_RESULT_4, LOGS_RESULT_5,
                                    LOGS_RESULT_6, LOGS_RESULT_7, LOGS_RESULT_8};
  if (ataStatus >= 0 && ataStatus <= 8) return kResults[ataStatus];
  if (ataStatus == 15) return LOGS_RESULT_15;
  return LOGS_RESULT_OTHER;
}

// Only states 1 to 4 have names; 0, negative values and any other value read as unknown.
AppKey DeviceStateKey(int state) {
  switch (state) {
    case 1: return LOGS_STATE_SLEEP;
    case 2: return LOGS_STATE_STANDBY;
    case 3: return LOGS_STATE_ACTIVE;
    case 4: return LOGS_STATE_OFFLINE;
    default: return LOGS_STATE_UNKNOWN;
  }
}

// Turns the bits of an error register value into keys in the fixed order ICRC, UNC, IDNF, ABRT,
// then OTHER. For example, 0x84 gives ICRC and ABRT, and 0x41 gives UNC then OTHER.
std::vector<AppKey> ErrorBitKeys(int error) {
  std::vector<AppKey> keys;
  if (error & 0x80) keys.push_back(LOGS_ERROR_BIT_ICRC);
  if (error & 0x40) keys.push_back(LOGS_ERROR_BIT_UNC);
  if (error & 0x10) keys.push_back(LOGS_ERROR_BIT_IDNF);
  if (error & 0x04) keys.push_back(LOGS_ERROR_BIT_ABRT);
  // 0x2B covers the bits 0x01, 0x02, 0x08 and 0x20, which have no name of their own. OTHER is also
  // added when no named bit is set, so an error of 0 still yields one key and the list is never
  // empty.
  if ((error & 0x2B) != 0 || keys.empty()) keys.push_back(LOGS_ERROR_BIT_OTHER);
  return keys;
}

// kProblems is indexed by the problem code, so its order must follow the codes: 0 and 1 both give
// the read-failed text, and 9 gives the not-carried text.
AppKey LogProblemKey(int problem) {
  static const AppKey kProblems[] = {LOGS_PROBLEM_READ_FAILED, LOGS_PROBLEM_READ_FAILED,
                                     LOGS_PROBLEM_CHECKSUM,    LOGS_PROBLEM_REVISION,
                                     LOGS_PROBLEM_INDEX,       LOGS_PROBLEM_SIZE,
                                     LOGS_PROBLEM_GARBAGE,     LOGS_PROBLEM_PAGE,
                                     LOGS_PROBLEM_ASLEEP,      LOGS_PROBLEM_NOT_CARRIED};
  // A negative or too large code, such as -1 or 10, falls back to the read-failed text instead of
  // reading past the end of the table.
  if (problem >= 0 && problem < static_cast<int>(std::size(kProblems))) return kProblems[problem];
  return LOGS_PROBLEM_READ_FAILED;
}

// Linear search over kStatistics. Returns the name key with its unit, or nullopt when the page and
// offset pair is not listed, such as page 1 offset 0x00 or any offset on page 8.
std::optional<std::pair<AppKey, LogUnit>> StatisticNameKey(int page, int offset) {
  for (const StatisticName& s : kStatistics)
    if (s.page == page && s.offset == offset) return std::make_pair(s.key, s.unit);
  return std::nullopt;
}

// Counts carry no unit text, so kCount gives nullopt; every other unit has its own key.
std::optional<AppKey> LogUnitKey(LogUnit unit) {
  switch (unit) {
    case LogUnit::kHours: return LOGS_UNIT_HOURS;
    case LogUnit::kMinutes: return LOGS_UNIT_MINUTES;
    case LogUnit::kCelsius: return LOGS_UNIT_CELSIUS;
    case LogUnit::kPercent: return LOGS_UNIT_PERCENT;
    case LogUnit::kMilliseconds: return LOGS_UNIT_MS;
    case LogUnit::kCount: return std::nullopt;
  }
  // Reached only by a LogUnit value that none of the cases above name.
  return std::nullopt;
}

// Gives a fixed name for each command code listed below; any other code gives nullptr, which the
// caller has to check before printing.
const char* AtaCommandName(int command) {
  switch (command) {
    case 0x06: return "DATA SET MANAGEMENT";
    case 0x20: return "READ SECTOR(S)";
    case 0x24: return "READ SECTOR(S) EXT";
    case 0x25: return "READ DMA EXT";
    case 0x2F: return "READ LOG EXT";
    case 0x30: return "WRITE SECTOR(S)";
    case 0x34: return "WRITE SECTOR(S) EXT";
    case 0x35: return "WRITE DMA EXT";
    case 0x40: return "READ VERIFY SECTOR(S)";
    case 0x42: return "READ VERIFY SECTOR(S) EXT";
    case 0x60: return "READ FPDMA QUEUED";
    case 0x61: return "WRITE FPDMA QUEUED";
    case 0xB0: return "SMART";
    case 0xC8: return "READ DMA";
    case 0xCA: return "WRITE DMA";
    case 0xE7: return "FLUSH CACHE";
    case 0xEA: return "FLUSH CACHE EXT";
    case 0xEC: return "IDENTIFY DEVICE";
    case 0xEF: return "SET FEATURES";
    default: return nullptr;
  }
}

}  // namespace sw
