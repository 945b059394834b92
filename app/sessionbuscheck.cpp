// SessionBusCheck: whether the session bus answers. See sessionbuscheck.h.

#include "sessionbuscheck.h"

#include "filedescriptor.h"

#include <QList>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// What the client says first: the zero byte of its credentials, then an authentication
// request without a mechanism, which every bus answers with the mechanisms it accepts.
constexpr char firstWords[] = {'\0', 'A', 'U', 'T', 'H', '\r', '\n'};

// How one Unix socket address came out.
enum class Reached
{
    // Nothing to connect to there: a client goes on to the next address, or has no bus.
    NotThere,
    Answered,
    Silent,
    // Not a Unix socket at a path or an abstract name.
    Unknown
};

int remainingMs(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Waits until fd is ready for events, or until end; whether it is.
bool await(int fd, short events, Clock::time_point end)
{
    for (;;) {
        pollfd ready = {fd, events, 0};
        const int polled = ::poll(&ready, 1, remainingMs(end));
        if (polled > 0)
            return (ready.revents & events) != 0;
        if (polled == 0 || errno != EINTR)
            return false;
    }
}

Reached reach(const QByteArray &address, Clock::time_point end)
{
    if (!address.startsWith("unix:"))
        return Reached::Unknown;
    sockaddr_un socketAddress = {};
    socketAddress.sun_family = AF_UNIX;
    socklen_t length = 0;
    for (const QByteArray &pair : address.mid(5).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = pair.left(equals);
        // The values are URI-escaped.
        const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(equals + 1));
        if ((key != "path" && key != "abstract") || equals < 0)
            continue;
        if (value.isEmpty() || size_t(value.size()) >= sizeof socketAddress.sun_path)
            return Reached::Unknown;
        const qsizetype at = key == "abstract" ? 1 : 0;
        std::memcpy(socketAddress.sun_path + at, value.constData(), size_t(value.size()));
        length = socklen_t(offsetof(sockaddr_un, sun_path) + at + value.size() + (at ? 0 : 1));
    }
    if (length == 0)
        return Reached::Unknown;
    const FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.isOpen())
        return Reached::Unknown;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&socketAddress), length) != 0) {
        // A full backlog: nobody takes the connections.
        if (errno == EAGAIN)
            return Reached::Silent;
        if (errno != EINPROGRESS)
            return Reached::NotThere;
        int error = 0;
        socklen_t size = sizeof error;
        if (!await(fd.get(), POLLOUT, end))
            return Reached::Silent;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return Reached::NotThere;
    }
    if (::send(fd.get(), firstWords, sizeof firstWords, MSG_NOSIGNAL) != sizeof firstWords)
        return Reached::NotThere;
    char answer = 0;
    if (!await(fd.get(), POLLIN, end) || ::recv(fd.get(), &answer, 1, 0) != 1)
        return Reached::Silent;
    return Reached::Answered;
}

} // namespace

namespace SessionBusCheck {

bool answers(const QByteArray &addresses, std::chrono::milliseconds deadline)
{
    const Clock::time_point end = Clock::now() + deadline;
    for (const QByteArray &address : addresses.split(';')) {
        if (address.isEmpty())
            continue;
        switch (reach(address, end)) {
        case Reached::NotThere:
            continue;
        case Reached::Silent:
            return false;
        case Reached::Answered:
        case Reached::Unknown:
            return true;
        }
    }
    return true;
}

void hideSilentBus()
{
    QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return;
        address = "unix:path=" + (runtime + "/bus").toPercentEncoding("/");
    }
    if (answers(address, deadline))
        return;
    // A socket that cannot be connected to: every client gives up at once, as where
    // there is no bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
}

} // namespace SessionBusCheck
