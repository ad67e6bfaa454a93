// The program's icons, drawn as SVG and compiled in (icons.qrc).
#pragma once

#include <QColor>
#include <QIcon>

namespace ui {

QIcon AppIcon();
QIcon WarningIcon();
QIcon DriveIcon();
QIcon RefreshIcon();
QIcon InformationIcon();
// Trend of a raw value: 1 rising, any other non-zero value falling.
QIcon TrendIcon(int trend);
// A drive's icon with a round badge with "!" in its lower right corner, in
// the given colour: a drive in trouble stands out in the device list.
QIcon BadgedIcon(const QIcon& base, const QColor& badge);

}  // namespace ui
