// FileIdentity: what a rename would lose. See fileidentity.h.

#include "fileidentity.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "filedescriptor.h"

namespace {

// Inode flags that a file system sets on files by itself, whatever their user asked for.
constexpr unsigned ownFlags = FS_EXTENT_FL | FS_HUGE_FILE_FL | FS_INLINE_DATA_FL;

// Every extended attribute of an open file, name and value, sorted; nothing when the file
// system keeps none. None where they cannot be read.
std::optional<QList<QByteArray>> readAttributes(int fd)
{
    QList<QByteArray> attributes;
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    // A file system without extended attributes: the file has none to lose.
    if (size < 0)
        return errno == ENOTSUP ? std::optional(attributes) : std::nullopt;
    QByteArray names(size, '\0');
    size = ::flistxattr(fd, names.data(), names.size());
    if (size < 0)
        return std::nullopt;
    names.truncate(size);
    for (const QByteArray &name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t length = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (length < 0)
            return std::nullopt;
        QByteArray value(length, '\0');
        const ssize_t read = ::fgetxattr(fd, name.constData(), value.data(), value.size());
        // Unreadable, or changed meanwhile: not known.
        if (read != length)
            return std::nullopt;
        attributes << name + '=' + value;
    }
    std::sort(attributes.begin(), attributes.end());
    return attributes;
}

// The inode flags a user can set (chattr), or none where they cannot be read.
std::optional<unsigned> userFlags(int fd)
{
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        // A file system without inode flags: the file has none to lose.
        if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL)
            return 0;
        return std::nullopt;
    }
    return unsigned(flags) & ~ownFlags;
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

} // namespace

std::optional<FileIdentity> FileIdentity::of(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    FileIdentity identity;
    identity.owner = status.st_uid;
    identity.group = status.st_gid;
    identity.mode = status.st_mode & 07777;
    identity.links = status.st_nlink;
    identity.attributes = readAttributes(fd);
    identity.flags = userFlags(fd);
    return identity;
}

std::optional<FileIdentity> FileIdentity::of(int folderFd, const QByteArray &name)
{
    FileDescriptor fd(
        ::openat(folderFd, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen())
        fd.reset(
            ::openat(folderFd, name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen())
        return std::nullopt;
    return of(fd.get());
}

FileWriter FileWriter::current()
{
    FileWriter writer;
    writer.user = ::geteuid();
    writer.groups << ::getegid();
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        QList<gid_t> groups(count);
        const int got = ::getgroups(count, groups.data());
        // Groups that cannot be read are taken as none: at worst a rename becomes a write in
        // place.
        if (got > 0)
            writer.groups << groups.first(got);
    }
    return writer;
}

namespace FileIdentities {

bool canTakeOwnerAndMode(const FileIdentity &staged, const FileIdentity &existing,
                         const FileWriter &writer)
{
    if (writer.user == 0)
        return true;
    if (existing.owner != staged.owner)
        return false;
    const bool ownGroup = writer.groups.contains(existing.group);
    if (existing.group != staged.group && !ownGroup)
        return false;
    // The kernel drops a set-group-ID bit it does not allow instead of failing.
    return (existing.mode & S_ISGID) == 0 || ownGroup;
}

bool sameAttributesAndFlags(const FileIdentity &staged, const FileIdentity &existing)
{
    return staged.attributes && existing.attributes && staged.flags && existing.flags &&
           *staged.attributes == *existing.attributes && *staged.flags == *existing.flags;
}

int takeOwnerAndMode(int fd, const FileIdentity &existing)
{
    struct stat staged;
    if (::fstat(fd, &staged) != 0)
        return errno;
    if ((staged.st_uid != existing.owner || staged.st_gid != existing.group) &&
        ::fchown(fd, existing.owner, existing.group) != 0)
        return errno;
    if ((staged.st_mode & 07777) != existing.mode && ::fchmod(fd, existing.mode) != 0)
        return errno;
    if (::fstat(fd, &staged) != 0)
        return errno;
    // The kernel drops a set-group-ID bit it does not allow instead of failing.
    if ((staged.st_mode & 07777) != existing.mode || staged.st_uid != existing.owner ||
        staged.st_gid != existing.group)
        return EPERM;
    return dropSetIdBitsAsOnWrite(fd, staged);
}

} // namespace FileIdentities
