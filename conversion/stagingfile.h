// StagingFile: the file a tool writes its result to until the result is put in place:
// unnamed or hidden beside the output, or in the temporary folder.

#pragma once

#include "filedescriptor.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include <sys/types.h>

// A staging file is readable and writable by its owner only (0600) while it is staged,
// whatever the umask or the folder's default ACL: nobody else can read the picture, nor a
// hidden file left behind. As a new output it takes the mode the tool's open(..., 0666)
// would have given it (takeNewFileMode()): the folder's default ACL, else the umask,
// decide. The tool reaches the file through its own entry in /proc (/proc/self/fd/N, the
// file passed to it open) where /proc names this process's files, else by its hidden
// name; a program that must end at once removes the hidden names (removeAllNames()).
class StagingFile
{
public:
    enum class Kind
    {
        // An unnamed file (O_TMPFILE) in the output's folder.
        Unnamed,
        // A hidden named file (".NAME.XXXXXX.part") in the output's folder.
        HiddenName,
        // A file in the temporary folder, copied into the output when it is placed.
        TemporaryFolder
    };
    // Open: made, for the tool to write (a hidden one already has its name). Named: an
    // unnamed one given a hidden name, to be renamed onto the output. Placed: the output
    // now holds its contents (it was given the output's name, or copied into it), and
    // nothing of it is left to remove. Discarded: removed, its result not wanted.
    enum class Life
    {
        Open,
        Named,
        Placed,
        Discarded
    };

    // Makes a staging file for the file fileName in the folder (the output's), reached by
    // folderPath where it has a name; or in the temporary folder. Returns none, with the
    // reason in *error, where it cannot be made: an append-only folder refuses one that
    // would need a name (EPERM), since the name could never be removed again.
    static std::unique_ptr<StagingFile> create(int folderFd, const QByteArray &folderPath,
                                               const QByteArray &fileName, int *error);
    static std::unique_ptr<StagingFile> createInTemporaryFolder(const QByteArray &fileName,
                                                                int *error);
    // Discards the file if it is still staged.
    ~StagingFile();
    StagingFile(const StagingFile &) = delete;
    StagingFile &operator=(const StagingFile &) = delete;

    Kind kind() const { return m_kind; }
    Life life() const { return m_life; }
    // Whether it holds a result that is neither placed nor discarded.
    bool isStaged() const { return m_life == Life::Open || m_life == Life::Named; }
    int fd() const { return m_fd.get(); }

    // The path the tool is given, and the one this process reads it by.
    QString toolPath() const;
    QString readPath() const;
    // The descriptor the tool inherits, which toolPath() names; -1 where it is given the
    // file's name.
    int toolDescriptor() const;

    // Replaces the file with a new one, made the same way, that write(from, to) fills from
    // it. When write returns false, or the new file cannot be made or named, the file stays
    // as it was; *error (if given) is then why the new file could not be made or named (an
    // errno value), or 0 when write returned false.
    bool restage(const std::function<bool(int from, int to)> &write, int *error);

    // The steps of putting it in place beside the output, each returning 0 or the reason it
    // failed. The mode a new output gets; a file system that keeps no modes takes none.
    int takeNewFileMode();
    // On disk before it replaces anything, so a power cut never leaves an empty output.
    // With giveUp, which is asked every 0.1 s how long the flush has taken, a child
    // process does the flush; once giveUp returns true the file is left to that child
    // (ETIMEDOUT), discarded but not removed: a flush that never returns keeps the file
    // locked, and a hidden name may be left.
    int flush(const std::function<bool(std::chrono::milliseconds)> &giveUp = {});
    // Whether it has no name in its folder yet: only an unnamed file can be linked.
    bool isUnnamed() const { return m_kind == Kind::Unnamed && m_life == Life::Open; }
    // Gives an unnamed file the name in its folder, where no file has that name (EEXIST).
    int linkAs(const QByteArray &name);
    // Gives an unnamed file a hidden name, for a rename.
    int giveHiddenName();
    // Renames the named file onto name in its folder.
    int renameOnto(const QByteArray &name);
    // Its contents were copied into the output: removes it.
    void placedByCopy();

    // Removes the file, if it is still staged: the result is not wanted. Plain system calls
    // only, so that it also serves on the way out of the program.
    void discard();

    // Removes every staging file's hidden name that this program made and that still names
    // its file: for a program that must end at once. Plain system calls only, so that a
    // signal handler may call it. (Nothing can be done against kill -9.)
    static void removeAllNames();

    // The hidden name for a file named fileName, with 6 random characters: at most nameMax
    // bytes, with fileName shortened at a character boundary where needed.
    static QByteArray hiddenName(const QByteArray &fileName, long nameMax,
                                 const QByteArray &random);

private:
    StagingFile() = default;
    static std::unique_ptr<StagingFile> create(FileDescriptor folder, const QByteArray &folderPath,
                                               const QByteArray &fileName, bool temporaryFolder,
                                               int *error);
    void removeName();
    void noteName();

    Kind m_kind = Kind::Unnamed;
    Life m_life = Life::Open;
    FileDescriptor m_fd;
    // The folder that holds it, and that folder's path, for the tool where /proc cannot
    // name the file.
    FileDescriptor m_folder;
    QByteArray m_folderPath;
    // The output's file name, which a hidden name is made from.
    QByteArray m_fileName;
    // The file's hidden name in its folder; empty while it has none.
    QByteArray m_name;
    // The mode a new output gets, as the tool's open(..., 0666) would give it.
    mode_t m_newFileMode = 0666;
    // Its slot among the names removeAllNames() removes, once it has a name.
    int m_nameSlot = -1;
};
