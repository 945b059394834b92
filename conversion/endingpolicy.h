// EndingPolicy: how long a conversion's waits for a disk or another program last once
// nobody waits for the conversion, and the one entry for a program that must end at once.

#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>

// Every wait of a conversion asks its policy whether to go on: the wait for another
// program's lease on the output (endsWait()), and every flush to disk (givesUpFlush()):
// the staged file's, the output's after a write in place, and the folder's after a
// rename. The policy knows three things:
//
// - whether anybody still waits for the conversion: after Quit, or once a signal ends
//   the program, nobody does (nobodyWaits());
// - since when nobody does: a flush is given up once neither it nor the time since then
//   is shorter than the conversion's limit (the time a tool may go without progress);
// - whether the program must end at once (a second signal, endAtOnce()): every flush is
//   given up.
//
// A policy is shared by the event loop's thread and the worker that puts a result in
// place.
class EndingPolicy
{
public:
    explicit EndingPolicy(std::chrono::milliseconds limit) : m_limit(limit) {}
    EndingPolicy(const EndingPolicy &) = delete;
    EndingPolicy &operator=(const EndingPolicy &) = delete;

    std::chrono::milliseconds limit() const { return m_limit; }

    // From now on nobody waits for the conversion; a later call changes nothing.
    void nobodyWaits();
    bool isUnattended() const;
    // Whether a wait for another program (a lease holder, who may keep the output for the
    // kernel's whole lease-break time) ends now: nobody is left to wait with it.
    bool endsWait() const;
    // Whether a flush that has taken flushing so far is given up now.
    bool givesUpFlush(std::chrono::milliseconds flushing) const;

    // For a program that must end at once: says on fd which outputs are being written in
    // place and may be incomplete, removes every staging file's hidden name, and gives up
    // every flush. Plain system calls only: a signal handler calls it.
    static void endAtOnce(int fd) noexcept;

private:
    std::chrono::milliseconds m_limit;
    // When nobody waited any more, on the steady clock; none yet.
    static constexpr qint64 attended = -1;
    std::atomic<qint64> m_unattendedSince = attended;
};
