#include "ui/smart_panel.h"

#include <QHeaderView>
#include <ctime>

#include "core/app_config.h"
#include "core/attribute_descriptions.h"
#include "core/debug_log.h"
#include "core/health_check.h"
#include "core/smart_source.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "ui/control_ids.h"
#include "core/device_queries.h"
#include "ui/icons.h"
#include "ui/list_colors.h"
#include "ui/ui_text.h"

namespace ui {

namespace {
constexpr int kDescriptionRole = Qt::UserRole + 1;
constexpr int kStateRole = Qt::UserRole + 2;
constexpr int kStartWidths[kSmartColumns] = {30, 190, 50, 20, 45, 45, 65, 70, 20, 130};
}  // namespace

QString PredictedDateText(long long secondsSinceEpoch) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return QString();
  return QString::asprintf("%02d %s %04d %02d:%02d:%02d", tm.tm_mday, months[tm.tm_mon],
                           tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

SmartPanel::SmartPanel(appcore::HealthMonitor& monitor, QWidget* parent)
    : QWidget(parent), monitor_(monitor) {
  list_ = MakeReportList(1014,
                         {Tr(sw::SI_TAB_ID), Tr(sw::SI_TAB_DESC), Tr(sw::SI_TAB_STATUS), "",
                          Tr(sw::SI_TAB_VALUE), Tr(sw::SI_TAB_WORST), Tr(sw::SI_TAB_THRESHOLD),
                          Tr(sw::SI_TAB_RAW_VALUE), "", Tr(sw::SI_TAB_PREDICTED_TEC_DATE)},
                         this);
  for (int c = 0; c < kSmartColumns; ++c) list_->setColumnWidth(c, kStartWidths[c]);
  activityTimer_.setObjectName(IdName(kTimerActivity));
  connect(&activityTimer_, &QTimer::timeout, this, &SmartPanel::activityTick);
}

void SmartPanel::resizeEvent(QResizeEvent*) { list_->setGeometry(rect()); }

void SmartPanel::Clear() { list_->clear(); }

int SmartPanel::RowState(int row) const {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  return item ? item->data(kColId, kStateRole).toInt() : 0;
}

void SmartPanel::ApplyWidths() {
  FitColumns(list_);
  list_->setColumnWidth(kColInfo, 30);
}

void SmartPanel::Fill(int device) {
  Clear();
  std::wstring model;
  bool intel = appcore::ReadModelNumber(device, &model) && appcore::IsIntelModel(model);
  appcore::DriveVerdict drive = monitor_.Judge(device);
  if (drive.attributes.empty()) {
    new QTreeWidgetItem(list_, {Tr(sw::MISC_NA)});
  } else {
    for (const appcore::AttributeVerdict& verdict : drive.attributes)
      AddAttribute(device, verdict, intel);
  }
  ColorRows(list_);
  ApplyWidths();
}

void SmartPanel::AddAttribute(int device, const appcore::AttributeVerdict& verdict,
                              bool intelModel) {
  int attribute = verdict.attribute;
  appcore::LibrarySmartSource source;
  std::wstring name;
  if (attribute == 190 && intelModel)
    name = L"Temperature";
  else
    source.Name(device, attribute, 256, &name);
  int description = appcore::FindAttributeDescription(attribute, name);

  auto* item = new QTreeWidgetItem(list_);
  item->setText(kColId, QString::asprintf("%X", attribute));
  item->setText(kColName, Q(name));
  ui::RowState state = ui::RowState::Normal;

  long long first = 0, second = 0;
  if (HwscopeDll_Smart_EstimateTECByAttributeID(&first, &second, attribute, device) == 0 &&
      first != 0) {
    item->setText(kColPredicted, PredictedDateText(first));
    state = ui::RowState::Warning;
  } else {
    item->setText(kColPredicted, Tr(sw::MISC_NA));
  }

  appcore::WriteDebugLog(appcore::FormatText(
      L"AddAttributeToList - AttrID: %d, AttrType: %d, RawValue: %lld", attribute,
      verdict.isNvme ? 1 : 0, static_cast<long long>(verdict.raw)));

  // The raw value as its format reads it (the drive database's, else the
  // 48-bit number); the number itself in the tooltip.
  const std::uint64_t raw = verdict.isNvme ? verdict.raw : (verdict.raw & 0xFFFFFFFFFFFFull);
  HwscopeRawDecoded decoded{};
  const bool haveDecoded = HwscopeExt_Smart_GetRawDecoded(&decoded, attribute, device) == 0;
  item->setToolTip(kColRaw, haveDecoded ? QString("%1: %2 (%3)")
                                              .arg(QString::fromWCharArray(decoded.format))
                                              .arg(raw)
                                              .arg(QString::asprintf("0x%012llx",
                                                                     static_cast<unsigned long long>(raw)))
                                        : QString::number(raw));
  // A temperature row shows the temperature it is judged by, in the chosen
  // unit; the verdict colours it.
  if (verdict.hasCelsius) {
    if (appcore::LiveConfig().temperatureUnit == 1)
      item->setText(kColRaw, QString::asprintf(
                                 "%ld F", static_cast<long>(appcore::CelsiusToFahrenheit(
                                              static_cast<float>(verdict.celsius)))));
    else if (haveDecoded && !verdict.isNvme && decoded.value == verdict.celsius)
      item->setText(kColRaw, QString::fromWCharArray(decoded.text));  // with its min and max
    else
      item->setText(kColRaw, QString::asprintf("%ld C", static_cast<long>(verdict.celsius)));
    state = verdict.state == appcore::AttributeState::TooHot ? ui::RowState::Warning
                                                             : ui::RowState::Normal;
  } else {
    item->setText(kColRaw, haveDecoded ? QString::fromWCharArray(decoded.text) : QString::number(raw));
  }

  bool failing = verdict.state == appcore::AttributeState::Failing;
  if (failing) state = ui::RowState::Failed;
  item->setText(kColStatus, Tr(failing ? sw::MISC_FAIL : sw::MISC_OK));

  int worst = 0;
  source.Value(device, attribute, HWSCOPE_VALUE_WORST, &worst);
  item->setText(kColValue, QString::number(verdict.current));
  item->setText(kColWorst, QString::number(worst));
  item->setText(kColThreshold, QString::number(verdict.threshold));

  item->setData(kColId, kDescriptionRole, description);
  item->setData(kColId, kStateRole, static_cast<int>(state));
  if (state == ui::RowState::Warning) SetRowTextColor(item, kWarningTextColor);
  if (state == ui::RowState::Failed) SetRowTextColor(item, kFailedTextColor);

  if (description >= 0) {
    const appcore::AttributeDescription& d = appcore::AttributeDescriptions()[description];
    item->setIcon(kColInfo, InformationIcon());
    item->setToolTip(kColInfo, Q(d.description));
    if (d.rawTrend != 0) {
      item->setIcon(kColTrend, TrendIcon(d.rawTrend));
      item->setToolTip(kColTrend,
                       Tr(d.rawTrend == 1 ? sw::SI_RAW_VALUE_HIGHER : sw::SI_RAW_VALUE_LOWER));
    }
  }
}

}  // namespace ui
