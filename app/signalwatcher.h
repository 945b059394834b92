// SignalWatcher: ends the program promptly on SIGINT, SIGTERM and SIGHUP.

#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// Ends the program promptly when it gets SIGINT, SIGTERM or SIGHUP: like Quit, but without
// waiting for conversions. It closes the windows, stops the running tools, removes their
// staging files, and then dies of the same signal, so that whoever started the program
// sees why it ended. A signal that was ignored when the program started (nohup, a
// background job) stays ignored.
//
// The signal handler only writes the signal's number to a socket; the work is done in the
// event loop, which reads it. A second of these signals ends the program at once, by that
// signal, without waiting for the first one's ending (which waits for a result that is
// being put in place); it says on standard error which outputs were being written in place
// and may be incomplete. One watcher may exist at a time.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

private:
    void onSignalReceived();
    [[noreturn]] static void dieOf(int signalNumber);

    QSocketNotifier *m_notifier = nullptr;
    struct Watched
    {
        int signalNumber;
        bool handled;
        struct sigaction previous;
    };
    Watched m_watched[3] = {{SIGINT, false, {}}, {SIGTERM, false, {}}, {SIGHUP, false, {}}};
};
