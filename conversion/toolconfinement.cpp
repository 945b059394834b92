// ToolConfinement: the conversion tool confined to its input, its output and its
// libraries. See toolconfinement.h.

#include "toolconfinement.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <seccomp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <elf.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Landlock's interface, as the kernel defines it; the system's headers may predate parts
// of it (Debian 12's describe ABI 2).
namespace landlock {
struct RulesetAttr
{
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};
struct PathBeneathAttr
{
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
} __attribute__((packed));
constexpr unsigned createRulesetVersion = 1U << 0;
constexpr int rulePathBeneath = 1;

constexpr std::uint64_t execute = 1ULL << 0;
constexpr std::uint64_t writeFile = 1ULL << 1;
constexpr std::uint64_t readFile = 1ULL << 2;
// Every file system right of ABI 1: reading folders, removing and making names.
constexpr std::uint64_t fsAbi1 = (1ULL << 13) - 1;
constexpr std::uint64_t refer = 1ULL << 13;
constexpr std::uint64_t truncate = 1ULL << 14;
constexpr std::uint64_t ioctlDev = 1ULL << 15;
// Binding and connecting TCP sockets.
constexpr std::uint64_t netTcp = (1ULL << 0) | (1ULL << 1);
// Abstract UNIX sockets and signals outside the confined processes.
constexpr std::uint64_t scopes = (1ULL << 0) | (1ULL << 1);

long createRuleset(const RulesetAttr *attr, std::size_t size, unsigned flags)
{
    return ::syscall(SYS_landlock_create_ruleset, attr, size, flags);
}
} // namespace landlock

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

// Stands for the tool's process ID in the system call filter, which is built before the
// tool exists; the child writes its own ID over it. Above any process ID the kernel gives.
constexpr std::uint32_t ownPidMark = 0x7eadbeef;
// The longest filter the child copies (on its stack, to write its ID in).
constexpr std::size_t maxFilterLength = 1024;
// Above any output: a WebP is under 4 GiB, and a 16383 x 16383 RGBA PNG about 1.1 GB.
constexpr rlim_t fileSizeLimit = rlim_t(8) << 30;

// The system call filter, built once: the BPF program libseccomp makes of the rules.
struct SystemCallFilter
{
    QByteArray program;
    const sock_filter *instructions() const
    {
        return reinterpret_cast<const sock_filter *>(program.constData());
    }
    std::size_t length() const { return std::size_t(program.size()) / sizeof(sock_filter); }
};

