// The application as desktops and users find it: the id that ties the window to the
// installed desktop entry and metadata, the names and icon the window carries, and the
// commands and folders the README points to.

#include "app.h"
#include "testsupport.h"
#include "window1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include <algorithm>

using namespace TestSupport;

class tst_App : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void idNamesDesktopEntryAndMetadata();
    void desktopEntryNamesTheWindow_data();
    void desktopEntryNamesTheWindow();
    void desktopEntryField_data();
    void desktopEntryField();
    void desktopEntryKeys();
    void windowIcon_data();
    void windowIcon();
    void readmeCommandsAndFolders();
    void readmeFirstScreen();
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

// The value of key in a desktop entry, or a null string.
QString entryValue(const QString &entry, const QString &key)
{
    return QRegularExpression(QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key)),
                              QRegularExpression::MultilineOption)
        .match(entry)
        .captured(1);
}

// The first capture of every match of pattern in text, sorted, each once.
QStringList capturedAll(const QString &text, const QString &pattern)
{
    QStringList found;
    auto matches =
        QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
    while (matches.hasNext())
        found << matches.next().captured(1);
    found.sort();
    found.removeDuplicates();
    return found;
}

} // namespace

void tst_App::idNamesDesktopEntryAndMetadata()
{
    const QString id = QGuiApplication::desktopFileName();
    QCOMPARE(id, QStringLiteral(MORVANE_APP_ID));

    const QString entry = readText(packagingFile(id + QStringLiteral(".desktop")));
    QVERIFY2(!entry.isEmpty(), "no desktop entry named after the id");
    QCOMPARE(entryValue(entry, QStringLiteral("Icon")), id);

    const QString metainfo = readText(packagingFile(id + QStringLiteral(".metainfo.xml")));
    QVERIFY2(!metainfo.isEmpty(), "no metadata named after the id");
    QVERIFY(metainfo.contains(QStringLiteral("<id>%1</id>").arg(id)));
    QVERIFY(metainfo.contains(
        QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(id)));
}

void tst_App::desktopEntryNamesTheWindow_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QString();
    for (const QString &language : languages)
        QTest::newRow(qPrintable(language)) << language;
}

void tst_App::desktopEntryNamesTheWindow()
{
    QFETCH(QString, language);
    const QString id = QGuiApplication::desktopFileName();
    const QString entry = readText(packagingFile(id + QStringLiteral(".desktop")));
    const QString metainfo = readText(packagingFile(id + QStringLiteral(".metainfo.xml")));
    QVERIFY(!entry.isEmpty() && !metainfo.isEmpty());

    // On X11 a dock puts the window under the launcher whose StartupWMClass is the
    // window's class, which is the application name.
    QCOMPARE(entryValue(entry, QStringLiteral("StartupWMClass")),
             QCoreApplication::applicationName());
    // The menus and the software centre list the program by the name its window shows,
    // in each language.
    const Language translation(language);
    QVERIFY(language.isEmpty() || translation.loaded());
    Window1 window;
    const QString key = language.isEmpty() ? QString() : QStringLiteral("[%1]").arg(language);
    const QString lang =
        language.isEmpty() ? QString() : QStringLiteral(" xml:lang=\"%1\"").arg(language);
    if (language.isEmpty()) {
        QCOMPARE(window.windowTitle(), QStringLiteral("Morvane converter"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), window.windowTitle());
    } else {
        QVERIFY(window.windowTitle() != QStringLiteral("Morvane converter"));
    }
    QCOMPARE(entryValue(entry, QStringLiteral("Name") + key), window.windowTitle());
    QVERIFY(metainfo.contains(QStringLiteral("<name%1>%2</name>").arg(lang, window.windowTitle())));

    // The rest of the entry, and the software centre's summary, the same as its comment.
    for (const char *name : {"GenericName", "Comment", "Keywords"})
        QVERIFY2(!entryValue(entry, QLatin1String(name) + key).isEmpty(), name);
    QVERIFY(entryValue(entry, QStringLiteral("Keywords") + key).endsWith(QLatin1Char(';')));
    QVERIFY(metainfo.contains(QStringLiteral("<summary%1>%2</summary>")
                                  .arg(lang, entryValue(entry, QStringLiteral("Comment") + key))));
    // Every paragraph, list item, caption and keyword of the metadata in the language, and
    // the language listed. The release notes stay English.
    const QString component = metainfo.left(metainfo.indexOf(QStringLiteral("<releases>")));
    for (const char *element : {"p", "li", "caption"}) {
        const int english =
            component.count(QRegularExpression(QStringLiteral("<%1>").arg(element)));
        const int translated = component.count(
            QRegularExpression(QStringLiteral("<%1 xml:lang=\"%2\">").arg(element, language)));
        QVERIFY2(english > 0, element);
        QCOMPARE(language.isEmpty() ? english : translated, english);
    }
    QVERIFY(component.contains(QStringLiteral("<keyword%1>").arg(lang)));
    if (!language.isEmpty())
        QVERIFY(
            component.contains(QStringLiteral("<lang percentage=\"100\">%1</lang>").arg(language)));
}

