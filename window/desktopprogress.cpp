// Progress on the desktop over the session bus. See desktopprogress.h.

#include "desktopprogress.h"

#include "sessionbus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <algorithm>

namespace {

const QString jobViewService = QStringLiteral("org.kde.JobViewServer");
const QString jobViewInterface = QStringLiteral("org.kde.JobViewV3");
// KJob::Killable: the job list offers to cancel the job.
constexpr int killable = 0x0001;

// Calls a method and lets its answer go.
void callAndForget(QDBusConnection bus, const QString &service, const QString &path,
                   const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    bus.asyncCall(call);
}

} // namespace

DesktopProgress::DesktopProgress(const QString &title)
    : QObject(QCoreApplication::instance()), m_title(title)
{
}

QString DesktopProgress::launcherPath()
{
    // The path names the sender; docks go by the application named in the signal. The
    // process id keeps two running copies of the program apart.
    return QStringLiteral("/com/canonical/unity/launcherentry/%1")
        .arg(QCoreApplication::applicationPid());
}

QString DesktopProgress::launcherUri()
{
    return QStringLiteral("application://%1.desktop").arg(SessionBus::desktopEntry());
}

void DesktopProgress::update(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // What the desktop shows never goes back.
    if (m_finished || percent <= m_percent)
        return;
    m_percent = percent;
    if (m_way == Way::NotYet) {
        // The bus is reached only now, once there is something to show.
        m_way = Way::Asking;
        SessionBus::use(
            this, [this](QDBusConnection bus) { begin(bus); },
            [this] {
                m_way = Way::Nowhere;
                endIfDone();
            });
        return;
    }
    send();
}

void DesktopProgress::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_way == Way::NotYet)
        m_way = Way::Nowhere;
    if (m_way == Way::Launcher && m_sent >= 0)
        sendLauncher(false);
    endIfDone();
}

// Asks the bus whether Plasma's job list is there, and goes its way or the launcher's.
void DesktopProgress::begin(QDBusConnection bus)
{
    auto *watcher = new QDBusPendingCallWatcher(
        bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), jobViewService), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, bus] {
        watcher->deleteLater();
        const QDBusPendingReply<bool> reply = *watcher;
        if (reply.isValid() && reply.value()) {
            m_way = Way::JobView;
            if (!m_finished)
                requestView(bus);
        } else {
            m_way = Way::Launcher;
            if (!m_finished)
                send();
        }
        endIfDone();
    });
}

void DesktopProgress::requestView(QDBusConnection bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        jobViewService, QStringLiteral("/JobViewServer"), QStringLiteral("org.kde.JobViewServerV2"),
        QStringLiteral("requestView"));
    call.setArguments({SessionBus::desktopEntry(), killable,
                       QVariantMap{{QStringLiteral("title"), m_title},
                                   {QStringLiteral("percent"), uint(m_percent)}}});
    call.setAutoStartService(false);
    m_viewPending = true;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, bus] {
        watcher->deleteLater();
        m_viewPending = false;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isValid()) {
            m_view = reply.value().path();
            m_viewOwner = reply.reply().service();
            m_sent = m_percent;
            // Matched by the sender's unique name, which the answer gave: looking up the
            // owner of a well-known name would wait for the bus.
            QDBusConnection(bus).connect(QString(), m_view, jobViewInterface,
                                         QStringLiteral("cancelRequested"), this,
                                         SLOT(onCancelRequested(QDBusMessage)));
            send();
        }
        endIfDone();
    });
}

// Sends the latest figure the way chosen, once.
void DesktopProgress::send()
{
    if (m_finished || m_percent == m_sent)
        return;
    if (m_way == Way::Launcher) {
        sendLauncher(true);
    } else if (m_way == Way::JobView && !m_view.isEmpty()) {
        m_sent = m_percent;
        SessionBus::use(this, [this](QDBusConnection bus) {
            callAndForget(bus, jobViewService, m_view, jobViewInterface, QStringLiteral("update"),
                          {QVariantMap{{QStringLiteral("percent"), uint(m_sent)}}});
        });
    }
}

void DesktopProgress::sendLauncher(bool visible)
{
    QVariantMap properties{{QStringLiteral("progress-visible"), visible}};
    if (visible) {
        properties.insert(QStringLiteral("progress"), m_percent / 100.0);
        m_sent = m_percent;
    }
    SessionBus::use(this, [properties](QDBusConnection bus) {
        QDBusMessage signal = QDBusMessage::createSignal(
            launcherPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
            QStringLiteral("Update"));
        signal.setArguments({launcherUri(), properties});
        bus.send(signal);
    });
}

// Once finished and nothing is awaited from the bus: Plasma's job ends, and this goes.
void DesktopProgress::endIfDone()
{
    if (!m_finished || m_way == Way::Asking || m_viewPending)
        return;
    if (!m_view.isEmpty()) {
        SessionBus::use(this, [view = m_view](QDBusConnection bus) {
            callAndForget(bus, jobViewService, view, jobViewInterface, QStringLiteral("terminate"),
                          {0u, QString(), QVariantMap()});
        });
        m_view.clear();
    }
    deleteLater();
}

void DesktopProgress::onCancelRequested(const QDBusMessage &message)
{
    if (!m_finished && message.service() == m_viewOwner)
        Q_EMIT cancelRequested();
}
