// ToolOpen: the output opened as the tool opens it. See toolopen.h.

#include "toolopen.h"

#include "posixacl.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Linux follows at most 40 symbolic links when it opens a path.
constexpr int maxLinkHops = 40;

// The groups the user uid is a member of, as a login gives them; none for a user the
// system does not know.
std::vector<gid_t> groupsOf(uid_t uid)
{
    struct passwd entry;
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    int count = 64;
    std::vector<gid_t> groups(count);
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            count = 0;
    }
    groups.resize(qMax(0, count));
    return groups;
}

// A blocking open of an existing file for writing, on a thread of its own, that the caller
// may stop waiting for: the thread then closes what it opens.
struct BlockingOpen
{
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int fd = -1;
    int error = 0;
};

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

int followLinks(QByteArray *path, std::vector<uid_t> *owners)
{
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat status;
        // Not there, or not a link: open() goes no further, and says why if it must.
        if (::lstat(path->constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return 0;
        if (owners)
            owners->push_back(status.st_uid);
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

int awaitWritable(int folderFd, const QByteArray &name, const std::function<bool()> &cancelled,
                  FileDescriptor *held)
{
    using namespace std::chrono_literals;
    *held = open(folderFd, name);
    if (held->isOpen())
        return 0;
    // A lease refuses a non-blocking open at once (its holder told to give way), and the
    // holder may take it back before the next try. The tool's blocking open waits instead,
    // holding the file open for writing, so the holder cannot: so does this one, on a
    // thread of its own, which is left to close what it opens if the wait is given up.
    if (errno != EWOULDBLOCK)
        return errno;
    FileDescriptor folder(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!folder.isOpen())
        return errno;
    const auto wait = std::make_shared<BlockingOpen>();
    auto blockingOpen = [wait, folder = std::move(folder), name] {
        // Without O_CREAT: a file removed meanwhile is not made again by a late open.
        const int fd = ::openat(folder.get(), name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        const int error = fd < 0 ? errno : 0;
        const std::lock_guard lock(wait->lock);
        if (wait->abandoned) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        wait->fd = fd;
        wait->error = error;
        wait->finished = true;
        wait->done.notify_all();
    };
    try {
        std::thread(std::move(blockingOpen)).detach();
    } catch (const std::system_error &failure) {
        // No thread to be had (a process or memory limit): the lease stands as it is.
        return failure.code().value();
    }
    std::unique_lock lock(wait->lock);
    while (!wait->finished) {
        if (cancelled && cancelled()) {
            wait->abandoned = true;
            return EWOULDBLOCK;
        }
        wait->done.wait_for(lock, 50ms);
    }
    held->reset(wait->fd);
    return wait->error;
}

QByteArray linkTarget(int folderFd, const QByteArray &name)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folderFd, name.constData(), target.data(), target.size());
    target.truncate(qMax<ssize_t>(0, length));
    return target;
}

bool linkOwnersMayWrite(const QByteArray &path)
{
    QByteArray target = path;
    std::vector<uid_t> owners;
    if (followLinks(&target, &owners) != 0)
        return true;
    struct stat status;
    if (::stat(target.constData(), &status) != 0) {
        if (errno != ENOENT)
            return true;
        // A file not there yet is made in its folder.
        target = folderOf(target);
        if (::stat(target.constData(), &status) != 0)
            return true;
    }
    const QByteArray acl = PosixAcl::read(target, "system.posix_acl_access");
    for (const uid_t owner : owners) {
        if (owner != ::geteuid() &&
            !mayWrite(owner, groupsOf(owner), status.st_uid, status.st_gid, status.st_mode, acl))
            return false;
    }
    return true;
}

bool mayWrite(uid_t uid, const std::vector<gid_t> &groups, uid_t owner, gid_t group, mode_t mode,
              const QByteArray &acl)
{
    if (uid == 0)
        return true;
    const auto writes = [](unsigned permissions) {
        return (permissions & 2) != 0;
    };
    if (uid == owner)
        return writes(mode >> 6);
    const auto member = [&groups](gid_t gid) {
        return std::find(groups.begin(), groups.end(), gid) != groups.end();
    };
    const QList<PosixAcl::Entry> entries = PosixAcl::entries(acl);
    if (entries.isEmpty())
        return writes(member(group) ? mode >> 3 : mode);
    // POSIX ACLs: a named user's entry, else the owning and named groups the user is in
    // (any that grants), else other; the mask limits all but the owner and other.
    unsigned mask = 7;
    for (const PosixAcl::Entry &entry : entries) {
        if (entry.tag == PosixAcl::mask)
            mask = entry.permissions;
    }
    for (const PosixAcl::Entry &entry : entries) {
        if (entry.tag == PosixAcl::user && entry.id == uid)
            return writes(entry.permissions & mask);
    }
    bool inAGroup = false;
    for (const PosixAcl::Entry &entry : entries) {
        if ((entry.tag == PosixAcl::groupObj && member(group)) ||
            (entry.tag == PosixAcl::group && member(entry.id))) {
            inAGroup = true;
            if (writes(entry.permissions & mask))
                return true;
        }
    }
    if (inAGroup)
        return false;
    for (const PosixAcl::Entry &entry : entries) {
        if (entry.tag == PosixAcl::other)
            return writes(entry.permissions);
    }
    return writes(mode);
}

void OpenWatch::start(const QByteArray &stagedPath, const QByteArray &folderPath)
{
    m_watch.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_watch.isOpen())
        return;
    m_stagedWatch = ::inotify_add_watch(m_watch.get(), stagedPath.constData(), IN_OPEN);
    if (m_stagedWatch < 0 ||
        ::inotify_add_watch(m_watch.get(), folderPath.constData(),
                            IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) < 0)
        m_watch.reset();
}

bool OpenWatch::madeAfterOpen(const QByteArray &name, bool existedAtStart, bool *existedAtOpen)
{
    *existedAtOpen = existedAtStart;
    if (!m_watch.isOpen())
        return true;
    bool known = true;
    bool opened = false;
    bool madeAfter = false;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t size = ::read(m_watch.get(), buffer, sizeof buffer);
        if (size <= 0)
            break;
        for (const char *at = buffer; at < buffer + size;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(at);
            at += sizeof(struct inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                known = false;
            } else if (event->wd == m_stagedWatch) {
                opened = opened || (event->mask & IN_OPEN);
            } else if (event->len > 0 && QByteArray(event->name) == name) {
                const bool made = event->mask & (IN_CREATE | IN_MOVED_TO);
                if (opened)
                    madeAfter = madeAfter || made;
                else
                    *existedAtOpen = made;
            }
        }
    }
    m_watch.reset();
    return !known || !opened || madeAfter;
}

} // namespace ToolOpen
