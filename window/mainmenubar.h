// The window's menu bar MainMenuBar: the File and Edit menus.

#pragma once

#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>

// The File and Edit menus. Quit ends the application; the Edit items act on the text
// field of this menu bar's window that has the keyboard focus, and are enabled only
// while they can act on it.
class MainMenuBar : public QMenuBar
{
    Q_OBJECT
public:
    explicit MainMenuBar(QWidget *parent = nullptr);

    // The field the Edit items act on, if any.
    QLineEdit *editTarget() const { return m_target; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addMenuNamed(const QString &name, const QString &text);
    QAction *addItem(const QString &menuName, const QString &name, const QString &text,
                     const QString &shortcut);
    void addSeparatorItem(const QString &menuName, const QString &name);
    // Connects an Edit item to the command of the field it acts on.
    template <typename Command> void actOnTarget(QAction *item, Command command);
    void onFocusChanged(QWidget *old, QWidget *now);
    void setTarget(QLineEdit *field);
    void readClipboard();
    void updateEditItems();

    QPointer<QLineEdit> m_target;
    bool m_clipboardHasText = false;
    QAction *m_undo = nullptr;
    QAction *m_cut = nullptr;
    QAction *m_copy = nullptr;
    QAction *m_paste = nullptr;
    QAction *m_clear = nullptr;
    QAction *m_selectAll = nullptr;
};
