#include "outputplacement.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Linux follows at most 40 symbolic links when it opens a path.
constexpr int maxLinkHops = 40;
// Less free space than this after a failed write means the write failed for want of room:
// a tool writes at least a buffer of several KiB at a time.
constexpr qint64 fullDiskMargin = 64 * 1024;
constexpr qint64 copyBufferSize = 256 * 1024;
constexpr long defaultNameMax = 255;

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QFile::encodeName(QDir::currentPath());
    if (slash == 0)
        return "/";
    const QByteArray folder = path.left(slash);
    if (folder.startsWith('/'))
        return folder;
    return QFile::encodeName(QDir::currentPath()) + '/' + folder;
}

QByteArray fileNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The path open() reaches from path: symbolic links followed, the last one possibly
// dangling (open() with O_CREAT then creates the file it names). 0 or errno in *error.
QByteArray followLinks(QByteArray path, int *error)
{
    *error = 0;
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat status;
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.constData(), link.data(), link.size());
        if (length < 0) {
            *error = errno;
            return path;
        }
        link.truncate(length);
        if (link.startsWith('/')) {
            path = link;
        } else {
            const qsizetype slash = path.lastIndexOf('/');
            path = slash < 0 ? link : path.left(slash + 1) + link;
        }
    }
    *error = ELOOP;
    return path;
}

// The mode a newly created file gets here: 0666 less the process's umask.
mode_t newFileMode()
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
    return 0666 & ~umask;
}

// Gives the staged file the owner, group and mode of the file it would replace; false
// when it cannot have all three (another user's file, a group the user is not in).
bool adoptOwnerAndMode(int fd, const struct stat &existing)
{
    struct stat staged;
    if (::fstat(fd, &staged) != 0)
        return false;
    if ((staged.st_uid != existing.st_uid || staged.st_gid != existing.st_gid) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0)
        return false;
    const mode_t mode = existing.st_mode & 07777;
    // The kernel drops a set-group-ID bit it does not allow instead of failing.
    return ::fchmod(fd, mode) == 0 && ::fstat(fd, &staged) == 0 &&
           (staged.st_mode & 07777) == mode && staged.st_uid == existing.st_uid &&
           staged.st_gid == existing.st_gid;
}

void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool writeAll(int fd, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

} // namespace

OutputPlacement::OutputPlacement(const QString &output) : m_output(output) {}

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

