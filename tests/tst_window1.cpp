// The converter window as a user meets it: its controls, focus order and size, and the
// Convert buttons running the real tools (or stubs) with the failure dialog.

#include "conversionjob.h"
#include "testsupport.h"
#include "window1.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace TestSupport;

class tst_Window1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void fieldsAreAccessible();
    void contentAreaIsFixed();
    void badgeIsShown();
    void tabOrder();
    void defaultWindowIsTheOneWindow();

    void convertThroughButtons_data();
    void convertThroughButtons();
    void shellTextInFieldsRunsNothing();
    void failureShowsWarning_data();
    void failureShowsWarning();
    void windowStaysResponsiveWhileToolRuns();

private:
    // Waits for the section's run to end and returns the failure dialog, if one opened.
    QMessageBox *finishRun(QPushButton *convert);

    Window1 *m_window = nullptr;
};

void tst_Window1::init()
{
    m_window = new Window1;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void tst_Window1::cleanup()
{
    ConversionJob::waitForAll();
    delete m_window;
    m_window = nullptr;
}

void tst_Window1::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("TextField1") << "TextField1"
                                << "QLineEdit" << QRect(20, 108, 317, 26) << ".webp";
    QTest::newRow("PushButton1") << "PushButton1"
                                 << "QPushButton" << QRect(349, 106, 80, 26) << "Browse";
    QTest::newRow("PushButton2") << "PushButton2"
                                 << "QPushButton" << QRect(484, 186, 80, 26) << "Convert";
    QTest::newRow("TextField2") << "TextField2"
                                << "QLineEdit" << QRect(20, 188, 317, 26) << ".png";
    QTest::newRow("PushButton3") << "PushButton3"
                                 << "QPushButton" << QRect(349, 186, 80, 26) << "Browse";
    QTest::newRow("TextField3") << "TextField3"
                                << "QLineEdit" << QRect(20, 350, 317, 27) << ".png";
    QTest::newRow("TextField4") << "TextField4"
                                << "QLineEdit" << QRect(20, 424, 317, 27) << ".webp";
    QTest::newRow("PushButton4") << "PushButton4"
                                 << "QPushButton" << QRect(349, 348, 80, 26) << "Browse";
    QTest::newRow("PushButton5") << "PushButton5"
                                 << "QPushButton" << QRect(484, 422, 80, 26) << "Browse";
    QTest::newRow("PushButton6") << "PushButton6"
                                 << "QPushButton" << QRect(484, 463, 80, 26) << "Convert";
    QTest::newRow("TextField5") << "TextField5"
                                << "QLineEdit" << QRect(349, 424, 110, 27) << "quality 0-100";
    QTest::newRow("Label4") << "Label4"
                            << "QLabel" << QRect(20, 79, 216, 20) << ".webp to .png";
    QTest::newRow("Line1") << "Line1"
                           << "QFrame" << QRect(20, 237, 621, 1) << QString();
    QTest::newRow("Label5") << "Label5"
                            << "QLabel" << QRect(20, 316, 100, 20) << ".png to .webp";
    QTest::newRow("Canvas1") << "Canvas1"
                             << "QLabel" << QRect(471, 20, 152, 154) << QString();
}

void tst_Window1::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    const QList<QWidget *> found = m_window->findChildren<QWidget *>(name);
    QCOMPARE(found.size(), 1);
    QWidget *control = found.first();
    QCOMPARE(control->metaObject()->className(), className.toLatin1());
    QCOMPARE(control->parentWidget(), m_window->centralWidget());
    QCOMPARE(control->geometry(), geometry);
    QVERIFY(control->isVisible());
    QVERIFY(control->isEnabled());
    QVERIFY(control->toolTip().isEmpty());

    if (auto *field = qobject_cast<QLineEdit *>(control)) {
        QCOMPARE(field->placeholderText(), text);
        QVERIFY(field->text().isEmpty());
        QVERIFY(!field->isReadOnly());
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        QVERIFY(field->hasFrame());
    } else if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), text);
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    } else if (auto *label = qobject_cast<QLabel *>(control)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    } else {
        auto *line = qobject_cast<QFrame *>(control);
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->lineWidth(), 1);
        QCOMPARE(line->palette().color(QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(line->focusPolicy(), Qt::NoFocus);
    }
}

