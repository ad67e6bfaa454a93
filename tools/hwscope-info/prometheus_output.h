// The survey in the Prometheus text exposition format (version 0.0.4), for
// node_exporter's textfile collector. Metric and label names are fixed:
// dashboards and alert rules rely on them.
#pragma once

#include <string>

#include "drive_survey.h"

namespace hwscope_info {

struct RunFacts {
  double finishedAt = 0;       // seconds since 1970
  double durationSeconds = 0;  // from the start of the library to the end of the survey
};

// Every drive of a survey.
std::string PrometheusText(const Survey& survey, const RunFacts& run);

// A run in which the library did not start (initResult: its code): the run
// metrics only, so that the failure shows instead of old drive data.
std::string PrometheusFailureText(int initResult, const RunFacts& run);

// A label value as the format writes it between its quotes: backslash,
// double quote and line feed escaped; text that is not UTF-8 has its bad
// bytes replaced by U+FFFD.
std::string EscapeLabelValue(const std::string& value);

}  // namespace hwscope_info
