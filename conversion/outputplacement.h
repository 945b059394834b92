// OutputPlacement: where a conversion tool writes its result, and how that result then
// replaces the output file, so that the user's file is never left half written.

#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <vector>

#include <sys/types.h>

// Where a tool writes, and how its result then reaches the output path, so that the
// output ends up as the tool itself would have left it, only never half written.
//
// - The output's folder is opened once, and every later step works relative to it, as
//   the tool's own open file would: the result lands in that folder even if it is
//   renamed meanwhile, and a relative name is resolved by the kernel against the real
//   working folder, however deep or gone it is.
// - A path that does not exist yet, or a regular file: the tool writes a staging file in
//   the folder the path leads to, unnamed where the file system allows it (O_TMPFILE),
//   so that nothing is left behind however the program ends, else hidden
//   (".NAME.XXXXXX.part"). It is readable by its owner only (0600) while it is staged,
//   and gets the mode the tool's file would have (0666 less the umask, or what the
//   folder's default ACL gives) when it is placed. A symbolic link at the output path is
//   followed, as the tool follows it, so the link stays and its target gets the result.
// - A symbolic link put at the output during the run is followed only where the tool
//   would have followed it: cwebp opens its output as it starts, dwebp at its end. And
//   never where it would write a file that the link's owner may not write (see
//   place()).
// - The staged file replaces the output by an atomic rename when that changes nothing
//   but the contents: same owner, group, mode (less the set-ID bits the tool's write would
//   clear), extended attributes (ACLs among them) and inode flags, and no other hard link.
//   Otherwise it is copied into the existing file in place, which keeps all of them, and
//   so is it where a rename cannot replace the output: an append-only folder, an output
//   that is a mount point, a symbolic link put there while the tool ran.
// - Where /proc cannot reach this process's files, the staging file is a named one and
//   the tool is given its path.
// - A FIFO, a device or a socket cannot be staged for: the tool writes to it directly.
// - An existing output the user may not write is refused, as the tool refuses it.
//
// Errors: the public functions give the user's message as a QString (prepare() through
// *error, place() as its result, empty once done), or an errno value where the caller
// makes its own (restage(), stagingError()). Inside, a failure is always an errno value: a
// function that can fail returns 0 or that value, and one that also knows which message
// tells it (a step of prepare() or place()) returns it as a Failure, which carries that
// choice along. The sentence the user reads is made in one place, message(). Questions
// (outputIsLink(), folderRemoved()) answer with a bool.
class OutputPlacement
{
    Q_DECLARE_TR_FUNCTIONS(OutputPlacement)
public:
    // When the tool opens its output: cwebp as it starts, before it encodes; dwebp at its
    // end, once it has decoded the picture. A link put at the output after that moment is
    // not one the tool would have written through.
    enum class ToolOpens
    {
        AtStart,
        AtEnd
    };

    OutputPlacement() = default;
    explicit OutputPlacement(const QString &output, ToolOpens opens = ToolOpens::AtEnd);
    OutputPlacement(OutputPlacement &&other) noexcept;
    OutputPlacement &operator=(OutputPlacement &&other) noexcept;
    OutputPlacement(const OutputPlacement &) = delete;
    OutputPlacement &operator=(const OutputPlacement &) = delete;
    // Discards the staging file, if any is left.
    ~OutputPlacement();

    // Decides where the tool writes and creates the staging file when there is one.
    // Returns false, with the reason in *error, when the tool must not run at all.
    bool prepare(QString *error);

    // The ways a result is staged, as prepare() chose.
    enum class Staging
    {
        // Not prepared yet, or there is no output: nothing is written here.
        None,
        // The tool writes the output itself: a FIFO, a device or a socket.
        Direct,
        // An unnamed file (O_TMPFILE) in the output's folder.
        Unnamed,
        // A hidden named file (".NAME.XXXXXX.part") in the output's folder.
        HiddenName,
        // A file in the temporary folder, copied into the output when it is placed.
        TemporaryFolder
    };
    // Whether the tool writes a staged file rather than the output itself.
    bool isStaged() const { return m_staging != Staging::None && m_staging != Staging::Direct; }

    // The path the tool is given: the staged file, reached through this process's entry
    // in /proc, or the output itself when the tool writes it directly.
    QString toolPath() const;
    // The staged file, for this process to read; empty when nothing is staged.
    QString stagedPath() const;
    // Whether the tool writes the output itself: a FIFO, a device or a socket.
    bool writesDirectly() const { return m_staging == Staging::Direct; }

    // Replaces the staged file with a new one, made the same way, that write(from, to)
    // fills from it. When write returns false, or the new file cannot be made or named,
    // the staged file stays as it was; *error (if given) is then why the new file could not
    // be made or named (an errno value), or 0 when write returned false.
    bool restage(const std::function<bool(int from, int to)> &write, int *error = nullptr);

    // Removes the staging file, if it is still there: the result is not wanted. Plain
    // system calls only, so that it also serves on the way out of the program.
    void discardStaging();

    // Puts the checked staging file in place and flushes it to disk. Returns why that
    // failed (the output then is as it was, except after a failed write in place, which
    // says so), or an empty string once the output holds the result. An existing output
    // must still be one the user may write; another program's lease on it is waited for,
    // as the tool waits for it, until the kernel breaks it or cancelled() says to stop.
    QString place(const std::function<bool()> &cancelled = {});

    // Whether the file system the staged file is on has next to no free space left:
    // called after a failure, while a partly written staging file still takes up room.
    bool diskIsFull() const;
    // The reason to give when diskIsFull().
    QString diskFullReason() const;
    // The reason to give when writing the staged file failed for errorNumber: the disk-full
    // message for ENOSPC and EDQUOT.
    QString stagingError(int errorNumber) const;

