// FileIdentity: what a file is besides its contents, which a rename would lose: owner,
// group, mode with its set-ID bits, extended attributes (ACLs among them) and inode flags.

#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

struct FileIdentity
{
    uid_t owner = 0;
    gid_t group = 0;
    // The permission bits with the set-ID and sticky bits.
    mode_t mode = 0;
    nlink_t links = 1;
    // Every extended attribute (POSIX ACLs, security labels, file managers' tags), name and
    // value, sorted; none where it cannot be read.
    std::optional<QList<QByteArray>> attributes;
    // The inode flags a user can set (chattr); none where they cannot be read.
    std::optional<unsigned> flags;

    // The identity of an open file; none where it cannot be looked at.
    static std::optional<FileIdentity> of(int fd);
    // The same for name in the folder, opened for reading where the user may, else for
    // writing.
    static std::optional<FileIdentity> of(int folderFd, const QByteArray &name);
};

// Who this process writes files as: root may give a file any owner, group and mode.
struct FileWriter
{
    uid_t user = 0;
    // The effective group and the supplementary ones.
    QList<gid_t> groups;

    static FileWriter current();
};

namespace FileIdentities {

// Whether a new file of the writer's, staged, can be given the owner, group and mode of
// existing, as changing them one by one would do: a user other than root keeps their own
// files, may give them only a group they are in, and the kernel keeps a set-group-ID bit
// for them only with such a group.
bool canTakeOwnerAndMode(const FileIdentity &staged, const FileIdentity &existing,
                         const FileWriter &writer);
// Whether both carry exactly the same extended attributes and inode flags: false where
// either cannot be read.
bool sameAttributesAndFlags(const FileIdentity &staged, const FileIdentity &existing);

// Gives the open file the owner, group and mode of existing, less the set-ID bits the
// tool's write would clear. Returns 0, or why it cannot have all three.
int takeOwnerAndMode(int fd, const FileIdentity &existing);

} // namespace FileIdentities
