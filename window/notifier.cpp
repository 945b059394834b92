// Desktop notifications over the session bus. See notifier.h.

#include "notifier.h"

#include "sessionbus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>
#include <QWidget>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");

} // namespace

Notifier::Notifier(QWidget *window) : QObject(window), m_window(window) {}

void Notifier::notify(Outcome outcome, const QString &summary, const QString &body)
{
    SessionBus::use(this, [this, outcome, summary, body](QDBusConnection bus) {
        if (!m_listening) {
            m_listening = true;
            // From any sender: matching the server's well-known name would make Qt wait
            // for the bus to name its owner. The ids tell this program's notifications.
            bus.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
            bus.connect(QString(), path, interface, QStringLiteral("ActivationToken"), this,
                        SLOT(onActivationToken(uint, QString)));
        }
        const QVariantMap hints{{QStringLiteral("desktop-entry"), SessionBus::desktopEntry()},
                                {QStringLiteral("category"),
                                 outcome == Outcome::Succeeded ? QStringLiteral("transfer.complete")
                                                               : QStringLiteral("transfer.error")}};
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        // The default action is the click on the notification; its text shows where a
        // server lists actions as buttons.
        call.setArguments({QGuiApplication::applicationDisplayName(), 0u,
                           SessionBus::desktopEntry(), summary, body,
                           QStringList{defaultAction, tr("Show")}, hints, -1});
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            const QDBusPendingReply<uint> reply = *watcher;
            if (reply.isValid())
                m_sent.append(reply.value());
        });
    });
}

void Notifier::onActivationToken(uint id, const QString &token)
{
    // Comes just before ActionInvoked: on Wayland the window may take the focus with it.
    if (m_sent.contains(id))
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

void Notifier::onActionInvoked(uint id, const QString &action)
{
    if (!m_sent.contains(id) || action != defaultAction || !m_window)
        return;
    m_window->show();
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->activateWindow();
}
