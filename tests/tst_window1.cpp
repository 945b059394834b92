// The converter window as a user meets it: its controls, focus order and size, and the
// Convert buttons running the real tools (or stubs) with the failure dialog.

#include "conversionjob.h"
#include "testsupport.h"
#include "window1.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

using namespace TestSupport;

// Which tools a conversion finds: the system's, with a stub in front if one is given; only
// the stub (none: the tool is missing); or only the stub, not executable.
enum class Tools
{
    WithSystem,
    OnlyStubs,
    OnlyStubNotExecutable
};
// Registering the enum as a metatype lets it serve as a QTest data column, as
// failureShowsWarning_data does with addColumn<Tools>.
Q_DECLARE_METATYPE(Tools)

// What is at the output path before the conversion: the user's old picture, nothing, or a
// folder.
enum class AtOutput
{
    OldPicture,
    Nothing,
    Folder
};
// Registered for the same reason, for the atOutput column.
Q_DECLARE_METATYPE(AtOutput)

class tst_Window1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row, so each one starts from a fresh, shown
    // window with empty fields.
    void init();
    // Runs after every test function, even one that failed, so no window or running conversion
    // carries over into the next row.
    void cleanup();

    void controls_data();
    void controls();
    void fieldAccessibleName_data();
    void fieldAccessibleName();
    void contentAreaIsFixed();
    void badgeIsShown();
    void tabOrder();
    void defaultWindowIsTheOneWindow();

    void convertThroughButtons_data();
    void convertThroughButtons();
    void qualityReachesCwebpAsTyped_data();
    void qualityReachesCwebpAsTyped();
    void shellTextInFieldsRunsNothing();
    void failureShowsWarning_data();
    void failureShowsWarning();
    void outputFolderCannotBeWritten_data();
    void outputFolderCannotBeWritten();
    void failureDialogShowsNamesAsWritten_data();
    void failureDialogShowsNamesAsWritten();
    void windowStaysResponsiveWhileToolRuns();
    void convertDisablesOnlyItsSection_data();
    void convertDisablesOnlyItsSection();

private:
    // Waits for the section's run to end and returns the failure dialog, if one opened.
    QMessageBox *finishRun(QPushButton *convert);
    // Fills the fields of one section: the WebP to PNG one, or the PNG to WebP one with
    // quality.
    void fillSection(bool toPng, const QString &input, const QString &output,
                     const QString &quality = QString());
    // PushButton2 is the Convert button of the WebP to PNG section and PushButton6 is that of the
    // PNG to WebP section, as the texts and places in controls_data show.
    QPushButton *convertButton(bool toPng) const
    {
        return toPng ? m_window->PushButton2() : m_window->PushButton6();
    }

    // Owned by the test: init creates it and cleanup deletes it and sets it back to null.
    Window1 *m_window = nullptr;
};