    // Whether the user uid, member of groups, may write a file of that owner, group and
    // mode whose access ACL is acl (the raw "system.posix_acl_access" value, empty for
    // none), by the kernel's rules; root may write any.
    static bool mayWrite(uid_t uid, const std::vector<gid_t> &groups, uid_t owner, gid_t group,
                         mode_t mode, const QByteArray &acl);

    // Writes to fd one line for each output that is being written in place at this moment,
    // saying that it may be incomplete: for a program that must end at once. Plain system
    // calls only, so that a signal handler may call it.
    static void tellWritesInPlace(int fd);
    // Removes every staging file's hidden name that this program made and that still names
    // its file: for a program that must end at once. Plain system calls only, so that a
    // signal handler may call it. (Nothing can be done against kill -9.)
    static void removeStagedNames();

    // The hidden staging file name for an output named fileName, with 6 random
    // characters: at most nameMax bytes, with fileName shortened at a character boundary
    // where needed.
    static QByteArray stagingName(const QByteArray &fileName, long nameMax,
                                  const QByteArray &random);

private:
    // Why a step failed, and so which message tells the user: the errno value and what the
    // step was doing. A default Failure is none.
    struct Failure
    {
        enum class Kind
        {
            None,
            // Writing the output or the staged file (writeError()).
            Write,
            // Writing in the temporary folder: its disk being full is said so.
            TemporaryFolder,
            // Creating or replacing the output in its folder (placeError()).
            Place,
            // The output's folder itself (folderError()).
            Folder,
            // The output is no longer a regular file.
            NotRegular,
            // Copying into the existing output failed part way: it may be incomplete.
            WriteInPlace,
            // A symbolic link put at the output during the run that is not followed.
            PlantedLink
        };
        Kind kind = Kind::None;
        int error = 0;
        explicit operator bool() const { return kind != Kind::None; }
    };
    static Failure fail(Failure::Kind kind, int error) { return Failure{kind, error}; }
    QString message(const Failure &failure) const;

    // What replaceByRename() did: put the staged file in place, left it to be written in
    // place (a rename would lose something of the output, or cannot replace it), or failed.
    struct RenameDecision
    {
        enum class Outcome
        {
            Placed,
            WriteInPlace,
            Failed
        };
        Outcome outcome;
        Failure failure = {};
    };

    // What to do with a symbolic link found at the output when the result is placed.
    enum class LinkVerdict
    {
        // The tool would have written through it: so is the result.
        Follow,
        // It came after the tool had created its new output: the result takes its place.
        Replace,
        // It is not followed, and nothing is changed.
        Refuse
    };

    // The steps of prepare(), in order.
    Failure resolveTarget(struct stat *status, bool *exists, QByteArray *folder);
    Failure openFolder(const QByteArray &folder);
    Failure refuseUnwritable() const;
    Failure stage(const QByteArray &folder, bool exists);
    int stageInTemporaryFolder();
    Failure stagingRefused(int error) const;

    int createStaging(int folderFd, const QByteArray &folderPath);
    void watchToolOpen();
    bool linkCameAfterToolOpened(bool *existedAtOpen);
    LinkVerdict judgeLink(const struct stat &link);
    bool linkOwnersMayWriteTarget() const;
    bool linkUnchanged() const;
    Failure replaceLink();
    QByteArray namedStagingPath() const;
    int mayStillWrite(const std::function<bool()> &cancelled, int *held) const;
    bool outputIsLink() const;
    RenameDecision replaceByRename(const struct stat &existing, bool exists);
    RenameDecision renameOnto(bool exists);
    Failure writeInPlace();
    int linkUnderHiddenName();
    QString writeError(int errorNumber, bool stagingFolder = false) const;
    QString placeError(int errorNumber) const;
    QString folderError(int errorNumber) const;
    bool folderRemoved() const;
    void closeAll();
    void noteName();

    // The output path as the user gave it.
    QString m_output;
    // The folder of the file the tool would write (the output with its symbolic links
    // followed), as the user would name it, and that file's name in it.
    QString m_folderName;
    QByteArray m_name;
    Staging m_staging = Staging::None;
    int m_folderFd = -1;
    // The folder that holds the staged file: the output's (m_folderFd itself), or the
    // temporary folder's own descriptor when m_staging is TemporaryFolder.
    int m_stagingFolderFd = -1;
    int m_stagedFd = -1;
    // The staged file's name in its folder; empty while it has none (an unnamed file gets
    // one only to be renamed onto the output). The folder's path, for the tool where /proc
    // cannot name the file.
    QByteArray m_stagingName;
    QByteArray m_stagingFolderPath;
    // The mode a new output gets, as the tool's open(..., 0666) would give it: the folder's
    // default ACL, else the umask, decide. The staged file has 0600 until it is placed.
    mode_t m_newFileMode = 0666;
    ToolOpens m_opens = ToolOpens::AtEnd;
    // Whether the output existed when prepare() looked, and, for a tool that opens its
    // output as it starts, an inotify descriptor that sees the tool open the staged file
    // and names made at the output, in the order they happened (-1 where none could be
    // set up).
    bool m_existedAtPrepare = false;
    int m_watchFd = -1;
    int m_stagedWatch = -1;
    // The link at the output that was judged fit to follow (its inode and target), so that
    // the write through it can check it is still that link.
    ino_t m_followedLink = 0;
    QByteArray m_followedTarget;
    // This placement's slot among the named staging files a signal handler removes.
    int m_nameSlot = -1;
};
