// ToolOpen: the output opened as the tool opens it. See toolopen.h.

#include "toolopen.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Linux follows at most 40 symbolic links when it opens a path.
constexpr int maxLinkHops = 40;

// How long the kernel gives a lease holder to give way to a writer before it breaks the
// lease itself, and some more.
std::chrono::milliseconds leaseWaitLimit()
{
    using namespace std::chrono_literals;
    // The kernel's default, where the setting cannot be read.
    std::chrono::seconds breakTime = 45s;
    QFile setting(QStringLiteral("/proc/sys/fs/lease-break-time"));
    if (setting.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int seconds = setting.readAll().trimmed().toInt(&ok);
        if (ok && seconds >= 0)
            breakTime = std::chrono::seconds(seconds);
    }
    return breakTime + 5s;
}

} // namespace

namespace ToolOpen {

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    if (slash == 0)
        return "/";
    return path.left(slash);
}

QByteArray fileNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

int followLinks(QByteArray *path)
{
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat status;
        // Not there, or not a link: open() goes no further, and says why if it must.
        if (::lstat(path->constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return 0;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path->constData(), link.data(), link.size());
        if (length < 0)
            return errno;
        link.truncate(length);
        if (link.startsWith('/')) {
            *path = link;
        } else {
            const qsizetype slash = path->lastIndexOf('/');
            *path = slash < 0 ? link : path->left(slash + 1) + link;
        }
    }
    return ELOOP;
}

bool isLink(int folderFd, const QByteArray &name)
{
    struct stat status;
    // Nothing there that can be looked at is no link to follow.
    return ::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(status.st_mode);
}

bool isAppendOnly(int folderFd)
{
    int flags = 0;
    // A file system without inode flags has no append-only folders.
    return ::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

FileDescriptor open(int folderFd, const QByteArray &name)
{
    return FileDescriptor(::openat(folderFd, name.constData(),
                                   O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
}

int awaitWritable(int folderFd, const QByteArray &name, const std::function<bool()> &cancelled)
{
    using namespace std::chrono_literals;
    const auto limit = std::chrono::steady_clock::now() + leaseWaitLimit();
    for (;;) {
        if (open(folderFd, name).isOpen())
            return 0;
        const int error = errno;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() > limit ||
            (cancelled && cancelled()))
            return error;
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace ToolOpen
