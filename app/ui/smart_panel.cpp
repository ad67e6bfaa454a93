/*
 * Fills the SMART attribute tree from the monitor's verdict for one device, one row per attribute,
 * and lets the user write a per-drive rule from a row's context menu. Fill clears the list, asks
 * HealthMonitor::Judge, and hands each verdict with its matching snapshot to AddAttribute.
 * AddAttribute stores the row's colour state, rule value name, judged count and description index
 * as item data on column 0. The menu reads that data back, builds a rule line and passes it to
 * WriteRule, which saves it under the drive's serial, reloads the rules into the monitor and
 * refills the same device. Fill must therefore run first, since it sets device_ and serial_.
 */
#include "ui/smart_panel.h"

#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <ctime>

#include "core/app_config.h"
#include "core/attribute_descriptions.h"
#include "core/debug_log.h"
#include "core/health_check.h"
#include "core/texts.h"
#include "common/text.h"
#include "health/drive_rules.h"
#include "health/reason_text.h"
#include "hwscope/hwscope.h"
#include "hwscope/hwscope_ext.h"
#include "ui/control_ids.h"
#include "health/device_queries.h"
#include "ui/icons.h"
#include "ui/list_colors.h"
#include "ui/ui_text.h"

namespace ui {

namespace {
// Per-row data lives in these custom roles on the column-0 item, and RowState, RowWhat,
// RowUnderRule and the menu read it back by row, so the roles must stay distinct.
constexpr int kDescriptionRole = Qt::UserRole + 1;
constexpr int kStateRole = Qt::UserRole + 2;
constexpr int kWhatRole = Qt::UserRole + 3;   // the rule line's value name
constexpr int kCountRole = Qt::UserRole + 4;  // the count the rules judge
constexpr int kRuleRole = Qt::UserRole + 5;   // a rule applies
// Starting pixel widths, one per SmartColumn in enum order; ApplyWidths refits them to content
// once rows exist.
constexpr int kStartWidths[kSmartColumns] = {30, 190, 50, 20, 45, 45, 65, 70, 20, 130};
}  // namespace

// Uses UTC and fixed English month names, so the text does not follow the locale; 0 gives "01 Jan
// 1970 00:00:00", and a value gmtime_r cannot convert gives an empty string.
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
  // The header list must follow SmartColumn order; the info and trend columns (3 and 8) hold only
  // icons, so their headers are empty.
  list_ = MakeReportList(1014,
                         {Tr(sw::SI_TAB_ID), Tr(sw::SI_TAB_DESC), Tr(sw::SI_TAB_STATUS), "",
                          Tr(sw::SI_TAB_VALUE), Tr(sw::SI_TAB_WORST), Tr(sw::SI_TAB_THRESHOLD),
                          Tr(sw::SI_TAB_RAW_VALUE), "", Tr(sw::SI_TAB_PREDICTED_TEC_DATE)},
                         this);
  for (int c = 0; c < kSmartColumns; ++c) list_->setColumnWidth(c, kStartWidths[c]);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The requested point is in viewport coordinates, which ShowRuleMenu maps to global coordinates
  // for the menu.
  connect(list_, &QWidget::customContextMenuRequested, this, &SmartPanel::ShowRuleMenu);
  activityTimer_.setObjectName(IdName(kTimerActivity));
  // Each timeout is only re-emitted as activityTick; the timer is started through ActivityTimer(),
  // not here.
  connect(&activityTimer_, &QTimer::timeout, this, &SmartPanel::activityTick);
}

void SmartPanel::resizeEvent(QResizeEvent*) { list_->setGeometry(rect()); }

void SmartPanel::Clear() { list_->clear(); }

// A missing row reads as 0, the same as a normal row.
int SmartPanel::RowState(int row) const {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  return item ? item->data(kColId, kStateRole).toInt() : 0;
}

