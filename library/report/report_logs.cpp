// The drive logs section: read from the drive as the report is written
// (a report is asked for by a person, so a drive in standby is read too).
#include <memory>

#include "common/drive_log_report.h"
#include "common/text.h"
#include "report/report_sections.h"

namespace hwscope::report {

void WriteLogs(ReportWriter& out, ReportSource& src) {
  auto logs = std::make_unique<HwscopeDriveLogs>();
  if (src.engine.ReadLogs(logs.get(), src.device, false) != 0) return;
  out.Text(L"\nDrive Logs\n");
  out.Text(common::FromUtf8(sw::DriveLogsText(*logs)));
}

}  // namespace hwscope::report
