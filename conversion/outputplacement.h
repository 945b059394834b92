// OutputPlacement: where a conversion tool writes its result, and how that result then
// replaces the output file, so that the user's file is never left half written.

#pragma once

#include "filedescriptor.h"
#include "placementdecision.h"
#include "stagingfile.h"
#include "toolopen.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

// Where a tool writes, and how its result then reaches the output path, so that the
// output ends up as the tool itself would have left it, only never half written.
//
// - The output's folder is opened once, and every later step works relative to it, as
//   the tool's own open file would: the result lands in that folder even if it is
//   renamed meanwhile, and a relative name is resolved by the kernel against the real
//   working folder, however deep or gone it is.
// - A path that does not exist yet, or a regular file: the tool writes a staging file
//   (StagingFile) in the folder the path leads to. A symbolic link at the output path is
//   followed, as the tool follows it (ToolOpen), so the link stays and its target gets the
//   result.
// - A symbolic link put at the output during the run is followed only where the tool
//   would have followed it (cwebp opens its output as it starts, dwebp at its end), and
//   never where that writes a file the link's owner may not write (see place()).
// - The staged file replaces the output by an atomic rename when that changes nothing
//   but the contents (FileIdentity): same owner, group, mode (less the set-ID bits the
//   tool's write would clear), extended attributes (ACLs among them) and inode flags, and
//   no other hard link. Otherwise it is copied into the existing file in place
//   (WriteInPlace), which keeps all of them, and so is it where a rename cannot replace
//   the output: an append-only folder, an output that is a mount point, a symbolic link
//   put there while the tool ran.
// - place() gathers the facts (gatherFacts()), PlacementDecision::from() chooses from them
//   alone between a rename, a write in place and a refusal, and rename() or writeInPlace()
//   then acts.
// - A FIFO, a device or a socket cannot be staged for: the tool writes to it directly.
// - An existing output the user may not write is refused, as the tool refuses it.
//
// Errors: the public functions give the user's message as a QString (prepare() through
// *error, place() as its result, empty once done), or an errno value where the caller
// makes its own (restage(), stagingError()). Inside, a failure is always an errno value: a
// function that can fail returns 0 or that value, and one that also knows which message
// tells it (a step of prepare() or place()) returns it as a Failure, which carries that
// choice along. The sentence the user reads is made in one place, message(). Questions
// (folderRemoved()) answer with a bool.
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

    // Moves, never copies; discards the staging file, if any is left, when it goes.
    OutputPlacement() = default;
    explicit OutputPlacement(const QString &output, ToolOpens opens = ToolOpens::AtEnd);

    // Decides where the tool writes and creates the staging file when there is one.
    // Returns false, with the reason in *error, when the tool must not run at all.
    bool prepare(QString *error);

    // Whether the tool writes a staged file rather than the output itself: prepare() made
    // one, and it is neither placed nor discarded yet.
    bool isStaged() const { return m_staging && m_staging->isStaged(); }

    // The path the tool is given: the staged file, reached through the tool's own entry
    // in /proc as the descriptor toolDescriptor() it inherits, or the output itself when
    // the tool writes it directly.
    QString toolPath() const;
    int toolDescriptor() const { return isStaged() ? m_staging->toolDescriptor() : -1; }
    // The staged file, open; -1 when nothing is staged.
    int stagedDescriptor() const { return isStaged() ? m_staging->fd() : -1; }
    // The staged file, for this process to read; empty when nothing is staged.
    QString stagedPath() const;
    // Whether the tool writes the output itself: a FIFO, a device or a socket.
    bool writesDirectly() const { return m_writesDirectly; }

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
    // With giveUpFlush, the staged file is flushed as StagingFile::flush() says, and once
    // giveUpFlush says so the result is discarded, the output as it was.
    QString place(const std::function<bool()> &cancelled = {},
                  const std::function<bool(std::chrono::milliseconds)> &giveUpFlush = {});

    // Whether the file system the staged file is on has next to no free space left:
    // called after a failure, while a partly written staging file still takes up room.
    bool diskIsFull() const;
    // The reason to give when diskIsFull().
    QString diskFullReason() const;
    // The reason to give when writing the staged file failed for errorNumber: the disk-full
    // message for ENOSPC and EDQUOT.
    QString stagingError(int errorNumber) const;

private:
    using Facts = PlacementFacts;
    using Decision = PlacementDecision;

    // Why a step failed, and so which message tells the user: the errno value and what the
    // step was doing. A default Failure is none.
    struct Failure
    {
        enum class Kind
        {
            None,
            // Writing the output or the staged file (writeError()).
            Write,
            // Flushing the staged result to disk: the disk did not store it.
            Flush,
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
            // A symbolic link put at the output during the run, which is not followed.
            PlantedLink
        };
        Kind kind = Kind::None;
        int error = 0;
        explicit operator bool() const { return kind != Kind::None; }
    };
    static Failure fail(Failure::Kind kind, int error) { return Failure{kind, error}; }
    QString message(const Failure &failure) const;

    // What rename() did: put the staged file in place, left it to be written in place (the
    // output cannot be replaced after all), or failed.
    struct Renamed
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

    // The steps of prepare(), in order.
    Failure resolveTarget(struct stat *status, bool *exists, QByteArray *folder);
    Failure openFolder(const QByteArray &folder);
    Failure refuseUnwritable() const;
    Failure stage(const QByteArray &folder, bool exists);
    Failure stagingRefused(int error) const;

    // The steps of place(): the facts, the decision, then what it decided.
    Facts gatherFacts(const std::function<bool()> &cancelled, FileDescriptor *held);
    int mayStillWrite(const std::function<bool()> &cancelled, FileDescriptor *held) const;
    Failure refusal(const Decision &decision) const;
    Renamed rename(const Facts &facts);
    Renamed renameOnto(bool exists);
    Failure replaceLink();
    bool linkUnchanged() const;
    Failure writeInPlace(FileDescriptor *held);
    void flushFolder();
    QString writeError(int errorNumber, bool stagingFolder = false) const;
    QString placeError(int errorNumber) const;
    // Said of an output whose write in place began and did not finish.
    QString mayBeIncomplete() const;
    QString folderError(int errorNumber) const;
    bool folderRemoved() const;

    // The output path as the user gave it.
    QString m_output;
    // The folder of the file the tool would write (the output with its symbolic links
    // followed), as the user would name it, and that file's name in it.
    QString m_folderName;
    QByteArray m_name;
    FileDescriptor m_folder;
    // The tool writes the output itself: a FIFO, a device or a socket.
    bool m_writesDirectly = false;
    // The file the tool writes, once prepare() made one.
    std::unique_ptr<StagingFile> m_staging;
    ToolOpens m_opens = ToolOpens::AtEnd;
    // Whether the output existed when prepare() looked; for a tool that opens its output
    // as it starts, when it did so, beside what happened at the output's name.
    bool m_existedAtPrepare = false;
    // Read once, as the facts are gathered: what it saw is used up then.
    ToolOpen::OpenWatch m_openWatch;
    // The link at the output as the facts saw it (its inode and what it holds), so that
    // a write through it checks that it is still that link.
    ino_t m_followedLink = 0;
    QByteArray m_followedTarget;
    // While place() runs: when a flush of the staged file is given up.
    std::function<bool(std::chrono::milliseconds)> m_giveUpFlush;
};
