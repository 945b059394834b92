// Connecting to the session bus off the event loop's thread. See sessionbus.h.

#include "sessionbus.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QtConcurrent>

#include <utility>

namespace SessionBus {

namespace {

enum class State
{
    Unknown,
    Connecting,
    Connected,
    Absent
};

// Shared by every caller: set to Connecting only from Unknown, then once to Connected or Absent,
// and never back, so a bus is tried at most once.
State s_state = State::Unknown;
struct Waiting
{
    QPointer<QObject> context;
    std::function<void(QDBusConnection)> use;
    std::function<void()> absent;
};
// Callers that came while the worker thread connects, in the order they called.
QList<Waiting> s_waiting;

bool hasAddress()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

void use(QObject *context, std::function<void(QDBusConnection)> use, std::function<void()> absent)
{
    // Without an address no connection is tried, and every later call goes straight to absent.
    if (s_state == State::Unknown && !hasAddress())
        s_state = State::Absent;
    switch (s_state) {
    case State::Absent:
        if (absent)
            absent();
        return;
    case State::Connected: {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        // A bus that has gone away meanwhile is not used.
        if (bus.isConnected())
            use(bus);
        else if (absent)
            absent();
        return;
    }
    case State::Connecting:
        s_waiting.append({context, std::move(use), std::move(absent)});
        return;
    case State::Unknown:
        break;
    }
    s_state = State::Connecting;
    s_waiting.append({context, std::move(use), std::move(absent)});
    // The check runs on a worker thread; the continuation runs in the application object's thread,
    // so the state and the queue are only touched there.
    QtConcurrent::run([] {
        return QDBusConnection::sessionBus().isConnected();
    }).then(QCoreApplication::instance(), [](bool connected) {
        s_state = connected ? State::Connected : State::Absent;
        // The queue is taken out and emptied before any callback runs.
        const QList<Waiting> waiting = std::exchange(s_waiting, {});
        for (const Waiting &each : waiting) {
            // A caller whose context has been destroyed gets neither use nor absent.
            if (!each.context)
                continue;
            if (connected)
                each.use(QDBusConnection::sessionBus());
            else if (each.absent)
                each.absent();
        }
    });
}

} // namespace SessionBus
