#pragma once

#include <QCoreApplication>
#include <QString>

#include <optional>

#include <sys/types.h>

// Where a tool writes, and how its result then reaches the output path, so that the
// output ends up as the tool itself would have left it, only never half written.
//
// - A path that does not exist yet, or a regular file: the tool writes a hidden staging
//   file (".NAME.XXXXXX.part") beside the file the path leads to. Once the result is
//   checked, it replaces that file. A symbolic link at the output path is followed, as
//   the tool follows it, so the link stays and its target gets the result.
// - The staged file replaces the output by an atomic rename when that changes nothing
//   but the contents: same owner, group and mode, and no other hard link. Otherwise it
//   is copied into the existing file in place, which keeps all of them.
// - A FIFO, a device or a socket cannot be staged for: the tool writes to it directly.
// - An existing output the user may not write is refused, as the tool refuses it.
class OutputPlacement
{
    Q_DECLARE_TR_FUNCTIONS(OutputPlacement)
public:
    OutputPlacement() = default;
    explicit OutputPlacement(const QString &output);

    // Decides where the tool writes and creates the staging file when there is one.
    // Returns false, with the reason in *error, when the tool must not run at all.
    bool prepare(QString *error);

    // The path the tool is given: the staging file, or the output itself.
    QString writtenPath() const { return m_stagingPath.isEmpty() ? m_output : m_stagingPath; }
    // The staging file, or an empty string when the tool writes the output directly.
    QString stagingPath() const { return m_stagingPath; }
    // Removes the staging file, if it is still there: the result is not wanted. Plain
    // system calls only, so that it also serves on the way out of the program.
    void discardStaging();

    // Puts the checked staging file in place and flushes it to disk. Returns why that
    // failed (the output then is as it was, except after a failed write in place, which
    // says so), or an empty string once the output holds the result.
    QString place();

    // Whether the file system the result goes to has next to no free space left: called
    // after a failure, while a partly written staging file still takes up its room.
    bool diskIsFull() const;
    // The reason to give when diskIsFull().
    QString diskFullReason() const;

    // The hidden staging file name for an output named fileName, with 6 random
    // characters: at most nameMax bytes, with fileName shortened at a character boundary
    // where needed.
    static QByteArray stagingName(const QByteArray &fileName, long nameMax,
                                  const QByteArray &random);

private:
    bool createStaging(const QString &folder, int *errorNumber);
    std::optional<QString> replaceByRename(int stagedFd, const struct stat &existing, bool exists);
    QString writeInPlace(int stagedFd);
    QString writeError(int errorNumber) const;

    // The output path as the user gave it.
    QString m_output;
    // The file the tool would write: the output with its symbolic links followed.
    QString m_target;
    QString m_stagingPath;
};