void tst_App::desktopEntryField_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // What the menu does with the entry.
    QTest::newRow("a program") << "Type"
                               << "Application";
    // The command the install puts on the search path; no file to open, as the window
    // starts with its fields empty.
    QTest::newRow("starts the program") << "Exec"
                                        << "morvane-converter";
    // A terminal window beside the converter would be of no use.
    QTest::newRow("no terminal") << "Terminal"
                                 << "false";
    // The desktop shows the program starting until its window is up, which Qt tells it.
    QTest::newRow("startup notified") << "StartupNotify"
                                      << "true";
    QTest::newRow("what it is") << "GenericName"
                                << "Image converter";
}

void tst_App::desktopEntryField()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString entry =
        readText(packagingFile(QGuiApplication::desktopFileName() + QStringLiteral(".desktop")));
    QVERIFY(!entry.isEmpty());
    QCOMPARE(entryValue(entry, key), value);
}

void tst_App::desktopEntryKeys()
{
    const QString id = QGuiApplication::desktopFileName();
    const QString entry = readText(packagingFile(id + QStringLiteral(".desktop")));
    const QString metainfo = readText(packagingFile(id + QStringLiteral(".metainfo.xml")));
    QVERIFY(!entry.isEmpty() && !metainfo.isEmpty());

    // Each key once, and no other: one such as NoDisplay or Hidden, or OnlyShowIn, would
    // take the program out of some or all menus, and desktop-file-validate accepts it.
    QStringList keys = capturedAll(entry, QStringLiteral("^([A-Za-z0-9-]+)="));
    QCOMPARE(entry.count(QRegularExpression(QStringLiteral("^[A-Za-z0-9-]+="),
                                            QRegularExpression::MultilineOption)),
             keys.size());
    QStringList expected = {"Type",     "Name",          "GenericName",   "Comment",
                            "Exec",     "Icon",          "Terminal",      "Categories",
                            "Keywords", "StartupNotify", "StartupWMClass"};
    expected.sort();
    QCOMPARE(keys, expected);

    // The menu and the software centre describe the program alike, name the same
    // command and file it under Graphics, and a search for either format finds it.
    QVERIFY(metainfo.contains(
        QStringLiteral("<binary>%1</binary>").arg(entryValue(entry, QStringLiteral("Exec")))));
    QVERIFY(metainfo.contains(
        QStringLiteral("<summary>%1</summary>").arg(entryValue(entry, QStringLiteral("Comment")))));
    QVERIFY(entryValue(entry, QStringLiteral("Categories")).split(';').contains("Graphics"));
    QVERIFY(metainfo.contains(QStringLiteral("<category>Graphics</category>")));
    const QStringList keywords = entryValue(entry, QStringLiteral("Keywords")).split(';');
    QVERIFY(keywords.contains("WebP") && keywords.contains("PNG"));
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
    // It comes just after the window's first frame, the window's own handle included.
    QTRY_VERIFY(!window.windowIcon().isNull());
    QVERIFY(!window.windowHandle()->icon().isNull());
    const QIcon icon = window.windowIcon();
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

void tst_App::readmeCommandsAndFolders()
{
    const QDir source(QStringLiteral(MORVANE_SOURCE_DIR));
    const QString readme = readText(source.filePath(QStringLiteral("README.md")));
    QVERIFY(!readme.isEmpty());

    // Every script the README has the user run is there and can be run, the quick start's
    // two among them.
    const QStringList scripts = capturedAll(readme, QStringLiteral("\\b(scripts/[\\w.-]+)"));
    QVERIFY2(scripts.contains(QStringLiteral("scripts/run.sh")) &&
                 scripts.contains(QStringLiteral("scripts/test.sh")),
             qPrintable(scripts.join(' ')));
    for (const QString &script : scripts) {
        const QFileInfo info(source.filePath(script));
        QVERIFY2(info.isFile() && info.isExecutable(), qPrintable(script));
    }

    // The folder table names each folder of the project, and only those. Build folders
    // (ignored by git at the top, or any other one holding a CMake cache) are not the
    // project's.
    const QStringList listed = capturedAll(readme, QStringLiteral("^\\| `([^`/]+)/` \\|"));
    const QStringList ignored = capturedAll(readText(source.filePath(QStringLiteral(".gitignore"))),
                                            QStringLiteral("^/([^/]+)/$"));
    QStringList folders;
    for (const QString &folder : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!QDir::match(ignored, folder) &&
            !QFileInfo::exists(source.filePath(folder + QStringLiteral("/CMakeCache.txt"))))
            folders << folder;
    }
    QCOMPARE(listed, folders);
}

// What a newcomer sees of the README in a terminal (24 lines of 80 columns) says what the
// program is and how to start it and its tests; the pictures come after.
void tst_App::readmeFirstScreen()
{
    const QString readme =
        readText(QDir(QStringLiteral(MORVANE_SOURCE_DIR)).filePath(QStringLiteral("README.md")));
    QString firstScreen;
    int rows = 0;
    for (const QString &line : readme.split(QLatin1Char('\n'))) {
        rows += std::max<int>(1, (line.size() + 79) / 80);
        if (rows > 24)
            break;
        firstScreen += line + QLatin1Char('\n');
    }
    for (const char *shown : {"WebP", "PNG", "cwebp", "dwebp", "scripts/run.sh", "scripts/test.sh"})
        QVERIFY2(firstScreen.contains(QLatin1String(shown)), shown);
    QVERIFY2(!firstScreen.contains(QLatin1String("![")), qPrintable(firstScreen));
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