void tst_Window1::fieldsAreAccessible()
{
    const QList<QLineEdit *> fields = {m_window->TextField1(), m_window->TextField2(),
                                       m_window->TextField3(), m_window->TextField4(),
                                       m_window->TextField5()};
    QSet<QString> names;
    for (QLineEdit *field : fields) {
        QVERIFY2(!field->accessibleName().isEmpty(), qPrintable(field->objectName()));
        names.insert(field->accessibleName());
    }
    QCOMPARE(names.size(), fields.size());
}

void tst_Window1::contentAreaIsFixed()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Morvane converter"));
    QWidget *content = m_window->centralWidget();
    QCOMPARE(content->size(), QSize(652, 552));
    // Below the menu bar, across the whole window.
    QCOMPARE(content->y(), m_window->menuBar()->geometry().bottom() + 1);
    QCOMPARE(m_window->width(), 652);
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());

    m_window->resize(900, 800);
    QTest::qWait(0);
    QCOMPARE(content->size(), QSize(652, 552));
    QCOMPARE(m_window->width(), 652);
}

void tst_Window1::badgeIsShown()
{
    const QPixmap badge = m_window->Canvas1()->pixmap();
    QVERIFY(!badge.isNull());
    QVERIFY(badge.width() <= 152 && badge.height() <= 154);
    // Loaded once and kept: every use hands out the same picture.
    QCOMPARE(Window1::webpico().cacheKey(), badge.cacheKey());
}

void tst_Window1::tabOrder()
{
    const QStringList expected = {"TextField1",  "PushButton1", "PushButton2", "TextField2",
                                  "PushButton3", "TextField3",  "TextField4",  "PushButton4",
                                  "PushButton5", "PushButton6", "TextField5",  "TextField1"};
    m_window->activateWindow();
    m_window->TextField1()->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), m_window->TextField1());
    QStringList visited = {QApplication::focusWidget()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
}

void tst_Window1::defaultWindowIsTheOneWindow()
{
    Window1 *first = Window1::defaultWindow();
    QCOMPARE(Window1::defaultWindow(), first);
    delete first;
    Window1 *second = Window1::defaultWindow();
    QVERIFY(second);
    QCOMPARE(Window1::defaultWindow(), second);
    delete second;
}

QMessageBox *tst_Window1::finishRun(QPushButton *convert)
{
    if (!QTest::qWaitFor([&] { return ConversionJob::runningCount() == 0; }, 60000))
        return nullptr;
    [&] {
        QTRY_VERIFY(convert->isEnabled());
    }();
    QTest::qWait(0);
    return m_window->findChild<QMessageBox *>("ConversionFailed");
}

void tst_Window1::convertThroughButtons_data()
{
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("baseName");
    QTest::newRow("quality 80") << "80"
                                << "cat";
    QTest::newRow("quality 80.5") << "80.5"
                                  << "cat";
    QTest::newRow("blanks and non-ASCII") << "75"
                                          << "my café photo";
    QTest::newRow("quotes and semicolon") << "75"
                                          << "it's \"a\"; b";
}

void tst_Window1::convertThroughButtons()
{
    QFETCH(QString, quality);
    QFETCH(QString, baseName);
    QTemporaryDir dir;
    const QString png = dir.filePath(baseName + ".png");
    const QString webp = dir.filePath(baseName + ".webp");
    const QString back = dir.filePath(baseName + " back.png");
    QVERIFY(writePng(png, 80, 60));

    typeText(m_window->TextField3(), png);
    typeText(m_window->TextField4(), webp);
    typeText(m_window->TextField5(), quality);
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    QCOMPARE(finishRun(m_window->PushButton6()), nullptr);
    QVERIFY(readAll(webp).startsWith("RIFF"));

    typeText(m_window->TextField1(), webp);
    typeText(m_window->TextField2(), back);
    QTest::mouseClick(m_window->PushButton2(), Qt::LeftButton);
    QCOMPARE(finishRun(m_window->PushButton2()), nullptr);
    QCOMPARE(QImage(back, "PNG").size(), QSize(80, 60));

    // The fields keep what the user typed.
    QCOMPARE(m_window->TextField3()->text(), png);
    QCOMPARE(m_window->TextField5()->text(), quality);
    QCOMPARE(entries(dir.path()).size(), 3);
}