void tst_Window1::init()
{
    m_window = new Window1;
    m_window->show();
    // Geometry, visibility and focus checks only hold once the window is really on screen, so the
    // test fails here if it never appears.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void tst_Window1::cleanup()
{
    // Waits for every conversion a test started to end before the window that shows their outcome
    // is deleted.
    ConversionJob::waitForAll();
    delete m_window;
    m_window = nullptr;
}

void tst_Window1::controls_data()
{
    // One row per control: its object name, its exact class, its geometry inside the content area,
    // and its text.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // The text column holds the placeholder for fields, the caption for buttons and labels, and is
    // empty for the line and the picture.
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
    // The one-pixel-high rule, 621 wide, that divides the WebP to PNG section above from the PNG
    // to WebP section below.
    QTest::newRow("Line1") << "Line1"
                           << "QFrame" << QRect(20, 237, 621, 1) << QString();
    QTest::newRow("Label5") << "Label5"
                            << "QLabel" << QRect(20, 316, 100, 20) << ".png to .webp";
    // Empty text because this label shows a picture, which badgeIsShown checks.
    QTest::newRow("Canvas1") << "Canvas1"
                             << "QLabel" << QRect(471, 20, 152, 154) << QString();
}

void tst_Window1::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    // Exactly one match is required, so a second widget with the same object name also fails the
    // row.
    const QList<QWidget *> found = m_window->findChildren<QWidget *>(name);
    QCOMPARE(found.size(), 1);
    QWidget *control = found.first();
    // Compares the most derived class name, so a subclass of the expected class fails too.
    QCOMPARE(control->metaObject()->className(), className.toLatin1());
    // With the central widget as parent, the expected rectangles are in content-area coordinates,
    // not window coordinates.
    QCOMPARE(control->parentWidget(), m_window->centralWidget());
    QCOMPARE(control->geometry(), geometry);
    QVERIFY(control->isVisible());
    QVERIFY(control->isEnabled());
    QVERIFY(control->toolTip().isEmpty());

    // QLabel derives from QFrame, so the label branch must come before the final branch; only
    // Line1 reaches that final branch.
    if (auto *field = qobject_cast<QLineEdit *>(control)) {
        QCOMPARE(field->placeholderText(), text);
        QVERIFY(field->text().isEmpty());
        QVERIFY(!field->isReadOnly());
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        QVERIFY(field->hasFrame());
    } else if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), text);
        QVERIFY(!button->isDefault());
        // Neither default nor auto-default, so Return does not press a button implicitly.
        QVERIFY(!button->autoDefault());
    } else if (auto *label = qobject_cast<QLabel *>(control)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    } else {
        // The cast is not checked for null; this holds only while the rows list no class other
        // than these four.
        auto *line = qobject_cast<QFrame *>(control);
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->lineWidth(), 1);
        QCOMPARE(line->palette().color(QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(line->focusPolicy(), Qt::NoFocus);
    }
}

void tst_Window1::fieldAccessibleName_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    // The names must be exact, and each one must tell apart the two WebP and the two PNG fields.
    QTest::newRow("TextField1") << "TextField1"
                                << "WebP file to read";
    QTest::newRow("TextField2") << "TextField2"
                                << "PNG file to write";
    QTest::newRow("TextField3") << "TextField3"
                                << "PNG file to read";
    QTest::newRow("TextField4") << "TextField4"
                                << "WebP file to write";
    QTest::newRow("TextField5") << "TextField5"
                                << "WebP quality, 0 to 100";
}

void tst_Window1::fieldAccessibleName()
{
    QFETCH(QString, field);
    QFETCH(QString, name);
    auto *edit = m_window->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    // What a screen reader announces for the field.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(accessible);
    // The field must also be announced as editable text, not only by its name.
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QCOMPARE(accessible->text(QAccessible::Name), name);
}

void tst_Window1::contentAreaIsFixed()
{
    // The window title is checked exactly as written.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Morvane converter"));
    QWidget *content = m_window->centralWidget();
    // 652 by 552 is the fixed size of the area that holds every control.
    QCOMPARE(content->size(), QSize(652, 552));
    // Below the menu bar, across the whole window.
    QCOMPARE(content->y(), m_window->menuBar()->geometry().bottom() + 1);
    QCOMPARE(m_window->width(), 652);
    // Equal minimum and maximum sizes are what keep the window from being resized.
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());

    // A larger size is requested; qWait(0) lets the resulting events run before both sizes are
    // checked again and must be unchanged.
    m_window->resize(900, 800);
    QTest::qWait(0);
    QCOMPARE(content->size(), QSize(652, 552));
    QCOMPARE(m_window->width(), 652);
}

void tst_Window1::badgeIsShown()
{
    const QPixmap badge = m_window->Canvas1()->pixmap();
    QVERIFY(!badge.isNull());
    // The picture must fit inside Canvas1's 152 by 154 rectangle from controls_data.
    QVERIFY(badge.width() <= 152 && badge.height() <= 154);
    // Loaded once and kept: every use hands out the same picture.
    QCOMPARE(Window1::webpico().cacheKey(), badge.cacheKey());
}

