/*
 * Shows a drive's logs, read through the library, in four tabs: self-tests, errors, device
 * statistics and SCT temperatures. Fill reads into a buffer the panel owns and keeps between
 * calls, then hands it to Show. Show clears every tab and fills each one from its part of the
 * logs, with a note line for an absent, unreadable or empty log. LogStateText and LastFinishedTest
 * give the same localized wording to callers outside the panel.
 */
#include "ui/logs_panel.h"

#include <QHeaderView>
#include <QVBoxLayout>
#include <memory>

#include "common/drive_log_report.h"
#include "common/drive_log_texts.h"
#include "common/text.h"
#include "ui/list_colors.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

// Passed to the sw text helpers, which take localized texts as UTF-8.
std::string Utf8Text(sw::AppKey key) { return common::ToUtf8(appcore::LocText(key)); }
QString U(const std::string& text) { return QString::fromStdString(text); }

// A string-file text with its %s placeholders filled in order.
QString Filled(sw::AppKey key, const QStringList& values) {
  // Replaces each %s left to right with the next value; surplus %s stay as written and surplus
  // values are dropped. Example: "%s of %s" with {3} gives "3 of %s".
  QString text = Tr(key), out;
  int next = 0;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && next < values.size()) {
      out += values[next++];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The library's no-temperature marker prints as the no-value text instead of a number.
QString Temperature(int t) {
  return t == HWSCOPE_LOG_NO_TEMPERATURE ? Tr(sw::LOGS_NO_VALUE)
                                         : QString::number(t) + " " + Tr(sw::LOGS_UNIT_CELSIUS);
}

// The page has no parent here; addTab gives it to the tab widget.
QWidget* Page(std::initializer_list<QWidget*> widgets) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  for (QWidget* w : widgets) layout->addWidget(w);
  return page;
}

}  // namespace

// Every other state, read included, gives an empty string, so callers can set the result
// unconditionally.
QString LogStateText(const HwscopeLogState& s) {
  if (s.state == HWSCOPE_LOG_ABSENT) return Tr(sw::LOGS_ABSENT);
  if (s.state == HWSCOPE_LOG_UNREADABLE)
    return Filled(sw::LOGS_UNREADABLE, {Tr(sw::LogProblemKey(s.problem))});
  return QString();
}

// Entries are taken in log order, and the first whose ataStatus is not 15 is described.
QString LastFinishedTest(const HwscopeSelfTestLog& log) {
  if (log.log.state != HWSCOPE_LOG_READ) return QString();
  for (int i = 0; i < log.count; ++i) {
    const HwscopeSelfTestEntry& e = log.entries[i];
    if (e.ataStatus == 15) continue;
    return Filled(sw::LOGS_LAST_TEST, {U(sw::SelfTestTypeText(e, log.log.nvme, Utf8Text)),
                                       Tr(sw::SelfTestResultKey(e.ataStatus)),
                                       QString::number(e.lifetimeHours)});
  }
  return QString();
}

LogsPanel::LogsPanel(QWidget* parent) : QWidget(parent) {
  tabs_ = new QTabWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tabs_);

  // Created without a parent; Page's layout adopts the widgets when they are added.
  selfTestNote_ = new QLabel;
  selfTests_ = MakeReportList(0, {Tr(sw::LOGS_COLUMN_TYPE), Tr(sw::LOGS_COLUMN_RESULT),
                                  Tr(sw::LOGS_COLUMN_REMAINING), Tr(sw::LOGS_COLUMN_HOURS),
                                  Tr(sw::LOGS_COLUMN_FIRST_LBA)},
                              nullptr);
  const int widths[] = {140, 230, 80, 90, 140};
  for (int c = 0; c < 5; ++c) selfTests_->setColumnWidth(c, widths[c]);
  tabs_->addTab(Page({selfTestNote_, selfTests_}), Tr(sw::LOGS_SELF_TEST_TITLE));

  errorCount_ = new QLabel;
  errorCount_->setWordWrap(true);
  errors_ = MakeReportList(0, {Tr(sw::LOGS_COLUMN_ERROR)}, nullptr);
  errors_->setWordWrap(true);
  tabs_->addTab(Page({errorCount_, errors_}), Tr(sw::LOGS_ERROR_TITLE));

  statisticsNote_ = new QLabel;
  statistics_ = MakeReportList(0, {Tr(sw::LOGS_COLUMN_STATISTIC), Tr(sw::LOGS_COLUMN_VALUE)}, nullptr);
  statistics_->setColumnWidth(0, 380);
  tabs_->addTab(Page({statisticsNote_, statistics_}), Tr(sw::LOGS_STATISTICS_TITLE));

  sct_ = new QLabel;
  sct_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  sct_->setTextFormat(Qt::PlainText);
  tabs_->addTab(Page({sct_}), Tr(sw::LOGS_SCT_TITLE));
}

