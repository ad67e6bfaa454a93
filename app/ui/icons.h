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
// Failing drives get a red disc with a cross, warnings an amber triangle
// with "!": they differ by shape as well as colour.
enum class BadgeShape { Disc, Triangle };
QIcon BadgedIcon(const QIcon& base, const QColor& badge, BadgeShape shape);
// The base icon badged for a health level (0 OK: unbadged, 1 warning, 2 failing).
QIcon LevelIcon(const QIcon& base, int level);

}  // namespace ui
