// WriteInPlace: a result copied into the existing output. See writeinplace.h.

#include "writeinplace.h"

#include "flushchild.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr qint64 copyBufferSize = 256 * 1024;

// The outputs being written in place at this moment, each as the line to tell if the
// program must end before the write is done.
constexpr int maxWritesInPlace = 8;
std::atomic<const char *> s_writesInPlace[maxWritesInPlace];

// Holds a line in s_writesInPlace while it lives.
class WriteInPlaceNote
{
public:
    explicit WriteInPlaceNote(const QByteArray &line) : m_line(line)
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

// Whether the free space of the file system holds what writing size bytes into the
// existing file adds to the room that file takes up already.
bool fitsInPlace(int fd, const struct stat &existing, qint64 size)
{
    struct statvfs space;
    // A file system that says nothing of its room is taken to have it: the write itself
    // then says whether it had.
    if (::fstatvfs(fd, &space) != 0 || space.f_frsize == 0)
        return true;
    const qint64 block = qint64(space.f_frsize);
    const auto whole = [block](qint64 bytes) {
        return (bytes + block - 1) / block * block;
    };
    // A file system that keeps no count of blocks is taken to store the file whole.
    const qint64 taken =
        existing.st_blocks > 0 ? qint64(existing.st_blocks) * 512 : whole(existing.st_size);
    const qint64 needed = whole(size) - taken;
    // Root may also use the blocks kept back for it, and so may the tool it starts.
    const fsblkcnt_t blocks = ::geteuid() == 0 ? space.f_bfree : space.f_bavail;
    return needed <= 0 || qint64(blocks) * block >= needed;
}

// Claims the room for size bytes in the file before it is overwritten: without it the old
// picture is left as it was. Where the file system cannot claim room ahead (many FUSE and
// network ones), its free space must hold what the new content adds to the old. Returns 0,
// or why there is no room.
int claimRoom(int fd, const struct stat &existing, qint64 size)
{
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return 0;
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT)
        return error;
    const bool unsupported = error == EOPNOTSUPP || error == ENOSYS;
    if (unsupported && !fitsInPlace(fd, existing, size))
        return ENOSPC;
    // Any other refusal to claim room ahead leaves it to the write to find out.
    return 0;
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
        // A file that ends before its size: it was cut meanwhile.
        if (got <= 0)
            return got < 0 ? errno : EIO;
        if (const int error = writeAll(to, buffer.constData(), got, offset))
            return error;
        offset += got;
    }
    return ::ftruncate(to, size) == 0 ? 0 : errno;
}

} // namespace

namespace WriteInPlace {

Result copy(int from, qint64 size, FileDescriptor to, const struct stat &existing,
            const QByteArray &incompleteLine,
            const std::function<bool(std::chrono::milliseconds)> &giveUpFlush)
{
    if (const int error = claimRoom(to.get(), existing, size))
        return {error, false};
    // Until every byte is written, a program that must end at once says what it leaves.
    WriteInPlaceNote note(incompleteLine);
    int error = copyContents(from, to.get(), size);
    if (error != 0) {
        to.close();
        return {error, true};
    }
    note.done();
    error = FlushChild::flushAndClose(std::move(to), giveUpFlush);
    return {error, error != 0};
}

void tellAll(int fd)
{
    for (const std::atomic<const char *> &slot : s_writesInPlace) {
        const char *line = slot.load();
        if (line && ::write(fd, line, std::strlen(line)) < 0)
            return;
    }
}

} // namespace WriteInPlace