void tst_Window1::tabOrder()
{
    // Twelve names for eleven Tab presses: the last entry checks that focus wraps around to the
    // first field. PushButton2 coming right after PushButton1, before TextField2, is part of the
    // order checked.
    const QStringList expected = {"TextField1",  "PushButton1", "PushButton2", "TextField2",
                                  "PushButton3", "TextField3",  "TextField4",  "PushButton4",
                                  "PushButton5", "PushButton6", "TextField5",  "TextField1"};
    // Activation is needed for focus to land in the window; QTRY waits because activation happens
    // asynchronously.
    m_window->activateWindow();
    m_window->TextField1()->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), m_window->TextField1());
    QStringList visited = {QApplication::focusWidget()->objectName()};
    // Starts at 1 because the first entry was recorded before any Tab; each press is sent to
    // whatever widget has focus at that moment.
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
}

void tst_Window1::defaultWindowIsTheOneWindow()
{
    // Two calls in a row must return the same window.
    Window1 *first = Window1::defaultWindow();
    QCOMPARE(Window1::defaultWindow(), first);
    delete first;
    // Once it is deleted, a new default window must be made. The test deletes both, so neither
    // outlives it.
    Window1 *second = Window1::defaultWindow();
    QVERIFY(second);
    QCOMPARE(Window1::defaultWindow(), second);
    delete second;
}

QMessageBox *tst_Window1::finishRun(QPushButton *convert)
{
    // Waits up to 60 seconds for every running conversion, not only this button's, and returns
    // null if they are not all over by then.
    if (!QTest::qWaitFor([&] { return ConversionJob::runningCount() == 0; }, 60000))
        return nullptr;
    // QTRY_VERIFY returns from the enclosing function on failure, and a bare return cannot compile
    // in a function that returns a pointer. Wrapping it in a void lambda gives that return a place
    // to go.
    [&] {
        QTRY_VERIFY(convert->isEnabled());
    }();
    // Lets pending events run so that a failure dialog opened at the end of the run already exists
    // when it is looked up.
    QTest::qWait(0);
    // The dialog is found by its object name among the window's descendants; null means the run
    // opened no failure dialog.
    return m_window->findChild<QMessageBox *>("ConversionFailed");
}

void tst_Window1::fillSection(bool toPng, const QString &input, const QString &output,
                              const QString &quality)
{
    // WebP to PNG uses TextField1 and TextField2, PNG to WebP uses TextField3, TextField4 and the
    // quality in TextField5.
    if (toPng) {
        typeText(m_window->TextField1(), input);
        typeText(m_window->TextField2(), output);
    } else {
        typeText(m_window->TextField3(), input);
        typeText(m_window->TextField4(), output);
        typeText(m_window->TextField5(), quality);
    }
}

void tst_Window1::convertThroughButtons_data()
{
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("baseName");
    // The same round trip runs with a fractional quality and with base names that have blanks,
    // non-ASCII letters, quotes and a semicolon.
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
    // An 80 by 60 picture, so the size can be checked once it has come back from WebP.
    QVERIFY(writePng(png, 80, 60));

    typeText(m_window->TextField3(), png);
    typeText(m_window->TextField4(), webp);
    typeText(m_window->TextField5(), quality);
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    QCOMPARE(finishRun(m_window->PushButton6()), nullptr);
    // A WebP file is a RIFF container, so whatever was written must start with that tag.
    QVERIFY(readAll(webp).startsWith("RIFF"));

    typeText(m_window->TextField1(), webp);
    typeText(m_window->TextField2(), back);
    QTest::mouseClick(m_window->PushButton2(), Qt::LeftButton);
    QCOMPARE(finishRun(m_window->PushButton2()), nullptr);
    // Reading the result as PNG with the original size proves the whole round trip.
    QCOMPARE(QImage(back, "PNG").size(), QSize(80, 60));

    // The fields keep what the user typed.
    QCOMPARE(m_window->TextField3()->text(), png);
    QCOMPARE(m_window->TextField5()->text(), quality);
    // Exactly the three named files remain, so neither run left any extra file behind in the
    // folder.
    QCOMPARE(entries(dir.path()).size(), 3);
}