bool OutputPlacement::prepare(QString *error)
{
    const auto refuse = [&](int errorNumber) {
        *error = writeError(errorNumber);
        return false;
    };
    const QByteArray outputPath = QFile::encodeName(m_output);
    // The kernel's own verdict on the path as the tool opens it, links followed with its
    // rules (a sticky folder's protected links among them). What it finds is the file the
    // links lead to.
    struct stat status;
    const bool exists = ::stat(outputPath.constData(), &status) == 0;
    if (!exists && errno != ENOENT)
        return refuse(errno);
    int linkError = 0;
    const QByteArray target = followLinks(outputPath, &linkError);
    if (linkError != 0)
        return refuse(linkError);
    // Absolute, so that the place is the same whatever the working folder is by then.
    m_target = QFile::decodeName(
        target.startsWith('/') ? target : folderOf(target) + '/' + fileNameOf(target));

    if (exists) {
        if (S_ISDIR(status.st_mode))
            return refuse(EISDIR);
        // A FIFO or a device is written as it is: there is nothing to stage or replace.
        if (!S_ISREG(status.st_mode))
            return true;
        // The tool would refuse a file the user may not write, even in a folder the user
        // may write: so is the file left alone here.
        if (::access(target.constData(), W_OK) != 0)
            return refuse(errno);
        // The same open as the tool's, without truncating, for the rules access() does
        // not know (a sticky folder's protected files).
        const int probe = ::open(outputPath.constData(),
                                 O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (probe < 0)
            return refuse(errno);
        ::close(probe);
    }

    const QByteArray folder = folderOf(target);
    int createError = 0;
    if (createStaging(QFile::decodeName(folder), &createError))
        return true;
    // A file the user may write in a folder the user may not: the result is staged in the
    // temporary folder and copied into the file.
    int tempError = 0;
    if (exists && createStaging(QDir::tempPath(), &tempError))
        return true;
    *error =
        tr("Cannot write in the folder %1: %2.")
            .arg(QDir::toNativeSeparators(QFile::decodeName(folder)), qt_error_string(createError));
    return false;
}

bool OutputPlacement::createStaging(const QString &folder, int *errorNumber)
{
    const QByteArray folderPath = QFile::encodeName(folder);
    long nameMax = ::pathconf(folderPath.constData(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = defaultNameMax;
    const QByteArray fileName = fileNameOf(QFile::encodeName(m_target));
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray random(6, '\0');
        for (char &c : random)
            c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        const QByteArray path = folderPath + '/' + stagingName(fileName, nameMax, random);
        // Private while the tool writes it; it gets its final mode when it is placed.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            m_stagingPath = QFile::decodeName(path);
            return true;
        }
        if (errno != EEXIST) {
            *errorNumber = errno;
            return false;
        }
    }
    *errorNumber = EEXIST;
    return false;
}

QString OutputPlacement::place()
{
    const QByteArray staged = QFile::encodeName(m_stagingPath);
    const QByteArray target = QFile::encodeName(m_target);
    const int fd = ::open(staged.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return writeError(errno);
    struct stat existing;
    const bool exists = ::stat(target.constData(), &existing) == 0;
    QString reason;
    if (exists && !S_ISREG(existing.st_mode)) {
        reason = tr("Cannot write %1: it is no longer a regular file.")
                     .arg(QDir::toNativeSeparators(m_output));
    } else {
        const std::optional<QString> renamed = replaceByRename(fd, existing, exists);
        reason = renamed ? *renamed : writeInPlace(fd);
    }
    ::close(fd);
    return reason;
}

// Renames the staged file onto the target where that keeps everything the target was.
// Returns nothing when the file must be written in place instead.
std::optional<QString> OutputPlacement::replaceByRename(int stagedFd, const struct stat &existing,
                                                        bool exists)
{
    const QByteArray target = QFile::encodeName(m_target);
    const bool beside = folderOf(QFile::encodeName(m_stagingPath)) == folderOf(target);
    if (!beside)
        return std::nullopt;
    if (exists) {
        // Other hard links would keep the old picture; another owner, group or mode
        // could not be given to a new file.
        if (existing.st_nlink != 1 || !adoptOwnerAndMode(stagedFd, existing))
            return std::nullopt;
    } else if (::fchmod(stagedFd, newFileMode()) != 0) {
        return writeError(errno);
    }
    // On disk before it replaces anything, so a power cut never leaves an empty output.
    if (::fsync(stagedFd) != 0)
        return writeError(errno);
    if (::rename(QFile::encodeName(m_stagingPath).constData(), target.constData()) != 0) {
        const int error = errno;
        // A sticky folder lets only a file's owner rename over it; the file itself may
        // still be written.
        if (exists && (error == EPERM || error == EACCES))
            return std::nullopt;
        return writeError(error);
    }
    m_stagingPath.clear();
    syncFolder(folderOf(target));
    return QString();
}

// Copies the staged file into the existing target, which keeps its inode and with it its
// owner, group, mode and hard links.
QString OutputPlacement::writeInPlace(int stagedFd)
{
    struct stat staged;
    if (::fstat(stagedFd, &staged) != 0)
        return writeError(errno);
    // O_CREAT as the tool opens it, so the kernel allows exactly what it allows the tool.
    const int fd = ::open(QFile::encodeName(m_target).constData(),
                          O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return writeError(errno);
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return tr("Cannot write %1: it is no longer a regular file.")
            .arg(QDir::toNativeSeparators(m_output));
    }
    // Claim the room first: without it the old picture is left as it was.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, staged.st_size) != 0 &&
        (errno == ENOSPC || errno == EDQUOT)) {
        const int error = errno;
        ::close(fd);
        return writeError(error);
    }

    QByteArray buffer(copyBufferSize, '\0');
    qint64 offset = 0;
    int error = 0;
    while (error == 0 && offset < staged.st_size) {
        const ssize_t got = ::pread(stagedFd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            error = got < 0 ? errno : EIO;
        else if (!writeAll(fd, buffer.constData(), got, offset))
            error = errno;
        else
            offset += got;
    }
    if (error == 0 && ::ftruncate(fd, staged.st_size) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        return writeError(error) + QLatin1Char(' ') +
               tr("The file %1 may now be incomplete.").arg(QDir::toNativeSeparators(m_output));
    }
    discardStaging();
    return QString();
}

void OutputPlacement::discardStaging()
{
    if (m_stagingPath.isEmpty())
        return;
    ::unlink(QFile::encodeName(m_stagingPath).constData());
    m_stagingPath.clear();
}

QString OutputPlacement::writeError(int errorNumber) const
{
    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        return diskFullReason();
    return tr("Cannot write %1: %2.")
        .arg(QDir::toNativeSeparators(m_output), qt_error_string(errorNumber));
}

bool OutputPlacement::diskIsFull() const
{
    // Only where a file is staged: the file system of a FIFO or a device says nothing.
    if (m_stagingPath.isEmpty())
        return false;
    struct statvfs status;
    if (::statvfs(folderOf(QFile::encodeName(m_stagingPath)).constData(), &status) != 0)
        return false;
    // Root may also use the blocks kept back for it, and so may the tool it starts.
    const fsblkcnt_t blocks = ::geteuid() == 0 ? status.f_bfree : status.f_bavail;
    const qint64 margin = qMax<qint64>(fullDiskMargin, 4 * qint64(status.f_bsize));
    return qint64(blocks) * qint64(status.f_frsize) < margin;
}

QString OutputPlacement::diskFullReason() const
{
    return tr("The disk is full: there is no room for %1.").arg(QDir::toNativeSeparators(m_output));
}
