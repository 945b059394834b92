/* A FUSE file system for the tests: the files of a backing folder, with the failings of
 * real disks and network folders that a test asks for.
 *
 *   flakyfs BACKING OPTIONS MOUNTPOINT [FUSE OPTIONS]
 *     OPTIONS   a comma-separated list, or "-" for none:
 *               failreads   once a file has been opened a second time, every read of it
 *                           fails with EIO, as on a network folder whose server went away
 *                           after the first reader
 *               nofallocate the file system cannot claim room ahead (fallocate fails with
 *                           EOPNOTSUPP), as many FUSE and network file systems
 *               room=BYTES  the files may take up at most BYTES together (each counted in
 *                           4 KiB blocks); a write past that is cut short, then fails with
 *                           ENOSPC, and statfs() tells the room that is left
 *               readfailsat=BYTES
 *                           no file can be read from byte BYTES on, as on a disk with bad
 *                           sectors there: a read gets the bytes before, and one that starts
 *                           there fails with EIO; files are read uncached, as the program
 *                           reads them
 *               writefailsat=BYTES
 *                           no file can be written from byte BYTES on: a write is cut short
 *                           there, and one that starts there fails with EIO
 *               onewritefailsat=BYTES
 *                           the same for the first write from byte BYTES on only; every
 *                           later write goes through, as on a network folder whose server
 *                           was gone for a moment
 *               hangfsync   a file's fsync and fdatasync never return, as on a network
 *                           folder whose server stops answering them; run it without -s,
 *                           so that the other requests are still answered
 *               hangdirfsync
 *                           the same for a folder's fsync (without it, folders cannot be
 *                           flushed, which the kernel takes as done)
 *               holdfsync=PATH
 *                           a file's fsync and fdatasync return only once the file PATH
 *                           exists, as on a slow disk; run it without -s as well
 *               failfsync   a file's fsync and fdatasync fail with EIO, as on a disk that
 *                           cannot store what was written to it
 *
 * It runs in the foreground, single-threaded unless started without -s, until it is
 * unmounted. Files are created
 * with the owner of the process that creates them. There are no unnamed files (O_TMPFILE)
 * and no extended attributes.
 */

#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#define BLOCK 4096

static int backing = -1;
static int failReads = 0;
static int noFallocate = 0;
static int hangFsync = 0;
static int hangDirFsync = 0;
static const char *holdFsync = NULL;
static int failFsync = 0;
static long long room = -1;
static long long readFailsAt = -1;
static long long writeFailsAt = -1;
static long long oneWriteFailsAt = -1;

/* How often each file (by inode) has been opened. */
#define MAX_FILES 1024
static struct
{
    ino_t ino;
    int opens;
} opened[MAX_FILES];
static int openedCount = 0;

static int *opensOf(ino_t ino)
{
    for (int i = 0; i < openedCount; ++i) {
        if (opened[i].ino == ino)
            return &opened[i].opens;
    }
    if (openedCount == MAX_FILES)
        return NULL;
    opened[openedCount].ino = ino;
    opened[openedCount].opens = 0;
    return &opened[openedCount++].opens;
}

static const char *rel(const char *path)
{
    return path[1] ? path + 1 : ".";
}

static long long blocksOf(long long size)
{
    return (size + BLOCK - 1) / BLOCK * BLOCK;
}

/* The room the files take up: every inode once, in whole blocks. */
#define MAX_SEEN 4096
static ino_t seen[MAX_SEEN];
static int seenCount;

static long long usedIn(int dirFd)
{
    long long used = 0;
    const int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 0;
    }
    struct dirent *entry;
    while ((entry = readdir(dir))) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
            continue;
        struct stat status;
        if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            const int sub = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) {
                used += usedIn(sub);
                close(sub);
            }
        } else if (S_ISREG(status.st_mode)) {
            int known = 0;
            for (int i = 0; i < seenCount && !known; ++i)
                known = seen[i] == status.st_ino;
            if (known)
                continue;
            if (seenCount < MAX_SEEN)
                seen[seenCount++] = status.st_ino;
            used += blocksOf(status.st_size);
        }
    }
    closedir(dir);
    return used;
}