void tst_Window1::shellTextInFieldsRunsNothing()
{
    QTemporaryDir dir;
    // This file can only appear if text typed into a field is run by a shell.
    const QString marker = dir.filePath("pwned");
    // Command substitution in the quality, a semicolon in the input path, and backquotes in the
    // output path.
    typeText(m_window->TextField5(), "80 $(touch " + marker + ")");
    typeText(m_window->TextField3(), dir.filePath("a.png; touch " + marker));
    typeText(m_window->TextField4(), dir.filePath("`touch " + marker + "`.webp"));
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    QMessageBox *box = finishRun(m_window->PushButton6());
    // No file named "a.png; touch ..." exists, so the run must fail and open a dialog.
    QVERIFY(box);
    box->close();
    QVERIFY(!QFile::exists(marker));
    // The folder stays empty: no marker, no output and no left-over file.
    QCOMPARE(entries(dir.path()), QStringList());
}

void tst_Window1::qualityReachesCwebpAsTyped_data()
{
    QTest::addColumn<QString>("quality");
    // Values out of range, with blanks around them, or empty are all expected to reach the tool
    // unchanged.
    QTest::newRow("80") << "80";
    QTest::newRow("80.5") << "80.5";
    QTest::newRow("101") << "101";
    QTest::newRow("blanks around") << " 75 ";
    QTest::newRow("empty") << "";
}

void tst_Window1::qualityReachesCwebpAsTyped()
{
    QFETCH(QString, quality);
    QTemporaryDir dir;
    const QString input = dir.filePath("in.png");
    const QString output = dir.filePath("out.webp");
    const QString source = dir.filePath("source.webp");
    const QString arguments = dir.filePath("arguments");
    QVERIFY(writeWebp(source));
    // A cwebp that notes its arguments, one a line, and writes a real WebP.
    const StubTools tools("cwebp", "printf '%s\\n' \"$@\" > '" + QFile::encodeName(arguments) +
                                       "'\n"
                                       "for last; do :; done\ncat '" +
                                       QFile::encodeName(source) + "' > \"$last\"");

    fillSection(false, input, output, quality);
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    QCOMPARE(finishRun(m_window->PushButton6()), nullptr);

    QStringList received = QString::fromUtf8(readAll(arguments)).split('\n');
    // The file ends with a newline, so the split leaves one empty string at the end, which is
    // removed here.
    QCOMPARE(received.takeLast(), QString());
    // The colour profile is kept, the tool may use every core and reports its progress;
    // nothing else is added.
    QCOMPARE(received.size(), 9);
    QCOMPARE(received.mid(0, 8),
             (QStringList{"-q", quality, "-metadata", "icc", "-mt", "-progress", input, "-o"}));
    // The tool writes a file the program has staged and passed to it open, which the
    // output gets once it is whole.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^/proc/self/fd/\\d+$")).match(received.at(8)).hasMatch(),
        qPrintable(received.at(8)));
    // The output must receive exactly what the tool wrote into the staged file.
    QCOMPARE(readAll(output), readAll(source));
}

