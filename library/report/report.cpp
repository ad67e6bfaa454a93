// ExportReport: writes the text report of one drive.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "engine/smart_info.h"
#include "frame/log.h"
#include "report/report_sections.h"

namespace hwscope {

int CSMARTInfo::ExportReport(const wchar_t* path, int device, const wchar_t* header, int writeHeader,
                             int options, int historyAttrId) {
  // The device is checked first, so an invalid device never creates or truncates the file.
  int rc = IsValidPhysicalDevice(device);
  if (rc != 0) return rc;
  std::FILE* file = path ? std::fopen(common::ToUtf8(path).c_str(), "wb") : nullptr;
  if (!file) {
    // A null path has no errno from fopen, so ENOENT is logged in its place.
    int e = path ? errno : ENOENT;
    Logf("%s error.  Error: %d \"%s\"", "fopen", e, std::strerror(e));
    return HWSCOPE_E_FILE_OPEN;
  }
  Logf("Exporting info for Device %d", device);
  report::ReportSource src{*this, device, DeviceRecord(device), {}, DriveRow(), false};
  // If GetDeviceInfo fails, the info is zeroed, so the sections print zeros rather than
  // uninitialized fields.
  if (GetDeviceInfo(&src.info, device) != 0) std::memset(&src.info, 0, sizeof src.info);
  if (const DriveRow* row = RowOf(device)) src.row = *row;
  src.nvme = IsNvmeDevice(device);
  bool written = false;
  {
    // The writer lives in this block, so it is destroyed before fclose runs.
    report::ReportWriter out(file);
    report::WriteHead(out, src, header, writeHeader != 0);
    // Option bits: 1 for details, 2 for the attribute table, 4 for history, and
    // HWSCOPE_REPORT_LOGS for logs. The head is always written; options of 0 give the head and a
    // final newline.
    if (options & 1) report::WriteDetails(out, src);
    if (options & 2) report::WriteAttributeTable(out, src);
    if (options & 4) report::WriteHistory(out, src, historyAttrId);
    if (options & HWSCOPE_REPORT_LOGS) report::WriteLogs(out, src);
    out.Text(L"\n");
    written = out.Flush();
    if (!written) Logf("%s error.  Error: %d \"%s\"", "fwrite", errno, std::strerror(errno));
  }
  // The last buffered bytes go out here; a full disk shows only now.
  if (std::fclose(file) != 0 && written) {
    written = false;
    Logf("%s error.  Error: %d \"%s\"", "fclose", errno, std::strerror(errno));
  }
  // A report cut short is not reported as written.
  return written ? 0 : HWSCOPE_E_FILE_WRITE;
}

}  // namespace hwscope
