/*
 * Renders a Survey of drives in two forms: an aligned, human-readable report and a JSON document.
 * Both walk the drives in order and read the same DriveReport fields, with the SMART attribute
 * table and optional log section per drive. Absent optional values print as "(unknown)" in text
 * and as JSON null. The text form cuts a drive short when it has no SMART data; the JSON form
 * always carries every key it writes for a drive.
 */
#include "survey_output.h"
#include "common/text.h"

#include "log_output.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

namespace hwscope_info {
namespace {

// NVMe health-log position of the composite temperature (kelvins).
constexpr int kNvmeTemperature = 1;

// Supplies the text to print when an optional field is absent.
std::string Or(const std::optional<std::string>& value, const char* fallback) {
  return value ? *value : fallback;
}

using common::Format;

// The result is empty when localtime_r fails, because text starts zeroed.
std::string LocalTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  char text[64] = {};
  if (localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Lines after the first indented under the label's column.
std::string Indented(const std::string& text) {
  std::string out;
  // Fifteen spaces match the width of "  WARNING:     ", so continuation lines line up under the
  // first.
  for (char c : text) out += c == '\n' ? std::string("\n               ") : std::string(1, c);
  return out;
}

nlohmann::json Optional(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// "  Health:      Warning: reason; reason".
std::string HealthLine(const DriveReport& d) {
  std::string line = "  Health:      " + d.levelText;
  for (std::size_t i = 0; i < d.reasons.size(); ++i) line += (i == 0 ? ": " : "; ") + d.reasons[i].text;
  return line + "\n";
}

}  // namespace

std::string SurveyText(const Survey& survey) {
  std::string out = survey.version + "\n";
  if (!survey.driveDatabase.empty()) out += survey.driveDatabase + "\n";
  out += Format("Detected drives: %d, SMART devices: %d\n", survey.detectedDrives,
                survey.smartDevices);
  for (const DriveReport& d : survey.drives) {
    out += Format("\nDevice %d\n", d.device);
    out += "  Model:       " + Or(d.model, "(unknown)") + "\n";
    out += "  Serial:      " + Or(d.serial, "(unknown)") + "\n";
    out += "  Firmware:    " + Or(d.firmware, "(unknown)") + "\n";
    if (!d.family.empty()) out += "  Family:      " + d.family + "\n";
    if (!d.warning.empty()) out += "  WARNING:     " + Indented(d.warning) + "\n";
    out += "  Interface:   " + Or(d.interfaceName, "(unknown)") +
           (d.solidState ? " (solid state)" : "") + "\n";
    out += "  Bridge:      " + Or(d.bridge, "(unknown)") + "\n";
    if (!d.deviceNode.empty()) out += "  Device:      " + d.deviceNode + "\n";
    if (!d.byId.empty()) out += "  By id:       " + d.byId + "\n";
    if (d.bridgeChoice) out += "  USB bridge:  " + *d.bridgeChoice + "\n";
    // Exact bytes are preferred over the MiB figure: 500107862016 bytes prints "(465.76 GiB)",
    // dividing by 2^30.
    out += "  Capacity:    " +
           (d.capacityBytes ? Format("%" PRIu64 " bytes (%.2f GiB)", *d.capacityBytes,
                                     static_cast<double>(*d.capacityBytes) / 1073741824.0)
            : d.capacityMb ? Format("%" PRIu32 " MiB", *d.capacityMb)
                           : std::string("(unknown)")) +
           "\n";
    std::string volumes;
    // Mount points pair with volumes by index; a missing or empty mount adds nothing, so "sda1
    // (/boot) sda2" is possible.
    for (std::size_t i = 0; i < d.volumes.size(); ++i)
      volumes += (volumes.empty() ? "" : " ") + d.volumes[i] +
                 (i < d.mounts.size() && !d.mounts[i].empty() ? " (" + d.mounts[i] + ")" : "");
    out += "  Volumes:     " + (volumes.empty() ? std::string("(none)") : volumes) + "\n";
    if (d.powerMode) out += "  Power mode:  " + *d.powerMode + "\n";
    // A sleeping drive prints its last stored SMART data if there is any, otherwise nothing more
    // for that drive.
    if (d.leftAsleep) {
      out += std::string("  SMART:       not read: in standby") +
             (d.smart ? ", the data of its last read follow" : "") +
             (d.readTime > 0 ? " (read " + LocalTime(d.readTime) + ")" : "") + "\n";
      if (!d.smart) continue;
    }
    // A positive noAnswerMs tells a timeout apart from a drive that simply has no SMART; health
    // reasons may still exist and are printed.
    if (!d.smart) {
      out += d.noAnswerMs > 0
                 ? Format("  SMART:       not responding: no answer within %d ms (%d)\n", d.noAnswerMs,
                          d.smartCode)
                 : Format("  SMART:       not available (%d)\n", d.smartCode);
      if (!d.reasons.empty()) out += HealthLine(d);
      continue;
    }
    out += Format("  SMART:       %zu attributes, %s\n", d.attributes.size(),
                  d.smartOk ? "passed" : "FAILING");
    out += HealthLine(d);
    if (d.celsius) out += Format("  Temperature: %d C\n", *d.celsius);
    out += "   ID  Name                                    Cur  Wst  Thr  Exceeded  Raw\n";
    for (const AttributeRow& a : d.attributes) {
      // Subtracting 273 from a kelvin value gives Celsius: raw 310 prints "310 K (37 C)"; NVMe
      // rows have no current, worst or threshold columns.
      if (a.nvme) {
        // The composite temperature is in kelvins: it says so, with Celsius.
        const std::string raw =
            a.id == kNvmeTemperature && a.raw > 0
                ? Format("%" PRIu64 " K (%d C)", a.raw, static_cast<int>(a.raw) - 273)
                : a.rawText;
        out += Format("  %3d  %-38s %4s %4s %4s  %-8s  %s\n", a.id, a.name.c_str(), "-", "-", "-",
                      "-", raw.c_str());
      } else {
        const std::string threshold = a.threshold ? std::to_string(*a.threshold) : "-";
        out += Format("  %3d  %-38s %4d %4d %4s  %-8s  %s\n", a.id, a.name.c_str(), a.current,
                      a.worst, threshold.c_str(), a.exceeded ? "yes" : "no", a.rawText.c_str());
      }
    }
    if (d.logs) out += LogsText(*d.logs);
  }
  return out;
}

// Keys are written even when empty (as null), so consumers can rely on the shape of each drive
// object.
std::string SurveyJson(const Survey& survey) {
  nlohmann::json root;
  root["version"] = survey.version;
  root["detected_drives"] = survey.detectedDrives;
  root["smart_devices"] = survey.smartDevices;
  root["drive_database"] = survey.driveDatabase;
  root["devices"] = nlohmann::json::array();
  for (const DriveReport& d : survey.drives) {
    nlohmann::json drive;
    drive["device"] = d.device;
    drive["model"] = Optional(d.model);
    drive["serial"] = Optional(d.serial);
    drive["firmware"] = Optional(d.firmware);
    drive["model_family"] = d.family.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.family);
    if (!d.warning.empty()) drive["warning"] = d.warning;
    drive["interface"] = Optional(d.interfaceName);
    drive["bridge"] = Optional(d.bridge);
    if (d.bridgeChoice) drive["usb_bridge"] = *d.bridgeChoice;
    drive["solid_state"] = d.solidState;
    drive["capacity_mb"] = d.capacityMb ? nlohmann::json(*d.capacityMb) : nlohmann::json(nullptr);
    drive["capacity_bytes"] =
        d.capacityBytes ? nlohmann::json(*d.capacityBytes) : nlohmann::json(nullptr);
    drive["volumes"] = d.volumes;
    drive["mount_points"] = nlohmann::json::array();
    // mount_points has one entry per volume, null where no mount is known, so the two arrays line
    // up by index.
    for (std::size_t i = 0; i < d.volumes.size(); ++i)
      drive["mount_points"].push_back(i < d.mounts.size() && !d.mounts[i].empty()
                                          ? nlohmann::json(d.mounts[i])
                                          : nlohmann::json(nullptr));
    drive["device_node"] = d.deviceNode.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.deviceNode);
    drive["by_id"] = d.byId.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.byId);
    drive["read_time"] = d.readTime > 0 ? nlohmann::json(d.readTime) : nlohmann::json(nullptr);
    drive["power_mode"] = Optional(d.powerMode);
    drive["left_asleep"] = d.leftAsleep;
    drive["smart"] = d.smart;
    // smart_code appears only without SMART data and smart_ok only with it, so exactly one of the
    // two is present.
    if (!d.smart) drive["smart_code"] = d.smartCode;
    drive["no_answer_ms"] = d.noAnswerMs > 0 ? nlohmann::json(d.noAnswerMs) : nlohmann::json(nullptr);
    if (d.smart) drive["smart_ok"] = d.smartOk;
    // The verdict object is written when SMART was read or there is a reason to show, matching
    // when the text form prints a Health line.
    if (d.smart || !d.reasons.empty()) {
      nlohmann::json reasons = nlohmann::json::array();
      for (const ReasonRow& r : d.reasons) {
        nlohmann::json reason{{"kind", r.kind}};
        if (r.id) reason["id"] = *r.id;
        reason["text"] = r.text;
        reasons.push_back(reason);
      }
      drive["verdict"] = {{"level", d.level}, {"reasons", reasons}};
    }
    drive["temperature_celsius"] = d.celsius ? nlohmann::json(*d.celsius) : nlohmann::json(nullptr);
    drive["attributes"] = nlohmann::json::array();
    for (const AttributeRow& a : d.attributes) {
      nlohmann::json attribute{{"id", a.id},           {"name", a.name},   {"nvme", a.nvme},
                               {"current", a.current}, {"worst", a.worst}, {"threshold", a.threshold ? nlohmann::json(*a.threshold) : nlohmann::json(nullptr)},
                               {"raw", a.raw},         {"exceeded", a.exceeded},
                               {"raw_value", a.rawValue}, {"raw_format", a.rawFormat},
                               {"raw_text", a.rawText}};
      if (a.failing) attribute["failing"] = *a.failing;
      if (a.predictedThreshold) attribute["predicted_threshold_time"] = *a.predictedThreshold;
      drive["attributes"].push_back(attribute);
    }
    if (d.logs) AddLogsJson(*d.logs, &drive);
    root["devices"].push_back(drive);
  }
  // Indented by two spaces; the replace handler turns invalid UTF-8 in drive strings into U+FFFD
  // instead of letting dump throw.
  return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace hwscope_info
