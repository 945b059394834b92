// OutputPlacement: the staging file a conversion tool writes, and how the finished result
// replaces the output as the tool itself would have written it. See outputplacement.h.

#include "outputplacement.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Linux follows at most 40 symbolic links when it opens a path.
constexpr int maxLinkHops = 40;
// Less free space than this after a failed write means the write failed for want of room:
// a tool writes at least a buffer of several KiB at a time.
constexpr qint64 fullDiskMargin = 64 * 1024;
constexpr qint64 copyBufferSize = 256 * 1024;
constexpr long defaultNameMax = 255;
// Inode flags that a file system sets on files by itself, whatever their user asked for.
constexpr unsigned ownFlags = FS_EXTENT_FL | FS_HUGE_FILE_FL | FS_INLINE_DATA_FL;

// The folder part of path, as the kernel resolves it: "." for a bare name.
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

// Makes *path the path open() reaches from it: symbolic links followed, the last one
// possibly dangling (open() with O_CREAT then creates the file it names), the owner of
// each link in *owners where given. Returns 0 or the reason the links cannot be followed.
int followLinks(QByteArray *path, std::vector<uid_t> *owners = nullptr)
{
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat status;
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

// The process's umask, which the kernel applies to every new file without a default ACL.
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
    // reads it: a child asks, which has the same mask and no other thread.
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

// The entries of a POSIX ACL as the kernel stores it in an extended attribute: a version,
// then (tag, permissions, id) for each entry.
struct AclEntry
{
    quint16 tag;
    quint16 permissions;
    quint32 id;
};
constexpr quint16 aclUserObj = 0x01, aclUser = 0x02, aclGroupObj = 0x04, aclGroup = 0x08,
                  aclMask = 0x10, aclOther = 0x20;

QList<AclEntry> aclEntries(const QByteArray &acl)
{
    QList<AclEntry> entries;
    for (qsizetype at = 4; at + 8 <= acl.size(); at += 8) {
        AclEntry entry;
        std::memcpy(&entry.tag, acl.constData() + at, 2);
        std::memcpy(&entry.permissions, acl.constData() + at + 2, 2);
        std::memcpy(&entry.id, acl.constData() + at + 4, 4);
        entries << entry;
    }
    return entries;
}

// The value of an extended attribute of the file at path, or nothing.
QByteArray attributeOf(const QByteArray &path, const char *name)
{
    QByteArray value(1024, '\0');
    ssize_t size = ::getxattr(path.constData(), name, value.data(), value.size());
    if (size < 0 && errno == ERANGE) {
        size = ::getxattr(path.constData(), name, nullptr, 0);
        value.resize(qMax<ssize_t>(0, size));
        size = size < 0 ? -1 : ::getxattr(path.constData(), name, value.data(), value.size());
    }
    return size > 0 ? value.left(size) : QByteArray();
}

// The mode the kernel gives a file that the tool creates with open(..., 0666) in the folder
// at folderPath: where the folder has a default ACL, the new file takes its owner, mask
// (or group) and other entries, each less what 0666 lacks; otherwise 0666 less the umask.
mode_t newFileModeIn(const QByteArray &folderPath)
{
    const QList<AclEntry> entries =
        aclEntries(attributeOf(folderPath, "system.posix_acl_default"));
    if (entries.isEmpty())
        return 0666 & ~processUmask();
    mode_t owner = 0, group = 0, other = 0;
    bool masked = false;
    for (const AclEntry &entry : entries) {
        if (entry.tag == aclUserObj)
            owner = entry.permissions & 7;
        else if (entry.tag == aclMask)
            group = entry.permissions & 7, masked = true;
        else if (entry.tag == aclGroupObj && !masked)
            group = entry.permissions & 7;
        else if (entry.tag == aclOther)
            other = entry.permissions & 7;
    }
    return ((owner << 6) | (group << 3) | other) & 0666;
}

QByteArray procPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// What the symbolic link name in the folder holds; empty where it is none.
QByteArray linkTarget(int folderFd, const QByteArray &name)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folderFd, name.constData(), target.data(), target.size());
    target.truncate(qMax<ssize_t>(0, length));
    return target;
}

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

// The staging files that have a name at this moment, for a program that must end at once
// (removeStagedNames()): each slot is free, claimed by a placement, or set to the name
// and the file it names, which a signal handler may read.
struct StagedName
{
    enum State
    {
        Free,
        Claimed,
        Set
    };
    std::atomic<int> state = Free;
    int folderFd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    char name[NAME_MAX + 1] = {};
};
StagedName s_stagedNames[16];

int claimNameSlot()
{
    for (StagedName &staged : s_stagedNames) {
        int free = StagedName::Free;
        if (staged.state.compare_exchange_strong(free, StagedName::Claimed))
            return int(&staged - s_stagedNames);
    }
    return -1;
}

// Sets a claimed slot to the name in the folder of the open file fd, or to none.
void setNameSlot(int slot, int folderFd, const QByteArray &name, int fd)
{
    if (slot < 0)
        return;
    StagedName &staged = s_stagedNames[slot];
    staged.state.store(StagedName::Claimed);
    struct stat status;
    if (name.isEmpty() || name.size() > NAME_MAX || fd < 0 || ::fstat(fd, &status) != 0)
        return;
    staged.folderFd = folderFd;
    staged.device = status.st_dev;
    staged.inode = status.st_ino;
    std::memcpy(staged.name, name.constData(), name.size() + 1);
    staged.state.store(StagedName::Set);
}

void releaseNameSlot(int slot)
{
    if (slot >= 0)
        s_stagedNames[slot].state.store(StagedName::Free);
}

