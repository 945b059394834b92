// PosixAcl: a POSIX ACL as the kernel stores it in an extended attribute.

#pragma once

#include <QByteArray>
#include <QList>

namespace PosixAcl {

// A version, then (tag, permissions, id) for each entry.
struct Entry
{
    quint16 tag;
    quint16 permissions;
    quint32 id;
};
constexpr quint16 userObj = 0x01, user = 0x02, groupObj = 0x04, group = 0x08, mask = 0x10,
                  other = 0x20;

// The entries of the raw attribute value acl.
QList<Entry> entries(const QByteArray &acl);

// The raw value of the ACL attribute ("system.posix_acl_access" or
// "system.posix_acl_default") of the file at path; empty where it has none, or where it
// cannot be read.
QByteArray read(const QByteArray &path, const char *attribute);

} // namespace PosixAcl
