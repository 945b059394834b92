// Turns a signal into work in the event loop (through a socket pair), then ends the
// program by the same signal once the windows are closed and the tools stopped.

#include "signalwatcher.h"

#include "conversionjob.h"
#include "endingpolicy.h"

#include <QApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket pair: the handler writes to the first, the event loop reads the second.
int s_sockets[2] = {-1, -1};
// How many of the watched signals have come.
std::atomic<int> s_received = 0;
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    // A second signal while the first one's orderly ending waits (for a result being
    // flushed to a slow disk, say): the user wants the program gone now.
    if (s_received.fetch_add(1) > 0) {
        EndingPolicy::endAtOnce(STDERR_FILENO);
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signalNumber);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(signalNumber);
    }
    const char number = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(s_sockets[0], &number, 1);
    errno = savedErrno;
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    Q_ASSERT(s_sockets[0] < 0);
    // Close-on-exec, so that the tools do not inherit them; the writing end does not
    // block, so a burst of signals cannot hang the handler.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_sockets) != 0) {
        qWarning("Cannot watch for signals: %s", qPrintable(qt_error_string(errno)));
        return;
    }
    ::fcntl(s_sockets[0], F_SETFL, ::fcntl(s_sockets[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(s_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::onSignalReceived);

    for (Watched &watched : m_watched) {
        struct sigaction current = {};
        ::sigaction(watched.signalNumber, nullptr, &current);
        if (current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        watched.handled = ::sigaction(watched.signalNumber, &action, &watched.previous) == 0;
    }
}

SignalWatcher::~SignalWatcher()
{
    for (Watched &watched : m_watched) {
        if (watched.handled)
            ::sigaction(watched.signalNumber, &watched.previous, nullptr);
    }
    delete m_notifier;
    for (int &socket : s_sockets) {
        if (socket >= 0)
            ::close(socket);
        socket = -1;
    }
}

void SignalWatcher::onSignalReceived()
{
    char number = 0;
    if (::read(s_sockets[1], &number, 1) != 1)
        return;
    QApplication::closeAllWindows();
    ConversionJob::abortAll();
    dieOf(number);
}

void SignalWatcher::dieOf(int signalNumber)
{
    ::signal(signalNumber, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signalNumber);
    // Not reached: the default action of these signals ends the process.
    ::_exit(128 + signalNumber);
}
