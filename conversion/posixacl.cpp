// PosixAcl: a POSIX ACL as the kernel stores it. See posixacl.h.

#include "posixacl.h"

#include <cerrno>
#include <cstring>

#include <sys/xattr.h>

namespace PosixAcl {

QList<Entry> entries(const QByteArray &acl)
{
    QList<Entry> entries;
    // The 4-byte version comes first and each entry takes 8 bytes; a trailing partial entry is
    // skipped, so a 28-byte value yields entries at 4, 12 and 20.
    for (qsizetype at = 4; at + 8 <= acl.size(); at += 8) {
        Entry entry;
        // memcpy copies each field as stored, in host byte order, with no alignment needed in the
        // buffer.
        std::memcpy(&entry.tag, acl.constData() + at, 2);
        std::memcpy(&entry.permissions, acl.constData() + at + 2, 2);
        std::memcpy(&entry.id, acl.constData() + at + 4, 4);
        entries << entry;
    }
    return entries;
}

QByteArray read(const QByteArray &path, const char *attribute)
{
    QByteArray value(1024, '\0');
    ssize_t size = ::getxattr(path.constData(), attribute, value.data(), value.size());
    // When 1024 bytes are too few, the size is asked for and the value read once more.
    if (size < 0 && errno == ERANGE) {
        size = ::getxattr(path.constData(), attribute, nullptr, 0);
        value.resize(qMax<ssize_t>(0, size));
        // A failed size query, or a value that grew between the calls, leaves size negative and so
        // gives an empty result.
        size = size < 0 ? -1 : ::getxattr(path.constData(), attribute, value.data(), value.size());
    }
    return size > 0 ? value.left(size) : QByteArray();
}

} // namespace PosixAcl
