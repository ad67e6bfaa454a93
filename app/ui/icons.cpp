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

QIcon BadgedIcon(const QIcon& base, const QColor& badge, BadgeShape shape) {
  QIcon icon;
  for (int size : {32, 48, 64}) {
    QPixmap pixmap = base.pixmap(size, size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    int d = size * 9 / 16;
    QRectF box(size - d, size - d, d - 1, d - 1);
    painter.setPen(QPen(Qt::white, size / 16.0));
    painter.setBrush(badge);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(d * 3 / 4);
    QRectF textBox = box;
    if (shape == BadgeShape::Triangle) {
      // Watch it: a triangle with "!".
      QPolygonF triangle({QPointF(box.center().x(), box.top()), box.bottomRight(), box.bottomLeft()});
      painter.drawPolygon(triangle);
      font.setPixelSize(d * 5 / 8);
      textBox.adjust(0, d / 6.0, 0, 0);
    } else {
      // Replace it: a disc with a cross.
      painter.drawEllipse(box);
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(textBox, Qt::AlignCenter, shape == BadgeShape::Triangle ? "!" : "\u00D7");
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon LevelIcon(const QIcon& base, int level) {
  if (level == 2) return BadgedIcon(base, QColor(210, 0, 0), BadgeShape::Disc);
  if (level == 1) return BadgedIcon(base, QColor(235, 150, 0), BadgeShape::Triangle);
  return base;
}

}  // namespace ui