void tst_Window1::shellTextInFieldsRunsNothing()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("pwned");
    typeText(m_window->TextField5(), "80 $(touch " + marker + ")");
    typeText(m_window->TextField3(), dir.filePath("a.png; touch " + marker));
    typeText(m_window->TextField4(), dir.filePath("`touch " + marker + "`.webp"));
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    QMessageBox *box = finishRun(m_window->PushButton6());
    QVERIFY(box);
    box->close();
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(entries(dir.path()), QStringList());
}

void tst_Window1::failureShowsWarning_data()
{
    QTest::addColumn<QByteArray>("stub");
    QTest::addColumn<bool>("hideSystemTools");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("dwebp missing")
        << QByteArray() << true << QStringList{"WebP to PNG", "dwebp", "webp"};
    QTest::newRow("dwebp refuses")
        << QByteArray("echo 'Error! Not a WebP file' >&2\nexit 2") << false
        << QStringList{"WebP to PNG", "status 2", "Error! Not a WebP file"};
    QTest::newRow("dwebp writes half a file")
        << QByteArray("for last; do :; done\nprintf '\\211PNG' > \"$last\"") << false
        << QStringList{"WebP to PNG", "incomplete"};
}

void tst_Window1::failureShowsWarning()
{
    QFETCH(QByteArray, stub);
    QFETCH(bool, hideSystemTools);
    QFETCH(QStringList, expected);

    const StubTools tools("dwebp", stub, hideSystemTools);
    QTemporaryDir dir;
    const QString input = dir.filePath("in put.webp");
    const QString output = dir.filePath("out.png");

    typeText(m_window->TextField1(), input);
    typeText(m_window->TextField2(), output);
    QTest::mouseClick(m_window->PushButton2(), Qt::LeftButton);
    QMessageBox *box = finishRun(m_window->PushButton2());
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->icon(), QMessageBox::Warning);
    const QString shown = box->windowTitle() + '\n' + box->text() + '\n' + box->informativeText();
    for (const QString &part : expected + QStringList{input, output})
        QVERIFY2(shown.contains(part), qPrintable(shown));
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_VERIFY(!m_window->findChild<QMessageBox *>("ConversionFailed"));
    QCOMPARE(entries(dir.path()), QStringList());
}

void tst_Window1::windowStaysResponsiveWhileToolRuns()
{
    StubTools tools;
    QTemporaryDir dir;
    const QString source = dir.filePath("source.webp");
    QVERIFY(writePng(dir.filePath("source.png")));
    QVERIFY(QProcess::execute("cwebp", {"-quiet", dir.filePath("source.png"), "-o", source}) == 0);
    tools.add("cwebp",
              "sleep 2\nfor last; do :; done\ncat '" + QFile::encodeName(source) + "' > \"$last\"");

    typeText(m_window->TextField3(), dir.filePath("source.png"));
    typeText(m_window->TextField4(), dir.filePath("out.webp"));
    typeText(m_window->TextField5(), "80");

    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    // The click has returned while the tool still runs.
    QVERIFY(!m_window->PushButton6()->isEnabled());
    QVERIFY(m_window->PushButton2()->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QCOMPARE(ConversionJob::runningCount(), 1);

    // A second press while it runs starts nothing.
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    QCOMPARE(ConversionJob::runningCount(), 1);

    // Typing still works while the tool runs.
    typeText(m_window->TextField1(), "typed");
    QCOMPARE(m_window->TextField1()->text(), QStringLiteral("typed"));

    QCOMPARE(finishRun(m_window->PushButton6()), nullptr);
    QVERIFY2(ticks > 20, qPrintable(QString::number(ticks)));
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(readAll(dir.filePath("out.webp")), readAll(source));
}

QTEST_MAIN(tst_Window1)
#include "tst_window1.moc"
