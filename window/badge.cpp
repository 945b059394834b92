// Loads the badge from the resources, from the version drawn for the screen's scale.

#include "badge.h"

#include <QImage>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace Badge {

QPixmap forRatio(qreal devicePixelRatio)
{
    static QMap<qreal, QPixmap> badges;
    QPixmap &badge = badges[devicePixelRatio];
    // A failed load stores nothing, so the next use tries again.
    if (!badge.isNull())
        return badge;
    // "webpico.png" comes with @2x and @3x versions, Qt's names for the same picture with
    // two and three times the pixels. The one with at least as many pixels as the screen
    // shows is used, brought down to the screen's ratio where they differ (1.5, say).
    const int wanted = std::clamp(int(std::ceil(devicePixelRatio)), 1, 3);
    for (int scale = wanted; scale >= 1; --scale) {
        QImage image(scale == 1 ? QStringLiteral(":/webpico.png")
                                : QStringLiteral(":/webpico@%1x.png").arg(scale));
        if (image.isNull())
            continue;
        if (scale != devicePixelRatio) {
            const QSizeF shown = QSizeF(image.size()) / scale * devicePixelRatio;
            image = image.scaled(shown.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        image.setDevicePixelRatio(devicePixelRatio);
        badge = QPixmap::fromImage(image);
        break;
    }
    return badge;
}

} // namespace Badge
