#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QPaintDevice;
class QWidget;
#include <cmath>

namespace app {

// Forms and printouts are laid out in twips (1440 to the inch). On screen the
// program assumes 96 dpi, where 15 twips make one pixel; this is the one place
// that knows it.
inline constexpr int kTwipsPerPixel = 15;

constexpr int px(int twips) { return (twips >= 0 ? twips + kTwipsPerPixel / 2 : twips - kTwipsPerPixel / 2) / kTwipsPerPixel; }
inline QRect rectTwips(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}
// A point size as pixels at 96 dpi.
inline int pointsToPixels(double points) { return int(std::lround(points * 96.0 / 72.0)); }

// The screen font the forms ask for ("MS Sans Serif", "Arial"), sized in points at
// 96 dpi whatever the display reports, so that texts fit the twip geometry.
// Families missing here are mapped to metric-compatible ones (see installFontSubstitutes).
QFont uiFont(const QString& family, double points, bool bold = false, bool underline = false);

// A paint device of 1440 dots per inch, on which a dot is a twip: printouts are
// measured on it when no print job is open (and by the tests' recording printer).
QPaintDevice* twipMetricsDevice();

// The font of a printout: family and size in points, bold and underline.
QFont printFont(const QString& family, double points, bool bold, bool underline);

// Maps the Windows families the forms and printouts name to fonts of this system.
void installFontSubstitutes();

// Places a main window at its design position and size in twips and asks for it
// maximised. Where no window manager honours that request (a bare X server), the
// window is given the whole available screen all the same, so no control is cut off.
void placeMaximized(QWidget* window, int left, int top, int width, int height);

} // namespace app
