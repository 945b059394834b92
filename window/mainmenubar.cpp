// The File and Edit menus, and the Edit items following the field that has the focus.

#include "mainmenubar.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>

template <typename Command> void MainMenuBar::actOnTarget(QAction *item, Command command)
{
    connect(item, &QAction::triggered, this, [this, command] {
        if (m_target)
            (m_target->*command)();
    });
}

MainMenuBar::MainMenuBar(QWidget *parent) : QMenuBar(parent)
{
    setObjectName(QStringLiteral("MainMenuBar"));

    addMenuNamed(QStringLiteral("FileMenu"), tr("&File"));
    QAction *quit = addItem(QStringLiteral("FileMenu"), QStringLiteral("FileQuit"), tr("&Quit"),
                            QStringLiteral("Ctrl+Q"));
    quit->setMenuRole(QAction::QuitRole);
    // Quitting closes the window at once; running conversions still finish (see main).
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    const QString edit = QStringLiteral("EditMenu");
    addMenuNamed(edit, tr("&Edit"));
    m_undo = addItem(edit, QStringLiteral("EditUndo"), tr("&Undo"), QStringLiteral("Ctrl+Z"));
    addSeparatorItem(edit, QStringLiteral("EditSeparator1"));
    m_cut = addItem(edit, QStringLiteral("EditCut"), tr("Cu&t"), QStringLiteral("Ctrl+X"));
    m_copy = addItem(edit, QStringLiteral("EditCopy"), tr("&Copy"), QStringLiteral("Ctrl+C"));
    m_paste = addItem(edit, QStringLiteral("EditPaste"), tr("&Paste"), QStringLiteral("Ctrl+V"));
    m_clear = addItem(edit, QStringLiteral("EditClear"), tr("&Delete"), QString());
    addSeparatorItem(edit, QStringLiteral("EditSeparator2"));
    m_selectAll =
        addItem(edit, QStringLiteral("EditSelectAll"), tr("Select &All"), QStringLiteral("Ctrl+A"));

    actOnTarget(m_undo, &QLineEdit::undo);
    actOnTarget(m_cut, &QLineEdit::cut);
    actOnTarget(m_copy, &QLineEdit::copy);
    actOnTarget(m_paste, &QLineEdit::paste);
    actOnTarget(m_clear, &QLineEdit::del);
    actOnTarget(m_selectAll, &QLineEdit::selectAll);

    connect(qApp, &QApplication::focusChanged, this, &MainMenuBar::onFocusChanged);
    // Reading the clipboard asks its owner, another program on X11: do it when the
    // clipboard changes or the Edit menu opens, not on every keystroke or focus change.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &MainMenuBar::readClipboard);
    connect(findChild<QMenu *>(edit), &QMenu::aboutToShow, this, &MainMenuBar::readClipboard);
    readClipboard();
}

void MainMenuBar::addMenuNamed(const QString &name, const QString &text)
{
    QMenu *menu = addMenu(text);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
}

QAction *MainMenuBar::addItem(const QString &menuName, const QString &name, const QString &text,
                              const QString &shortcut)
{
    auto *item = new QAction(text, this);
    item->setObjectName(name);
    if (!shortcut.isEmpty())
        item->setShortcut(QKeySequence(shortcut, QKeySequence::PortableText));
    item->setShortcutVisibleInContextMenu(true);
    findChild<QMenu *>(menuName, Qt::FindDirectChildrenOnly)->addAction(item);
    return item;
}

void MainMenuBar::addSeparatorItem(const QString &menuName, const QString &name)
{
    QAction *separator = findChild<QMenu *>(menuName, Qt::FindDirectChildrenOnly)->addSeparator();
    separator->setObjectName(name);
}

void MainMenuBar::onFocusChanged(QWidget *, QWidget *now)
{
    // The menu bar and its menus take the focus only while the user picks an item: the
    // field they act on stays the one that had it before.
    if (now == this || qobject_cast<QMenu *>(now))
        return;
    // When the whole window loses the activation its field keeps the focus within it and
    // gets it back first; only a focus cleared inside the active window leaves no field.
    if (!now && !window()->isActiveWindow())
        return;
    auto *field = qobject_cast<QLineEdit *>(now);
    setTarget(field && field->window() == window() ? field : nullptr);
}

void MainMenuBar::setTarget(QLineEdit *field)
{
    if (m_target == field)
        return;
    if (m_target) {
        m_target->disconnect(this);
        m_target->removeEventFilter(this);
    }
    m_target = field;
    if (field) {
        connect(field, &QLineEdit::textChanged, this, &MainMenuBar::updateEditItems);
        connect(field, &QLineEdit::selectionChanged, this, &MainMenuBar::updateEditItems);
        connect(field, &QObject::destroyed, this, &MainMenuBar::updateEditItems,
                Qt::QueuedConnection);
        field->installEventFilter(this);
    }
    updateEditItems();
}

bool MainMenuBar::eventFilter(QObject *watched, QEvent *event)
{
    // A line edit drops its selection when the menu bar takes the keyboard focus (Alt,
    // Alt+E), which would leave Cut and Copy nothing to act on. Hand it the focus-out
    // it gets when a menu pops up instead, which keeps the selection.
    if (watched == m_target && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent *>(event)->reason() == Qt::MenuBarFocusReason) {
        QFocusEvent popupFocusOut(QEvent::FocusOut, Qt::PopupFocusReason);
        QCoreApplication::sendEvent(watched, &popupFocusOut);
        return true;
    }
    return QMenuBar::eventFilter(watched, event);
}

void MainMenuBar::readClipboard()
{
    m_clipboardHasText = !QGuiApplication::clipboard()->text().isEmpty();
    updateEditItems();
}

void MainMenuBar::updateEditItems()
{
    QLineEdit *field = m_target;
    const bool editable = field && !field->isReadOnly();
    const bool selected = field && field->hasSelectedText();
    m_undo->setEnabled(editable && field->isUndoAvailable());
    m_cut->setEnabled(editable && selected && field->echoMode() == QLineEdit::Normal);
    m_copy->setEnabled(selected && field->echoMode() == QLineEdit::Normal);
    m_paste->setEnabled(editable && m_clipboardHasText);
    m_clear->setEnabled(editable && selected);
    m_selectAll->setEnabled(field && !field->text().isEmpty());
}