QByteArray buildFilter()
{
    scmp_filter_ctx context = seccomp_init(SCMP_ACT_ALLOW);
    if (!context)
        return QByteArray();
    // The other ABIs the machine runs (32-bit programs) get the same rules; a call from any
    // ABI the filter does not know is refused, not killed.
    if (seccomp_arch_native() == SCMP_ARCH_X86_64) {
        seccomp_arch_add(context, SCMP_ARCH_X86);
        seccomp_arch_add(context, SCMP_ARCH_X32);
    } else if (seccomp_arch_native() == SCMP_ARCH_AARCH64) {
        seccomp_arch_add(context, SCMP_ARCH_ARM);
    }
    seccomp_attr_set(context, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM));
    const auto number = [](const char *name) {
        return seccomp_syscall_resolve_name(name);
    };
    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    // What a converter never needs, by group: the network, the session bus and the display;
    // other processes; the kernel's larger interfaces; keys and namespaces; and every change
    // to a file but writing its output.
    static const char *const refused[] = {
        "socket socketpair",
        "ptrace process_vm_readv process_vm_writev process_madvise pidfd_getfd "
        "pidfd_send_signal tkill",
        "io_uring_setup io_uring_enter io_uring_register bpf perf_event_open userfaultfd",
        "keyctl add_key request_key unshare setns",
        "chmod fchmod fchmodat fchmodat2 chown fchown lchown fchownat chown32 fchown32 lchown32",
        "setxattr lsetxattr fsetxattr removexattr lremovexattr fremovexattr setxattrat "
        "removexattrat",
        "utime utimes futimesat utimensat utimensat_time64 truncate truncate64",
        "unlink unlinkat rename renameat renameat2 link linkat symlink symlinkat mkdir mkdirat "
        "rmdir mknod mknodat",
        "file_setattr"};
    // Calls newer than the library may be (libseccomp 2.5.4 in Debian 12), by their numbers,
    // which are the same on every architecture since Linux 5.1.
    static const std::pair<const char *, int> newer[] = {
        {"fchmodat2", 452}, {"setxattrat", 463}, {"removexattrat", 466}, {"file_setattr", 469}};
    bool built = true;
    for (const char *group : refused) {
        for (const QByteArray &name : QByteArray(group).split(' ')) {
            const int call = number(name.constData());
            if (call != __NR_SCMP_ERROR) {
                built = built && seccomp_rule_add(context, refuse, call, 0) == 0;
                continue;
            }
            // Otherwise a call the library does not know is refused by its number, where
            // there is one; a kernel without it answers ENOSYS anyway.
            for (const auto &[newName, newNumber] : newer) {
                if (name == newName)
                    seccomp_rule_add(context, refuse, newNumber, 0);
            }
        }
    }
    // Signals only to the tool itself (raise() and abort() among them).
    for (const char *name : {"kill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo"}) {
        const int call = number(name);
        if (call != __NR_SCMP_ERROR)
            built = built && seccomp_rule_add(context, refuse, call, 1,
                                              SCMP_A0(SCMP_CMP_NE, ownPidMark)) == 0;
    }
    // Threads, but no new namespace. clone3 passes its flags in memory, where a filter
    // cannot look: refused as unknown, the C library falls back to clone.
    for (const std::uint64_t flag : {CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                     CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET}) {
        built = built && seccomp_rule_add(context, refuse, SCMP_SYS(clone), 1,
                                          SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)) == 0;
    }
    const int clone3 = number("clone3");
    if (clone3 != __NR_SCMP_ERROR)
        built = built && seccomp_rule_add(context, SCMP_ACT_ERRNO(ENOSYS), clone3, 0) == 0;

    QByteArray program;
    const FileDescriptor memory(::memfd_create("morvane-filter", MFD_CLOEXEC));
    if (built && memory.isOpen() && seccomp_export_bpf(context, memory.get()) == 0) {
        const off_t size = ::lseek(memory.get(), 0, SEEK_END);
        if (size > 0 && size % sizeof(sock_filter) == 0 &&
            std::size_t(size) / sizeof(sock_filter) <= maxFilterLength) {
            program.resize(size);
            if (::pread(memory.get(), program.data(), size, 0) != size)
                program.clear();
        }
    }
    seccomp_release(context);
    return program;
}

const SystemCallFilter &systemCallFilter()
{
    static const SystemCallFilter filter = [] {
        SystemCallFilter built;
        // A kernel without seccomp answers EINVAL.
        if (::prctl(PR_GET_SECCOMP) < 0) {
            qWarning("The kernel has no seccomp: cwebp and dwebp run without the system call "
                     "filter that keeps them from the network and other processes.");
            return built;
        }
        built.program = buildFilter();
        if (built.program.isEmpty())
            qWarning("Cannot build the system call filter for cwebp and dwebp: they run "
                     "without it.");
        return built;
    }();
    return filter;
}

// What the kernel's Landlock of abi does not restrict, for the note on standard error.
QString missingAt(int abi)
{
    QStringList missing;
    if (abi < 3)
        missing << QStringLiteral("truncating files (ABI 3)");
    if (abi < 4)
        missing << QStringLiteral("TCP (ABI 4)");
    if (abi < 5)
        missing << QStringLiteral("device ioctls (ABI 5)");
    if (abi < 6)
        missing << QStringLiteral("signals and abstract sockets (ABI 6)");
    return missing.join(QStringLiteral(", "));
}

// Says once what the tools run without on this kernel.
void noteMissingParts(int abi)
{
    static bool noted = false;
    if (noted)
        return;
    noted = true;
    if (abi <= 0) {
        qWarning("The kernel has no Landlock: cwebp and dwebp run without its file system "
                 "rules and can read and write every file you can; only the system call "
                 "filter and no new privileges confine them.");
    } else if (abi < 6) {
        qWarning("The kernel's Landlock is ABI %d: cwebp and dwebp are confined without its "
                 "rules for %s; the system call filter refuses those instead.",
                 abi, qPrintable(missingAt(abi)));
    }
}