void LogsPanel::Clear() {
  selfTests_->clear();
  errors_->clear();
  statistics_->clear();
  selfTestNote_->clear();
  errorCount_->clear();
  statisticsNote_->clear();
  sct_->clear();
}

const HwscopeDriveLogs* LogsPanel::Fill(int device) {
  Clear();
  // Allocated on the first Fill and reused afterwards: the returned pointer lives as long as the
  // panel, but the next Fill reads into the same buffer.
  if (!logs_) logs_ = std::make_unique<HwscopeDriveLogs>();
  // On a failed read the tabs stay cleared and null is returned.
  if (HwscopeExt_Logs_Read(logs_.get(), device) != 0) return nullptr;
  Show(*logs_);
  return logs_.get();
}

void LogsPanel::Show(const HwscopeDriveLogs& logs) {
  // Clearing here too lets callers use Show without Fill.
  Clear();
  const HwscopeSelfTestLog& t = logs.selfTest;
  // A readable log with no entries says it is empty; otherwise the note is the state text.
  selfTestNote_->setText(t.log.state == HWSCOPE_LOG_READ && t.count == 0 ? Tr(sw::LOGS_EMPTY)
                                                                         : LogStateText(t.log));
  for (int i = 0; i < t.count; ++i) {
    const HwscopeSelfTestEntry& e = t.entries[i];
    auto* row = new QTreeWidgetItem(selfTests_);
    row->setText(0, U(sw::SelfTestTypeText(e, t.log.nvme, Utf8Text)));
    row->setText(1, Tr(sw::SelfTestResultKey(e.ataStatus)));
    row->setText(2, t.log.nvme ? QString("-") : QString::number(e.remainingPercent) + " %");
    row->setText(3, QString::number(e.lifetimeHours));
    row->setText(4, e.hasFailingLba ? QString::number(e.failingLba) : QString("-"));
    // Rows with ataStatus 3 to 8 are drawn dark red in every column.
    if (e.ataStatus >= 3 && e.ataStatus <= 8)
      for (int c = 0; c < 5; ++c) row->setForeground(c, QColor(0xC0, 0, 0));
  }

  const HwscopeErrorLog& r = logs.errors;
  // The header shows r.count while the rows come from r.entryCount, so the two can differ; the log
  // reads as empty only when both are zero.
  if (r.log.state != HWSCOPE_LOG_READ)
    errorCount_->setText(LogStateText(r.log));
  else if (r.count == 0 && r.entryCount == 0)
    errorCount_->setText(Tr(sw::LOGS_EMPTY));
  else
    errorCount_->setText(Filled(sw::LOGS_ERROR_COUNT, {QString::number(r.count)}));
  for (int i = 0; i < r.entryCount; ++i) {
    const QString words = U(sw::ErrorEntryText(r.entries[i], r.log.nvme, Utf8Text));
    auto* row = new QTreeWidgetItem(errors_);
    row->setText(0, words);
    // The tooltip holds the full text for rows cut short by the column.
    row->setToolTip(0, words);
  }

  const HwscopeDeviceStatistics& s = logs.statistics;
  statisticsNote_->setText(LogStateText(s.log));
  for (int i = 0; i < s.count; ++i) {
    const HwscopeStatistic& st = s.statistics[i];
    std::string unit;
    auto* row = new QTreeWidgetItem(statistics_);
    row->setText(0, U(sw::StatisticNameText(st, Utf8Text, &unit)));
    // Invalid entries show the no-value text; the unit that StatisticNameText fills in is appended
    // only when non-empty.
    row->setText(1, st.valid ? QString::number(st.value) + (unit.empty() ? "" : " " + U(unit))
                             : Tr(sw::LOGS_NO_VALUE));
  }

  const HwscopeSctStatus& c = logs.sct;
  // Temperatures appear only for a read status, each pair shown as min / max.
  if (c.log.state != HWSCOPE_LOG_READ) {
    sct_->setText(LogStateText(c.log));
  } else {
    sct_->setText(Tr(sw::LOGS_SCT_CURRENT) + ": " + Temperature(c.temperature) + "\n" +
                  Tr(sw::LOGS_SCT_POWER_CYCLE) + ": " + Temperature(c.powerCycleMin) + " / " +
                  Temperature(c.powerCycleMax) + "\n" + Tr(sw::LOGS_SCT_LIFETIME) + ": " +
                  Temperature(c.lifetimeMin) + " / " + Temperature(c.lifetimeMax) + "\n" +
                  Tr(sw::LOGS_SCT_OVER) + ": " + QString::number(c.overLimitCount) + "\n" +
                  Tr(sw::LOGS_SCT_UNDER) + ": " + QString::number(c.underLimitCount));
  }
}

}  // namespace ui