static long long used(void)
{
    seenCount = 0;
    return usedIn(backing);
}

/* The largest size a file of size current may grow to. */
static long long maxSize(long long current)
{
    if (room < 0)
        return LLONG_MAX;
    const long long left = room - used();
    return blocksOf(current) + (left > 0 ? left : 0);
}

static int fileSize(int fd, const char *path, long long *size)
{
    struct stat status;
    const int result =
        fd >= 0 ? fstat(fd, &status) : fstatat(backing, rel(path), &status, AT_SYMLINK_NOFOLLOW);
    if (result != 0)
        return -errno;
    *size = status.st_size;
    return 0;
}

static void *fsInit(struct fuse_conn_info *conn, struct fuse_config *config)
{
    (void)conn;
    config->use_ino = 1;
    /* Every open asks again, and nothing the kernel cached stands in for a read. */
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return NULL;
}

static int fsGetattr(const char *path, struct stat *status, struct fuse_file_info *fi)
{
    const int result =
        fi ? fstat((int)fi->fh, status) : fstatat(backing, rel(path), status, AT_SYMLINK_NOFOLLOW);
    return result == 0 ? 0 : -errno;
}

static int fsAccess(const char *path, int mask)
{
    return faccessat(backing, rel(path), mask, 0) == 0 ? 0 : -errno;
}

static int fsReadlink(const char *path, char *buffer, size_t size)
{
    const ssize_t length = readlinkat(backing, rel(path), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = '\0';
    return 0;
}

static int fsReaddir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                     struct fuse_file_info *fi, enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    const int fd = openat(backing, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -errno;
    }
    struct dirent *entry;
    while ((entry = readdir(dir))) {
        struct stat status;
        memset(&status, 0, sizeof status);
        status.st_ino = entry->d_ino;
        status.st_mode = (mode_t)DTTOIF(entry->d_type);
        if (fill(buffer, entry->d_name, &status, 0, 0))
            break;
    }
    closedir(dir);
    return 0;
}

static void ownByCaller(const char *path)
{
    const struct fuse_context *context = fuse_get_context();
    if (fchownat(backing, rel(path), context->uid, context->gid, AT_SYMLINK_NOFOLLOW) != 0) {
        /* Only root may give files away; a test that runs otherwise keeps its own. */
    }
}

static int fsMkdir(const char *path, mode_t mode)
{
    if (mkdirat(backing, rel(path), mode) != 0)
        return -errno;
    ownByCaller(path);
    return 0;
}

static int fsMknod(const char *path, mode_t mode, dev_t device)
{
    if (mknodat(backing, rel(path), mode, device) != 0)
        return -errno;
    ownByCaller(path);
    return 0;
}

static int fsUnlink(const char *path)
{
    return unlinkat(backing, rel(path), 0) == 0 ? 0 : -errno;
}

static int fsRmdir(const char *path)
{
    return unlinkat(backing, rel(path), AT_REMOVEDIR) == 0 ? 0 : -errno;
}

static int fsSymlink(const char *target, const char *path)
{
    if (symlinkat(target, backing, rel(path)) != 0)
        return -errno;
    ownByCaller(path);
    return 0;
}

static int fsRename(const char *from, const char *to, unsigned int flags)
{
    return renameat2(backing, rel(from), backing, rel(to), flags) == 0 ? 0 : -errno;
}

static int fsLink(const char *from, const char *to)
{
    return linkat(backing, rel(from), backing, rel(to), 0) == 0 ? 0 : -errno;
}

static int fsChmod(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    const int result = fi ? fchmod((int)fi->fh, mode) : fchmodat(backing, rel(path), mode, 0);
    return result == 0 ? 0 : -errno;
}

static int fsChown(const char *path, uid_t uid, gid_t gid, struct fuse_file_info *fi)
{
    const int result = fi ? fchown((int)fi->fh, uid, gid)
                          : fchownat(backing, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW);
    return result == 0 ? 0 : -errno;
}

