// The File and Edit menus of the converter window: their items, the Edit items acting on
// the focused field (from the menu and from the keyboard) and enabled only when they can,
// and Quit ending the event loop at once while a running conversion still completes.

#include "conversionjob.h"
#include "testsupport.h"
#include "window1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleOptionMenuItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace TestSupport;

namespace {

// The menu bar from top to bottom: parent ("" for the bar itself), name, text, shortcut. A
// separator has no text.
const QList<QStringList> menuRows = {
    {"", "FileMenu", "&File", ""},
    {"FileMenu", "FileQuit", "&Quit", "Ctrl+Q"},
    {"", "EditMenu", "&Edit", ""},
    {"EditMenu", "EditUndo", "&Undo", "Ctrl+Z"},
    {"EditMenu", "EditSeparator1", "", ""},
    {"EditMenu", "EditCut", "Cu&t", "Ctrl+X"},
    {"EditMenu", "EditCopy", "&Copy", "Ctrl+C"},
    {"EditMenu", "EditPaste", "&Paste", "Ctrl+V"},
    {"EditMenu", "EditClear", "&Delete", ""},
    {"EditMenu", "EditSeparator2", "", ""},
    {"EditMenu", "EditSelectAll", "Select &All", "Ctrl+A"},
};

// The six Edit items that can be enabled, in menu order without the separators; enabledState lists
// the enabled ones in this order, so its expected lists must follow it too.
const QStringList editItems = {"EditUndo",  "EditCut",   "EditCopy",
                               "EditPaste", "EditClear", "EditSelectAll"};

// The text a menu paints for an item, shortcut included.
QString paintedText(QMenu *menu, QAction *action)
{
    // A subclass may name QMenu's protected initStyleOption; the member pointer it hands out is
    // then applied to an ordinary QMenu, so the test reads what the menu would paint without
    // subclassing the window's menus.
    struct Peek : QMenu
    {
        static auto initStyleOptionOf() { return &Peek::initStyleOption; }
    };
    // Filled for this action exactly as the menu fills it before painting; structure expects text
    // and shortcut joined by a tab, e.g. "&Quit\tCtrl+Q".
    QStyleOptionMenuItem option;
    (menu->*Peek::initStyleOptionOf())(&option, action);
    return option.text;
}

} // namespace

// Every test function gets a window of its own from init, and cleanup waits for conversions before
// deleting it, so no state carries from one row to the next.
class tst_MainMenuBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void structure_data();
    void structure();
    void editItemsActOnFocusedField_data();
    void editItemsActOnFocusedField();
    void enabledState_data();
    void enabledState();
    void openingEditMenuKeepsSelection_data();
    void openingEditMenuKeepsSelection();
    void quitEndsEventLoop_data();
    void quitEndsEventLoop();
    void quitLetsRunningConversionFinish();

private:
    QAction *item(const QString &name) const;
    QMenu *menu(const QString &name) const;
    void focus(QWidget *widget);
    // Runs the application's event loop with action scheduled in it; returns exec()'s status.
    // A dialog that comes up meanwhile is noted in asked, by its title, turned down, and
    // ends the loop.
    static int execWith(const std::function<void()> &action, QStringList *asked);

    // Created in init and deleted in cleanup, once for each data row.
    Window1 *m_window = nullptr;
};