// The ELF interpreter named by the program file at path, into *interpreter (empty for a
// static program). Returns false where the file is not an ELF program that can be read.
bool readElf(const QByteArray &path, QByteArray *interpreter)
{
    const FileDescriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return false;
    unsigned char ident[EI_NIDENT];
    if (::pread(file.get(), ident, sizeof ident, 0) != ssize_t(sizeof ident) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return false;
    const auto interpreterOf = [&](auto header, [[maybe_unused]] auto programHeader) {
        using ProgramHeader = decltype(programHeader);
        if (::pread(file.get(), &header, sizeof header, 0) != ssize_t(sizeof header))
            return false;
        for (unsigned i = 0; i < header.e_phnum && header.e_phentsize == sizeof(ProgramHeader);
             ++i) {
            ProgramHeader entry;
            if (::pread(file.get(), &entry, sizeof entry,
                        off_t(header.e_phoff + i * sizeof entry)) != ssize_t(sizeof entry))
                return false;
            if (entry.p_type != PT_INTERP)
                continue;
            if (entry.p_filesz < 2 || entry.p_filesz > PATH_MAX)
                return false;
            QByteArray name(qsizetype(entry.p_filesz), '\0');
            if (::pread(file.get(), name.data(), name.size(), off_t(entry.p_offset)) != name.size())
                return false;
            *interpreter = name.left(name.indexOf('\0'));
            return true;
        }
        return true;
    };
    if (ident[EI_CLASS] == ELFCLASS64)
        return interpreterOf(Elf64_Ehdr{}, Elf64_Phdr{});
    if (ident[EI_CLASS] == ELFCLASS32)
        return interpreterOf(Elf32_Ehdr{}, Elf32_Phdr{});
    return false;
}

// Adds a rule that allows access on the file or the folder tree open as fd, where access
// is among the rights handled.
bool allow(int ruleset, int fd, std::uint64_t access)
{
    const landlock::PathBeneathAttr rule{access, fd};
    return ::syscall(SYS_landlock_add_rule, ruleset, landlock::rulePathBeneath, &rule, 0) == 0;
}

// Allows access on the file at path (following links) where it is there; never on a
// folder, where the right would reach every file below it, unless tree says so.
void allowPath(int ruleset, const QByteArray &path, std::uint64_t access, bool tree = false)
{
    const FileDescriptor fd(::open(path.constData(), O_PATH | O_CLOEXEC));
    struct stat status;
    if (!fd.isOpen() || ::fstat(fd.get(), &status) != 0 || S_ISDIR(status.st_mode) != tree)
        return;
    allow(ruleset, fd.get(), access);
}

// The folders of shared libraries: /usr/lib*, /lib* and, for the libraries an
// administrator installs, /usr/local/lib*, which the loader's configuration names. Looked
// for once: they come with the system.
const QList<QByteArray> &libraryFolders()
{
    static const QList<QByteArray> folders = [] {
        QList<QByteArray> found;
        for (const QString &parent :
             {QStringLiteral("/"), QStringLiteral("/usr"), QStringLiteral("/usr/local")}) {
            const QStringList names =
                QDir(parent).entryList({QStringLiteral("lib*")}, QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &name : names)
                found << QFile::encodeName(QDir(parent).filePath(name));
        }
        return found;
    }();
    return folders;
}

} // namespace

int ToolConfinement::landlockAbi()
{
    static const int abi = [] {
        const long kernel = landlock::createRuleset(nullptr, 0, landlock::createRulesetVersion);
        int used = kernel < 0 ? 0 : int(kernel);
        const QByteArray cap = qgetenv("MORVANE_TEST_LANDLOCK_ABI");
        if (!cap.isEmpty()) {
            bool ok = false;
            const int capped = cap.toInt(&ok);
            if (ok && capped >= 0) {
                used = std::min(used, capped);
                qWarning("Test switch MORVANE_TEST_LANDLOCK_ABI is set: Landlock is used at ABI "
                         "%d (the kernel's is %ld).",
                         used, kernel < 0 ? 0L : kernel);
            }
        }
        return used;
    }();
    return abi;
}

