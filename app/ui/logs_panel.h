// The Logs tab: what the drive records about itself, in four tabs: the
// self-test history, the error log in words, the device statistics with
// their names and units, and the SCT temperatures. Read from the drive when
// a drive is shown (the library leaves a drive in standby asleep when the
// no-wake setting is on, and the tab then says so).
#pragma once

#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <memory>

#include "hwscope/hwscope_ext.h"

namespace ui {

class LogsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit LogsPanel(QWidget* parent = nullptr);

  void Clear();
  // Reads the device's logs and shows them; the logs read (null when the
  // library could not read them).
  const HwscopeDriveLogs* Fill(int device);
  // Shows logs already read (tests, and Fill).
  void Show(const HwscopeDriveLogs& logs);

  QTabWidget* Tabs() const { return tabs_; }
  QTreeWidget* SelfTests() const { return selfTests_; }
  QTreeWidget* Errors() const { return errors_; }
  QTreeWidget* Statistics() const { return statistics_; }
  QLabel* ErrorCount() const { return errorCount_; }

 private:
  std::unique_ptr<HwscopeDriveLogs> logs_;
  QTabWidget* tabs_;
  QLabel* selfTestNote_;
  QTreeWidget* selfTests_;
  QLabel* errorCount_;
  QTreeWidget* errors_;
  QLabel* statisticsNote_;
  QTreeWidget* statistics_;
  QLabel* sct_;
};

// What the log's state says when it holds no data: absent, unreadable with
// its reason; empty when it was read.
QString LogStateText(const HwscopeLogState& state);

// The newest finished self-test in the drive's log, in words, for the
// self-test tab; empty when there is none.
QString LastFinishedTest(const HwscopeSelfTestLog& log);

}  // namespace ui
