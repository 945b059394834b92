// The window in each of its languages. Each language's file in translations/ has every
// text translated, with its placeholders, mnemonics, file patterns and extensions kept,
// and holds exactly the texts the code has; the window, its menus, its file dialogs and
// its failure messages show those translations; the window follows the desktop's list of
// languages; every language with a file is built into the program and announced by the
// desktop entry and the metadata; and under C and English locales, or a language without
// a translation, the window shows the code's English texts unchanged.

#include "app.h"
#include "conversionjob.h"
#include "testsupport.h"
#include "window1.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cerrno>

using namespace TestSupport;

namespace {

// One entry of a .ts file.
struct Entry
{
    QString context;
    QString source;
    QString translation;
    QString type; // "unfinished", "vanished", "obsolete" or empty for a finished one
    bool isCurrent() const { return type != QLatin1String("vanished") && type != "obsolete"; }
};

struct Catalogue
{
    QString language;
    QList<Entry> entries;
    QString error;

    // The translation of a text of the code, or a null string when the file lacks it.
    QString translate(const QString &context, const QString &source) const
    {
        for (const Entry &entry : entries)
            if (entry.isCurrent() && entry.context == context && entry.source == source)
                return entry.translation;
        return QString();
    }
    // Each current entry as "context: source", sorted.
    QStringList keys() const
    {
        QStringList found;
        for (const Entry &entry : entries)
            if (entry.isCurrent())
                found << entry.context + QStringLiteral(": ") + entry.source;
        found.sort();
        return found;
    }
};

Catalogue readCatalogue(const QString &path)
{
    Catalogue catalogue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        catalogue.error = path + QStringLiteral(": ") + file.errorString();
        return catalogue;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Entry entry;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == u"TS") {
            catalogue.language = xml.attributes().value(QLatin1String("language")).toString();
        } else if (name == u"name") {
            context = xml.readElementText();
        } else if (name == u"message") {
            entry = Entry{context, {}, {}, {}};
        } else if (name == u"source") {
            entry.source = xml.readElementText();
        } else if (name == u"translation") {
            entry.type = xml.attributes().value(QLatin1String("type")).toString();
            entry.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            catalogue.entries << entry;
        }
    }
    if (xml.hasError())
        catalogue.error = path + QStringLiteral(": ") + xml.errorString();
    return catalogue;
}

Catalogue catalogueFor(const QString &language)
{
    return readCatalogue(
        QStringLiteral(MORVANE_TRANSLATIONS_DIR "/morvane-converter_%1.ts").arg(language));
}

// Every match of pattern in text, sorted: the %1, %2 ... a text holds, or the file
// patterns and extensions it names.
QStringList allMatches(const QString &text, const QString &pattern)
{
    QStringList found;
    auto matches = QRegularExpression(pattern).globalMatch(text);
    while (matches.hasNext())
        found << matches.next().captured();
    found.sort();
    return found;
}
const QString placeholder = QStringLiteral("%L?\\d+");
const QString fileType = QStringLiteral("\\*?\\.(png|webp)\\b");

int mnemonicCount(const QString &text)
{
    int count = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&'))
            ++count;
        ++i;
    }
    return count;
}

// A text the window shows, where it shows it, and the class whose tr() gives it.
struct Shown
{
    QString where;
    QString context;
    QString text;
};

// Every text of the window and its menus, in a fixed order.
QList<Shown> shownTexts(Window1 *window)
{
    const QString windowContext = QStringLiteral("Window1");
    QList<Shown> texts = {{QStringLiteral("title"), windowContext, window->windowTitle()}};
    for (QWidget *control :
         window->centralWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString name = control->objectName();
        if (auto *label = qobject_cast<QLabel *>(control); label && !label->text().isEmpty())
            texts.append({name + QStringLiteral(" text"), windowContext, label->text()});
        if (auto *button = qobject_cast<QPushButton *>(control))
            texts.append({name + QStringLiteral(" text"), windowContext, button->text()});
        if (auto *field = qobject_cast<QLineEdit *>(control))
            texts.append({name + QStringLiteral(" hint"), windowContext, field->placeholderText()});
        if (!control->accessibleName().isEmpty())
            texts.append(
                {name + QStringLiteral(" name"), windowContext, control->accessibleName()});
    }
    const QString menuContext = QStringLiteral("MainMenuBar");
    for (QAction *menuAction : window->menuBar()->actions()) {
        texts.append({menuAction->objectName(), menuContext, menuAction->text()});
        for (QAction *item : menuAction->menu()->actions())
            if (!item->isSeparator())
                texts.append({item->objectName(), menuContext, item->text()});
    }
    return texts;
}

