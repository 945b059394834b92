// NewFileMode: the mode a tool's new file gets. See newfilemode.h.

#include "newfilemode.h"

#include "posixacl.h"

#include <QFile>
#include <QList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace NewFileMode {

mode_t in(const QByteArray &folderPath)
{
    const QByteArray acl = PosixAcl::read(folderPath, "system.posix_acl_default");
    // None, or one that cannot be read: the umask decides, as for most folders.
    if (acl.size() <= 4)
        return 0666 & ~processUmask();
    mode_t owner = 0, group = 0, other = 0;
    bool masked = false;
    for (const PosixAcl::Entry &entry : PosixAcl::entries(acl)) {
        if (entry.tag == PosixAcl::userObj)
            owner = entry.permissions & 7;
        else if (entry.tag == PosixAcl::mask)
            group = entry.permissions & 7, masked = true;
        else if (entry.tag == PosixAcl::groupObj && !masked)
            group = entry.permissions & 7;
        else if (entry.tag == PosixAcl::other)
            other = entry.permissions & 7;
    }
    return ((owner << 6) | (group << 3) | other) & 0666;
}

mode_t processUmask()
{
    // /proc files report a size of 0, so the file is read whole rather than up to its end.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return value;
                break;
            }
        }
    }
    // Without /proc only umask() tells, and it sets the mask of the whole process while it
    // reads it: a child asks, which has the same mask and no other thread. The usual one
    // where even that fails.
    mode_t umask = 022;
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
        return umask;
    const pid_t child = ::fork();
    if (child == 0) {
        const mode_t own = ::umask(0);
        ::_exit(::write(answer[1], &own, sizeof own) == sizeof own ? 0 : 1);
    }
    ::close(answer[1]);
    mode_t told = 0;
    if (child > 0 && ::read(answer[0], &told, sizeof told) == sizeof told)
        umask = told & 0777;
    ::close(answer[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return umask;
}

bool lacksModes(int errorNumber)
{
    return errorNumber == ENOSYS || errorNumber == EOPNOTSUPP || errorNumber == EPERM;
}

} // namespace NewFileMode
