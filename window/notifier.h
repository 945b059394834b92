// Notifier: desktop notifications that a conversion has ended, which raise the window or
// show the result in its folder.

#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Sends desktop notifications (org.freedesktop.Notifications) for one window; a click on a
// notification (its default action) brings that window to the front. Where the server
// offers actions, a success also offers "Show in Folder", which asks the file manager to
// show the new file selected (org.freedesktop.FileManager1), or opens its folder with the
// desktop's default handler where no file manager answers. The texts given are plain: the
// summary is shown on one line, and the body is escaped where the server reads markup in
// it. Asynchronous, like all the program's bus calls: without a notification server,
// nothing happens.
class Notifier : public QObject
{
    Q_OBJECT
public:
    explicit Notifier(QWidget *window);

    enum class Outcome
    {
        Succeeded,
        Failed
    };
    // file: the file a success made, which "Show in Folder" shows.
    void notify(Outcome outcome, const QString &summary, const QString &body,
                const QString &file = QString());

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onActivationToken(uint id, const QString &token);

private:
    void send(QDBusConnection bus, Outcome outcome, const QString &summary, const QString &body,
              const QString &file, const QStringList &capabilities);
    void raiseWindow(const QString &token);
    void showInFolder(const QString &file, const QString &token);
    static void openFolder(const QString &file, const QString &token);

    QPointer<QWidget> m_window;
    // The notifications sent, by the id the server gave them, with the file each shows.
    QHash<uint, QString> m_sent;
    // The activation token the server gave with a notification's action, which comes just
    // before the action itself.
    QHash<uint, QString> m_tokens;
    bool m_listening = false;
};