// The window's texts in English, exactly as the program has always shown them.
const QList<std::pair<QString, QString>> englishTexts = {
    {"title", "Morvane converter"},
    {"TextField1 hint", ".webp"},
    {"TextField1 name", "WebP file to read"},
    {"PushButton1 text", "Browse"},
    {"PushButton1 name", "Browse for the WebP file to read"},
    {"PushButton2 text", "Convert"},
    {"PushButton2 name", "Convert the WebP file to PNG"},
    {"TextField2 hint", ".png"},
    {"TextField2 name", "PNG file to write"},
    {"PushButton3 text", "Browse"},
    {"PushButton3 name", "Browse for the PNG file to write"},
    {"TextField3 hint", ".png"},
    {"TextField3 name", "PNG file to read"},
    {"TextField4 hint", ".webp"},
    {"TextField4 name", "WebP file to write"},
    {"PushButton4 text", "Browse"},
    {"PushButton4 name", "Browse for the PNG file to read"},
    {"PushButton5 text", "Browse"},
    {"PushButton5 name", "Browse for the WebP file to write"},
    {"PushButton6 text", "Convert"},
    {"PushButton6 name", "Convert the PNG file to WebP"},
    {"TextField5 hint", "quality 0-100"},
    {"TextField5 name", "WebP quality, 0 to 100"},
    {"Label4 text", ".webp to .png"},
    {"Label5 text", ".png to .webp"},
    {"Canvas1 name", "Badge: a picture turned into WebP"},
    {"FileMenu", "&File"},
    {"FileQuit", "&Quit"},
    {"EditMenu", "&Edit"},
    {"EditUndo", "&Undo"},
    {"EditCut", "Cu&t"},
    {"EditCopy", "&Copy"},
    {"EditPaste", "&Paste"},
    {"EditClear", "&Delete"},
    {"EditSelectAll", "Select &All"},
};

// Whether the program's own translation is in use: the tests that install one start
// from the English window, as under C.UTF-8 (the test's environment).
bool programTranslated()
{
    return QCoreApplication::translate("Window1", "Browse") != QLatin1String("Browse");
}

void addLanguageRows()
{
    QTest::addColumn<QString>("language");
    for (const QString &language : languages)
        QTest::newRow(qPrintable(language)) << language;
}

} // namespace

class tst_Translations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void catalogueComplete_data() { addLanguageRows(); }
    void catalogueComplete();
    void cataloguesFollowCode();
    void windowTexts_data() { addLanguageRows(); }
    void windowTexts();
    void menuMnemonics_data() { addLanguageRows(); }
    void menuMnemonics();
    void fileDialogs_data();
    void fileDialogs();
    void failureMessages_data();
    void failureMessages();
    void followsSystemLocale();
    void everyLanguageBuilt();

    void cleanup() { ConversionJob::waitForAll(); }
};

