/*
 * Renders a Survey as Prometheus text exposition. Each metric is gathered in a Family, which keeps
 * its samples as text and prints its HELP and TYPE lines only when it has a sample. PrometheusText
 * adds the run metrics, then the per-drive and per-attribute families, then LogFamilies' log
 * families, and Render joins them in that order. PrometheusFailureText gives only the run metrics
 * and the library's error code. Every label value passes through EscapeLabelValue, which escapes
 * backslash, quote and newline and puts U+FFFD in place of malformed UTF-8.
 */
#include "prometheus_output.h"

#include "common/drive_log_texts.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

namespace hwscope_info {
namespace {

// NVMe health-log position of the percentage of the rated life used.
constexpr int kNvmePercentageUsed = 4;

// One metric family: HELP and TYPE, then its samples; a family without
// samples is left out.
class Family {
 public:
  // The three pointers are kept, not copied; every caller here passes string literals, which
  // outlive the Family.
  Family(const char* name, const char* type, const char* help)
      : name_(name), type_(type), help_(help) {}

  // Each sample is one line, "name{labels} value"; empty labels give "name value", as for the run
  // metrics.
  void Add(const std::string& labels, const std::string& value) {
    samples_ += name_;
    if (!labels.empty()) samples_ += "{" + labels + "}";
    samples_ += " " + value + "\n";
  }

  // A family no drive supplied prints nothing, so the metric is absent rather than an empty
  // HELP/TYPE block.
  void AppendTo(std::string* out) const {
    if (samples_.empty()) return;
    *out += "# HELP " + std::string(name_) + " " + help_ + "\n";
    *out += "# TYPE " + std::string(name_) + " " + type_ + "\n";
    *out += samples_;
  }

