// OutputPlacement: the staging file a conversion tool writes, and how the finished result
// replaces the output as the tool itself would have written it. See outputplacement.h.

#include "outputplacement.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
// possibly dangling (open() with O_CREAT then creates the file it names). Returns 0 or the
// reason the links cannot be followed.
int followLinks(QByteArray *path)
{
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat status;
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

// The process's umask, which the kernel applies to every new file without a default ACL.
mode_t processUmask()
{
    mode_t umask = 022;
    // /proc files report a size of 0, so the file is read whole rather than up to its end.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    umask = value;
                break;
            }
        }
    }
    return umask;
}

QByteArray procPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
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

// How long the kernel gives a lease holder to give way to a writer before it breaks the
// lease itself, and some more.
std::chrono::milliseconds leaseWaitLimit()
{
    using namespace std::chrono_literals;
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

// Opens name in the folder for writing as the tool opens its output, without truncating
// it: O_CREAT as the tool has it, so the kernel allows exactly what it allows the tool.
// Every open of an existing output that stands for the tool's goes through here.
// Returns the descriptor, or -1 with errno set.
int openAsTool(int folderFd, const QByteArray &name)
{
    return ::openat(folderFd, name.constData(),
                    O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
}

// Opens name in the folder for writing as the tool opens it, without truncating it.
// Another program's lease on the file makes the kernel tell its holder and refuse at once
// (EWOULDBLOCK) instead of waiting: so the open is tried again until the lease is gone, as
// the kernel lets the tool wait for it, for at most leaseWaitLimit() and while cancelled()
// says no. Returns 0 or the reason it cannot be opened.
int awaitOpenForWriting(int folderFd, const QByteArray &name,
                        const std::function<bool()> &cancelled)
{
    using namespace std::chrono_literals;
    const auto limit = std::chrono::steady_clock::now() + leaseWaitLimit();
    for (;;) {
        const int fd = openAsTool(folderFd, name);
        if (fd >= 0) {
            ::close(fd);
            return 0;
        }
        const int error = errno;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() > limit ||
            (cancelled && cancelled()))
            return error;
        std::this_thread::sleep_for(50ms);
    }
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
int openStaged(int folderFd, const QByteArray &fileName, mode_t mode, int *fd, QByteArray *name)
{
    name->clear();
    *fd = -1;
    if (procFdUsable()) {
        *fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (*fd >= 0)
            return 0;
        // Older kernels take O_TMPFILE for O_DIRECTORY (EISDIR); some file systems have no
        // unnamed files (EOPNOTSUPP).
        if (errno != EOPNOTSUPP && errno != EISDIR)
            return errno;
    }
    if (isAppendOnly(folderFd))
        return EPERM;
    return underHiddenName(
        folderFd, fileName,
        [&](const QByteArray &hidden) {
            *fd =
                ::openat(folderFd, hidden.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            return *fd >= 0 ? 0 : errno;
        },
        name);
}

} // namespace

OutputPlacement::OutputPlacement(const QString &output) : m_output(output) {}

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
    m_stagingFolderFd = -1;
    m_folderFd = -1;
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
    if (const Failure failure = stage(folder, exists))
        return refuse(failure);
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
    // The tool's own open(..., 0666): the umask or the folder's default ACL decide the
    // mode. Only a umask that takes the owner's own write permission is not followed
    // until the file is placed, since the tool must open the staged file once more.
    const mode_t umask = procFdUsable() ? processUmask() : 0;
    mode_t mode = 0666;
    m_newFileMode = 0;
    if (umask & S_IWUSR) {
        mode = 0600;
        m_newFileMode = 0666 & ~umask;
    }
    QByteArray name;
    int fd = -1;
    if (const int error = openStaged(folderFd, m_name, mode, &fd, &name))
        return error;
    if (!procFdUsable()) {
        if (const int error = keepOwnerWritable(fd)) {
            if (!name.isEmpty())
                ::unlinkat(folderFd, name.constData(), 0);
            ::close(fd);
            return error;
        }
    }
    m_stagedFd = fd;
    m_stagingName = name;
    m_stagingFolderFd = folderFd;
    m_stagingFolderPath = folderPath;
    if (folderFd != m_folderFd)
        m_staging = Staging::TemporaryFolder;
    else
        m_staging = name.isEmpty() ? Staging::Unnamed : Staging::HiddenName;
    return 0;
}

// Without /proc the umask is not known beforehand: the mode the new file got tells what
// it asks, and the owner's write permission it takes is given back until the file is
// placed, since the tool opens the staged file once more. Returns 0 or the reason it
// failed.
int OutputPlacement::keepOwnerWritable(int fd)
{
    struct stat staged;
    if (::fstat(fd, &staged) != 0)
        return errno;
    if (staged.st_mode & S_IWUSR)
        return 0;
    m_newFileMode = staged.st_mode & 07777;
    if (::fchmod(fd, m_newFileMode | S_IWUSR) == 0 || lacksModes(errno))
        return 0;
    return errno;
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
    struct stat staged;
    if (::fstat(m_stagedFd, &staged) != 0)
        return refuse(errno);
    QByteArray name;
    int fd = -1;
    if (const int openError =
            openStaged(m_stagingFolderFd, m_name, staged.st_mode & 0777, &fd, &name))
        return refuse(openError);
    int failure = 0;
    if (!write(m_stagedFd, fd))
        failure = -1;
    else if (!name.isEmpty() && !m_stagingName.isEmpty() &&
             ::renameat(m_stagingFolderFd, name.constData(), m_stagingFolderFd,
                        m_stagingName.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        if (!name.isEmpty())
            ::unlinkat(m_stagingFolderFd, name.constData(), 0);
        ::close(fd);
        return refuse(failure < 0 ? 0 : failure);
    }
    // A named staging file was replaced by the new one under its name.
    ::close(std::exchange(m_stagedFd, fd));
    if (error)
        *error = 0;
    return true;
}

QString OutputPlacement::place(const std::function<bool()> &cancelled)
{
    if (m_stagedFd < 0)
        return QString();
    struct stat existing;
    const bool exists = ::fstatat(m_folderFd, m_name.constData(), &existing, 0) == 0;
    if (!exists && errno != ENOENT)
        return message(fail(Failure::Kind::Place, errno));
    if (exists && !S_ISREG(existing.st_mode))
        return message(fail(Failure::Kind::NotRegular, 0));
    if (exists) {
        if (const int error = mayStillWrite(cancelled))
            return message(fail(Failure::Kind::Write, error));
    }
    // A symbolic link put at the output meanwhile is followed, as the tool opening its
    // output now would follow it; an existing file in an append-only folder cannot be
    // replaced.
    if (outputIsLink() || (exists && isAppendOnly(m_folderFd)))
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
// waited for. Returns 0 or the reason it may not be written.
int OutputPlacement::mayStillWrite(const std::function<bool()> &cancelled) const
{
    if (::faccessat(m_folderFd, m_name.constData(), W_OK, AT_EACCESS) != 0)
        return errno;
    return awaitOpenForWriting(m_folderFd, m_name, cancelled);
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
    return underHiddenName(
        m_folderFd, m_name,
        [this](const QByteArray &hidden) {
            return ::linkat(AT_FDCWD, procPath(m_stagedFd).constData(), m_folderFd,
                            hidden.constData(), AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
        },
        &m_stagingName);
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
    } else if (m_newFileMode != 0 && ::fchmod(m_stagedFd, m_newFileMode) != 0 &&
               !lacksModes(errno)) {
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
        ::unlinkat(m_stagingFolderFd, m_stagingName.constData(), 0);
    // An unnamed file goes with its last descriptor.
    ::close(m_stagedFd);
    m_stagedFd = -1;
    m_stagingName.clear();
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