ToolConfinement::ToolConfinement(const QString &program, const QString &input, int stagedFd,
                                 bool passFd, const QString &directOutput)
{
    m_passedFd = passFd ? stagedFd : -1;
    const QString found =
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    // A tool that cannot be found fails to start, which says so itself.
    if (found.isEmpty())
        return;
    QByteArray interpreter;
    if (!readElf(QFile::encodeName(found), &interpreter)) {
        qWarning("%s is not an ELF program this program can read (a script?): it runs "
                 "unconfined, with all of your rights.",
                 qPrintable(QDir::toNativeSeparators(found)));
        return;
    }
    m_confines = true;

    rlimit limit{};
    m_fileSizeLimit = ::getrlimit(RLIMIT_FSIZE, &limit) == 0
                          ? std::min(limit.rlim_cur, fileSizeLimit)
                          : fileSizeLimit;
    const SystemCallFilter &filter = systemCallFilter();
    m_filter = filter.instructions();
    m_filterLength = filter.length();

    const int abi = std::min(landlockAbi(), newestKnownAbi);
    noteMissingParts(abi);
    if (abi <= 0)
        return;
    landlock::RulesetAttr attr;
    attr.handledAccessFs = landlock::fsAbi1 | (abi >= 2 ? landlock::refer : 0) |
                           (abi >= 3 ? landlock::truncate : 0) |
                           (abi >= 5 ? landlock::ioctlDev : 0);
    attr.handledAccessNet = abi >= 4 ? landlock::netTcp : 0;
    attr.scoped = abi >= 6 ? landlock::scopes : 0;
    const std::size_t size = abi >= 6 ? 24 : abi >= 4 ? 16 : 8;
    FileDescriptor ruleset(int(landlock::createRuleset(&attr, size, 0)));
    if (!ruleset.isOpen()) {
        qWarning("Cannot make the Landlock rules for %s: %s. It runs without them.",
                 qPrintable(program), qPrintable(qt_error_string(errno)));
        return;
    }
    const int rules = ruleset.get();
    const std::uint64_t read = landlock::readFile;
    const std::uint64_t run = landlock::execute | landlock::readFile;
    const std::uint64_t write = landlock::writeFile | (abi >= 3 ? landlock::truncate : 0);
    for (const QByteArray &folder : libraryFolders())
        allowPath(rules, folder, read, true);
    allowPath(rules, "/etc/ld.so.cache", read);
    allowPath(rules, "/etc/ld.so.preload", read);
    allowPath(rules, QFile::encodeName(found), run);
    if (!interpreter.isEmpty())
        allowPath(rules, interpreter, run);
    if (!input.isEmpty())
        allowPath(rules, QFile::encodeName(input), read);
    if (stagedFd >= 0)
        allow(rules, stagedFd, write);
    else if (!directOutput.isEmpty())
        allowPath(rules, QFile::encodeName(directOutput), write);
    m_ruleset = std::move(ruleset);
}

// Runs between fork and exec, possibly in a vfork child that shares the program's memory:
// system calls and the stack only. Kept out of the address sanitizer's bookkeeping, which
// may allocate.
__attribute__((no_sanitize("address"))) void ToolConfinement::applyInChild() const noexcept
{
    const auto die = [](const char *what) {
        static const char prefix[] = "morvane-converter: cannot confine the tool: ";
        [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
        written = ::write(STDERR_FILENO, what, std::strlen(what));
        ::_exit(127);
    };
    // Nothing of the program's is left open across exec but the staged output.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        rlimit open{};
        const rlim_t end =
            ::getrlimit(RLIMIT_NOFILE, &open) == 0 ? std::min<rlim_t>(open.rlim_cur, 65536) : 1024;
        for (int fd = 3; rlim_t(fd) < end; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (m_passedFd >= 0 && ::fcntl(m_passedFd, F_SETFD, 0) != 0)
        die("the output cannot be passed\n");
    if (!m_confines)
        return;

    const rlimit noCore{0, 0};
    const rlimit fileSize{m_fileSizeLimit, m_fileSizeLimit};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        die("limits\n");
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        die("no new privileges\n");
    if (m_ruleset.isOpen() && ::syscall(SYS_landlock_restrict_self, m_ruleset.get(), 0) != 0)
        die("Landlock\n");

    if (m_filterLength == 0)
        return;
    // The filter with this process's ID in it.
    sock_filter own[maxFilterLength];
    for (std::size_t i = 0; i < m_filterLength; ++i) {
        own[i] = m_filter[i];
        if (own[i].code == (BPF_JMP | BPF_JEQ | BPF_K) && own[i].k == ownPidMark)
            own[i].k = std::uint32_t(::getpid());
    }
    const sock_fprog program{static_cast<unsigned short>(m_filterLength), own};
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        die("system call filter\n");
}