void tst_Window1::failureShowsWarning_data()
{
    // For the section (WebP to PNG or PNG to WebP): a stub for its tool (none: the real
    // one, or no tool at all with only the stubs on the search path), the quality typed,
    // whether the input exists, and what the dialog must say beneath the paths: parts of
    // it, or (details) all of it, with OUTPUT for the output path. A stub finds a real WebP
    // at $INPUT_WEBP and the output at $OUTPUT_PATH.
    QTest::addColumn<bool>("toPng");
    // Every row sets all eight columns; details is empty in the rows that only check parts of the
    // text.
    QTest::addColumn<QByteArray>("stub");
    QTest::addColumn<Tools>("tools");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<bool>("inputExists");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<AtOutput>("atOutput");
    QTest::addColumn<QString>("details");

    // A tool that writes the first bytes of its file after -o and claims success.
    const auto halfFile = [](const QByteArray &start) {
        return "for last; do :; done\nprintf '" + start + "' > \"$last\"";
    };
    // An empty stub with only the stubs on the search path means no dwebp can be found at all.
    QTest::newRow("dwebp missing") << true << QByteArray() << Tools::OnlyStubs << QString() << false
                                   << QStringList{"dwebp was not found", "sudo apt install webp"}
                                   << AtOutput::OldPicture << QString();
    QTest::newRow("dwebp refuses")
        << true << QByteArray("echo 'Error! Not a WebP file' >&2\nexit 2") << Tools::WithSystem
        << QString() << false << QStringList{"dwebp ended with status 2", "Error! Not a WebP file"}
        << AtOutput::OldPicture << QString();
    QTest::newRow("dwebp writes half a file")
        << true << halfFile("\\211PNG") << Tools::WithSystem << QString() << false
        << QStringList{"dwebp reported success but the file it wrote is incomplete"}
        << AtOutput::OldPicture << QString();
    // No stub: the real dwebp runs on a missing input, and the expected fragments come from its
    // own message.
    QTest::newRow("dwebp, input missing")
        << true << QByteArray() << Tools::WithSystem << QString() << false
        << QStringList{"dwebp ended with status", "cannot open input file"} << AtOutput::OldPicture
        << QString();
    QTest::newRow("cwebp missing") << false << QByteArray() << Tools::OnlyStubs << "80" << true
                                   << QStringList{"cwebp was not found", "sudo apt install webp"}
                                   << AtOutput::OldPicture << QString();
    QTest::newRow("cwebp refuses")
        << false << QByteArray("echo 'Error! Cannot encode picture' >&2\nexit 3")
        << Tools::WithSystem << "80" << true
        << QStringList{"cwebp ended with status 3", "Error! Cannot encode picture"}
        << AtOutput::OldPicture << QString();
    QTest::newRow("cwebp writes half a file")
        << false << halfFile("RIFF") << Tools::WithSystem << "80" << true
        << QStringList{"cwebp reported success but the file it wrote is incomplete"}
        << AtOutput::OldPicture << QString();
    // The real cwebp is given the quality "abc" and must reject it itself.
    QTest::newRow("cwebp, quality not a number")
        << false << QByteArray() << Tools::WithSystem << "abc" << true
        << QStringList{"cwebp ended with status", "'abc' is not a floating point number"}
        << AtOutput::OldPicture << QString();
    QTest::newRow("cwebp, input missing")
        << false << QByteArray() << Tools::WithSystem << "80" << false
        << QStringList{"cwebp ended with status", "cannot open input file"} << AtOutput::OldPicture
        << QString();
    // Installed but broken: the user is told it cannot be started, not sent to install it,
    // and which file on the search path that is (STUBS: the stubs' folder).
    QTest::newRow("dwebp not executable")
        << true << QByteArray("exit 0") << Tools::OnlyStubNotExecutable << QString() << false
        << QStringList{"The program STUBS/dwebp could not be started: it is not executable."}
        << AtOutput::OldPicture << QString();
    // The interpreter the script names does not exist, so starting it fails with "No such file or
    // directory".
    QTest::newRow("cwebp with a broken interpreter line")
        << false << QByteArray("#!/nonexistent/sh\nexit 0") << Tools::OnlyStubs << "80" << true
        << QStringList{"The program STUBS/cwebp could not be started", "No such file or directory"}
        << AtOutput::OldPicture << QString();

    // The tool's own lines name the output, not the staging file; a reason of the
    // program's own stands alone.
    const QByteArray writeWebp = "for last; do :; done\ncp \"$INPUT_WEBP\" \"$last\"\n";
    // The stub prints the staged file's path; the dialog must show the user's output path in its
    // place.
    QTest::newRow("tool fails: its lines, naming the output")
        << false
        << QByteArray("for last; do :; done\n"
                      "echo \"Saving file '$last'\" >&2\necho 'Error! Cannot encode' >&2\nexit 255")
        << Tools::WithSystem << "80" << true << QStringList() << AtOutput::Nothing
        << "cwebp ended with status 255.\n\nSaving file 'OUTPUT'\nError! Cannot encode";
    // No stub and a folder at the output path: the dialog gives only the program's own reason,
    // with no tool lines.
    QTest::newRow("output is a folder: our reason alone")
        << false << QByteArray() << Tools::WithSystem << "80" << true << QStringList()
        << AtOutput::Folder << "Cannot write OUTPUT: Is a directory.";
    // The stub writes a valid WebP and then puts a folder at the output path, so only the final
    // placing step can fail.
    QTest::newRow("placing fails after the tool succeeded: no tool lines")
        << false << writeWebp + "echo 'Output:  80 bytes' >&2\nmkdir \"$OUTPUT_PATH\"\nexit 0"
        << Tools::WithSystem << "80" << true << QStringList() << AtOutput::Nothing
        << "Cannot write OUTPUT: it is no longer a regular file.";
}

