// The busy cursor: the theme's animated one, or a still one drawn here (see busycursor.h).

#include "busycursor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QVersionNumber>

#include <algorithm>
#include <cmath>

namespace {

// The size of the still cursor in device-independent pixels: the usual cursor theme size.
constexpr int cursorSize = 24;

// An arrow, its tip the hot spot, with a clock below its right, in black and white so that
// it shows on any background.
QPixmap stillBusyPixmap(qreal scale)
{
    const int pixels = int(std::ceil(cursorSize * scale));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(scale);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen outline(Qt::white, 1.2);
    outline.setJoinStyle(Qt::MiterJoin);

    QPainterPath arrow;
    arrow.moveTo(1.5, 1.5);
    arrow.lineTo(1.5, 17);
    arrow.lineTo(5.2, 13.4);
    arrow.lineTo(7.8, 19.2);
    arrow.lineTo(10.2, 18.1);
    arrow.lineTo(7.7, 12.4);
    arrow.lineTo(12.6, 12.4);
    arrow.closeSubpath();
    painter.setPen(outline);
    painter.setBrush(Qt::black);
    painter.drawPath(arrow);

    const QPointF centre(17, 17);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, 5.5, 5.5);
    painter.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, centre + QPointF(0, -3.5));
    painter.drawLine(centre, centre + QPointF(2.5, 0));
    return pixmap;
}

} // namespace

bool themeBusyCursorIsSafe(QStringView platformName, QStringView qtVersion)
{
    // "wayland", and the variants of the plugin ("wayland-egl", ...).
    if (!platformName.startsWith(u"wayland"))
        return true;
    // Qt 6.4 (Debian 12's) has the fault, and no later Qt 6 release is known to be free of
    // it, so every Qt 6 gets the still cursor.
    return QVersionNumber::fromString(qtVersion).majorVersion() > 6;
}

QCursor busyCursor(QStringView platformName, QStringView qtVersion, qreal scale)
{
    if (themeBusyCursorIsSafe(platformName, qtVersion))
        return QCursor(Qt::BusyCursor);
    // Whole buffer scales, as Wayland surfaces take them.
    return QCursor(stillBusyPixmap(std::max(1.0, std::ceil(scale))), 1, 1);
}

QCursor busyCursor()
{
    qreal scale = 1;
    for (const QScreen *screen : QGuiApplication::screens())
        scale = std::max(scale, screen->devicePixelRatio());
    return busyCursor(QGuiApplication::platformName(), QString::fromLatin1(qVersion()), scale);
}
