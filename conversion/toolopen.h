// ToolOpen: the output opened as the tool opens it, with its links, an append-only folder
// and another program's lease.

#pragma once

#include "filedescriptor.h"

#include <QByteArray>

#include <functional>
#include <vector>

#include <sys/types.h>

namespace ToolOpen {

// The folder part of path, as the kernel resolves it: "." for a bare name.
QByteArray folderOf(const QByteArray &path);
QByteArray fileNameOf(const QByteArray &path);

// Makes *path the path open() reaches from it: symbolic links followed, the last one
// possibly dangling (open() with O_CREAT then creates the file it names), the owner of
// each link in *owners where given. Returns 0 or the reason the links cannot be followed.
int followLinks(QByteArray *path, std::vector<uid_t> *owners = nullptr);

// What the symbolic link name in the folder holds; empty where it is none.
QByteArray linkTarget(int folderFd, const QByteArray &name);

// Whether the owner of each symbolic link on the way from path to the file it leads to
// may write that file, or create it in its folder where it does not exist yet: the rule
// the kernel applies to links in sticky folders (fs.protected_symlinks), which this
// program keeps in every folder for a link that appeared during a conversion, so that
// another user's link never writes what that user may not. A path whose links cannot be
// followed is left to the open, which fails as the tool's would.
bool linkOwnersMayWrite(const QByteArray &path);

// Whether the user uid, member of groups, may write a file of that owner, group and mode
// whose access ACL is acl (the raw "system.posix_acl_access" value, empty for none), by
// the kernel's rules; root may write any.
bool mayWrite(uid_t uid, const std::vector<gid_t> &groups, uid_t owner, gid_t group, mode_t mode,
              const QByteArray &acl);

// When the tool opened its output, in the order of what happened at the output's name:
// for a tool that opens its output as it starts (cwebp), a link put there after that
// moment is none it would have written through. One inotify descriptor watches the
// staged file being opened and names made in the output's folder, and keeps them in the
// order they happened.
class OpenWatch
{
public:
    OpenWatch() = default;
    // Watches from now: the staged file and the output's folder, by paths that reach them.
    // Where that cannot be set up, every link counts as one that came after the open.
    void start(const QByteArray &stagedPath, const QByteArray &folderPath);
    // Whether what is at name in the folder now was made there after the tool opened the
    // staged file; *existedAtOpen says whether name existed then, given whether it existed
    // as the watch started. Yes where the watch could not tell. The watch ends here: what
    // follows is this program's own doing.
    bool madeAfterOpen(const QByteArray &name, bool existedAtStart, bool *existedAtOpen);

private:
    FileDescriptor m_watch;
    int m_stagedWatch = -1;
};

// Whether the folder is append-only (chattr +a): a name made in it can never be removed
// or renamed again, nor can a file in it be replaced.
bool isAppendOnly(int folderFd);

// Opens name in the folder for writing as the tool opens its output, without truncating
// it: O_CREAT as the tool has it, so the kernel allows exactly what it allows the tool.
// Every open of an existing output that stands for the tool's goes through here. Returns
// the descriptor, or none with errno set; another program's lease on the file makes it
// fail at once (EWOULDBLOCK), its holder told to give way.
FileDescriptor open(int folderFd, const QByteArray &name);

// Opens name in the folder for writing as the tool opens it, into *held, waiting for
// another program's lease on it as the tool's own open waits: holding the file open for
// writing, so that the holder cannot take a new lease meanwhile, until the holder gives
// way or the kernel breaks the lease (fs.lease-break-time), and while cancelled() says
// no. The held descriptor keeps a new lease away until it is closed. Returns 0 or the
// reason it cannot be opened.
int awaitWritable(int folderFd, const QByteArray &name, const std::function<bool()> &cancelled,
                  FileDescriptor *held);

} // namespace ToolOpen