void tst_Translations::catalogueComplete()
{
    QFETCH(QString, language);
    const Catalogue catalogue = catalogueFor(language);
    QVERIFY2(catalogue.error.isEmpty(), qPrintable(catalogue.error));
    QCOMPARE(QLocale(catalogue.language).name(), QLocale(language).name());
    QVERIFY(!catalogue.entries.isEmpty());

    QStringList faults;
    for (const Entry &entry : catalogue.entries) {
        if (!entry.isCurrent())
            continue;
        const QString where = entry.context + QStringLiteral(": \"") + entry.source +
                              QStringLiteral("\" -> \"") + entry.translation + QLatin1Char('"');
        if (entry.type == QLatin1String("unfinished") || entry.translation.isEmpty())
            faults << QStringLiteral("unfinished: ") + where;
        if (allMatches(entry.translation, placeholder) != allMatches(entry.source, placeholder))
            faults << QStringLiteral("placeholders differ: ") + where;
        if (mnemonicCount(entry.translation) != mnemonicCount(entry.source))
            faults << QStringLiteral("mnemonic missing or added: ") + where;
        if (allMatches(entry.translation, fileType) != allMatches(entry.source, fileType))
            faults << QStringLiteral("file pattern or extension lost: ") + where;
        // A suggested file name keeps its extension at its end, and stays one name.
        static const QRegularExpression fileName(QStringLiteral("^\\S+(\\.(png|webp))$"));
        if (const auto name = fileName.match(entry.source); name.hasMatch()) {
            if (!entry.translation.endsWith(name.captured(1)) ||
                entry.translation.contains(QLatin1Char('/')))
                faults << QStringLiteral("not a file name with its extension: ") + where;
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// The files hold exactly the texts the code has: a text added or changed in the code fails
// this until `cmake --build build --target update_translations` has brought it into every
// file (and then catalogueComplete until it is translated).
void tst_Translations::cataloguesFollowCode()
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("code.ts"));
    QStringList arguments = {QStringLiteral("-silent"), QStringLiteral("-locations"),
                             QStringLiteral("none")};
    for (const char *folder : {"app", "window", "conversion"})
        arguments << QStringLiteral(MORVANE_SOURCE_DIR "/") + QLatin1String(folder);
    arguments << QStringLiteral("-ts") << fresh;
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lupdate.start(QStringLiteral(MORVANE_LUPDATE), arguments);
    QVERIFY2(lupdate.waitForFinished(60000), qPrintable(lupdate.errorString()));
    QCOMPARE(lupdate.exitCode(), 0);
    const Catalogue code = readCatalogue(fresh);
    QVERIFY2(code.error.isEmpty(), qPrintable(code.error));
    const QStringList texts = code.keys();
    QVERIFY(texts.size() > 40);

    for (const QString &language : languages) {
        const QStringList held = catalogueFor(language).keys();
        QStringList missing, extra;
        for (const QString &text : texts)
            if (!held.contains(text))
                missing << text;
        for (const QString &text : held)
            if (!texts.contains(text))
                extra << text;
        QVERIFY2(missing.isEmpty() && extra.isEmpty(),
                 qPrintable(language + QStringLiteral(": not in the file: ") +
                            missing.join(QStringLiteral(" | ")) +
                            QStringLiteral("; no longer in the code: ") +
                            extra.join(QStringLiteral(" | ")) +
                            QStringLiteral("\nrun cmake --build build --target "
                                           "update_translations")));
    }
}

void tst_Translations::windowTexts()
{
    QFETCH(QString, language);
    QVERIFY2(!programTranslated(), "the tests start from the English window (LANG=C.UTF-8)");
    const Catalogue catalogue = catalogueFor(language);
    Window1 englishWindow;
    const QList<Shown> english = shownTexts(&englishWindow);

    const Language translation(language);
    QVERIFY(translation.loaded());
    Window1 window;
    const QList<Shown> translated = shownTexts(&window);
    QCOMPARE(translated.size(), english.size());
    QCOMPARE(translated.size(), englishTexts.size());
    for (qsizetype i = 0; i < translated.size(); ++i) {
        const Shown &shown = translated.at(i);
        QCOMPARE(shown.where, english.at(i).where);
        const QString expected = catalogue.translate(shown.context, english.at(i).text);
        QVERIFY2(!expected.isEmpty(), qPrintable(shown.where + ": not in the file"));
        QCOMPARE(shown.text, expected);
    }

    for (QPushButton *button : window.centralWidget()->findChildren<QPushButton *>()) {
        // A screen reader user says what the button shows to press it.
        QVERIFY2(button->accessibleName().startsWith(button->text()),
                 qPrintable(button->accessibleName()));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(accessible->text(QAccessible::Name), button->accessibleName());
    }
    QCOMPARE(window.layoutDirection(), Qt::LeftToRight);
    // The program's name in the title bar, given once more by the application object,
    // is the same as the window's title, so that the title bar shows it once.
    QCOMPARE(catalogue.translate("App", "Morvane converter"), window.windowTitle());
}

void tst_Translations::menuMnemonics()
{
    QFETCH(QString, language);
    Window1 englishWindow;
    const Language translation(language);
    QVERIFY(translation.loaded());
    Window1 window;

    // Alt and a letter opens a menu of the bar, then picks an item of that menu: each
    // must lead to one place only.
    const auto checkUnique = [](const QList<QAction *> &actions, QString *fault) {
        QHash<QKeySequence, QString> used;
        for (QAction *action : actions) {
            if (action->isSeparator())
                continue;
            const QKeySequence key = QKeySequence::mnemonic(action->text());
            if (key.isEmpty()) {
                *fault = action->text() + QStringLiteral(" has no mnemonic");
                return false;
            }
            if (used.contains(key)) {
                *fault = action->text() + QStringLiteral(" and ") + used.value(key) +
                         QStringLiteral(" share ") + key.toString();
                return false;
            }
            used.insert(key, action->text());
        }
        return true;
    };
    QString fault;
    QVERIFY2(checkUnique(window.menuBar()->actions(), &fault), qPrintable(fault));
    for (QMenu *menu : window.menuBar()->findChildren<QMenu *>())
        QVERIFY2(checkUnique(menu->actions(), &fault), qPrintable(fault));

    // Ctrl shortcuts are the same in every language.
    for (QAction *item : window.menuBar()->findChildren<QAction *>()) {
        if (item->objectName().isEmpty())
            continue;
        auto *englishItem = englishWindow.menuBar()->findChild<QAction *>(item->objectName());
        QVERIFY2(englishItem, qPrintable(item->objectName()));
        QCOMPARE(item->shortcut(), englishItem->shortcut());
    }
}

void tst_Translations::fileDialogs_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("extension");
    for (const QString &language : languages) {
        QTest::addRow("%s, PNG to write", qPrintable(language)) << language << "PushButton3"
                                                                << "png";
        QTest::addRow("%s, WebP to write", qPrintable(language)) << language << "PushButton5"
                                                                 << "webp";
    }
}