// Example: a 700 px viewport with 520 px in the other columns leaves room 180, so a 250 px name
// column shrinks to 180; with room 120 or less the name keeps its width and the list scrolls
// sideways.
void SmartPanel::ApplyWidths() {
  FitColumns(list_);
  list_->setColumnWidth(kColInfo, 30);
  // Long attribute names are elided (the whole name is in the tooltip), so
  // that the predicted date, the last column, stays in view.
  int others = 0;
  for (int c = 0; c < kSmartColumns; ++c)
    if (c != kColName) others += list_->columnWidth(c);
  const int room = list_->viewport()->width() - others;
  if (room > 120 && list_->columnWidth(kColName) > room) list_->setColumnWidth(kColName, room);
}

void SmartPanel::Fill(int device) {
  // Clearing first means a device without attributes ends up with the single MISC_NA row; device_
  // and serial_ set here are what WriteRule and the menu use later.
  Clear();
  const health::DriveVerdict drive = monitor_.Judge(device);
  device_ = device;
  serial_ = drive.snapshot.Serial();
  const bool intel = health::IsIntelModel(drive.snapshot.Model());
  if (drive.attributes.empty()) {
    new QTreeWidgetItem(list_, {Tr(sw::MISC_NA)});
  } else {
    for (const health::AttributeVerdict& verdict : drive.attributes) {
      // A verdict without a matching reading is still shown, with a default-constructed snapshot
      // instead of being skipped.
      const health::AttributeSnapshot* read = drive.snapshot.Find(verdict.attribute);
      AddAttribute(verdict, read != nullptr ? *read : health::AttributeSnapshot{}, intel);
    }
  }
  // Colouring and width fitting run once, after every row is in the list.
  ColorRows(list_);
  ApplyWidths();
}

