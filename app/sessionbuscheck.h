// SessionBusCheck: whether the session bus answers, asked before Qt starts.

#pragma once

#include <QByteArray>

#include <chrono>

// Qt's own start-up asks the session bus on the main thread, before the window is shown
// (whether the desktop shows menus in a global menu bar, and where the screen readers'
// bus is), and libdbus waits for an answer for as long as 25 s a question. A bus that
// accepts connections but does not speak (its daemon stopped, or a socket nobody serves)
// would keep the window from ever opening. Before Qt starts, the program therefore says
// the first words of a bus client to the bus itself, and where no answer comes within a
// short time, Qt is given no bus at all: the program runs as without a session bus. A bus
// that answers is left to Qt, screen readers and all; it costs one round trip.
namespace SessionBusCheck {

// How long the bus has to answer.
constexpr std::chrono::milliseconds deadline{400};

// Gives the process no session bus where the one it would use does not answer in time:
// DBUS_SESSION_BUS_ADDRESS, else the usual socket in $XDG_RUNTIME_DIR. Must run before
// QApplication is made, while the process has no other thread.
void hideSilentBus();

// Whether the bus at address (a D-Bus address list: the first one that can be connected
// to is the bus) answers within deadline. Yes for what cannot be checked here: anything
// but a Unix socket at a path or an abstract name.
bool answers(const QByteArray &address, std::chrono::milliseconds deadline);

} // namespace SessionBusCheck
