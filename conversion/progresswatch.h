// ProgressWatch: whether a running tool still makes progress, judged from what /proc tells
// of it at each look; lookAt() takes those looks.

#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>

// Decides when a tool that runs is stuck, from one look after another at the process: its
// state, the processor time it has used and the bytes it has written. It reads nothing
// itself, so a sequence of looks and times always gets the same answers.
//
// The rule. A tool is making progress while it uses processor time or writes bytes (a
// reader taking its output bit by bit counts). Only a pipe or a device can keep a tool
// waiting for ever (for data that never comes, or for a reader), so while the window is open
// only a tool that reads or writes one is watched, and one that waits for a processor or a
// disk, or that someone has stopped (kill -STOP, a debugger), is working. Once the window
// has gone (unattended), nobody is left to wait: every tool is watched, and only running on
// a processor counts as working; a tool waiting for a network folder whose server has gone,
// or stopped and forgotten, would otherwise keep the program from ending for ever. A tool
// that has not made progress for the timeout is stuck.
class ProgressWatch
{
public:
    // How long a tool may use no processor time and write nothing before it is stuck.
    static constexpr std::chrono::seconds defaultTimeout{30};

    // What is watched while the window is open: a tool that may wait for ever on a pipe
    // or a device, on its input or its output.
    enum class Watched
    {
        Nothing,
        Input,
        Output
    };

    // One look at the process, from /proc.
    struct Look
    {
        enum class State
        {
            // On a processor, or waiting for one.
            Running,
            // Waiting for a disk (state D).
            DiskWait,
            // Stopped by someone (kill -STOP, a debugger).
            Stopped,
            // Asleep: waiting for a pipe, a device, a timer, ...
            Sleeping,
            // Ended, not yet reaped.
            Ended
        };
        State state = State::Sleeping;
        // Processor time used, user and system, in clock ticks.
        qint64 cpuTicks = 0;
        // Bytes written so far to files, pipes and devices, if /proc tells.
        std::optional<qint64> bytesWritten;
    };

    enum class Verdict
    {
        // Working, or still within the timeout.
        Going,
        Stuck
    };

    explicit ProgressWatch(Watched watched = Watched::Nothing,
                           std::chrono::seconds timeout = defaultTimeout);

    Watched watched() const { return m_watched; }
    std::chrono::seconds timeout() const { return m_timeout; }
    bool isUnattended() const { return m_unattended; }
    // Whether the tool is to be looked at at all.
    bool isWatching() const { return m_watched != Watched::Nothing || m_unattended; }

    // From now on every tool is watched; the time without progress counts from now for a
    // tool that was not watched before.
    void setUnattended(std::chrono::milliseconds now);
    // Judges one look taken at the time now (any clock that does not go back), from the
    // looks before it. The first look starts the count.
    Verdict judge(const Look &look, std::chrono::milliseconds now);

    // What /proc tells of process pid now, or nothing if it cannot be read.
    static std::optional<Look> lookAt(qint64 pid);
    // A FIFO, a socket or a device: what a tool reads from or writes to there may never
    // come, or never be taken.
    static bool isPipeOrDevice(const QString &path);

private:
    Watched m_watched;
    std::chrono::seconds m_timeout;
    bool m_unattended = false;
    // The last look's figures, and when progress was last seen; none before the first look.
    std::optional<Look> m_last;
    std::chrono::milliseconds m_sinceProgress{0};
};
