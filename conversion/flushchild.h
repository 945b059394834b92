// FlushChild: an open file flushed to disk by a child process, which this process may stop
// waiting for.

#pragma once

#include "filedescriptor.h"

#include <chrono>
#include <functional>

#include <csignal>

#include <sys/types.h>

// A flush that never returns (a FUSE or network folder whose server hangs) holds the
// file's inode locked, and so would every close of a descriptor to it, and the removal
// of its name. A child does the flush: start() makes it, holding the file; the caller then
// closes its own descriptors to the file, so that the child holds the only one, and
// await() lets the flush begin and gets the file back over a socket once it is done.
// Given up, the file is left to the child, which ends once the flush returns.
//
// The child holds the file and its channel back, and nothing else of this process's; it
// is in a process group of its own, so that what ends the program's group (the
// terminal's Ctrl+C) never ends a flush that the program is finishing on its way out.
class FlushChild
{
public:
    FlushChild() = default;
    FlushChild(const FlushChild &) = delete;
    FlushChild &operator=(const FlushChild &) = delete;

    // Makes the child, which holds the open file fd. Returns 0 or why it cannot be made.
    int start(int fd);

    struct Result
    {
        // The flush's errno value, or 0.
        int error = 0;
        // The file, back from the child; none where the child could not send it.
        FileDescriptor file;
        // The flush was given up: the child keeps the file.
        bool givenUp = false;
    };
    // Lets the flush begin and waits for it; giveUp is asked every 0.1 s how long it has
    // taken, and once it returns true the wait ends.
    Result await(const std::function<bool(std::chrono::milliseconds)> &giveUp);

    // Flushes the open file to disk and closes it: in a child where giveUp is given, which
    // is then asked as by await() (ETIMEDOUT once it gave up; the child keeps the file),
    // else here. Returns 0, or the errno value of the flush or of a close.
    static int flushAndClose(FileDescriptor file,
                             const std::function<bool(std::chrono::milliseconds)> &giveUp);

private:
    [[noreturn]] static void runChild(int fd, int channel, const sigset_t &mask);
    Result reap(int returned, int error);

    pid_t m_child = -1;
    FileDescriptor m_channel;
};