void tst_Window1::failureShowsWarning()
{
    QFETCH(bool, toPng);
    QFETCH(QByteArray, stub);
    QFETCH(Tools, tools);
    QFETCH(QString, quality);
    QFETCH(bool, inputExists);
    QFETCH(QStringList, expected);
    QFETCH(AtOutput, atOutput);
    QFETCH(QString, details);

    // Made by the real cwebp, before any stub stands in for it.
    QTemporaryDir sources;
    const QString realWebp = sources.filePath("real.webp");
    QVERIFY(writeWebp(realWebp));
    // Set before the stub is made, and read by the stubs in the rows that copy a real WebP.
    qputenv("INPUT_WEBP", QFile::encodeName(realWebp));
    const QString tool = toPng ? "dwebp" : "cwebp";
    // The third argument is true for both OnlyStubs and OnlyStubNotExecutable, leaving only the
    // stubs on the search path.
    const StubTools stubs(tool, stub, tools != Tools::WithSystem);
    // Read and write for the owner only, so the stub is found but cannot be run.
    if (tools == Tools::OnlyStubNotExecutable)
        QFile::setPermissions(QDir(stubs.dir()).filePath(tool),
                              QFile::ReadOwner | QFile::WriteOwner);
    QTemporaryDir dir;
    // A blank in the input name makes sure paths reach the tool as single arguments.
    const QString input = dir.filePath(toPng ? "in put.webp" : "in put.png");
    const QString output = dir.filePath(toPng ? "out.png" : "out.webp");
    if (inputExists)
        QVERIFY(toPng ? writeWebp(input) : writePng(input));
    // Lets a stub find the user's output path, as the last row needs.
    qputenv("OUTPUT_PATH", QFile::encodeName(output));
    // Known bytes at the output path, checked once the dialog is closed.
    if (atOutput == AtOutput::OldPicture) {
        // The picture the user already has at the output path.
        QFile existing(output);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        existing.close();
    } else if (atOutput == AtOutput::Folder) {
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(output).fileName()));
    }
    // A snapshot of the folder, compared after the failure to show nothing was added or removed.
    const QStringList before = entries(dir.path());

    fillSection(toPng, input, output, quality);
    QTest::mouseClick(convertButton(toPng), Qt::LeftButton);
    QMessageBox *box = finishRun(convertButton(toPng));
    QVERIFY(box);
    // The dialog may be created before it is shown, hence the wait.
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->icon(), QMessageBox::Warning);
    // A report, with nothing to choose.
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    // The title names this section's conversion, and the text the files it was given.
    QCOMPARE(box->windowTitle(),
             QString(toPng ? "WebP to PNG conversion failed" : "PNG to WebP conversion failed"));
    const QStringList lines = box->text().split('\n');
    // The first sentence too names this section's conversion.
    QCOMPARE(lines.first(), QString(toPng ? "Could not convert the WebP file to PNG."
                                          : "Could not convert the PNG file to WebP."));
    QVERIFY2(lines.contains("Input: " + input), qPrintable(box->text()));
    QVERIFY2(lines.contains("Output: " + output), qPrintable(box->text()));
    // Copied by value, so filling in the stubs' folder does not change the expected list.
    for (QString part : expected) {
        part.replace("STUBS", stubs.dir());
        QVERIFY2(box->informativeText().contains(part), qPrintable(box->informativeText()));
    }
    if (!details.isEmpty())
        QCOMPARE(box->informativeText(), details.replace("OUTPUT", output));
    // Checked in every row, including those that compare only parts of the text.
    QVERIFY(!box->informativeText().contains(".part"));

    // Return answers the single Ok button; the dialog must then be gone from the window's
    // children, which may take a moment.
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_VERIFY(!m_window->findChild<QMessageBox *>("ConversionFailed"));
    // In the rows with an old picture, a failed run must leave it byte for byte unchanged, with no
    // new files beside it.
    if (atOutput == AtOutput::OldPicture) {
        QCOMPARE(readAll(output), QByteArray("keep me"));
        QCOMPARE(entries(dir.path()), before);
    }
}