void tst_MainMenuBar::init()
{
    // Cleared first so that a row's expected clipboard text can only come from that row's own
    // steps.
    QGuiApplication::clipboard()->clear();
    m_window = new Window1;
    m_window->show();
    // Keyboard focus, shortcuts and mnemonics only reach an active window; without this wait the
    // first key events could be lost.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void tst_MainMenuBar::cleanup()
{
    // A conversion started by a test may still be running when the test ends; waiting for every
    // job before deleting the window keeps the next row from starting while one runs.
    ConversionJob::waitForAll();
    delete m_window;
    m_window = nullptr;
}

// Ends the whole run with the item's name when it is missing, so a renamed item is reported rather
// than dereferenced as null by the caller.
QAction *tst_MainMenuBar::item(const QString &name) const
{
    auto *action = m_window->menuBar()->findChild<QAction *>(name);
    if (!action)
        qFatal("no menu item %s", qPrintable(name));
    return action;
}

// Unlike item(), returns null for an unknown name.
QMenu *tst_MainMenuBar::menu(const QString &name) const
{
    return m_window->menuBar()->findChild<QMenu *>(name);
}

void tst_MainMenuBar::focus(QWidget *widget)
{
    widget->setFocus(Qt::OtherFocusReason);
    // setFocus may take effect only once events are processed, so this polls until the application
    // agrees.
    QTRY_COMPARE(QApplication::focusWidget(), widget);
}

int tst_MainMenuBar::execWith(const std::function<void()> &action, QStringList *asked)
{
    // A zero timeout runs the action only after exec() has started, so Quit meets a running event
    // loop.
    QTimer::singleShot(0, qApp, action);
    QTimer dialogs;
    connect(&dialogs, &QTimer::timeout, qApp, [asked] {
        // Polled every 10 ms: any modal dialog, such as a question on quitting, is recorded,
        // rejected, and the loop ended with 98, so a test that expects status 0 also fails on it.
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            *asked << dialog->windowTitle();
            dialog->reject();
            QCoreApplication::exit(98);
        }
    });
    dialogs.start(10);
    // Turns a quit that never comes into a failure instead of a hung test.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // 99 marks the watchdog, a status no quit path returns.
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    watchdog.start(60000);
    // 0 only when the loop was ended normally, neither by a dialog (98) nor by the watchdog (99).
    return QApplication::exec();
}

void tst_MainMenuBar::structure_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");

    // One row per table entry, tagged with the item's object name, e.g. "EditCopy".
    for (const QStringList &row : menuRows)
        QTest::newRow(qPrintable(row.at(1))) << row.at(0) << row.at(1) << row.at(2) << row.at(3);
}

void tst_MainMenuBar::structure()
{
    QFETCH(QString, parent);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);

    // The items beside this one are those of its parent in the table, in table order.
    QStringList order;
    // For parent "EditMenu" this gives EditUndo, EditSeparator1, EditCut, EditCopy, EditPaste,
    // EditClear, EditSeparator2, EditSelectAll; for "" it gives FileMenu, EditMenu.
    for (const QStringList &row : menuRows) {
        if (row.at(0) == parent)
            order << row.at(1);
    }
    QMenuBar *bar = m_window->menuBar();
    const QList<QAction *> siblings = parent.isEmpty() ? bar->actions() : menu(parent)->actions();
    QStringList names;
    for (QAction *action : siblings)
        names << action->objectName();
    // The whole list is compared, so an extra, missing or moved item fails every row of its
    // parent, not only its own.
    QCOMPARE(names, order);

    // Safe to index: the comparison above has shown that name is among the names.
    QAction *action = siblings.at(names.indexOf(name));
    QCOMPARE(action->text(), text);
    QCOMPARE(action->isSeparator(), text.isEmpty());
    // An empty shortcut column means no shortcut at all; otherwise exactly one, parsed from text
    // such as "Ctrl+Q".
    QCOMPARE(action->shortcuts(),
             shortcut.isEmpty() ? QList<QKeySequence>() : QList<QKeySequence>{shortcut});
    if (parent.isEmpty()) {
        // A top-level entry is the menu action of the menu with the same object name.
        QCOMPARE(action->menu(), menu(name));
    } else if (!action->isSeparator()) {
        QVERIFY(!action->menu());
        // Checks what the user sees, so a shortcut set on the action but not painted fails here.
        QCOMPARE(paintedText(menu(parent), action),
                 shortcut.isEmpty() ? text : text + '\t' + shortcut);
    }
    // Only FileQuit may carry QuitRole; any other item with it fails its row.
    QCOMPARE(action->menuRole() == QAction::QuitRole, name == "FileQuit");
}

