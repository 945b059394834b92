// ToolOpen: the output opened as the tool opens it, with its links, an append-only folder
// and another program's lease.

#pragma once

#include "filedescriptor.h"

#include <QByteArray>

#include <functional>

namespace ToolOpen {

// The folder part of path, as the kernel resolves it: "." for a bare name.
QByteArray folderOf(const QByteArray &path);
QByteArray fileNameOf(const QByteArray &path);

// Makes *path the path open() reaches from it: symbolic links followed, the last one
// possibly dangling (open() with O_CREAT then creates the file it names). Returns 0 or the
// reason the links cannot be followed.
int followLinks(QByteArray *path);

// Whether name in the folder is a symbolic link now.
bool isLink(int folderFd, const QByteArray &name);

// Whether the folder is append-only (chattr +a): a name made in it can never be removed
// or renamed again, nor can a file in it be replaced.
bool isAppendOnly(int folderFd);

// Opens name in the folder for writing as the tool opens its output, without truncating
// it: O_CREAT as the tool has it, so the kernel allows exactly what it allows the tool.
// Every open of an existing output that stands for the tool's goes through here. Returns
// the descriptor, or none with errno set; another program's lease on the file makes it
// fail at once (EWOULDBLOCK), its holder told to give way.
FileDescriptor open(int folderFd, const QByteArray &name);

// Whether the tool could open name in the folder for writing now, waiting for another
// program's lease on it as the kernel lets the tool wait: until the lease is gone, for at
// most the kernel's lease-break time and some more, and while cancelled() says no. Returns
// 0 or the reason it cannot be opened.
int awaitWritable(int folderFd, const QByteArray &name, const std::function<bool()> &cancelled);

} // namespace ToolOpen
