// Notifier: desktop notifications that a conversion has ended, which raise the window.

#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Sends desktop notifications (org.freedesktop.Notifications) for one window; a click on a
// notification (its default action) brings that window to the front. Asynchronous, like
// all the program's bus calls: without a notification server, nothing happens.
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
    void notify(Outcome outcome, const QString &summary, const QString &body);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onActivationToken(uint id, const QString &token);

private:
    QPointer<QWidget> m_window;
    // The notifications sent, by the id the server gave them.
    QList<uint> m_sent;
    bool m_listening = false;
};
