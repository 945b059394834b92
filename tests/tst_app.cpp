// The application as desktops see it: the id that ties the window to the installed desktop
// entry and metadata, and the icon the window carries.

#include "app.h"
#include "window1.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

class tst_App : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void idNamesDesktopEntryAndMetadata();
    void windowIcon_data();
    void windowIcon();
};

namespace {

QString packagingFile(const QString &name)
{
    return QStringLiteral(MORVANE_PACKAGING_DIR "/") + name;
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

void tst_App::idNamesDesktopEntryAndMetadata()
{
    const QString id = QGuiApplication::desktopFileName();
    QCOMPARE(id, QStringLiteral("org.morvane.Converter"));

    const QString entry = readText(packagingFile(id + QStringLiteral(".desktop")));
    QVERIFY2(!entry.isEmpty(), "no desktop entry named after the id");
    const QRegularExpressionMatch icon =
        QRegularExpression(QStringLiteral("^Icon=(.*)$"), QRegularExpression::MultilineOption)
            .match(entry);
    QVERIFY(icon.hasMatch());
    QCOMPARE(icon.captured(1), id);

    const QString metainfo = readText(packagingFile(id + QStringLiteral(".metainfo.xml")));
    QVERIFY2(!metainfo.isEmpty(), "no metadata named after the id");
    QVERIFY(metainfo.contains(QStringLiteral("<id>%1</id>").arg(id)));
    QVERIFY(metainfo.contains(
        QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(id)));
}

void tst_App::windowIcon_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 32, 48, 64, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

void tst_App::windowIcon()
{
    QFETCH(int, size);

    Window1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QIcon icon = window.windowIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    QCOMPARE(icon.actualSize(QSize(size, size)), QSize(size, size));

    // Each size is the picture the install puts in the icon theme, not a scaled one.
    const QString installed = packagingFile(
        QStringLiteral("icons/%1x%1/%2.png").arg(size).arg(QGuiApplication::desktopFileName()));
    const QImage expected(installed);
    QVERIFY2(!expected.isNull(), qPrintable(installed));
    const QImage drawn = icon.pixmap(QSize(size, size)).toImage();
    QCOMPARE(drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// The application object is the program's own, so that the test sees what it sets up.
int main(int argc, char **argv)
{
    App app(argc, argv);
    tst_App test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app.moc"
