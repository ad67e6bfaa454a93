// Tab 1: the SMART attribute list (1014) with status colours, description
// and trend icons and their tooltips; owns timer 1002 of the disk activity
// rows.
#pragma once

#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

namespace appcore {
class HealthMonitor;
}
namespace health {
struct AttributeVerdict;
struct AttributeSnapshot;
}

namespace ui {

enum SmartColumn {
  kColId = 0, kColName, kColStatus, kColInfo, kColValue, kColWorst, kColThreshold, kColRaw,
  kColTrend, kColPredicted, kSmartColumns
};

class SmartPanel : public QWidget {
  Q_OBJECT
 public:
  SmartPanel(appcore::HealthMonitor& monitor, QWidget* parent = nullptr);

  void Clear();
  // Every attribute of device in the library's order (MISC_NA in column 0
  // when it has none).
  void Fill(int device);
  QTreeWidget* List() const { return list_; }
  // Colour state of a row (0 normal, 1 warning, 2 failed).
  int RowState(int row) const;
  QTimer* ActivityTimer() { return &activityTimer_; }
  // Whether a drives.conf rule applies to the row's value (it is marked).
  bool RowUnderRule(int row) const;
  // Writes a rule for the row's value into the user's drives.conf
  // ("ignore", "accept N", "limit W [F]"), reloads the rules and fills the
  // panel again; false with *error when the file cannot be written.
  bool WriteRule(int row, const std::string& ruleText, std::string* error);
  // The rule line's value name of a row ("5", "temperature", an NVMe field).
  std::string RowWhat(int row) const;

 signals:
  void activityTick();
  // A rule was written: the verdicts of every view change.
  void rulesChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void AddAttribute(const health::AttributeVerdict& verdict, const health::AttributeSnapshot& read,
                    bool intelModel);
  void ApplyWidths();
  void ShowRuleMenu(const QPoint& at);

  appcore::HealthMonitor& monitor_;
  int device_ = -1;
  std::wstring serial_;
  QTreeWidget* list_;
  QTimer activityTimer_;
};

// "%d %b %Y %H:%M:%S" of a time in UTC with English month names.
QString PredictedDateText(long long secondsSinceEpoch);

}  // namespace ui