// Removes the name in the folder where it still names the open file fd: a name this
// program made, and never a file someone else has put there meanwhile.
void removeOwnName(int folderFd, const QByteArray &name, int fd)
{
    struct stat named;
    struct stat own;
    if (::fstatat(folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstat(fd, &own) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino)
        ::unlinkat(folderFd, name.constData(), 0);
}

// Whether this process's open files can be reached through /proc, as /proc/self/fd/N and
// as /proc/PID/fd/N for the tool: not in a chroot or a container without /proc, nor where
// the /proc mounted is another PID namespace's. Checked once: that does not change while
// the program runs.
bool procFdUsable()
{
    static const bool usable = [] {
        const int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat own;
        struct stat self;
        struct stat byPid;
        const QByteArray byPidPath =
            "/proc/" + QByteArray::number(::getpid()) + "/fd/" + QByteArray::number(fd);
        const bool same = ::fstat(fd, &own) == 0 && ::stat(procPath(fd).constData(), &self) == 0 &&
                          ::stat(byPidPath.constData(), &byPid) == 0 && own.st_dev == self.st_dev &&
                          own.st_ino == self.st_ino && own.st_dev == byPid.st_dev &&
                          own.st_ino == byPid.st_ino;
        ::close(fd);
        return same;
    }();
    return usable;
}

// Whether the folder is append-only (chattr +a): a name made in it can never be removed
// or renamed again, nor can a file in it be replaced.
bool isAppendOnly(int folderFd)
{
    int flags = 0;
    return ::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// Opens name in the folder for writing as the tool opens its output, without truncating
// it: O_CREAT as the tool has it, so the kernel allows exactly what it allows the tool.
// Every open of an existing output that stands for the tool's goes through here.
// Returns the descriptor, or -1 with errno set.
int openAsTool(int folderFd, const QByteArray &name)
{
    return ::openat(folderFd, name.constData(),
                    O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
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

// Opens name in the folder for writing as the tool opens it, without truncating it, and
// returns its descriptor in *held, or the reason it cannot be opened. Another program's
// lease on the file makes a non-blocking open tell its holder and refuse at once
// (EWOULDBLOCK); the tool's own open waits instead, holding the file open for writing so
// that the holder cannot take a new lease meanwhile, until the holder gives way or the
// kernel breaks the lease (fs.lease-break-time). So does this open, on a thread of its
// own, while cancelled() says no. The held descriptor keeps a new lease away until it is
// closed.
int awaitOpenForWriting(int folderFd, const QByteArray &name,
                        const std::function<bool()> &cancelled, int *held)
{
    using namespace std::chrono_literals;
    *held = openAsTool(folderFd, name);
    if (*held >= 0)
        return 0;
    if (errno != EWOULDBLOCK)
        return errno;
    const int folder = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (folder < 0)
        return errno;
    const auto wait = std::make_shared<BlockingOpen>();
    std::thread([wait, folder, name] {
        // Without O_CREAT: a file removed meanwhile is not made again by a late open.
        const int fd = ::openat(folder, name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        const int error = fd < 0 ? errno : 0;
        ::close(folder);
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
    }).detach();
    std::unique_lock lock(wait->lock);
    while (!wait->finished) {
        if (cancelled && cancelled()) {
            wait->abandoned = true;
            return EWOULDBLOCK;
        }
        wait->done.wait_for(lock, 50ms);
    }
    *held = wait->fd;
    return wait->error;
}

// A file system without Unix modes and owners (FAT, some FUSE ones) refuses to change them.
bool lacksModes(int errorNumber)
{
    return errorNumber == ENOSYS || errorNumber == EOPNOTSUPP || errorNumber == EPERM;
}

// The tool's write into a file clears its set-user-ID bit, and its set-group-ID bit where
// that is more than a locking mark, unless the writer may keep them (CAP_FSETID, as root):
// a truncation to the file's own size has the kernel do exactly that to the staged file.
// Returns 0 or the reason it failed.
int dropSetIdBitsAsOnWrite(int fd, const struct stat &staged)
{
    if ((staged.st_mode & (S_ISUID | S_ISGID)) == 0)
        return 0;
    return ::ftruncate(fd, staged.st_size) == 0 ? 0 : errno;
}

// Gives the staged file the owner, group and mode of the file it would replace, less the
// set-ID bits the tool's write would clear. Returns 0, or why it cannot have all three
// (another user's file, a group the user is not in, a file system that keeps no modes).
int adoptOwnerAndMode(int fd, const struct stat &existing)
{
    struct stat staged;
    if (::fstat(fd, &staged) != 0)
        return errno;
    if ((staged.st_uid != existing.st_uid || staged.st_gid != existing.st_gid) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0)
        return errno;
    const mode_t mode = existing.st_mode & 07777;
    if ((staged.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)
        return errno;
    if (::fstat(fd, &staged) != 0)
        return errno;
    // The kernel drops a set-group-ID bit it does not allow instead of failing.
    if ((staged.st_mode & 07777) != mode || staged.st_uid != existing.st_uid ||
        staged.st_gid != existing.st_gid)
        return EPERM;
    return dropSetIdBitsAsOnWrite(fd, staged);
}

// Every extended attribute of an open file (POSIX ACLs, security labels, file managers'
// tags), name and value, sorted; nothing when the file system keeps none. Returns 0 or
// the reason they cannot be read.
int readAttributes(int fd, QList<QByteArray> *attributes)
{
    attributes->clear();
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? 0 : errno;
    QByteArray names(size, '\0');
    size = ::flistxattr(fd, names.data(), names.size());
    if (size < 0)
        return errno;
    names.truncate(size);
    for (const QByteArray &name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t length = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (length < 0)
            return errno;
        QByteArray value(length, '\0');
        const ssize_t read = ::fgetxattr(fd, name.constData(), value.data(), value.size());
        if (read < 0)
            return errno;
        // Changed meanwhile.
        if (read != length)
            return EAGAIN;
        *attributes << name + '=' + value;
    }
    std::sort(attributes->begin(), attributes->end());
    return 0;
}

// The inode flags a user can set (chattr), or 0 where the file system has none.
std::optional<unsigned> userFlags(int fd)
{
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL
                   ? 0
                   : std::optional<unsigned>();
    return unsigned(flags) & ~ownFlags;
}

// Whether the staged file carries exactly the extended attributes and inode flags of the
// existing file name in the folder, so that a rename loses none of them.
bool sameAttributesAndFlags(int stagedFd, int folderFd, const QByteArray &name)
{
    int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fd = ::openat(folderFd, name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QList<QByteArray> staged;
    QList<QByteArray> existing;
    const bool sameAttributes = readAttributes(stagedFd, &staged) == 0 &&
                                readAttributes(fd, &existing) == 0 && staged == existing;
    const std::optional<unsigned> existingFlags = userFlags(fd);
    ::close(fd);
    const std::optional<unsigned> stagedFlags = userFlags(stagedFd);
    return sameAttributes && existingFlags && stagedFlags && *existingFlags == *stagedFlags;
}

// Writes size bytes at offset; returns 0 or the reason it failed.
int writeAll(int fd, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return 0;
}

QByteArray randomLetters()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray random(6, '\0');
    for (char &c : random)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return random;
}

// Calls create, which returns 0 or an errno value, with hidden names for fileName in the
// folder (".NAME.XXXXXX.part") until one is free. Returns 0 with the name it took in
// *name, or the reason none could be made.
int underHiddenName(int folderFd, const QByteArray &fileName,
                    const std::function<int(const QByteArray &)> &create, QByteArray *name)
{
    name->clear();
    long nameMax = ::fpathconf(folderFd, _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = defaultNameMax;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray hidden = OutputPlacement::stagingName(fileName, nameMax, randomLetters());
        const int error = create(hidden);
        if (error == 0) {
            *name = hidden;
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// Creates a staging file for fileName in the folder: unnamed where the file system allows
// it and the tool can reach it through /proc, else under a hidden name, which goes to
// *name, unless the folder is append-only (that name could never be removed: EPERM).
// Returns 0 with its descriptor in *fd, or the reason it could not be made.
//
// The file is readable and writable by its owner only, whatever the umask or the folder's
// default ACL would give (a default ACL's named entries are masked to nothing): another
// user cannot read a picture while it is staged, nor a hidden one left behind.
int openStaged(int folderFd, const QByteArray &fileName, int *fd, QByteArray *name)
{
    constexpr mode_t ownerOnly = 0600;
    name->clear();
    *fd = -1;
    const auto ownerOnlyMode = [&] {
        struct stat status;
        if (::fstat(*fd, &status) != 0)
            return errno;
        // A umask that takes the owner's write permission, or a default ACL's owner entry.
        if ((status.st_mode & 07777) == ownerOnly || ::fchmod(*fd, ownerOnly) == 0 ||
            lacksModes(errno))
            return 0;
        return errno;
    };
    const auto giveUp = [&](int error) {
        if (!name->isEmpty())
            ::unlinkat(folderFd, name->constData(), 0);
        ::close(*fd);
        *fd = -1;
        name->clear();
        return error;
    };
    if (procFdUsable()) {
        *fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, ownerOnly);
        if (*fd >= 0) {
            const int error = ownerOnlyMode();
            return error == 0 ? 0 : giveUp(error);
        }
        // Older kernels take O_TMPFILE for O_DIRECTORY (EISDIR); some file systems have no
        // unnamed files (EOPNOTSUPP).
        if (errno != EOPNOTSUPP && errno != EISDIR)
            return errno;
    }
    if (isAppendOnly(folderFd))
        return EPERM;
    const int error = underHiddenName(
        folderFd, fileName,
        [&](const QByteArray &hidden) {
            *fd = ::openat(folderFd, hidden.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                           ownerOnly);
            return *fd >= 0 ? 0 : errno;
        },
        name);
    if (error != 0)
        return error;
    const int modeError = ownerOnlyMode();
    return modeError == 0 ? 0 : giveUp(modeError);
}

} // namespace

OutputPlacement::OutputPlacement(const QString &output, ToolOpens opens)
    : m_output(output), m_opens(opens)
{
}

OutputPlacement::OutputPlacement(OutputPlacement &&other) noexcept
{
    *this = std::move(other);
}

OutputPlacement &OutputPlacement::operator=(OutputPlacement &&other) noexcept
{
    if (this == &other)
        return *this;
    closeAll();
    m_output = std::move(other.m_output);
    m_folderName = std::move(other.m_folderName);
    m_name = std::move(other.m_name);
    m_staging = other.m_staging;
    m_folderFd = std::exchange(other.m_folderFd, -1);
    m_stagingFolderFd = std::exchange(other.m_stagingFolderFd, -1);
    m_stagedFd = std::exchange(other.m_stagedFd, -1);
    m_stagingName = std::move(other.m_stagingName);
    m_stagingFolderPath = std::move(other.m_stagingFolderPath);
    m_newFileMode = other.m_newFileMode;
    m_opens = other.m_opens;
    m_existedAtPrepare = other.m_existedAtPrepare;
    m_watchFd = std::exchange(other.m_watchFd, -1);
    m_nameSlot = std::exchange(other.m_nameSlot, -1);
    m_stagedWatch = other.m_stagedWatch;
    m_followedLink = other.m_followedLink;
    m_followedTarget = std::move(other.m_followedTarget);
    return *this;
}

OutputPlacement::~OutputPlacement()
{
    closeAll();
}

void OutputPlacement::closeAll()
{
    discardStaging();
    if (m_staging == Staging::TemporaryFolder && m_stagingFolderFd >= 0)
        ::close(m_stagingFolderFd);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    if (m_watchFd >= 0)
        ::close(m_watchFd);
    releaseNameSlot(std::exchange(m_nameSlot, -1));
    m_stagingFolderFd = -1;
    m_folderFd = -1;
    m_watchFd = -1;
}

QByteArray OutputPlacement::stagingName(const QByteArray &fileName, long nameMax,
                                        const QByteArray &random)
{
    const QByteArray suffix = ".part";
    const qsizetype room = qsizetype(nameMax) - 2 - random.size() - suffix.size();
    qsizetype cut = qMax<qsizetype>(0, qMin(room, fileName.size()));
    // Never cut inside a UTF-8 sequence: back up to the start of its character.
    while (cut > 0 && cut < fileName.size() && (uchar(fileName.at(cut)) & 0xc0) == 0x80)
        --cut;
    return '.' + fileName.left(cut) + '.' + random + suffix;
}

QString OutputPlacement::toolPath() const
{
    if (!isStaged() || m_stagedFd < 0)
        return m_output;
    // The tool opens the very file staged here, wherever its folder has gone meanwhile.
    if (procFdUsable())
        return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_stagedFd);
    return QFile::decodeName(namedStagingPath());
}

QString OutputPlacement::stagedPath() const
{
    if (!isStaged() || m_stagedFd < 0)
        return QString();
    return QFile::decodeName(procFdUsable() ? procPath(m_stagedFd) : namedStagingPath());
}

// The staging file by its name, where /proc cannot reach it: a relative one from the
// working folder, which the tool shares.
QByteArray OutputPlacement::namedStagingPath() const
{
    return m_stagingFolderPath + '/' + m_stagingName;
}

bool OutputPlacement::prepare(QString *error)
{
    const auto refuse = [&](const Failure &failure) {
        *error = message(failure);
        return false;
    };
    struct stat status;
    bool exists = false;
    QByteArray folder;
    if (const Failure failure = resolveTarget(&status, &exists, &folder))
        return refuse(failure);
    // A FIFO or a device is written as it is: there is nothing to stage or replace.
    if (exists && !S_ISREG(status.st_mode)) {
        m_staging = Staging::Direct;
        return true;
    }
    if (const Failure failure = openFolder(folder))
        return refuse(failure);
    if (exists) {
        if (const Failure failure = refuseUnwritable())
            return refuse(failure);
    }
    m_existedAtPrepare = exists;
    // Without /proc, a path names the folder for the attribute that says how new files
    // are made there.
    m_newFileMode =
        newFileModeIn(procFdUsable() ? procPath(m_folderFd) : QFile::encodeName(m_folderName));
    if (const Failure failure = stage(folder, exists))
        return refuse(failure);
    if (m_opens == ToolOpens::AtStart)
        watchToolOpen();
    return true;
}

// Finds the file the tool would write: the kernel's own verdict on the path as the tool
// opens it, links followed with its rules (a sticky folder's protected links among them).
// Sets m_name and m_folderName; *status is that file's, where it *exists. A folder is
// refused here.
OutputPlacement::Failure OutputPlacement::resolveTarget(struct stat *status, bool *exists,
                                                        QByteArray *folder)
{
    const QByteArray outputPath = QFile::encodeName(m_output);
    *exists = ::stat(outputPath.constData(), status) == 0;
    if (!*exists && errno != ENOENT)
        return fail(Failure::Kind::Write, errno);
    QByteArray target = outputPath;
    if (const int linkError = followLinks(&target))
        return fail(Failure::Kind::Write, linkError);
    *folder = folderOf(target);
    m_name = fileNameOf(target);
    // Named for the user as the folder is now; a relative one from the working folder,
    // where that still has a path.
    const QString working = QDir::currentPath();
    m_folderName = QFile::decodeName(*folder);
    if (!folder->startsWith('/') && !working.isEmpty())
        m_folderName = QDir::cleanPath(working + QLatin1Char('/') + m_folderName);
    if (*exists && S_ISDIR(status->st_mode))
        return fail(Failure::Kind::Write, EISDIR);
    return {};
}

// Opened once: a relative folder is found from the real working folder, and every later
// step stays in this folder wherever it moves. A folder the user may write and search but
// not list is still one the tool writes in.
OutputPlacement::Failure OutputPlacement::openFolder(const QByteArray &folder)
{
    m_folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0 && errno == EACCES)
        m_folderFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        return fail(Failure::Kind::Folder, errno);
    return {};
}

// The tool would refuse an existing file the user may not write, even in a folder the user
// may write: so is the file left alone here.
OutputPlacement::Failure OutputPlacement::refuseUnwritable() const
{
    if (::faccessat(m_folderFd, m_name.constData(), W_OK, 0) != 0)
        return fail(Failure::Kind::Write, errno);
    // The same open as the tool's, without truncating, for the rules access() does not know
    // (a sticky folder's protected files). Another program's lease on the file refuses it
    // for now (its holder is told): the tool would wait for it, and so does placing the
    // result.
    const int probe = openAsTool(m_folderFd, m_name);
    if (probe < 0 && errno != EWOULDBLOCK)
        return fail(Failure::Kind::Write, errno);
    if (probe >= 0)
        ::close(probe);
    return {};
}

// Creates the staging file in the output's folder, or in the temporary folder where the
// output's folder refuses it but the output itself may be written.
OutputPlacement::Failure OutputPlacement::stage(const QByteArray &folder, bool exists)
{
    int error = createStaging(m_folderFd, folder);
    if (error == 0)
        return {};
    // A folder that has gone refuses whatever is asked of it.
    if (folderRemoved())
        error = ENOENT;
    // A file the user may write in a folder the user may not, or an append-only folder
    // where only an unnamed file could be staged: the result is staged in the temporary
    // folder and copied into the file.
    if ((exists || isAppendOnly(m_folderFd)) && (error == EACCES || error == EPERM)) {
        const int temporaryError = stageInTemporaryFolder();
        if (temporaryError == 0)
            return {};
        if (temporaryError == ENOSPC || temporaryError == EDQUOT)
            return fail(Failure::Kind::TemporaryFolder, temporaryError);
    }
    return stagingRefused(error);
}

// Creates the staging file in the temporary folder; returns 0 or the reason it could not be
// made there.
int OutputPlacement::stageInTemporaryFolder()
{
    const QByteArray temporaryPath = QFile::encodeName(QDir::tempPath());
    const int temporary = ::open(temporaryPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temporary < 0)
        return errno;
    const int error = createStaging(temporary, temporaryPath);
    if (error != 0)
        ::close(temporary);
    return error;
}

// Why no staging file could be made in the output's folder: refused by the folder, or else
// by the file system for the name (FAT's rules), which is the file's fault, not the
// folder's.
OutputPlacement::Failure OutputPlacement::stagingRefused(int error) const
{
    const bool folderRefused =
        error == ENOENT || error == EACCES || error == EROFS ||
        (error == EPERM && ::faccessat(m_folderFd, ".", W_OK | X_OK, AT_EACCESS) != 0);
    return fail(folderRefused ? Failure::Kind::Folder : Failure::Kind::Write, error);
}

// Creates the staging file in the folder, the output's or the temporary one, and notes how
// it is staged; returns 0 or the reason it could not be made.
int OutputPlacement::createStaging(int folderFd, const QByteArray &folderPath)
{
    QByteArray name;
    int fd = -1;
    if (const int error = openStaged(folderFd, m_name, &fd, &name))
        return error;
    m_stagedFd = fd;
    m_stagingName = name;
    m_stagingFolderFd = folderFd;
    m_stagingFolderPath = folderPath;
    noteName();
    if (folderFd != m_folderFd)
        m_staging = Staging::TemporaryFolder;
    else
        m_staging = name.isEmpty() ? Staging::Unnamed : Staging::HiddenName;
    return 0;
}

bool OutputPlacement::restage(const std::function<bool(int from, int to)> &write, int *error)
{
    const auto refuse = [error](int errorNumber) {
        if (error)
            *error = errorNumber;
        return false;
    };
    if (m_stagedFd < 0)
        return refuse(EBADF);
    QByteArray name;
    int fd = -1;
    if (const int openError = openStaged(m_stagingFolderFd, m_name, &fd, &name))
        return refuse(openError);
    // While both are named, a program that must end at once removes both.
    const int newSlot = claimNameSlot();
    const auto forget = qScopeGuard([newSlot] { releaseNameSlot(newSlot); });
    setNameSlot(newSlot, m_stagingFolderFd, name, fd);
    int failure = 0;
    if (!write(m_stagedFd, fd))
        failure = -1;
    else if (!name.isEmpty() && !m_stagingName.isEmpty() &&
             ::renameat(m_stagingFolderFd, name.constData(), m_stagingFolderFd,
                        m_stagingName.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        if (!name.isEmpty())
            removeOwnName(m_stagingFolderFd, name, fd);
        ::close(fd);
        return refuse(failure < 0 ? 0 : failure);
    }
    // A named staging file was replaced by the new one under its name.
    ::close(std::exchange(m_stagedFd, fd));
    noteName();
    if (error)
        *error = 0;
    return true;
}

QString OutputPlacement::place(const std::function<bool()> &cancelled)
{
    if (m_stagedFd < 0)
        return QString();
    // A symbolic link put at the output during the run (prepare() followed those that were
    // there): followed where the tool would have followed it, unless it would write a file
    // its owner may not write; else the result takes its place or nothing is changed.
    m_followedLink = 0;
    struct stat link;
    const bool isLink =
        ::fstatat(m_folderFd, m_name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(link.st_mode);
    if (isLink) {
        switch (judgeLink(link)) {
        case LinkVerdict::Follow:
            break;
        case LinkVerdict::Replace:
            return message(replaceLink());
        case LinkVerdict::Refuse:
            return message(fail(Failure::Kind::PlantedLink, 0));
        }
    }
    struct stat existing;
    const bool exists = ::fstatat(m_folderFd, m_name.constData(), &existing, 0) == 0;
    if (!exists && errno != ENOENT)
        return message(fail(Failure::Kind::Place, errno));
    if (exists && !S_ISREG(existing.st_mode))
        return message(fail(Failure::Kind::NotRegular, 0));
    // Held open for writing until the result is in place, as the tool holds its output:
    // a lease holder that gave way cannot take a new lease meanwhile.
    int held = -1;
    const auto release = qScopeGuard([&held] {
        if (held >= 0)
            ::close(held);
    });
    if (exists) {
        if (const int error = mayStillWrite(cancelled, &held))
            return message(fail(Failure::Kind::Write, error));
    }
    // A link is written through; an existing file in an append-only folder cannot be
    // replaced.
    if (isLink || (exists && isAppendOnly(m_folderFd)))
        return message(writeInPlace());
    const RenameDecision decision = replaceByRename(existing, exists);
    switch (decision.outcome) {
    case RenameDecision::Outcome::Placed:
        return QString();
    case RenameDecision::Outcome::WriteInPlace:
        return message(writeInPlace());
    case RenameDecision::Outcome::Failed:
        break;
    }
    return message(decision.failure);
}

// Whether the user may still write the existing output, as the tool opening it now would
// find: it may have been made read-only meanwhile, and another program's lease on it is
// waited for. Returns 0, with the output open for writing in *held, or the reason it may
// not be written.
int OutputPlacement::mayStillWrite(const std::function<bool()> &cancelled, int *held) const
{
    if (::faccessat(m_folderFd, m_name.constData(), W_OK, AT_EACCESS) != 0)
        return errno;
    return awaitOpenForWriting(m_folderFd, m_name, cancelled, held);
}

// For a tool that opens its output as it starts: watches, from now until the result is
// placed, for the tool opening the staged file and for names made at the output, on one
// inotify descriptor, which keeps them in the order they happened. Where that cannot be
// set up, every link at the output counts as one that came after the tool's open.
void OutputPlacement::watchToolOpen()
{
    if (!isStaged() || m_stagedFd < 0)
        return;
    const bool proc = procFdUsable();
    const QByteArray staged = proc ? procPath(m_stagedFd) : namedStagingPath();
    const QByteArray folder = proc ? procPath(m_folderFd) : QFile::encodeName(m_folderName);
    m_watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watchFd < 0)
        return;
    m_stagedWatch = ::inotify_add_watch(m_watchFd, staged.constData(), IN_OPEN);
    if (m_stagedWatch < 0 ||
        ::inotify_add_watch(m_watchFd, folder.constData(),
                            IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
        ::close(std::exchange(m_watchFd, -1));
    }
}

// Whether what is at the output now was made there after the tool had opened its staged
// file, by what watchToolOpen() saw; *existedAtOpen says whether the output existed when
// the tool opened it. Without a record of the order, or where the record overflowed, the
// answer is yes. The watch ends here: what follows is this program's own doing.
bool OutputPlacement::linkCameAfterToolOpened(bool *existedAtOpen)
{
    *existedAtOpen = m_existedAtPrepare;
    if (m_watchFd < 0)
        return true;
    bool known = true;
    bool opened = false;
    bool madeAfterOpen = false;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t size = ::read(m_watchFd, buffer, sizeof buffer);
        if (size <= 0)
            break;
        for (const char *at = buffer; at < buffer + size;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(at);
            at += sizeof(struct inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                known = false;
            } else if (event->wd == m_stagedWatch) {
                opened = opened || (event->mask & IN_OPEN);
            } else if (event->len > 0 && QByteArray(event->name) == m_name) {
                const bool made = event->mask & (IN_CREATE | IN_MOVED_TO);
                if (opened)
                    madeAfterOpen = madeAfterOpen || made;
                else
                    *existedAtOpen = made;
            }
        }
    }
    ::close(std::exchange(m_watchFd, -1));
    return !known || !opened || madeAfterOpen;
}

// What to do with the symbolic link found at the output as the result is placed.
OutputPlacement::LinkVerdict OutputPlacement::judgeLink(const struct stat &link)
{
    bool existedAtOpen = false;
    if (m_opens == ToolOpens::AtStart && linkCameAfterToolOpened(&existedAtOpen)) {
        // The tool wrote the file it opened as it started, and never the link. A file it
        // made would stand at the name: the result takes the link's place. An existing
        // one that the link has replaced is gone from the name: nothing is changed.
        return existedAtOpen ? LinkVerdict::Refuse : LinkVerdict::Replace;
    }
    // The tool would write through it; not where that writes what the link's owner may not.
    if (!linkOwnersMayWriteTarget())
        return LinkVerdict::Refuse;
    m_followedLink = link.st_ino;
    m_followedTarget = linkTarget(m_folderFd, m_name);
    return LinkVerdict::Follow;
}

// Whether the owner of each symbolic link on the way from the output to the file it leads
// to may write that file (or create it in its folder, where it does not exist yet): the
// rule the kernel applies in sticky folders (fs.protected_symlinks), kept everywhere, so
// that a link another user put there never writes what that user may not.
bool OutputPlacement::linkOwnersMayWriteTarget() const
{
    QByteArray path =
        (procFdUsable() ? procPath(m_folderFd) : QFile::encodeName(m_folderName)) + '/' + m_name;
    std::vector<uid_t> owners;
    // A chain that cannot be followed fails when it is opened, as for the tool.
    if (followLinks(&path, &owners) != 0)
        return true;
    struct stat target;
    if (::stat(path.constData(), &target) != 0) {
        if (errno != ENOENT)
            return true;
        path = folderOf(path);
        if (::stat(path.constData(), &target) != 0)
            return true;
    }
    const QByteArray acl = attributeOf(path, "system.posix_acl_access");
    for (const uid_t owner : owners) {
        if (owner != ::geteuid() &&
            !mayWrite(owner, groupsOf(owner), target.st_uid, target.st_gid, target.st_mode, acl))
            return false;
    }
    return true;
}

// Whether the output is still the link judged fit to follow.
bool OutputPlacement::linkUnchanged() const
{
    struct stat status;
    return ::fstatat(m_folderFd, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(status.st_mode) && status.st_ino == m_followedLink &&
           linkTarget(m_folderFd, m_name) == m_followedTarget;
}

// Puts the staged file, as a new output, in the place of a link that came after the tool
// had opened its output: the tool's own file would stand there. Where the folder lets
// only the link's owner remove it (a sticky one), nothing is changed.
OutputPlacement::Failure OutputPlacement::replaceLink()
{
    if (m_staging == Staging::TemporaryFolder)
        return fail(Failure::Kind::PlantedLink, 0);
    if (::fchmod(m_stagedFd, m_newFileMode) != 0 && !lacksModes(errno))
        return fail(Failure::Kind::Write, errno);
    if (::fsync(m_stagedFd) != 0)
        return fail(Failure::Kind::Write, errno);
    const bool namedNow = m_stagingName.isEmpty();
    if (namedNow) {
        if (const int error = linkUnderHiddenName())
            return fail(Failure::Kind::Place, error);
    }
    if (::renameat(m_folderFd, m_stagingName.constData(), m_folderFd, m_name.constData()) != 0) {
        const int error = errno;
        if (namedNow) {
            removeOwnName(m_folderFd, m_stagingName, m_stagedFd);
            m_stagingName.clear();
            noteName();
        }
        if (error == EPERM || error == EACCES)
            return fail(Failure::Kind::PlantedLink, 0);
        return fail(Failure::Kind::Place, error);
    }
    m_stagingName.clear();
    noteName();
    ::close(std::exchange(m_stagedFd, -1));
    ::fsync(m_folderFd);
    return {};
}

bool OutputPlacement::mayWrite(uid_t uid, const std::vector<gid_t> &groups, uid_t owner,
                               gid_t group, mode_t mode, const QByteArray &acl)
{
    if (uid == 0)
        return true;
    const auto writes = [](unsigned permissions) { return (permissions & 2) != 0; };
    if (uid == owner)
        return writes(mode >> 6);
    const auto member = [&groups](gid_t gid) {
        return std::find(groups.begin(), groups.end(), gid) != groups.end();
    };
    const QList<AclEntry> entries = aclEntries(acl);
    if (entries.isEmpty())
        return writes(member(group) ? mode >> 3 : mode);
    // POSIX ACLs: a named user's entry, else the owning and named groups the user is in
    // (any that grants), else other; the mask limits all but the owner and other.
    unsigned mask = 7;
    for (const AclEntry &entry : entries) {
        if (entry.tag == aclMask)
            mask = entry.permissions;
    }
    for (const AclEntry &entry : entries) {
        if (entry.tag == aclUser && entry.id == uid)
            return writes(entry.permissions & mask);
    }
    bool inAGroup = false;
    for (const AclEntry &entry : entries) {
        if ((entry.tag == aclGroupObj && member(group)) ||
            (entry.tag == aclGroup && member(entry.id))) {
            inAGroup = true;
            if (writes(entry.permissions & mask))
                return true;
        }
    }
    if (inAGroup)
        return false;
    for (const AclEntry &entry : entries) {
        if (entry.tag == aclOther)
            return writes(entry.permissions);
    }
    return writes(mode);
}

bool OutputPlacement::outputIsLink() const
{
    struct stat status;
    return ::fstatat(m_folderFd, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(status.st_mode);
}

// Gives an unnamed staged file a hidden name beside the output, for a rename. Returns 0 or
// the reason it failed.
int OutputPlacement::linkUnderHiddenName()
{
    const int error = underHiddenName(
        m_folderFd, m_name,
        [this](const QByteArray &hidden) {
            return ::linkat(AT_FDCWD, procPath(m_stagedFd).constData(), m_folderFd,
                            hidden.constData(), AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
        },
        &m_stagingName);
    noteName();
    return error;
}

// Renames the staged file onto the target where that keeps everything the target was;
// otherwise leaves it to be written in place.
OutputPlacement::RenameDecision OutputPlacement::replaceByRename(const struct stat &existing,
                                                                 bool exists)
{
    using Outcome = RenameDecision::Outcome;
    // Only a file staged beside the output can be renamed onto it.
    if (m_staging == Staging::TemporaryFolder)
        return {Outcome::WriteInPlace};
    if (exists) {
        // Other hard links would keep the old picture; another owner, group, mode,
        // extended attribute or inode flag could not be given to a new file.
        if (existing.st_nlink != 1 || adoptOwnerAndMode(m_stagedFd, existing) != 0 ||
            !sameAttributesAndFlags(m_stagedFd, m_folderFd, m_name))
            return {Outcome::WriteInPlace};
    } else if (::fchmod(m_stagedFd, m_newFileMode) != 0 && !lacksModes(errno)) {
        return {Outcome::Failed, fail(Failure::Kind::Write, errno)};
    }
    // On disk before it replaces anything, so a power cut never leaves an empty output.
    if (::fsync(m_stagedFd) != 0)
        return {Outcome::Failed, fail(Failure::Kind::Write, errno)};

    const RenameDecision decision = renameOnto(exists);
    if (decision.outcome == Outcome::Placed) {
        ::close(std::exchange(m_stagedFd, -1));
        // The new name on disk too; a folder opened only to find files in cannot be flushed.
        ::fsync(m_folderFd);
    }
    return decision;
}

// Gives the staged file, flushed and with the output's owner, mode and attributes, the
// output's name.
OutputPlacement::RenameDecision OutputPlacement::renameOnto(bool exists)
{
    using Outcome = RenameDecision::Outcome;
    // An unnamed file keeps no name of its own until it is linked under a hidden one.
    const bool stillUnnamed = m_staging == Staging::Unnamed && m_stagingName.isEmpty();
    if (!exists && stillUnnamed) {
        // An unnamed file gets the output's name in one step, where no file has appeared
        // meanwhile; one that has is written in place, as the tool would write it.
        if (::linkat(AT_FDCWD, procPath(m_stagedFd).constData(), m_folderFd, m_name.constData(),
                     AT_SYMLINK_FOLLOW) == 0)
            return {Outcome::Placed};
        if (errno == EEXIST)
            return {Outcome::WriteInPlace};
        return {Outcome::Failed, fail(Failure::Kind::Place, errno)};
    }
    if (stillUnnamed) {
        if (const int error = linkUnderHiddenName())
            return {Outcome::Failed, fail(Failure::Kind::Place, error)};
    }
    if (::renameat(m_folderFd, m_stagingName.constData(), m_folderFd, m_name.constData()) != 0) {
        const int error = errno;
        // A sticky folder lets only a file's owner rename over it, and nothing can be
        // renamed over a mount point (an output bind-mounted from another file): the file
        // itself may still be written.
        if (exists && (error == EPERM || error == EACCES || error == EBUSY || error == EXDEV))
            return {Outcome::WriteInPlace};
        return {Outcome::Failed, fail(Failure::Kind::Place, error)};
    }
    m_stagingName.clear();
    noteName();
    return {Outcome::Placed};
}

namespace {

// The outputs being written in place at this moment, each as the line to tell if the
// program must end before the write is done.
constexpr int maxWritesInPlace = 8;
std::atomic<const char *> s_writesInPlace[maxWritesInPlace];

// Holds a line in s_writesInPlace while it lives.
class WriteInPlaceNote
{
public:
    explicit WriteInPlaceNote(const QString &line) : m_line(line.toLocal8Bit() + '\n')
    {
        for (std::atomic<const char *> &slot : s_writesInPlace) {
            const char *empty = nullptr;
            if (slot.compare_exchange_strong(empty, m_line.constData())) {
                m_slot = &slot;
                break;
            }
        }
    }
    ~WriteInPlaceNote() { done(); }
    WriteInPlaceNote(const WriteInPlaceNote &) = delete;
    WriteInPlaceNote &operator=(const WriteInPlaceNote &) = delete;
    // The content is whole, as far as this program is concerned: the kernel has all of it.
    void done()
    {
        if (m_slot)
            m_slot->store(nullptr);
        m_slot = nullptr;
    }

private:
    const QByteArray m_line;
    std::atomic<const char *> *m_slot = nullptr;
};

// Whether the free space of the file system holds what writing the staged file into the
// existing one (of status) adds to the room that file takes up already.
bool fitsInPlace(int fd, const struct stat &existing, const struct stat &staged)
{
    struct statvfs space;
    if (::fstatvfs(fd, &space) != 0 || space.f_frsize == 0)
        return true;
    const qint64 block = qint64(space.f_frsize);
    const auto whole = [block](qint64 size) {
        return (size + block - 1) / block * block;
    };
    // A file system that keeps no count of blocks is taken to store the file whole.
    const qint64 taken =
        existing.st_blocks > 0 ? qint64(existing.st_blocks) * 512 : whole(existing.st_size);
    const qint64 needed = whole(staged.st_size) - taken;
    // Root may also use the blocks kept back for it, and so may the tool it starts.
    const fsblkcnt_t blocks = ::geteuid() == 0 ? space.f_bfree : space.f_bavail;
    return needed <= 0 || qint64(blocks) * block >= needed;
}

// Claims the room for size bytes in the file before it is overwritten: without it the old
// picture is left as it was. Where the file system cannot claim room ahead (many FUSE and
// network ones), its free space must hold what the new content adds to the old. Returns 0,
// or why there is no room.
int claimRoom(int fd, const struct stat &existing, const struct stat &staged)
{
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, staged.st_size) == 0)
        return 0;
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT)
        return error;
    const bool unsupported = error == EOPNOTSUPP || error == ENOSYS;
    if (unsupported && !fitsInPlace(fd, existing, staged))
        return ENOSPC;
    return 0;
}

// Copies size bytes from one file into the other, which ends where they end. Returns 0 or
// the reason it failed.
int copyContents(int from, int to, qint64 size)
{
    QByteArray buffer(copyBufferSize, '\0');
    qint64 offset = 0;
    while (offset < size) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        if (const int error = writeAll(to, buffer.constData(), got, offset))
            return error;
        offset += got;
    }
    return ::ftruncate(to, size) == 0 ? 0 : errno;
}

} // namespace

// Copies the staged file into the existing target, which keeps its inode and with it its
// owner, group, mode, extended attributes, flags and hard links.
OutputPlacement::Failure OutputPlacement::writeInPlace()
{
    struct stat staged;
    if (::fstat(m_stagedFd, &staged) != 0)
        return fail(Failure::Kind::Write, errno);
    const int fd = openAsTool(m_folderFd, m_name);
    if (fd < 0)
        return fail(Failure::Kind::Place, errno);
    // Through a link judged fit to follow only while it is still that link.
    if (m_followedLink != 0 && !linkUnchanged()) {
        ::close(fd);
        return fail(Failure::Kind::PlantedLink, 0);
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(Failure::Kind::NotRegular, 0);
    }
    if (const int error = claimRoom(fd, status, staged)) {
        ::close(fd);
        return fail(Failure::Kind::Write, error);
    }

    // Until every byte is written, a program that must end at once says what it leaves.
    WriteInPlaceNote note(
        tr("The file %1 may now be incomplete.").arg(QDir::toNativeSeparators(m_output)));
    int error = copyContents(m_stagedFd, fd, staged.st_size);
    if (error == 0) {
        note.done();
        if (::fsync(fd) != 0)
            error = errno;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return fail(Failure::Kind::WriteInPlace, error);
    discardStaging();
    return {};
}

// Keeps the staging file's name, where it has one, where removeStagedNames() finds it.
void OutputPlacement::noteName()
{
    if (m_nameSlot < 0 && !m_stagingName.isEmpty())
        m_nameSlot = claimNameSlot();
    setNameSlot(m_nameSlot, m_stagingFolderFd, m_stagingName, m_stagedFd);
}

void OutputPlacement::removeStagedNames()
{
    for (const StagedName &staged : s_stagedNames) {
        if (staged.state.load() != StagedName::Set)
            continue;
        struct stat status;
        if (::fstatat(staged.folderFd, staged.name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            status.st_dev == staged.device && status.st_ino == staged.inode)
            ::unlinkat(staged.folderFd, staged.name, 0);
    }
}

void OutputPlacement::tellWritesInPlace(int fd)
{
    for (const std::atomic<const char *> &slot : s_writesInPlace) {
        const char *line = slot.load();
        if (line && ::write(fd, line, std::strlen(line)) < 0)
            return;
    }
}

void OutputPlacement::discardStaging()
{
    if (m_stagedFd < 0)
        return;
    if (!m_stagingName.isEmpty())
        removeOwnName(m_stagingFolderFd, m_stagingName, m_stagedFd);
    m_stagingName.clear();
    noteName();
    // An unnamed file goes with its last descriptor.
    ::close(m_stagedFd);
    m_stagedFd = -1;
}

bool OutputPlacement::folderRemoved() const
{
    struct stat status;
    return m_folderFd >= 0 && ::fstat(m_folderFd, &status) == 0 && status.st_nlink == 0;
}

// The one sentence the user reads for a failed step.
QString OutputPlacement::message(const Failure &failure) const
{
    switch (failure.kind) {
    case Failure::Kind::None:
        break;
    case Failure::Kind::Write:
        return writeError(failure.error);
    case Failure::Kind::TemporaryFolder:
        return writeError(failure.error, true);
    case Failure::Kind::Place:
        return placeError(failure.error);
    case Failure::Kind::Folder:
        return folderError(failure.error);
    case Failure::Kind::NotRegular:
        return tr("Cannot write %1: it is no longer a regular file.")
            .arg(QDir::toNativeSeparators(m_output));
    case Failure::Kind::WriteInPlace:
        return writeError(failure.error) + QLatin1Char(' ') +
               tr("The file %1 may now be incomplete.").arg(QDir::toNativeSeparators(m_output));
    case Failure::Kind::PlantedLink:
        return tr("Cannot write %1: a symbolic link to %2 appeared at %3 during the conversion. "
                  "It was not followed, and nothing was changed.")
            .arg(QDir::toNativeSeparators(m_output),
                 QFile::decodeName(linkTarget(m_folderFd, m_name)),
                 QDir::toNativeSeparators(m_folderName + QLatin1Char('/') +
                                          QFile::decodeName(m_name)));
    }
    return QString();
}

// A failure to create or replace the output in its folder.
QString OutputPlacement::placeError(int errorNumber) const
{
    if (errorNumber == ENOENT && folderRemoved()) {
        return tr("Cannot write %1: its folder %2 was removed during the conversion.")
            .arg(QDir::toNativeSeparators(m_output), QDir::toNativeSeparators(m_folderName));
    }
    return writeError(errorNumber);
}

QString OutputPlacement::folderError(int errorNumber) const
{
    // The working folder has no path any more (it was removed): there is no name to give.
    if (m_folderName == QLatin1String(".")) {
        return tr("Cannot write in the working folder: %1.").arg(qt_error_string(errorNumber));
    }
    return tr("Cannot write in the folder %1: %2.")
        .arg(QDir::toNativeSeparators(m_folderName), qt_error_string(errorNumber));
}

QString OutputPlacement::writeError(int errorNumber, bool stagingFolder) const
{
    if (errorNumber == ENOSPC || errorNumber == EDQUOT) {
        if (stagingFolder)
            return tr("The temporary folder %1 is full: there is no room to convert %2.")
                .arg(QDir::toNativeSeparators(QDir::tempPath()),
                     QDir::toNativeSeparators(m_output));
        return tr("The disk is full: there is no room for %1.")
            .arg(QDir::toNativeSeparators(m_output));
    }
    return tr("Cannot write %1: %2.")
        .arg(QDir::toNativeSeparators(m_output), qt_error_string(errorNumber));
}

bool OutputPlacement::diskIsFull() const
{
    // Only where a file is staged: the file system of a FIFO or a device says nothing.
    if (m_stagedFd < 0)
        return false;
    struct statvfs status;
    if (::fstatvfs(m_stagedFd, &status) != 0)
        return false;
    // Root may also use the blocks kept back for it, and so may the tool it starts.
    const fsblkcnt_t blocks = ::geteuid() == 0 ? status.f_bfree : status.f_bavail;
    const qint64 margin = qMax<qint64>(fullDiskMargin, 4 * qint64(status.f_bsize));
    return qint64(blocks) * qint64(status.f_frsize) < margin;
}

QString OutputPlacement::diskFullReason() const
{
    return stagingError(ENOSPC);
}

QString OutputPlacement::stagingError(int errorNumber) const
{
    return message(fail(m_staging == Staging::TemporaryFolder ? Failure::Kind::TemporaryFolder
                                                              : Failure::Kind::Write,
                        errorNumber));
}
