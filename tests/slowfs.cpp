// A file system of one file whose reads stall, like a slow optical drive or USB stick,
// for the tests of a tool that waits for the disk. It serves the bytes of FILE, padded with
// zeros to whole 4 KiB blocks, as the file "disk" at MOUNTPOINT, and answers no read until
// the file RELEASE exists. It runs until SIGTERM, then unmounts.
//
//   slowfs FILE RELEASE MOUNTPOINT

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<char> s_content;
std::string s_release;

int getAttributes(const char *path, struct stat *status, fuse_file_info *)
{
    *status = {};
    if (std::strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, "/disk") != 0)
        return -ENOENT;
    status->st_mode = S_IFREG | 0444;
    status->st_nlink = 1;
    status->st_size = static_cast<off_t>(s_content.size());
    return 0;
}

int open(const char *path, fuse_file_info *info)
{
    if (std::strcmp(path, "/disk") != 0)
        return -ENOENT;
    if ((info->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    return 0;
}

int read(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *)
{
    while (::access(s_release.c_str(), F_OK) != 0)
        ::usleep(20000);
    if (offset >= static_cast<off_t>(s_content.size()))
        return 0;
    const size_t count = std::min(size, s_content.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, s_content.data() + offset, count);
    return static_cast<int>(count);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fputs("usage: slowfs FILE RELEASE MOUNTPOINT\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    s_content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file.eof() && !file) {
        std::perror(argv[1]);
        return 1;
    }
    s_content.resize((s_content.size() + 4095) / 4096 * 4096 + 4096, '\0');
    // libfuse works from the root folder.
    s_release = std::filesystem::absolute(argv[2]);

    fuse_operations operations = {};
    operations.getattr = getAttributes;
    operations.open = open;
    operations.read = read;
    // In the foreground, one request at a time.
    char *arguments[] = {argv[0], const_cast<char *>("-f"), const_cast<char *>("-s"), argv[3]};
    return fuse_main(4, arguments, &operations, nullptr);
}