void tst_Translations::fileDialogs()
{
    QFETCH(QString, language);
    QFETCH(QString, button);
    QFETCH(QString, extension);
    const Catalogue catalogue = catalogueFor(language);
    const QString filterName = catalogue.translate("Window1", "Image file *." + extension);
    const QString suggested = catalogue.translate("Window1", "Untitled." + extension);
    QVERIFY(!filterName.isEmpty() && !suggested.isEmpty());

    const Language translation(language);
    QVERIFY(translation.loaded());
    Window1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList filters;
    QString name;
    QVERIFY(lookAtFileDialog(window.findChild<QPushButton *>(button), [&](QFileDialog *dialog) {
        filters = dialog->nameFilters();
        name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
    }));
    // The name in the language, the pattern the dialog filters by as it was.
    QCOMPARE(filters, QStringList{filterName + " (*." + extension + ")"});
    QCOMPARE(name, suggested);
}

void tst_Translations::failureMessages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("toolFails");
    for (const QString &language : languages) {
        QTest::addRow("%s, PNG to WebP, tool fails", qPrintable(language)) << language << true;
        QTest::addRow("%s, WebP to PNG, no output folder", qPrintable(language))
            << language << false;
    }
}

// The warning names the conversion, its files and the reason in the language; the tool's
// own lines follow as the tool printed them.
void tst_Translations::failureMessages()
{
    QFETCH(QString, language);
    QFETCH(bool, toolFails);
    const Catalogue catalogue = catalogueFor(language);
    const auto tr = [&](const char *context, const char *source) {
        return catalogue.translate(QLatin1String(context), QLatin1String(source));
    };

    QTemporaryDir dir;
    StubTools tools;
    tools.add("cwebp", "echo 'Saving file failed' >&2\nexit 3");
    const QString input = dir.filePath(toolFails ? "in.png" : "in.webp");
    QVERIFY(writePng(input));
    const QString folder = dir.filePath("gone");
    const QString output = toolFails ? dir.filePath("out.webp") : folder + "/out.png";

    const Language translation(language);
    QVERIFY(translation.loaded());
    Window1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (toolFails) {
        window.TextField3()->setText(input);
        window.TextField4()->setText(output);
        window.TextField5()->setText("80");
        QTest::mouseClick(window.PushButton6(), Qt::LeftButton);
    } else {
        window.TextField1()->setText(input);
        window.TextField2()->setText(output);
        QTest::mouseClick(window.PushButton2(), Qt::LeftButton);
    }
    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = window.findChild<QMessageBox *>("ConversionFailed")), 30000);

    QCOMPARE(box->windowTitle(), toolFails
                                     ? tr("SectionConversion", "PNG to WebP conversion failed")
                                     : tr("SectionConversion", "WebP to PNG conversion failed"));
    QCOMPARE(box->text(),
             (toolFails ? tr("SectionConversion", "Could not convert the PNG file to WebP.")
                        : tr("SectionConversion", "Could not convert the WebP file to PNG.")) +
                 "\n\n" + tr("SectionConversion", "Input: %1").arg(input) + "\n" +
                 tr("SectionConversion", "Output: %1").arg(output));
    const QString reason =
        toolFails ? tr("ConversionJob", "%1 ended with status %2.").arg("cwebp").arg(3) +
                        "\n\nSaving file failed"
                  : tr("OutputPlacement", "Cannot write in the folder %1: %2.")
                        .arg(folder, qt_error_string(ENOENT));
    QCOMPARE(box->informativeText(), reason);
    box->close();
}

