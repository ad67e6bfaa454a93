/*
 * Keeps the tip, warning flag and level in fields, and creates a QSystemTrayIcon only between Add
 * and Remove when the desktop has a tray. Add attaches the menu, whose actions emit showRequested
 * and exitRequested, and turns a double-click into showRequested.
 */
#include "ui/tray_icon.h"

#include "ui/control_ids.h"
#include "ui/icons.h"

namespace ui {

namespace {
// Tips are cut to this many characters before use.
constexpr int kTipLimit = 127;
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {
  QAction* show = menu_.addAction("Show Spindlewatch");
  show->setObjectName(IdName(kCmdTrayShow));
  QAction* exit = menu_.addAction("Exit");
  exit->setObjectName(IdName(kCmdTrayExit));
  connect(show, &QAction::triggered, this, &TrayIcon::showRequested);
  connect(exit, &QAction::triggered, this, &TrayIcon::exitRequested);
}

TrayIcon::~TrayIcon() { Remove(); }

void TrayIcon::Add(const QString& tip) {
  // Add clears warning_ but not level_, and starts from the plain application icon; without a tray
  // only the tip is stored.
  tip_ = tip.left(kTipLimit);
  warning_ = false;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = std::make_unique<QSystemTrayIcon>(AppIcon());
  tray_->setToolTip(tip_);
  tray_->setContextMenu(&menu_);
  connect(tray_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) emit showRequested();
          });
  tray_->show();
}

void TrayIcon::SetTip(const QString& tip) {
  tip_ = tip.left(kTipLimit);
  if (tray_) tray_->setToolTip(tip_);
}

void TrayIcon::SetWarning(bool warning) { SetLevel(warning ? 1 : 0); }

void TrayIcon::SetLevel(int level) {
  // Any non-zero level counts as a warning.
  warning_ = level != 0;
  level_ = level;
  if (tray_) tray_->setIcon(LevelIcon(AppIcon(), level));
}

void TrayIcon::Remove() {
  // Calling this without Add, or twice, does nothing.
  if (tray_) tray_->hide();
  tray_.reset();
}

}  // namespace ui
