// The Configuration dialog: temperature unit and warning level, action on a
// threshold-exceeded condition (with the e-mail settings), automatic
// refresh, history recording, tray, disk activity period; on a second tab
// the alert channels beside e-mail (webhook, push, command). It edits a
// working copy that replaces the live settings only on a valid OK.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "core/app_config.h"
#include "ui/config_host.h"

namespace ui {

class ChannelsTab;

class ConfigDialog : public QDialog {
  Q_OBJECT
 public:
  ConfigDialog(ConfigHost& host, QWidget* parent = nullptr);

  // OK: validates (first failure shows its message and keeps the dialog
  // open), applies the working copy to the live settings and accepts.
  // Returns whether it was accepted.
  bool Confirm();
  appcore::AppConfig& WorkingCopy() { return working_; }
  // Opens the e-mail settings dialog on the working copy.
  void EditEmailSettings();
  ChannelsTab* Channels() const { return channels_; }

 private:
  void SetUnit(int unit);
  void SetAction(int action);
  void OnRecordToggled(bool checked);

  ConfigHost& host_;
  appcore::AppConfig working_;
  QRadioButton* celsius_;
  QRadioButton* fahrenheit_;
  QLineEdit* level_;
  QLabel* levelUnit_;
  QRadioButton* actions_[3];
  QPushButton* emailSettings_;
  QCheckBox* autoRefresh_;
  QLineEdit* minutes_;
  QCheckBox* record_;
  QCheckBox* toTray_;
  QCheckBox* dontWake_;  // automatic reads leave drives in standby asleep
  QLineEdit* activitySeconds_;
  QCheckBox* notifications_;  // desktop notifications
  QCheckBox* startAtLogin_;   // this user's autostart entry
  QTabWidget* tabs_;          // the settings above, and the alert channels
  ChannelsTab* channels_;
};

// Runs the dialog; on OK writes the settings file. Returns the dialog
// result when it was not confirmed, else the write result (1 written).
int RunConfigDialog(QWidget* owner, ConfigHost& host);

// A typed warning level in the given unit (0 for anything that is not a
// sane level; see appcore::ParseWarningLevel). *ok tells a typed 0 apart.
float ReadFloat(const QString& text, bool fahrenheit = false, bool* ok = nullptr);
// Text as an unsigned number (0 for a non-number).
unsigned ReadUnsigned(const QString& text, bool* ok = nullptr);

}  // namespace ui