void tst_Window1::outputFolderCannotBeWritten_data()
{
    QTest::addColumn<bool>("toPng");
    // The output's folder; empty for one that does not exist.
    QTest::addColumn<QString>("folder");
    // sysfs refuses new files even to root, and is mounted read-only in most containers.
    for (const bool toPng : {true, false}) {
        const char *section = toPng ? "WebP to PNG" : "PNG to WebP";
        // Two rows per section, so four in all.
        QTest::addRow("%s, folder missing", section) << toPng << QString();
        QTest::addRow("%s, folder not writable", section) << toPng << "/sys/kernel";
    }
}

void tst_Window1::outputFolderCannotBeWritten()
{
    QFETCH(bool, toPng);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    // A folder inside the temporary folder that is never created.
    if (folder.isEmpty())
        folder = dir.filePath("no such folder");
    // What the system says when a file is created there, as the tool would.
    const QByteArray probe = QFile::encodeName(folder + "/.morvane-probe");
    // O_EXCL makes the call fail rather than open a file already there; errno is saved at once,
    // before any later call can change it.
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const int error = errno;
    // If the folder turns out to be writable for this user, the probe is removed and the row is
    // skipped.
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
        QSKIP(qPrintable(folder + " can be written here; no folder is out of this user's reach"));
    }
    const QString input = dir.filePath(toPng ? "in.webp" : "in.png");
    QVERIFY(toPng ? writeWebp(input) : writePng(input));
    const QString output = folder + (toPng ? "/out.png" : "/out.webp");
    // The tool started by hand cannot write there either.
    const ConversionRequest byHand = toPng ? ConversionRequest::webpToPng(input, output)
                                           : ConversionRequest::pngToWebp("80", input, output);
    QProcess tool;
    tool.start(byHand.tool(), byHand.arguments());
    QVERIFY(tool.waitForFinished());
    // Either the tool crashed or it exited with a nonzero code.
    QVERIFY(tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0);

    fillSection(toPng, input, output, "80");
    QTest::mouseClick(convertButton(toPng), Qt::LeftButton);
    QMessageBox *box = finishRun(convertButton(toPng));
    QVERIFY(box);
    QVERIFY2(box->text().split('\n').contains("Output: " + output), qPrintable(box->text()));
    // Built from the saved errno, so the reason must carry the system's own wording for this
    // folder.
    const QString reason =
        QStringLiteral("Cannot write in the folder %1: %2.").arg(folder, qt_error_string(error));
    QVERIFY2(box->informativeText().split('\n').contains(reason),
             qPrintable(box->informativeText() + "\nexpected: " + reason));
    box->close();
    // Only the input is left in the temporary folder; for the missing-folder rows this also shows
    // the folder was not created.
    QCOMPARE(entries(dir.path()), QStringList{QFileInfo(input).fileName()});
}

void tst_Window1::failureDialogShowsNamesAsWritten_data()
{
    // The section; the name of the missing folder the output was to go to.
    QTest::addColumn<bool>("toPng");
    QTest::addColumn<QString>("folder");
    // Folder names that look like HTML markup, one per section.
    QTest::newRow("a tag in a folder name") << true << "<b>gone";
    QTest::newRow("a link in a folder name") << false << "<a href=\"#x\">gone";
}

// The dialog's texts are plain: a name that reads as markup is shown, and read to a screen
// reader, exactly as it is written.
void tst_Window1::failureDialogShowsNamesAsWritten()
{
    QFETCH(bool, toPng);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const QString input = dir.filePath(toPng ? "in.webp" : "in.png");
    QVERIFY(toPng ? writeWebp(input) : writePng(input));
    // The folder does not exist, so the run fails with the name in both the output path and the
    // reason.
    const QString output = dir.filePath(folder) + (toPng ? "/out.png" : "/out.webp");
    fillSection(toPng, input, output, "80");
    QTest::mouseClick(convertButton(toPng), Qt::LeftButton);
    QMessageBox *box = finishRun(convertButton(toPng));
    QVERIFY(box);
    QVERIFY2(box->informativeText().contains(dir.filePath(folder)),
             qPrintable(box->informativeText()));
    int shown = 0;
    // Labels with text are checked one by one: each accessible name must equal the label's text.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), label->text());
        if (label->text().contains(folder))
            ++shown;
    }
    // The paths above, and the reason beneath them.
    QCOMPARE(shown, 2);
    box->close();
}

