// NewFileMode: the mode a file gets that a tool creates with open(..., 0666).

#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace NewFileMode {

// The mode the kernel gives a file that the tool creates with open(..., 0666) in the
// folder at folderPath: where the folder has a default ACL, the new file takes its owner,
// mask (or group) and other entries, each less what 0666 lacks; otherwise 0666 less the
// umask.
mode_t in(const QByteArray &folderPath);

// The process's umask, which the kernel applies to every new file without a default ACL.
mode_t processUmask();

// Whether errorNumber, from changing a file's owner or mode, means the file system keeps
// none (FAT, some FUSE ones).
bool lacksModes(int errorNumber);

} // namespace NewFileMode