void tst_MainMenuBar::editItemsActOnFocusedField_data()
{
    // The field holds text with [selStart, selStart + selLength) selected (the cursor at
    // selStart when selLength is 0); the items run in turn, from the menu or as keys typed
    // in the field (Delete, which has no shortcut, as the Delete key).
    QTest::addColumn<bool>("byKeys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedClipboard");

    // Every case runs twice, once through the actions and once as keys typed in the field.
    for (const bool byKeys : {false, true}) {
        const char *how = byKeys ? "keys" : "menu";
        QTest::addRow("select all, copy (%s)", how)
            << byKeys << "hello" << 5 << 0 << "" << QStringList{"EditSelectAll", "EditCopy"}
            << "hello"
            << "hello";
        // "hello world" with "hello " selected: cut leaves "world" and puts "hello " on the
        // clipboard.
        QTest::addRow("cut (%s)", how)
            << byKeys << "hello world" << 0 << 6 << "" << QStringList{"EditCut"} << "world"
            << "hello ";
        QTest::addRow("paste once (%s)", how)
            << byKeys << "ab" << 1 << 0 << "XY" << QStringList{"EditPaste"} << "aXYb"
            << "XY";
        // Deleting "el" from "hello" gives "hlo" and leaves the clipboard's "keep" alone.
        QTest::addRow("delete (%s)", how)
            << byKeys << "hello" << 1 << 2 << "keep" << QStringList{"EditClear"} << "hlo"
            << "keep";
        // Paste makes "helloX", select all and delete empty it, and one undo brings back "helloX",
        // not "hello".
        QTest::addRow("undo one step (%s)", how)
            << byKeys << "hello" << 5 << 0 << "X"
            << QStringList{"EditPaste", "EditSelectAll", "EditClear", "EditUndo"} << "helloX"
            << "X";
    }
}

void tst_MainMenuBar::editItemsActOnFocusedField()
{
    QFETCH(bool, byKeys);
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, clipboard);
    QFETCH(QStringList, items);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedClipboard);

    // Another field with text of its own, which nothing may touch.
    m_window->TextField2()->setText("other");
    QLineEdit *field = m_window->TextField1();
    focus(field);
    // setText clears QLineEdit's undo history, so undo only reaches steps taken in this test.
    field->setText(text);
    // setSelection(start, length); a length of 0 only places the cursor at start.
    field->setSelection(selStart, selLength);
    if (!clipboard.isEmpty())
        QGuiApplication::clipboard()->setText(clipboard);

    for (const QString &name : items) {
        QAction *action = item(name);
        if (!byKeys) {
            // QAction::trigger does nothing on a disabled action, so the enabled check comes first
            // and names the item on failure.
            QVERIFY2(action->isEnabled(), qPrintable(name));
            action->trigger();
        } else if (action->shortcut().isEmpty()) {
            // EditClear has no shortcut; the Delete key does the same in the field.
            QTest::keyClick(field, Qt::Key_Delete);
        } else {
            QTest::keySequence(field, action->shortcut());
        }
    }
    QCOMPARE(field->text(), expectedText);
    QCOMPARE(QGuiApplication::clipboard()->text(), expectedClipboard);
    // Neither the other field nor the focus may change: the items act on the focused field only.
    QCOMPARE(m_window->TextField2()->text(), QStringLiteral("other"));
    QCOMPARE(QApplication::focusWidget(), field);
}

