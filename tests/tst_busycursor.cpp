// The busy cursor shown while a conversion runs: the theme's animated one where it is safe,
// a still picture where Qt's Wayland plugin would crash animating it.

#include "busycursor.h"

#include <QPixmap>
#include <QTest>

#include <cmath>

class tst_BusyCursor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsPlatformAndQt_data();
    void followsPlatformAndQt();
};

void tst_BusyCursor::followsPlatformAndQt_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("version");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("animated");

    QTest::newRow("X11, Debian 12's Qt") << "xcb"
                                         << "6.4.2" << 1.0 << true;
    QTest::newRow("X11 at scale 2") << "xcb"
                                    << "6.4.2" << 2.0 << true;
    QTest::newRow("headless") << "offscreen"
                              << "6.4.2" << 1.0 << true;
    QTest::newRow("Wayland, Debian 12's Qt") << "wayland"
                                             << "6.4.2" << 1.0 << false;
    QTest::newRow("Wayland at scale 2") << "wayland"
                                        << "6.4.2" << 2.0 << false;
    QTest::newRow("Wayland at scale 1.5") << "wayland"
                                          << "6.4.2" << 1.5 << false;
    QTest::newRow("Wayland through EGL") << "wayland-egl"
                                         << "6.4.2" << 1.0 << false;
    QTest::newRow("Wayland, a later Qt 6") << "wayland"
                                           << "6.8.3" << 1.0 << false;
}

void tst_BusyCursor::followsPlatformAndQt()
{
    QFETCH(QString, platform);
    QFETCH(QString, version);
    QFETCH(qreal, scale);
    QFETCH(bool, animated);

    QCOMPARE(themeBusyCursorIsSafe(platform, version), animated);
    const QCursor cursor = busyCursor(platform, version, scale);
    if (animated) {
        QCOMPARE(cursor.shape(), Qt::BusyCursor);
        return;
    }
    // A cursor of the theme would be animated by the plugin; one made from a picture never is.
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    const QPixmap picture = cursor.pixmap();
    // Drawn for the output's whole buffer scale, 24 px in the window's own measure.
    const int bufferScale = int(std::ceil(scale));
    QCOMPARE(picture.devicePixelRatio(), qreal(bufferScale));
    QCOMPARE(picture.size(), QSize(24, 24) * bufferScale);
    // The arrow's tip is the hot spot, and is drawn there.
    QCOMPARE(cursor.hotSpot(), QPoint(1, 1));
    const QImage image = picture.toImage();
    QVERIFY(qAlpha(image.pixel(QPoint(2, 2) * bufferScale)) > 0);
    QVERIFY(qAlpha(image.pixel(image.width() - 1, 0)) == 0);
}

QTEST_MAIN(tst_BusyCursor)
#include "tst_busycursor.moc"