void SmartPanel::AddAttribute(const health::AttributeVerdict& verdict,
                              const health::AttributeSnapshot& read, bool intelModel) {
  int attribute = verdict.attribute;
  // The name also picks the description, so on Intel models attribute 190 gets the description and
  // trend icon found for "Temperature".
  std::wstring name = attribute == 190 && intelModel ? L"Temperature" : read.name;
  int description = appcore::FindAttributeDescription(attribute, name);

  auto* item = new QTreeWidgetItem(list_);
  // IDs show in hex, so attribute 194 reads "C2"; a rule marker may be appended further down.
  item->setText(kColId, QString::asprintf("%X", attribute));
  item->setText(kColName, Q(name));
  item->setToolTip(kColName, Q(name));
  ui::RowState state = ui::RowState::Normal;

  // A date is shown only when the estimate returned 0 and gave a time; such a row starts as a
  // warning.
  if (read.estimateResult == 0 && read.predictedFirst != 0) {
    item->setText(kColPredicted, PredictedDateText(read.predictedFirst));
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
  const bool haveDecoded = HwscopeExt_Smart_GetRawDecoded(&decoded, attribute, device_) == 0;
  // With a decoding the tip reads format, decimal and 12-digit hex, e.g. raw 35 gives "...: 35
  // (0x000000000023)"; without one, only the decimal number.
  item->setToolTip(kColRaw, haveDecoded ? QString("%1: %2 (%3)")
                                              .arg(QString::fromWCharArray(decoded.format))
                                              .arg(raw)
                                              .arg(QString::asprintf("0x%012llx",
                                                                     static_cast<unsigned long long>(raw)))
                                        : QString::number(raw));
  // A temperature row shows the temperature it is judged by, in the chosen
  // unit; the verdict colours it.
  if (verdict.hasCelsius) {
    // The decoded text is used only for an ATA value in Celsius equal to the judged temperature;
    // otherwise the judged value is printed with its unit.
    if (haveDecoded && !verdict.isNvme && verdict.unit == L"C" && decoded.value == verdict.celsius)
      item->setText(kColRaw, QString::fromWCharArray(decoded.text));  // with its min and max
    else
      item->setText(kColRaw, QString::number(verdict.shownValue) + " " + Q(verdict.unit));
    // The state is overwritten here, so a predicted-date warning set above does not survive on a
    // temperature row unless the verdict is TooHot.
    state = verdict.state == health::AttributeState::TooHot ? ui::RowState::Warning
                                                             : ui::RowState::Normal;
  } else {
    item->setText(kColRaw, haveDecoded ? QString::fromWCharArray(decoded.text) : QString::number(raw));
  }

  bool failing = verdict.state == health::AttributeState::Failing;
  // The level colours the row: a count that warns, a user's limit passed.
  if (verdict.level == health::Level::Warning && state == ui::RowState::Normal)
    state = ui::RowState::Warning;
  // Failed overrides any warning, whether it comes from the attribute state or from the level.
  if (failing || verdict.level == health::Level::Failing) state = ui::RowState::Failed;
  // The status word follows the attribute state alone, while the colour above also takes the level
  // into account.
  item->setText(kColStatus, Tr(failing ? sw::MISC_FAIL : sw::MISC_OK));
  QString reasons;
  // Each reason becomes one tooltip line, its level text first, joined by newlines.
  for (const health::Reason& r : verdict.reasons)
    reasons += (reasons.isEmpty() ? "" : "\n") + Q(health::LevelText(r.level) + L": " + health::ReasonText(r));
  if (!reasons.isEmpty()) item->setToolTip(kColStatus, reasons);
  // Examples are "temperature", a normalized NVMe field name, or the decimal ID such as "194";
  // ShowRuleMenu skips any row where this is empty.
  item->setData(kColId, kWhatRole, QString::fromStdString(
      verdict.temperature ? std::string("temperature")
      : verdict.isNvme    ? health::NormalizeWhat(common::ToUtf8(read.name))
                          : std::to_string(attribute)));
  // This is the count offered by the menu as the accept value and as the default warning limit.
  item->setData(kColId, kCountRole, QVariant::fromValue<qulonglong>(read.Count()));
  item->setData(kColId, kRuleRole, verdict.rule.has_value());
  if (verdict.rule) {
    // A rule in force: marked on the row, the line that set it in the tip.
    item->setText(kColId, item->text(kColId) + " \u270E");
    item->setToolTip(kColId, Q(appcore::LocFormat(sw::HEALTH_RULE_IN_FORCE,
                                                  common::FromUtf8(verdict.rule->file),
                                                  verdict.rule->line,
                                                  common::FromUtf8(health::RuleText(*verdict.rule)))));
  }

  item->setText(kColValue, QString::number(verdict.current));
  item->setText(kColWorst, QString::number(verdict.worst));
  // Unknown (a sleeping drive's last reading) is not 0.
  item->setText(kColThreshold, verdict.thresholdKnown ? QString::number(verdict.threshold) : "-");

  item->setData(kColId, kDescriptionRole, description);
  item->setData(kColId, kStateRole, static_cast<int>(state));
  if (state == ui::RowState::Warning) SetRowTextColor(item, kWarningTextColor);
  if (state == ui::RowState::Failed) SetRowTextColor(item, kFailedTextColor);

  // A negative index means no description, so no info icon, tooltip or trend; a rawTrend of 1
  // reads "higher" and any other non-zero value reads "lower".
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

// A missing row reads as false, the same as a row without a rule.
bool SmartPanel::RowUnderRule(int row) const {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  return item != nullptr && item->data(kColId, kRuleRole).toBool();
}

std::string SmartPanel::RowWhat(int row) const {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  return item != nullptr ? item->data(kColId, kWhatRole).toString().toStdString() : std::string();
}

bool SmartPanel::WriteRule(int row, const std::string& ruleText, std::string* error) {
  const std::string what = RowWhat(row);
  const std::optional<std::string> path = health::UserRulesPath();
  // Nothing is written when the row has no value name or there is no user folder; both cases
  // report the same message.
  if (what.empty() || !path) {
    *error = "no user configuration folder";
    return false;
  }
  QTreeWidgetItem* item = list_->topLevelItem(row);
  // The row's attribute name is stored beside the rule as its note.
  const std::string note = item != nullptr ? item->text(kColName).toStdString() : std::string();
  if (!health::SetUserRule(*path, serial_, what, ruleText, note, error)) return false;
  std::vector<health::RuleProblem> problems;
  // Bad lines in the reloaded rules are only logged and do not fail the write; the panel is then
  // refilled for the same device so the marker and colours reflect the new rule.
  monitor_.SetRules(health::LoadRules(&problems));
  for (const health::RuleProblem& p : problems)
    appcore::WriteDebugLog(appcore::LocFormat(sw::HEALTH_RULES_BAD_LINE, common::FromUtf8(p.Text())));
  emit rulesChanged();
  Fill(device_);
  return true;
}

void SmartPanel::ShowRuleMenu(const QPoint& at) {
  QTreeWidgetItem* item = list_->itemAt(at);
  // No menu appears before a device is filled, or on rows without a value name such as the MISC_NA
  // row.
  if (item == nullptr || device_ < 0 || item->data(kColId, kWhatRole).toString().isEmpty()) return;
  const int row = list_->indexOfTopLevelItem(item);
  // Temperature rows offer only ignore; accept and limits are built from the row's count.
  const bool temperature = RowWhat(row) == "temperature";
  QMenu menu(this);
  QAction* ignore = menu.addAction(Tr(sw::HEALTH_MENU_IGNORE));
  QAction* accept = temperature ? nullptr : menu.addAction(Tr(sw::HEALTH_MENU_ACCEPT));
  QAction* limits = temperature ? nullptr : menu.addAction(Tr(sw::HEALTH_MENU_LIMITS));
  QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(at));
  std::string rule;
  // Dismissing the menu writes nothing.
  if (chosen == nullptr) return;
  if (chosen == ignore) {
    rule = "ignore";
  } else if (chosen == accept) {
    // For example, "accept 3" when the row's count is 3.
    rule = "accept " + std::to_string(item->data(kColId, kCountRole).toULongLong());
  } else if (chosen == limits) {
    const QString title = Q(appcore::LocFormat(sw::HEALTH_LIMITS_TITLE, W(item->text(kColName)), serial_));
    bool ok = false;
    const qulonglong count = item->data(kColId, kCountRole).toULongLong();
    const QString warn = QInputDialog::getText(this, title, Tr(sw::HEALTH_LIMITS_WARN),
                                               QLineEdit::Normal, QString::number(count), &ok);
    // Cancelling, or leaving the warning limit empty, stops here; an empty fail limit gives "limit
    // W" instead of "limit W F".
    if (!ok || warn.trimmed().isEmpty()) return;
    const QString fail = QInputDialog::getText(this, title, Tr(sw::HEALTH_LIMITS_FAIL),
                                               QLineEdit::Normal, QString(), &ok);
    if (!ok) return;
    rule = "limit " + warn.trimmed().toStdString();
    if (!fail.trimmed().isEmpty()) rule += " " + fail.trimmed().toStdString();
    // The same parser as the file's: a bad number is refused here.
    health::DriveRules check;
    std::vector<health::RuleProblem> problems;
    // The line is parsed in the file's form, e.g. "* 5 limit 10 20"; only the first problem is
    // shown and nothing is written.
    check.Parse("* " + RowWhat(row) + " " + rule, "", &problems);
    if (!problems.empty()) {
      QMessageBox::warning(this, title, Q(common::FromUtf8(problems[0].message)));
      return;
    }
  }
  std::string error;
  // A failed write only warns; the rows stay as they were.
  if (!WriteRule(row, rule, &error))
    QMessageBox::warning(this, Tr(sw::MISC_WARNING),
                         Q(appcore::LocFormat(sw::HEALTH_RULE_WRITE_FAILED, common::FromUtf8(error))));
}

}  // namespace ui