 private:
  const char* name_;
  const char* type_;
  const char* help_;
  std::string samples_;
};

// Label("device", "3") gives device="3", with the value escaped.
std::string Label(const char* name, const std::string& value) {
  return std::string(name) + "=\"" + EscapeLabelValue(value) + "\"";
}

std::string Join(std::initializer_list<std::string> labels) {
  std::string out;
  // A comma goes before each label once the output is non-empty: Join({a, b}) gives "a,b".
  for (const std::string& l : labels) out += (out.empty() ? "" : ",") + l;
  return out;
}

// One overload per integer type, so each prints in full through std::to_string; a uint64 raw value
// above the int64 range is printed unchanged.
std::string Number(std::int64_t value) { return std::to_string(value); }
std::string Number(std::uint64_t value) { return std::to_string(value); }
std::string Number(int value) { return std::to_string(value); }

// The name of a known device statistic as a label value: its string key
// without the prefix, in lower case ("power_on_hours").
std::optional<std::string> StatisticMetricName(int page, int offset) {
  // An unknown page and offset give nullopt, so that statistic gets no series at all.
  const auto known = sw::StatisticNameKey(page, offset);
  if (!known) return std::nullopt;
  std::string name = sw::kAppKeyNames[known->first];
  // The first characters, as many as "LOGS_STAT_" has, are dropped and ASCII capitals lowered:
  // LOGS_STAT_POWER_ON_HOURS gives power_on_hours.
  name.erase(0, std::string("LOGS_STAT_").size());
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name;
}

std::string Seconds(double value, int decimals) {
  char text[64];
  // Fixed decimals: Seconds(12.5, 3) gives "12.500".
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Three families, each with one unlabelled sample: success as 1 or 0, the finish time to
// milliseconds and the duration to microseconds.
void AddRunMetrics(bool success, const RunFacts& run, std::vector<Family>* families) {
  Family ok("spindlewatch_run_success", "gauge",
            "1 when the device library started and the drives were read, 0 when it did not.");
  ok.Add("", success ? "1" : "0");
  Family last("spindlewatch_last_run_timestamp_seconds", "gauge",
              "When hwscope-info finished reading the drives, in seconds since 1970.");
  last.Add("", Seconds(run.finishedAt, 3));
  Family duration("spindlewatch_run_duration_seconds", "gauge",
                  "How long starting the device library and reading every drive took.");
  duration.Add("", Seconds(run.durationSeconds, 6));
  families->push_back(ok);
  families->push_back(last);
  families->push_back(duration);
}

std::string Render(const std::vector<Family>& families) {
  std::string out;
  for (const Family& f : families) f.AppendTo(&out);
  return out;
}

// Appends the UTF-8 sequence at text[*i] (or U+FFFD for a bad byte) to out.
void CopyCharacter(const std::string& text, std::size_t* i, std::string* out) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(*i);
  std::size_t length = 0;
  char32_t c = 0;
  // ASCII is copied as is; leads 0xC0, 0xC1, 0xF5 to 0xFF and stray continuation bytes leave
  // length at 0 and so count as bad.
  if (lead < 0x80) {
    out->push_back(static_cast<char>(lead));
    ++*i;
    return;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  }
  // The whole sequence must fit in text and each following byte must be 10xxxxxx. Example: C3 A9
  // gives c = (0x03 << 6) | 0x29 = 0xE9, length 2, copied.
  bool good = length != 0 && *i + length <= text.size();
  for (std::size_t k = 1; good && k < length; ++k) {
    good = (byte(*i + k) & 0xC0) == 0x80;
    c = (c << 6) | (byte(*i + k) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  good = good && !(length == 3 && c < 0x800) && !(length == 4 && c < 0x10000) &&
         !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
  // A bad sequence consumes only its lead byte, so the bytes after it are judged afresh: E2 28
  // yields U+FFFD and then "(".
  if (!good) {
    *out += "\xEF\xBF\xBD";
    ++*i;
    return;
  }
  out->append(text, *i, length);
  *i += length;
}

}  // namespace

// Each character is handled once: the three escapes of the exposition format, else CopyCharacter,
// which moves i past a whole UTF-8 sequence.
std::string EscapeLabelValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    switch (value[i]) {
      case '\\': out += "\\\\"; ++i; break;
      case '"': out += "\\\""; ++i; break;
      case '\n': out += "\\n"; ++i; break;
      default: CopyCharacter(value, &i, &out);
    }
  }
  return out;
}

// The drive's logs: its last finished self-test, its error count, its
// lifetime highest temperature and its named device statistics.
std::vector<Family> LogFamilies(const Survey& survey) {
  Family testStatus("spindlewatch_self_test_last_status", "gauge",
                    "Result of the newest finished self-test in the drive's log, in the ATA status "
                    "values (0 passed, 1 aborted, 2 interrupted, 3-8 failed; NVMe results mapped).");
  Family testTime("spindlewatch_self_test_last_power_on_seconds", "gauge",
                  "The drive's power-on time when its newest finished self-test ended (the log "
                  "keeps whole hours).");
  Family errors("spindlewatch_error_log_errors", "gauge",
                "Errors the drive's error log counts (ATA device error count; NVMe error "
                "information log entries).");
  Family maxTemperature("spindlewatch_lifetime_max_temperature_celsius", "gauge",
                        "Highest temperature the drive has recorded in its life (SCT status, else "
                        "device statistics).");
  Family statistic("spindlewatch_device_statistic", "gauge",
                   "A device statistic of the drive (ATA log 04h), by page, offset and name.");
  for (const DriveReport& d : survey.drives) {
    // A drive whose logs were not read contributes no log series.
    if (!d.logs) continue;
    const std::string device = Label("device", Number(d.device));
    const HwscopeSelfTestLog& t = d.logs->selfTest;
    // The first entry in log order whose ataStatus is not 15 gives both self-test samples, and the
    // break keeps it to one per drive.
    for (int i = 0; i < t.count; ++i) {
      if (t.entries[i].ataStatus == 15) continue;  // still running
      testStatus.Add(device, Number(t.entries[i].ataStatus));
      // Hours become seconds: 1200 hours gives 4320000.
      testTime.Add(device, Number(static_cast<std::uint64_t>(t.entries[i].lifetimeHours) * 3600));
      break;
    }
    // The error count is reported only from a read error log.
    if (d.logs->errors.log.state == HWSCOPE_LOG_READ)
      errors.Add(device, Number(static_cast<std::uint64_t>(d.logs->errors.count)));
    std::optional<int> highest;
    // The SCT lifetime maximum comes first when its log was read and holds a temperature.
    if (d.logs->sct.lifetimeMax != HWSCOPE_LOG_NO_TEMPERATURE && d.logs->sct.log.state == HWSCOPE_LOG_READ)
      highest = d.logs->sct.lifetimeMax;
    const HwscopeDeviceStatistics& s = d.logs->statistics;
    for (int i = 0; i < s.count; ++i) {
      const HwscopeStatistic& st = s.statistics[i];
      if (!st.valid) continue;
      const std::optional<std::string> name = StatisticMetricName(st.page, st.offset);
      if (!name) continue;
      // Device statistic page 5, offset 0x20 stands in for the maximum only when SCT gave none; it
      // still gets its own statistic series too.
      if (st.page == 5 && st.offset == 0x20 && !highest) highest = static_cast<int>(st.value);
      statistic.Add(Join({device, Label("page", Number(st.page)), Label("offset", Number(st.offset)),
                          Label("statistic", *name)}),
                    Number(static_cast<std::int64_t>(st.value)));
    }
    if (highest) maxTemperature.Add(device, Number(*highest));
  }
  // The families print in this order after the drive families.
  return {testStatus, testTime, errors, maxTemperature, statistic};
}

std::string PrometheusText(const Survey& survey, const RunFacts& run) {
  Family info("spindlewatch_device_info", "gauge",
              "A physical drive the device library found; always 1. The device label is the "
              "library's device number.");
  Family capacity("spindlewatch_device_capacity_bytes", "gauge",
                  "Capacity of the drive in bytes: its sectors times the logical sector size.");
  Family smart("spindlewatch_device_smart_available", "gauge",
               "1 when the drive's SMART data was read, else 0.");
  Family asleep("spindlewatch_device_asleep", "gauge",
                "1 when the drive was in standby or asleep and left unread (--no-wake), else 0.");
  Family lastRead("spindlewatch_device_last_read_timestamp_seconds", "gauge",
                  "When the drive's data was read, in seconds since 1970: this run, or for a "
                  "drive left asleep an earlier read or its last history recording.");
  Family smartOk("spindlewatch_device_smart_ok", "gauge",
                 "0 when an attribute is at or below its threshold or an NVMe critical warning "
                 "bit is set, else 1.");
  Family health("spindlewatch_device_health", "gauge",
                "The drive's health: 0 OK, 1 warning (watch it, back it up), 2 failing (replace "
                "it).");
  Family reason("spindlewatch_device_health_reason", "gauge",
                "A reason of the drive's health level, by kind, attribute or NVMe field id and "
                "finding; the value is its level (1 warning, 2 failing).");
  Family temperature("spindlewatch_temperature_celsius", "gauge",
                     "The drive's temperature (ATA 194, else ATA 190, else the NVMe composite "
                     "temperature).");
  Family percentageUsed("spindlewatch_nvme_percentage_used", "gauge",
                        "NVMe estimate of the drive's rated life used, in percent (may pass 100).");
  Family value("spindlewatch_attribute_value", "gauge", "Normalised current value of an ATA attribute.");
  Family worst("spindlewatch_attribute_worst", "gauge", "Worst normalised value of an ATA attribute.");
  Family threshold("spindlewatch_attribute_threshold", "gauge",
                   "Threshold of an ATA attribute (0: none).");
  Family raw("spindlewatch_attribute_raw", "gauge",
             "Raw value of an ATA attribute (48 bits) or an NVMe health value (low 64 bits).");
  Family rawValue("spindlewatch_attribute_raw_value", "gauge",
                  "Raw value of an attribute as its format reads it (drive database, else the "
                  "48-bit number): the temperature, the hours, the count before a slash.");
  Family exceeded("spindlewatch_attribute_threshold_exceeded", "gauge",
                  "1 when the attribute is at or below its threshold (NVMe: the critical warning "
                  "is set), else 0.");
  Family predicted("spindlewatch_attribute_predicted_threshold_timestamp_seconds", "gauge",
                   "When the attribute is predicted to reach its threshold, from the drive's "
                   "recorded history, in seconds since 1970.");

  for (const DriveReport& d : survey.drives) {
    const std::string device = Label("device", Number(d.device));
    info.Add(Join({device, Label("model", d.model.value_or("")),
                   Label("serial", d.serial.value_or("")),
                   Label("firmware", d.firmware.value_or("")),
                   Label("interface", d.interfaceName.value_or("")),
                   Label("bridge", d.bridge.value_or("")), Label("device_node", d.deviceNode),
                   Label("by_id", d.byId)}),
             "1");
    // A readTime of 0 means never read, so no sample is written.
    if (d.readTime > 0) lastRead.Add(device, Number(d.readTime));
    if (d.capacityBytes) capacity.Add(device, Number(*d.capacityBytes));
    smart.Add(device, d.smart ? "1" : "0");
    asleep.Add(device, d.leftAsleep ? "1" : "0");
    // A drive that did not answer has a level and its reason, and no SMART.
    if (!d.smart && d.reasons.empty()) continue;
    health.Add(device, Number(d.levelNumber));
    std::set<std::string> reasons;  // one series per kind, id and finding
    for (const ReasonRow& r : d.reasons) {
      const std::string labels =
          Join({device, Label("kind", r.kind), Label("id", r.id ? Number(*r.id) : std::string()),
                Label("finding", r.finding)});
      // Identical label sets would repeat a series, so the first reason with those labels sets the
      // value; the id label is empty when the reason has none.
      if (reasons.insert(labels).second) reason.Add(labels, r.level == "failing" ? "2" : "1");
    }
    if (!d.smart) continue;
    smartOk.Add(device, d.smartOk ? "1" : "0");
    if (d.celsius) temperature.Add(device, Number(*d.celsius));
    std::set<int> seen;  // a drive that lists an identifier twice gets one series
    for (const AttributeRow& a : d.attributes) {
      // For a repeated identifier only the first row is used.
      if (!seen.insert(a.id).second) continue;
      const std::string labels =
          Join({device, Label("attribute_id", Number(a.id)), Label("attribute_name", a.name)});
      // Current, worst and threshold exist only for ATA rows, and the threshold only when it is
      // known.
      if (!a.nvme) {
        value.Add(labels, Number(a.current));
        worst.Add(labels, Number(a.worst));
        if (a.threshold) threshold.Add(labels, Number(*a.threshold));
      } else if (a.id == kNvmePercentageUsed) {
        // The NVMe percentage-used series takes the raw value and carries only the device label.
        percentageUsed.Add(device, Number(a.raw));
      }
      raw.Add(labels, Number(a.raw));
      rawValue.Add(labels, Number(a.rawValue));
      // No sample when the verdict could not be judged (failing is nullopt).
      if (a.failing) exceeded.Add(labels, *a.failing ? "1" : "0");
      if (a.predictedThreshold) predicted.Add(labels, Number(*a.predictedThreshold));
    }
  }

  std::vector<Family> families;
  AddRunMetrics(true, run, &families);
  // This list fixes the output order after the run metrics.
  for (Family* f : {&info, &capacity, &smart, &asleep, &lastRead, &smartOk, &health, &reason,
                    &temperature, &percentageUsed, &value, &worst, &threshold, &raw, &rawValue,
                    &exceeded, &predicted})
    families.push_back(*f);
  for (const Family& f : LogFamilies(survey)) families.push_back(f);
  return Render(families);
}

// The run-success sample is 0 here and the code keeps its sign: -7002 prints as
// "spindlewatch_run_error_code -7002".
std::string PrometheusFailureText(int initResult, const RunFacts& run) {
  std::vector<Family> families;
  AddRunMetrics(false, run, &families);
  Family code("spindlewatch_run_error_code", "gauge",
              "The device library's result code when it did not start (-7002: no rights to the "
              "drives).");
  code.Add("", Number(initResult));
  families.push_back(code);
  return Render(families);
}

}  // namespace hwscope_info
