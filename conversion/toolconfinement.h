// ToolConfinement: what a conversion tool may do once it is started: its input, its
// output, the libraries it loads, and nothing else.

#pragma once

#include "filedescriptor.h"

#include <QString>

#include <cstddef>
#include <cstdint>

#include <sys/resource.h>

// A picture comes from anywhere, and a crafted one can make a decoder run code of its
// choosing. The tool therefore runs confined, so that such code reaches nothing of the
// user's but the picture it was given and the file it writes:
//
// - No new privileges (PR_SET_NO_NEW_PRIVS), and only standard input, output and error
//   plus the staged output's descriptor are left open across exec.
// - Landlock, with every right the running kernel knows handled: the tool may read the
//   shared libraries and the loader's cache, execute its own file and its ELF interpreter,
//   read its input and write its output (the staged file, or a FIFO or device it writes
//   directly), and nothing else: no folder, no TCP, no signal or abstract socket outside.
// - A system call filter (seccomp, built with libseccomp) that refuses with EPERM what a
//   converter never needs: sockets, tracing other processes, io_uring, BPF, keys,
//   namespaces, changing modes, owners, attributes and times, truncating, removing,
//   renaming and making names, and signals to any other process. It is a deny list, so a
//   C library that starts using a new call keeps working; clone3 is refused with ENOSYS so
//   that threads (-mt) fall back to clone.
// - No core file, and a file-size limit above anything the tools can write.
//
// Everything is prepared in the program before the tool is started (prepare()); between
// fork and exec, applyInChild() only makes system calls: Qt may start the tool with vfork,
// where allocating or locking is not allowed.
//
// Where the kernel lacks a part (no Landlock, or an older Landlock), the tool runs with
// what there is and standard error says once what is missing. A tool that is not an ELF
// program (a wrapper script) cannot run under these rules: it runs as it is, and standard
// error says so.
class ToolConfinement
{
public:
    // The Landlock ABI this program uses: the kernel's, or the cap of the test switch
    // MORVANE_TEST_LANDLOCK_ABI (0 for none), announced on standard error when it is set.
    static int landlockAbi();
    // The newest Landlock ABI whose rights this program knows.
    static constexpr int newestKnownAbi = 7;

    // Prepares the run of the program (a path, or a name found on the search path) that
    // reads input and writes either the staged file open as stagedFd or, where there is
    // none (-1), the FIFO or device at directOutput. The staged file is passed to the
    // tool as an inherited descriptor when passFd is true.
    ToolConfinement(const QString &program, const QString &input, int stagedFd, bool passFd,
                    const QString &directOutput);
    ToolConfinement() = default;
    ToolConfinement(ToolConfinement &&) noexcept = default;
    ToolConfinement &operator=(ToolConfinement &&) noexcept = default;

    // Whether the tool runs confined: an ELF program.
    bool confines() const { return m_confines; }
    // The Landlock rules, while prepared; none where Landlock is not used.
    int rulesetFd() const { return m_ruleset.get(); }

    // Between fork and exec, in the child: leaves only the descriptors the tool needs open
    // across exec and confines it. System calls only. A part that was prepared and cannot
    // be applied ends the child (status 127) with a line on standard error, so that a
    // tool never runs with less confinement than was said.
    void applyInChild() const noexcept;

    // The descriptors the tool no longer needs once it has been started.
    void releaseAfterStart() { m_ruleset.reset(); }

private:
    bool m_confines = false;
    int m_passedFd = -1;
    FileDescriptor m_ruleset;
    // The system call filter, shared by every run; none where it could not be built.
    const struct sock_filter *m_filter = nullptr;
    std::size_t m_filterLength = 0;
    rlim_t m_fileSizeLimit = RLIM_INFINITY;
};
