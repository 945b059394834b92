// FlushChild: a file flushed by a child process. See flushchild.h.

#include "flushchild.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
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

// The descriptors the child keeps: the file it flushes, and the channel back.
constexpr int childFile = 3;
constexpr int childChannel = 4;

// Closes every descriptor from first on. Plain system calls only: it runs after fork().
void closeAllFrom(int first)
{
    if (::close_range(unsigned(first), ~0U, 0) == 0)
        return;
    // Kernels before 5.9: one at a time, up to the highest one the process may have.
    struct rlimit limit;
    const rlim_t highest =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur
                                                                                   : 65536;
    for (rlim_t fd = rlim_t(first); fd < highest; ++fd)
        ::close(int(fd));
}

} // namespace

int FlushChild::start(int fd)
{
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return errno;
    FileDescriptor ours(channel[0]);
    FileDescriptor theirs(channel[1]);
    // No handler of the program's may run in the child before its own are set: every
    // signal waits until then.
    sigset_t every;
    sigset_t previous;
    ::sigfillset(&every);
    ::pthread_sigmask(SIG_SETMASK, &every, &previous);
    const pid_t child = ::fork();
    if (child == 0)
        runChild(fd, channel[1], previous);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0)
        return forkError;
    m_child = child;
    m_channel = std::move(ours);
    return 0;
}

void FlushChild::runChild(int fd, int channel, const sigset_t &mask)
{
    // Only calls that are safe after fork() in a program with threads.
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        ::sigaction(signalNumber, &defaults, nullptr);
    // A process group of its own: the terminal's Ctrl+C, and whatever else is sent to the
    // program's group, ends the program as it should, and never the flush of a result that
    // the program finishes on its way out.
    ::setpgid(0, 0);
    // The file as descriptor 3 and the channel as 4, and nothing else of the program's:
    // not its display connection (a window left on the screen after the program died),
    // nor its session-bus connection, nor any other file, which the child could keep
    // open for as long as the disk does not answer.
    const int file = ::fcntl(fd, F_DUPFD, childChannel + 1);
    const int socket = ::fcntl(channel, F_DUPFD, childChannel + 1);
    if (file < 0 || socket < 0 || ::dup2(file, childFile) != childFile ||
        ::dup2(socket, childChannel) != childChannel)
        ::_exit(1);
    closeAllFrom(childChannel + 1);
    for (int standard = 0; standard < childFile; ++standard)
        ::close(standard);
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    char go = 0;
    if (::read(childChannel, &go, 1) != 1)
        ::_exit(1);
    FlushedMessage message;
    message.error = ::fsync(childFile) == 0 ? 0 : errno;
    cmsghdr *rights = CMSG_FIRSTHDR(&message.header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &childFile, sizeof childFile);
    // The program may have gone meanwhile: no SIGPIPE for that.
    ::_exit(::sendmsg(childChannel, &message.header, MSG_NOSIGNAL) < 0 ? 1 : 0);
}

FlushChild::Result FlushChild::await(const std::function<bool(std::chrono::milliseconds)> &giveUp)
{
    const char go = 1;
    // A child that has died already is told without SIGPIPE.
    if (::send(m_channel.get(), &go, 1, MSG_NOSIGNAL) != 1)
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

int FlushChild::flushAndClose(FileDescriptor file,
                              const std::function<bool(std::chrono::milliseconds)> &giveUp)
{
    FlushChild child;
    // Without a child to be had, the flush is done here.
    if (!giveUp || child.start(file.get()) != 0) {
        const int error = ::fsync(file.get()) == 0 ? 0 : errno;
        const int closeError = file.close();
        return error != 0 ? error : closeError;
    }
    // The child holds the only descriptor while it flushes.
    const int closeError = file.close();
    Result flushed = child.await(giveUp);
    if (flushed.givenUp)
        return flushed.error;
    const int returnedCloseError = flushed.file.close();
    if (flushed.error != 0)
        return flushed.error;
    return closeError != 0 ? closeError : returnedCloseError;
}
