// FlushChild: a file flushed by a child process. See flushchild.h.

#include "flushchild.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the child sends back: the flush's errno value (or 0), and the file's descriptor.
struct FlushedMessage
{
    FlushedMessage()
    {
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    FlushedMessage(const FlushedMessage &) = delete;
    FlushedMessage &operator=(const FlushedMessage &) = delete;

    int error = EIO;
    iovec part = {&error, sizeof error};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header = {};
};

} // namespace

int FlushChild::start(int fd)
{
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return errno;
    FileDescriptor ours(channel[0]);
    FileDescriptor theirs(channel[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return errno;
    if (child == 0) {
        // Only calls that are safe after fork() in a program with threads.
        struct sigaction defaults = {};
        defaults.sa_handler = SIG_DFL;
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
            ::sigaction(signalNumber, &defaults, nullptr);
        char go = 0;
        if (::read(channel[1], &go, 1) != 1)
            ::_exit(1);
        FlushedMessage message;
        message.error = ::fsync(fd) == 0 ? 0 : errno;
        cmsghdr *rights = CMSG_FIRSTHDR(&message.header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
        ::_exit(::sendmsg(channel[1], &message.header, MSG_NOSIGNAL) < 0 ? 1 : 0);
    }
    m_child = child;
    m_channel = std::move(ours);
    return 0;
}

FlushChild::Result FlushChild::await(const std::function<bool(std::chrono::milliseconds)> &giveUp)
{
    const char go = 1;
    if (::write(m_channel.get(), &go, 1) != 1)
        return reap(-1, EIO);
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        pollfd ready = {m_channel.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, 100);
        if (polled > 0) {
            FlushedMessage message;
            const ssize_t received = ::recvmsg(m_channel.get(), &message.header, MSG_CMSG_CLOEXEC);
            const cmsghdr *rights =
                received == sizeof message.error ? CMSG_FIRSTHDR(&message.header) : nullptr;
            int returned = -1;
            if (rights && rights->cmsg_type == SCM_RIGHTS)
                std::memcpy(&returned, CMSG_DATA(rights), sizeof returned);
            return reap(returned, returned < 0 ? EIO : message.error);
        }
        if (polled < 0 && errno != EINTR)
            return reap(-1, errno);
        const auto flushing = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        if (giveUp && giveUp(flushing)) {
            Result result;
            result.error = ETIMEDOUT;
            result.givenUp = true;
            return result;
        }
    }
}

FlushChild::Result FlushChild::reap(int returned, int error)
{
    ::waitpid(m_child, nullptr, 0);
    Result result;
    result.error = error;
    result.file.reset(returned);
    return result;
}
