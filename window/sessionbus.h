// SessionBus: the desktop's session bus, reached without the window ever waiting for it.

#pragma once

#include <QDBusConnection>

#include <functional>

class QObject;

namespace SessionBus {

// The application id by which the desktop knows the program on the bus: its desktop
// entry's name, as App gives it to Qt.
inline QString desktopEntry()
{
    return QStringLiteral(MORVANE_APP_ID);
}

// Calls use with the session bus from the event loop once it is connected, as long as
// context lives; never where there is no session bus. The first call connects, on a worker
// thread, so that a slow or hung bus never holds up the window; nothing is printed when
// there is none. Without a bus address and without the usual socket in $XDG_RUNTIME_DIR no
// connection is tried at all (libdbus would otherwise try to start a bus of its own).
// Where there is no bus, absent (if given) is called instead.
void use(QObject *context, std::function<void(QDBusConnection)> use,
         std::function<void()> absent = {});

} // namespace SessionBus
