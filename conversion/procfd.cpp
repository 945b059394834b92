// ProcFd: this process's open files reached through /proc. See procfd.h.

#include "procfd.h"

#include "filedescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProcFd {

QByteArray selfPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

QByteArray pidPath(int fd)
{
    return "/proc/" + QByteArray::number(::getpid()) + "/fd/" + QByteArray::number(fd);
}

bool reaches(const QByteArray &path, int fd)
{
    struct stat byPath;
    struct stat own;
    return ::stat(path.constData(), &byPath) == 0 && ::fstat(fd, &own) == 0 &&
           byPath.st_dev == own.st_dev && byPath.st_ino == own.st_ino;
}

bool usable()
{
    static const bool usable = [] {
        const FileDescriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        // Whatever cannot be checked is taken as no /proc: a named file works everywhere.
        return root.isOpen() && reaches(selfPath(root.get()), root.get()) &&
               reaches(pidPath(root.get()), root.get());
    }();
    return usable;
}

} // namespace ProcFd