void tst_Window1::windowStaysResponsiveWhileToolRuns()
{
    // The stub is added only after the real cwebp has made the source WebP, since cwebp there must
    // still be the system's.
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

    // A 20 ms timer counts how often the event loop runs while the tool is busy.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    // The click has returned while the tool still runs; a second press would stop it
    // (tst_longconversion), never start another.
    QCOMPARE(m_window->PushButton6()->text(), QStringLiteral("Stop"));
    QCOMPARE(m_window->PushButton2()->text(), QStringLiteral("Convert"));
    // While the run lasts, the application shows a busy cursor.
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // The click started exactly one conversion, and the other section's button is left as it was.
    QCOMPARE(ConversionJob::runningCount(), 1);

    // Typing still works while the tool runs.
    typeText(m_window->TextField1(), "typed");
    QCOMPARE(m_window->TextField1()->text(), QStringLiteral("typed"));

    QCOMPARE(finishRun(m_window->PushButton6()), nullptr);
    // Two seconds at 20 ms gives about 100 ticks; more than 20 shows the event loop kept running
    // rather than waiting on the tool.
    QVERIFY2(ticks > 20, qPrintable(QString::number(ticks)));
    // The busy cursor is removed once the run is over.
    QVERIFY(!QGuiApplication::overrideCursor());
    // The output holds exactly what the stub copied.
    QCOMPARE(readAll(dir.filePath("out.webp")), readAll(source));
}

void tst_Window1::convertDisablesOnlyItsSection_data()
{
    QTest::addColumn<bool>("toPng");
    QTest::newRow("WebP to PNG") << true;
    QTest::newRow("PNG to WebP") << false;
}

void tst_Window1::convertDisablesOnlyItsSection()
{
    QFETCH(bool, toPng);
    QTemporaryDir dir;
    const QString png = dir.filePath("source.png");
    const QString webp = dir.filePath("source.webp");
    const QString release = dir.filePath("release");
    QVERIFY(writePng(png));
    QVERIFY(writeWebp(webp));
    // Both tools run until the test releases them.
    StubTools tools;
    // Each stub waits for the release file to exist and then writes the given file's bytes as its
    // output.
    tools.addWaiting("dwebp", release, png);
    tools.addWaiting("cwebp", release, webp);
    // Both sections are filled before either button is pressed.
    fillSection(true, webp, dir.filePath("out.png"));
    fillSection(false, png, dir.filePath("out.webp"), "80");
    QPushButton *pressed = convertButton(toPng);
    QPushButton *other = convertButton(!toPng);

    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(ConversionJob::runningCount(), 1);
    QCOMPARE(pressed->text(), QStringLiteral("Stop"));
    QCOMPARE(other->text(), QStringLiteral("Convert"));
    // The other section converts meanwhile.
    QTest::mouseClick(other, Qt::LeftButton);
    // Pressing the other section's button starts a second conversion without stopping the first.
    QCOMPARE(ConversionJob::runningCount(), 2);
    QCOMPARE(other->text(), QStringLiteral("Stop"));
    QCOMPARE(pressed->text(), QStringLiteral("Stop"));

    // Creating the release file lets both waiting stubs finish.
    QVERIFY(QFile(release).open(QIODevice::WriteOnly));
    // finishRun waits until no conversion is running, so both have ended by the time it returns.
    QCOMPARE(finishRun(pressed), nullptr);
    QCOMPARE(other->text(), QStringLiteral("Convert"));
    QCOMPARE(readAll(dir.filePath("out.png")), readAll(png));
    // Each output holds the bytes of the file its stub was given, so the two runs did not mix up
    // their outputs.
    QCOMPARE(readAll(dir.filePath("out.webp")), readAll(webp));
}

// Creates the application object and runs every private slot above as a test, each one wrapped in
// init and cleanup.
QTEST_MAIN(tst_Window1)
#include "tst_window1.moc"
