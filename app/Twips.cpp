/*
 * Makes the fonts of forms and printouts and places main windows. Screen fonts get a size in
 * pixels, which the display's resolution cannot change; printout fonts keep points, scaled by the
 * device they are measured or drawn on.
 */
#include "app/Twips.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace app {

void installFontSubstitutes()
{
    // Liberation fonts share the metrics of Arial and Times New Roman, so texts
    // laid out for those fit the same boxes here.
    const QString sans = QStringLiteral("Liberation Sans");
    const QString serif = QStringLiteral("Liberation Serif");
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), QStringList() << sans << QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitutions(QStringLiteral("Arial"), QStringList() << sans << QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"), QStringList() << serif << QStringLiteral("DejaVu Serif"));
}

QFont uiFont(const QString& family, double points, bool bold, bool underline)
{
    QFont font(family);
    // 10 points give 13 pixels (13.33 rounded).
    font.setPixelSize(pointsToPixels(points));
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QPaintDevice* twipMetricsDevice()
{
    // Built on the first call and shared by later ones; callers must not delete it.
    static QImage image = [] {
        QImage i(1, 1, QImage::Format_Mono);
        // QImage takes whole dots per metre: 56692.9 becomes 56693.
        const int dotsPerMeter = int(std::lround(1440 / 0.0254));
        i.setDotsPerMeterX(dotsPerMeter);
        i.setDotsPerMeterY(dotsPerMeter);
        return i;
    }();
    return &image;
}

QFont printFont(const QString& family, double points, bool bold, bool underline)
{
    QFont font(family);
    // On the twip device 10 points make 200 dots.
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

void placeMaximized(QWidget* window, int left, int top, int width, int height)
{
    window->setGeometry(rectTwips(left, top, width, height));
    // Replaces the design rectangle, which stays only when there is no primary screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->setGeometry(screen->availableGeometry());
    window->setWindowState(Qt::WindowMaximized);
}

} // namespace app