static int fsTruncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    const int fd = fi ? (int)fi->fh : -1;
    long long current = 0;
    const int error = fileSize(fd, path, &current);
    if (error)
        return error;
    if (size > current && size > maxSize(current))
        return -ENOSPC;
    int result;
    if (fd >= 0) {
        result = ftruncate(fd, size);
    } else {
        const int opened = openat(backing, rel(path), O_WRONLY | O_CLOEXEC);
        if (opened < 0)
            return -errno;
        result = ftruncate(opened, size);
        close(opened);
    }
    return result == 0 ? 0 : -errno;
}

static int fsUtimens(const char *path, const struct timespec times[2], struct fuse_file_info *fi)
{
    const int result = fi ? futimens((int)fi->fh, times)
                          : utimensat(backing, rel(path), times, AT_SYMLINK_NOFOLLOW);
    return result == 0 ? 0 : -errno;
}

static int opened_(const char *path, struct fuse_file_info *fi, int fd)
{
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        int *opens = opensOf(status.st_ino);
        if (opens)
            ++*opens;
    }
    fi->fh = (uint64_t)fd;
    /* Written straight through, so that the kernel holds no copy that a later read could
     * be served from; read straight through where reads fail at a byte, so that each read
     * asks for the bytes it wants. */
    if ((fi->flags & O_ACCMODE) != O_RDONLY || readFailsAt >= 0)
        fi->direct_io = 1;
    (void)path;
    return 0;
}