// Under the system's locale the program loads its translation for the user's language:
// the test runs again under several locales (tests/CMakeLists.txt). The desktop's list of
// languages (LANGUAGE, as GNOME and Debian's locale settings write it) comes first: the
// window is in the first of them that has a translation, else in the locale's language.
void tst_Translations::followsSystemLocale()
{
    const QLocale system = QLocale::system();
    QList<QLocale> wanted;
    for (const QString &name : qEnvironmentVariable("LANGUAGE").split(':', Qt::SkipEmptyParts))
        wanted << QLocale(name);
    wanted << system;
    QString expected;
    for (qsizetype i = 0; i < wanted.size() && expected.isEmpty(); ++i) {
        for (const QString &language : languages) {
            // A language with a region (pt_BR) is only that region's; one without (de) is
            // every region's.
            const QLocale locale(language);
            if (wanted.at(i).language() == locale.language() &&
                (!language.contains('_') || wanted.at(i).territory() == locale.territory()))
                expected = language;
        }
    }
    const Catalogue catalogue = expected.isEmpty() ? Catalogue() : catalogueFor(expected);
    qInfo("system locale %s, LANGUAGE %s: window in %s", qPrintable(system.name()),
          qPrintable(qEnvironmentVariable("LANGUAGE")),
          expected.isEmpty() ? "English" : qPrintable(expected));

    Window1 window;
    const QList<Shown> shown = shownTexts(&window);
    QCOMPARE(shown.size(), englishTexts.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown.at(i).where, englishTexts.at(i).first);
        const QString &english = englishTexts.at(i).second;
        QCOMPARE(shown.at(i).text,
                 expected.isEmpty() ? english : catalogue.translate(shown.at(i).context, english));
    }
    // The title bar shows the name once, in the same language as the window.
    QCOMPARE(QGuiApplication::applicationDisplayName(), window.windowTitle());
}

// Every language that has a file in translations/ is compiled into the program, and the
// desktop entry and the metadata announce exactly those languages: one left out of the
// build would leave its users with an English window.
void tst_Translations::everyLanguageBuilt()
{
    const auto sorted = [](QStringList list) {
        list.removeDuplicates();
        list.sort();
        return list;
    };
    QStringList files;
    const QRegularExpression tsFile(QStringLiteral("^morvane-converter_(.+)\\.ts$"));
    for (const QString &name :
         QDir(QStringLiteral(MORVANE_TRANSLATIONS_DIR)).entryList(QDir::Files))
        if (const auto match = tsFile.match(name); match.hasMatch())
            files << match.captured(1);
    QVERIFY(!files.isEmpty());
    files = sorted(files);

    // What the program holds: its compiled translations, under :/i18n.
    QStringList built;
    const QRegularExpression qmFile(QStringLiteral("^morvane-converter_(.+)\\.qm$"));
    for (const QString &name : QDir(QStringLiteral(":/i18n")).entryList(QDir::Files))
        if (const auto match = qmFile.match(name); match.hasMatch())
            built << match.captured(1);
    QCOMPARE(sorted(built), files);
    QCOMPARE(sorted(languages), files);

    // The languages of the desktop entry's keys (Name[de]=...) and of the metadata's
    // texts (xml:lang="de") and its list of languages.
    const QString packaging = QStringLiteral(MORVANE_SOURCE_DIR "/packaging/" MORVANE_APP_ID);
    const QString entry = QString::fromUtf8(readAll(packaging + QStringLiteral(".desktop")));
    const QString metainfo =
        QString::fromUtf8(readAll(packaging + QStringLiteral(".metainfo.xml")));
    QVERIFY(!entry.isEmpty() && !metainfo.isEmpty());
    for (const char *key : {"Name", "GenericName", "Comment", "Keywords"}) {
        QStringList announced;
        auto keys = QRegularExpression(QStringLiteral("^%1\\[([^]]+)\\]=").arg(key),
                                       QRegularExpression::MultilineOption)
                        .globalMatch(entry);
        while (keys.hasNext())
            announced << keys.next().captured(1);
        QVERIFY2(sorted(announced) == files,
                 qPrintable(QStringLiteral("%1: %2").arg(key, sorted(announced).join(' '))));
    }
    for (const char *element : {"name", "summary", "p", "li", "caption", "keyword", "lang"}) {
        QStringList announced;
        auto texts =
            QRegularExpression(element == QByteArray("lang")
                                   ? QStringLiteral("<lang percentage=\"\\d+\">([^<]+)</lang>")
                                   : QStringLiteral("<%1 xml:lang=\"([^\"]+)\">").arg(element))
                .globalMatch(metainfo);
        while (texts.hasNext())
            announced << texts.next().captured(1);
        QVERIFY2(sorted(announced) == files,
                 qPrintable(QStringLiteral("<%1>: %2").arg(element, sorted(announced).join(' '))));
    }
}

// The application object is the program's own, so that its translations are loaded.
int main(int argc, char **argv)
{
    App app(argc, argv);
    tst_Translations test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translations.moc"
