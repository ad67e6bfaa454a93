#include "ui/icons.h"

#include <QPainter>
#include <QPixmap>
#include <QString>

// The icons live in the resource file of this static library; it must be
// registered before the first icon is loaded.
static void RegisterIconResources() { Q_INIT_RESOURCE(icons); }

namespace ui {

namespace {
QIcon Load(const char* name) {
  static const bool registered = (RegisterIconResources(), true);
  (void)registered;
  // Qt's SVG plug-in renders the icon at whatever size is asked for.
  return QIcon(QString(":/icons/") + name);
}
}  // namespace

QIcon AppIcon() { return Load("app.svg"); }
QIcon WarningIcon() { return Load("warning.svg"); }
QIcon DriveIcon() { return Load("drive.svg"); }
QIcon RefreshIcon() { return Load("refresh.svg"); }
QIcon InformationIcon() { return Load("information.svg"); }
QIcon TrendIcon(int trend) { return Load(trend == 1 ? "trend_up.svg" : "trend_down.svg"); }

QIcon BadgedIcon(const QIcon& base, const QColor& badge) {
  QIcon icon;
  for (int size : {32, 48, 64}) {
    QPixmap pixmap = base.pixmap(size, size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    int d = size * 9 / 16;
    QRectF circle(size - d, size - d, d - 1, d - 1);
    painter.setPen(QPen(Qt::white, size / 16.0));
    painter.setBrush(badge);
    painter.drawEllipse(circle);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(d * 3 / 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(circle, Qt::AlignCenter, "!");
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace ui