void tst_MainMenuBar::enabledState_data()
{
    // TextField1 gets text (typed, so it can be undone, or set) and maybe a selection;
    // then the focus moves to focusOn ("" for no widget) and the clipboard gets its text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("focusOn");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("enabled");

    // With nothing typed there is nothing to undo; with no text, nothing to select, cut, copy or
    // delete.
    QTest::newRow("empty field") << "" << false << false << "TextField1"
                                 << "" << QStringList{};
    QTest::newRow("empty field, text to paste") << "" << false << false << "TextField1"
                                                << "x" << QStringList{"EditPaste"};
    QTest::newRow("text set") << "abc" << false << false << "TextField1"
                              << "" << QStringList{"EditSelectAll"};
    QTest::newRow("text selected")
        << "abc" << false << true << "TextField1"
        << "" << QStringList{"EditCut", "EditCopy", "EditClear", "EditSelectAll"};
    QTest::newRow("text typed") << "abc" << true << false << "TextField1"
                                << "" << QStringList{"EditUndo", "EditSelectAll"};
    QTest::newRow("all possible") << "abc" << true << true << "TextField1"
                                  << "x" << editItems;
    QTest::newRow("other field focused") << "abc" << true << true << "TextField2"
                                         << "x" << QStringList{"EditPaste"};
    QTest::newRow("button focused") << "abc" << true << true << "PushButton1"
                                    << "x" << QStringList{};
    QTest::newRow("nothing focused") << "abc" << true << true << ""
                                     << "x" << QStringList{};
}

void tst_MainMenuBar::enabledState()
{
    QFETCH(QString, text);
    QFETCH(bool, typed);
    QFETCH(bool, selected);
    QFETCH(QString, focusOn);
    QFETCH(QString, clipboard);
    QFETCH(QStringList, enabled);

    QLineEdit *field = m_window->TextField1();
    focus(field);
    // Typing leaves an undo step; setText clears the history, so only the "typed" rows expect
    // Undo.
    if (typed)
        typeText(field, text);
    else
        field->setText(text);
    if (selected)
        field->selectAll();
    if (focusOn.isEmpty()) {
        field->clearFocus();
        // Polled, as the focus change may arrive through events.
        QTRY_VERIFY(!QApplication::focusWidget());
    } else {
        focus(m_window->findChild<QWidget *>(focusOn));
    }
    // The clipboard is filled after the focus has moved, so Paste must follow a later clipboard
    // change too.
    if (!clipboard.isEmpty())
        QGuiApplication::clipboard()->setText(clipboard);

    QStringList actual;
    for (const QString &name : editItems) {
        if (item(name)->isEnabled())
            actual << name;
    }
    QCOMPARE(actual, enabled);
}

void tst_MainMenuBar::openingEditMenuKeepsSelection_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::addColumn<bool>("cut");

    QTest::newRow("Alt+E, T") << false << true;
    QTest::newRow("Alt+E, Escape") << false << false;
    QTest::newRow("mouse, Cut") << true << true;
}

void tst_MainMenuBar::openingEditMenuKeepsSelection()
{
    QFETCH(bool, byMouse);
    QFETCH(bool, cut);

    // TextField3 is typed into, so Undo is also available when the menu opens.
    QLineEdit *field = m_window->TextField3();
    focus(field);
    typeText(field, "hello world");
    field->setSelection(0, 6);
    QMenu *edit = menu("EditMenu");
    QMenuBar *bar = m_window->menuBar();

    if (byMouse) {
        // Clicks the middle of the Edit title in the bar.
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(edit->menuAction()).center());
    } else {
        // Alt+E uses the "&Edit" mnemonic.
        QTest::keyClick(field, Qt::Key_E, Qt::AltModifier);
    }
    QTRY_COMPARE(QApplication::activePopupWidget(), edit);
    // Opening the popup must neither clear the field's selection nor disable Cut.
    QCOMPARE(field->selectedText(), QStringLiteral("hello "));
    QVERIFY(item("EditCut")->isEnabled());

    if (!cut)
        QTest::keyClick(edit, Qt::Key_Escape);
    else if (byMouse)
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(item("EditCut")).center());
    else
        QTest::keyClick(edit, Qt::Key_T);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    if (!byMouse && !cut) {
        // Escape closes the menu and leaves the menu bar keyboard navigation.
        QTest::keyClick(bar, Qt::Key_Escape);
    }
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // Cut leaves "world" with no selection and "hello " on the clipboard; Escape changes nothing.
    QCOMPARE(field->text(), cut ? QStringLiteral("world") : QStringLiteral("hello world"));
    QCOMPARE(field->selectedText(), cut ? QString() : QStringLiteral("hello "));
    QCOMPARE(QGuiApplication::clipboard()->text(), cut ? QStringLiteral("hello ") : QString());
}

