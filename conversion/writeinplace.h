// WriteInPlace: a result copied into the existing output, which keeps its inode: the room
// claimed first, and what the program leaves if it must end during the copy.

#pragma once

#include "filedescriptor.h"

#include <QByteArray>

#include <chrono>
#include <functional>

#include <sys/stat.h>

namespace WriteInPlace {

// How a write in place ended: 0 or the errno value, and whether the output may now be
// incomplete (the copy had begun).
struct Result
{
    int error = 0;
    bool incomplete = false;
};

// Copies the size bytes of the file from into the existing output to, of status existing,
// which ends where they end, and flushes it to disk; to is closed. The room is claimed
// before the first byte is written, so that a full disk leaves the old contents. Until the
// copy is done, incompleteLine is the line tellAll() writes. With giveUpFlush, the flush
// is given up as FlushChild::flushAndClose() says (ETIMEDOUT).
Result copy(int from, qint64 size, FileDescriptor to, const struct stat &existing,
            const QByteArray &incompleteLine,
            const std::function<bool(std::chrono::milliseconds)> &giveUpFlush = {});

// Writes to fd one line for each output that is being written in place at this moment,
// saying that it may be incomplete: for a program that must end at once. Plain system
// calls only, so that a signal handler may call it.
void tellAll(int fd);

} // namespace WriteInPlace
