// ProcFd: this process's open files reached through /proc.

#pragma once

#include <QByteArray>

namespace ProcFd {

// "/proc/self/fd/N", by which this process reaches its open file fd.
QByteArray selfPath(int fd);
// "/proc/PID/fd/N", by which another process (a tool) reaches it.
QByteArray pidPath(int fd);

// Whether path leads to the very file open as fd: /proc may be missing (a chroot, a
// container), or another PID namespace's.
bool reaches(const QByteArray &path, int fd);

// Whether this process's open files can be reached through /proc, both ways above.
// Checked once: that does not change while the program runs.
bool usable();

} // namespace ProcFd