void tst_MainMenuBar::quitEndsEventLoop_data()
{
    // keys: typed in focusOn, or in the menu they open; none to trigger File > Quit.
    QTest::addColumn<QString>("focusOn");
    QTest::addColumn<QString>("keys");

    // No keys: the action is triggered directly.
    QTest::newRow("File > Quit") << "TextField1"
                                 << "";
    QTest::newRow("Alt+F, Q") << "TextField1"
                              << "Alt+F, Q";
    QTest::newRow("Ctrl+Q in a field") << "TextField1"
                                       << "Ctrl+Q";
    // Ctrl+Q must work even while a button, not a text field, has focus.
    QTest::newRow("Ctrl+Q on a button") << "PushButton2"
                                        << "Ctrl+Q";
}

void tst_MainMenuBar::quitEndsEventLoop()
{
    QFETCH(QString, focusOn);
    QFETCH(QString, keys);

    QWidget *target = m_window->findChild<QWidget *>(focusOn);
    focus(target);
    QStringList asked;
    const int status = execWith(
        [&] {
            if (keys.isEmpty())
                item("FileQuit")->trigger();
            // "Alt+F, Q" has two keys: the first, sent to the focused widget, opens File, and Q
            // then goes to the open popup.
            const QKeySequence sequence(keys);
            for (int i = 0; i < sequence.count(); ++i) {
                QWidget *popup = QApplication::activePopupWidget();
                QTest::keyClick(popup ? popup : target, sequence[i].key(),
                                sequence[i].keyboardModifiers());
            }
        },
        &asked);
    // Nothing asked anything; the window has gone.
    QCOMPARE(asked, QStringList());
    // 0 means the loop ended by itself, neither by a dialog nor by the watchdog.
    QCOMPARE(status, 0);
    QVERIFY(!m_window->isVisible());
}

void tst_MainMenuBar::quitLetsRunningConversionFinish()
{
    QTemporaryDir dir;
    const QString png = dir.filePath("source.png");
    const QString source = dir.filePath("source.webp");
    const QString output = dir.filePath("out.webp");
    const QString release = dir.filePath("release");
    // The PNG is the conversion's input; the WebP is what the stub writes after -o.
    QVERIFY(writePng(png));
    QVERIFY(writeWebp(source));
    // A cwebp that runs until the test releases it, then writes a real WebP after -o.
    StubTools tools;
    tools.addWaiting("cwebp", release, source);

    // Source PNG, output path and quality 80, then PushButton6 starts the conversion.
    typeText(m_window->TextField3(), png);
    typeText(m_window->TextField4(), output);
    typeText(m_window->TextField5(), "80");
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    QCOMPARE(ConversionJob::runningCount(), 1);

    QStringList asked;
    QCOMPARE(execWith([this] { item("FileQuit")->trigger(); }, &asked), 0);
    QCOMPARE(asked, QStringList());
    // The window went at once, while the tool still runs.
    QVERIFY(!m_window->isVisible());
    // Quit does not stop or wait for the running job.
    QCOMPARE(ConversionJob::runningCount(), 1);

    // Creating the release file lets the waiting stub cwebp go on and write its output.
    QFile(release).open(QIODevice::WriteOnly);
    ConversionJob::waitForAll();
    QCOMPARE(readAll(output), readAll(source));
    // Only the inputs, the release file and the output remain: no staging file is left over.
    QCOMPARE(entries(dir.path()),
             QStringList({"out.webp", "release", "source.png", "source.webp"}));
}

QTEST_MAIN(tst_MainMenuBar)
#include "tst_mainmenubar.moc"
