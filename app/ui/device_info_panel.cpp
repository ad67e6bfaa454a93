/*
 * Shows one device's details in a two-column report list. It shows a single-row placeholder when
 * no device is selected or the drive is asleep, or fills the list from the health queries and
 * hwscope partition calls through BuildDeviceInfoRows. firstActivityRow_ records where the
 * activity rows start, so SetActivityTexts can update their values in place. ShowHealth inserts a
 * row under the status row and moves that index. Clear resets the index to -1, which turns off
 * activity updates until the next Fill.
 */
#include "ui/device_info_panel.h"

#include <QHeaderView>

#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "ui/device_info_rows.h"
#include "health/device_queries.h"
#include "ui/list_colors.h"
#include "ui/ui_text.h"

namespace ui {

DeviceInfoPanel::DeviceInfoPanel(QWidget* parent) : QWidget(parent) {
  list_ = MakeReportList(1013, {Tr(sw::DI_TAB_ITEM), Tr(sw::DI_TAB_VALUE)}, this);
  list_->setColumnWidth(0, 250);
  list_->setColumnWidth(1, 360);
}

void DeviceInfoPanel::resizeEvent(QResizeEvent*) { list_->setGeometry(rect()); }

void DeviceInfoPanel::Clear() {
  list_->clear();
  firstActivityRow_ = -1;
}

void DeviceInfoPanel::ShowNoDevice() {
  Clear();
  auto* item = new QTreeWidgetItem(list_, {Tr(sw::DI_LIST_SELECT_DISK)});
  item->setFirstColumnSpanned(true);
  ColorRows(list_);
}

void DeviceInfoPanel::ShowAsleep() {
  Clear();
  auto* item = new QTreeWidgetItem(list_, {Tr(sw::MISC_STANDBY_NOT_READ)});
  item->setFirstColumnSpanned(true);
  ColorRows(list_);
}

bool DeviceInfoPanel::Fill(int device, const std::wstring& status, bool problem) {
  Clear();
  DeviceInfoInput in;
  in.device = device;
  // If the base record cannot be read, the list stays empty and false is returned.
  if (!health::ReadDeviceInfo(device, &in.record)) return false;
  in.haveModel = health::ReadModelNumber(device, &in.model);
  in.haveCapacity = health::ReadCapacityMb(device, &in.capacityMb);
  in.status = status;
  health::ReadInterfaceName(device, &in.interfaceName);
  in.nvme = health::HasNvmeRecords(device);
  in.haveSerial = health::ReadSerialNumber(device, &in.serial);
  in.haveFirmware = health::ReadFirmware(device, &in.firmware);
  in.asleep = health::LeftAsleep(device);
  // Family and warning texts from the drive database are read only for non-NVMe devices.
  if (!in.nvme) {
    health::ReadDriveDbText(device, HWSCOPE_DRIVEDB_FAMILY, &in.family);
    health::ReadDriveDbText(device, HWSCOPE_DRIVEDB_WARNING, &in.warning);
  }
  health::ReadDriveDbText(device, HWSCOPE_DRIVEDB_MISSING, &in.driveDbMissing);
  int numbers[128] = {};
  // count goes in as the buffer's capacity of 128 and comes back as the number of partitions
  // returned.
  int count = 128;
  in.havePartitions = HwscopeDll_Smart_GetDevicePartitionInfo(numbers, &count, device) == 0;
  // At most eight partitions are listed.
  for (int i = 0; in.havePartitions && i < count && i < 8; ++i) {
    wchar_t letter[4] = {};
    int megabytes = 0;
    // A nonzero result means no drive letter was found, and that partition is left out.
    if (HwscopeDll_Smart_GetDriveLetterFromDriveNum(letter, numbers[i]) != 0) continue;
    HwscopeDll_Smart_GetVolumeCapacity(&megabytes, numbers[i]);
    in.partitions.push_back({letter[0], megabytes});
  }
  std::vector<InfoRow> rows = BuildDeviceInfoRows(in, &firstActivityRow_);
  QList<QTreeWidgetItem*> items;
  for (const InfoRow& row : rows) {
    // Line breaks become spaces so a value fits in one cell.
    auto* item = new QTreeWidgetItem({Q(row.name), Q(row.value).replace('\n', ' ')});
    // A long value (a warning of several lines) in full in its tooltip.
    if (row.value.size() > 60 || row.value.find(L'\n') != std::wstring::npos)
      item->setToolTip(1, Q(row.value));
    items.append(item);
  }
  list_->addTopLevelItems(items);
  ColorRows(list_);
  // topLevelItem returns null when the list has fewer rows, so the status color is then skipped.
  if (QTreeWidgetItem* statusRow = list_->topLevelItem(kDeviceStatusRow))
    statusRow->setForeground(1, QBrush(problem ? kWarningTextColor : kGoodTextColor));
  FitColumns(list_);
  return true;
}

void DeviceInfoPanel::ShowHealth(int level, const std::wstring& text) {
  // Right under the device status; the rows below move down by one.
  auto* item = new QTreeWidgetItem({Tr(sw::HEALTH_ROW), Q(text)});
  list_->insertTopLevelItem(kDeviceStatusRow + 1, item);
  // Activity rows below the status row move down with the insertion, and the index follows them.
  if (firstActivityRow_ > kDeviceStatusRow) ++firstActivityRow_;
  ColorRows(list_);
  item->setToolTip(1, Q(text));
  // Level 2 shows the failed color, level 1 the warning color, and anything else the good color.
  item->setForeground(1, QBrush(level == 2   ? kFailedTextColor
                                : level == 1 ? kWarningTextColor
                                             : kGoodTextColor));
  FitColumns(list_);
}

void DeviceInfoPanel::SetActivityTexts(const std::vector<std::wstring>& texts) {
  // Without activity rows from Fill, there is nothing to update.
  if (firstActivityRow_ < 0) return;
  for (size_t i = 0; i < texts.size(); ++i)
    if (QTreeWidgetItem* item = list_->topLevelItem(firstActivityRow_ + static_cast<int>(i)))
      item->setText(1, Q(texts[i]));
  list_->resizeColumnToContents(1);
}

}  // namespace ui