static int fsCreate(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    const int fd =
        openat(backing, rel(path), (fi->flags & ~O_NOFOLLOW) | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    ownByCaller(path);
    return opened_(path, fi, fd);
}

static int fsOpen(const char *path, struct fuse_file_info *fi)
{
    const int fd = openat(backing, rel(path), (fi->flags & ~(O_NOFOLLOW | O_CREAT)) | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    return opened_(path, fi, fd);
}

static int fsRead(const char *path, char *buffer, size_t size, off_t offset,
                  struct fuse_file_info *fi)
{
    (void)path;
    struct stat status;
    if (failReads && fstat((int)fi->fh, &status) == 0) {
        const int *opens = opensOf(status.st_ino);
        if (opens && *opens > 1)
            return -EIO;
    }
    if (readFailsAt >= 0 && offset >= readFailsAt)
        return -EIO;
    if (readFailsAt >= 0 && offset + (long long)size > readFailsAt)
        size = (size_t)(readFailsAt - offset);
    const ssize_t got = pread((int)fi->fh, buffer, size, offset);
    return got < 0 ? -errno : (int)got;
}

static int fsWrite(const char *path, const char *buffer, size_t size, off_t offset,
                   struct fuse_file_info *fi)
{
    const long long failsAt = writeFailsAt >= 0 ? writeFailsAt : oneWriteFailsAt;
    if (failsAt >= 0 && offset >= failsAt) {
        oneWriteFailsAt = -1;
        return -EIO;
    }
    if (failsAt >= 0 && offset + (long long)size > failsAt)
        size = (size_t)(failsAt - offset);
    long long current = 0;
    const int error = fileSize((int)fi->fh, path, &current);
    if (error)
        return error;
    const long long end = (long long)offset + (long long)size;
    if (end > current) {
        const long long limit = maxSize(current);
        if (offset >= limit)
            return -ENOSPC;
        if (end > limit)
            size = (size_t)(limit - offset);
    }
    const ssize_t written = pwrite((int)fi->fh, buffer, size, offset);
    return written < 0 ? -errno : (int)written;
}

static int fsStatfs(const char *path, struct statvfs *status)
{
    (void)path;
    if (fstatvfs(backing, status) != 0)
        return -errno;
    if (room >= 0) {
        const long long left = room - used();
        status->f_bsize = BLOCK;
        status->f_frsize = BLOCK;
        status->f_blocks = (fsblkcnt_t)(room / BLOCK);
        status->f_bfree = status->f_bavail = (fsblkcnt_t)(left > 0 ? left / BLOCK : 0);
    }
    return 0;
}

static int fsRelease(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int fsFsync(const char *path, int dataOnly, struct fuse_file_info *fi)
{
    (void)path;
    while (hangFsync)
        pause();
    while (holdFsync && access(holdFsync, F_OK) != 0)
        usleep(20000);
    if (failFsync)
        return -EIO;
    const int result = dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh);
    return result == 0 ? 0 : -errno;
}

static int fsFsyncdir(const char *path, int dataOnly, struct fuse_file_info *fi)
{
    (void)path;
    (void)dataOnly;
    (void)fi;
    while (hangDirFsync)
        pause();
    return -ENOSYS;
}

static int fsFallocate(const char *path, int mode, off_t offset, off_t length,
                       struct fuse_file_info *fi)
{
    if (noFallocate)
        return -EOPNOTSUPP;
    long long current = 0;
    const int error = fileSize((int)fi->fh, path, &current);
    if (error)
        return error;
    /* Room claimed past the end counts as the file's, as far as this file system keeps
     * count: it is refused when it does not fit. */
    if (offset + length > current && offset + length > maxSize(current))
        return -ENOSPC;
    return fallocate((int)fi->fh, mode, offset, length) == 0 ? 0 : -errno;
}

static const struct fuse_operations operations = {
    .init = fsInit,
    .getattr = fsGetattr,
    .access = fsAccess,
    .readlink = fsReadlink,
    .readdir = fsReaddir,
    .mknod = fsMknod,
    .mkdir = fsMkdir,
    .unlink = fsUnlink,
    .rmdir = fsRmdir,
    .symlink = fsSymlink,
    .rename = fsRename,
    .link = fsLink,
    .chmod = fsChmod,
    .chown = fsChown,
    .truncate = fsTruncate,
    .utimens = fsUtimens,
    .create = fsCreate,
    .open = fsOpen,
    .read = fsRead,
    .write = fsWrite,
    .statfs = fsStatfs,
    .release = fsRelease,
    .fsync = fsFsync,
    .fsyncdir = fsFsyncdir,
    .fallocate = fsFallocate,
};

int main(int argc, char **argv)
{
    if (argc < 4) {
        fputs("usage: flakyfs BACKING OPTIONS MOUNTPOINT [FUSE OPTIONS]\n", stderr);
        return 2;
    }
    backing = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backing < 0) {
        perror(argv[1]);
        return 1;
    }
    char options[1024];
    snprintf(options, sizeof options, "%s", argv[2]);
    for (char *option = strtok(options, ","); option; option = strtok(NULL, ",")) {
        if (!strcmp(option, "failreads"))
            failReads = 1;
        else if (!strcmp(option, "nofallocate"))
            noFallocate = 1;
        else if (!strcmp(option, "hangfsync"))
            hangFsync = 1;
        else if (!strcmp(option, "hangdirfsync"))
            hangDirFsync = 1;
        else if (!strncmp(option, "holdfsync=", 10))
            holdFsync = strdup(option + 10);
        else if (!strcmp(option, "failfsync"))
            failFsync = 1;
        else if (!strncmp(option, "room=", 5))
            room = atoll(option + 5) / BLOCK * BLOCK;
        else if (!strncmp(option, "readfailsat=", 12))
            readFailsAt = atoll(option + 12);
        else if (!strncmp(option, "writefailsat=", 13))
            writeFailsAt = atoll(option + 13);
        else if (!strncmp(option, "onewritefailsat=", 16))
            oneWriteFailsAt = atoll(option + 16);
        else if (strcmp(option, "-")) {
            fprintf(stderr, "flakyfs: unknown option %s\n", option);
            return 2;
        }
    }
    /* The caller's umask must not change the modes the kernel asks for. */
    umask(0);
    argv[2] = argv[0];
    return fuse_main(argc - 2, argv + 2, &operations, NULL);
}
