// OutputPlacement: the target a conversion tool writes, and how the finished result
// replaces the output as the tool itself would have written it. See outputplacement.h.

#include "outputplacement.h"

#include "fileidentity.h"
#include "flushchild.h"
#include "procfd.h"
#include "toolopen.h"
#include "writeinplace.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Less free space than this after a failed write means the write failed for want of room:
// a tool writes at least a buffer of several KiB at a time.
constexpr qint64 fullDiskMargin = 64 * 1024;

} // namespace

OutputPlacement::OutputPlacement(const QString &output, ToolOpens opens)
    : m_output(output), m_opens(opens)
{
}

namespace {

// A path by which this process reaches the folder open as fd, whose path was folderPath:
// through /proc where that names this process's files.
QByteArray pathOf(int fd, const QString &folderPath)
{
    const QByteArray proc = ProcFd::selfPath(fd);
    return ProcFd::reaches(proc, fd) ? proc : QFile::encodeName(folderPath);
}

} // namespace

QString OutputPlacement::toolPath() const
{
    return isStaged() ? m_staging->toolPath() : m_output;
}

QString OutputPlacement::stagedPath() const
{
    return isStaged() ? m_staging->readPath() : QString();
}

bool OutputPlacement::prepare(QString *error)
{
    const auto refuse = [&](const Failure &failure) {
        *error = message(failure);
        return false;
    };
    struct stat status;
    bool exists = false;
    QByteArray folder;
    if (const Failure failure = resolveTarget(&status, &exists, &folder))
        return refuse(failure);
    // A FIFO or a device is written as it is: there is nothing to stage or replace.
    if (exists && !S_ISREG(status.st_mode)) {
        m_writesDirectly = true;
        return true;
    }
    if (const Failure failure = openFolder(folder))
        return refuse(failure);
    if (exists) {
        if (const Failure failure = refuseUnwritable())
            return refuse(failure);
    }
    m_existedAtPrepare = exists;
    if (const Failure failure = stage(folder, exists))
        return refuse(failure);
    // The tool starts right after this: from here on, the watch sees when it opens the
    // staged file.
    if (m_opens == ToolOpens::AtStart)
        m_openWatch.start(QFile::encodeName(m_staging->readPath()),
                          pathOf(m_folder.get(), m_folderName));
    return true;
}

// Finds the file the tool would write: the kernel's own verdict on the path as the tool
// opens it, links followed with its rules (a sticky folder's protected links among them).
// Sets m_name and m_folderName; *status is that file's, where it *exists. A folder is
// refused here.
OutputPlacement::Failure OutputPlacement::resolveTarget(struct stat *status, bool *exists,
                                                        QByteArray *folder)
{
    const QByteArray outputPath = QFile::encodeName(m_output);
    *exists = ::stat(outputPath.constData(), status) == 0;
    if (!*exists && errno != ENOENT)
        return fail(Failure::Kind::Write, errno);
    QByteArray target = outputPath;
    if (const int linkError = ToolOpen::followLinks(&target))
        return fail(Failure::Kind::Write, linkError);
    *folder = ToolOpen::folderOf(target);
    m_name = ToolOpen::fileNameOf(target);
    // Named for the user as the folder is now; a relative one from the working folder,
    // where that still has a path.
    const QString working = QDir::currentPath();
    m_folderName = QFile::decodeName(*folder);
    if (!folder->startsWith('/') && !working.isEmpty())
        m_folderName = QDir::cleanPath(working + QLatin1Char('/') + m_folderName);
    if (*exists && S_ISDIR(status->st_mode))
        return fail(Failure::Kind::Write, EISDIR);
    return {};
}

// Opened once: a relative folder is found from the real working folder, and every later
// step stays in this folder wherever it moves. A folder the user may write and search but
// not list is still one the tool writes in.
OutputPlacement::Failure OutputPlacement::openFolder(const QByteArray &folder)
{
    m_folder.reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_folder.isOpen() && errno == EACCES)
        m_folder.reset(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!m_folder.isOpen())
        return fail(Failure::Kind::Folder, errno);
    return {};
}

// The tool would refuse an existing file the user may not write, even in a folder the user
// may write: so is the file left alone here.
OutputPlacement::Failure OutputPlacement::refuseUnwritable() const
{
    if (::faccessat(m_folder.get(), m_name.constData(), W_OK, 0) != 0)
        return fail(Failure::Kind::Write, errno);
    // The same open as the tool's, without truncating, for the rules access() does not know
    // (a sticky folder's protected files). Another program's lease on the file refuses it
    // for now (its holder is told): the tool would wait for it, and so does placing the
    // result.
    const FileDescriptor probe = ToolOpen::open(m_folder.get(), m_name);
    if (!probe.isOpen() && errno != EWOULDBLOCK)
        return fail(Failure::Kind::Write, errno);
    return {};
}

// Creates the staging file in the output's folder, or in the temporary folder where the
// output's folder refuses it but the output itself may be written.
OutputPlacement::Failure OutputPlacement::stage(const QByteArray &folder, bool exists)
{
    int error = 0;
    m_staging = StagingFile::create(m_folder.get(), folder, m_name, &error);
    if (m_staging)
        return {};
    // A folder that has gone refuses whatever is asked of it.
    if (folderRemoved())
        error = ENOENT;
    // A file the user may write in a folder the user may not, or an append-only folder
    // where only an unnamed file could be staged: the result is staged in the temporary
    // folder and copied into the file.
    if ((exists || ToolOpen::isAppendOnly(m_folder.get())) && (error == EACCES || error == EPERM)) {
        int temporaryError = 0;
        m_staging = StagingFile::createInTemporaryFolder(m_name, &temporaryError);
        if (m_staging)
            return {};
        if (temporaryError == ENOSPC || temporaryError == EDQUOT)
            return fail(Failure::Kind::TemporaryFolder, temporaryError);
    }
    return stagingRefused(error);
}

// Why no staging file could be made in the output's folder: refused by the folder, or else
// by the file system for the name (FAT's rules), which is the file's fault, not the
// folder's.
OutputPlacement::Failure OutputPlacement::stagingRefused(int error) const
{
    const bool folderRefused =
        error == ENOENT || error == EACCES || error == EROFS ||
        (error == EPERM && ::faccessat(m_folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0);
    return fail(folderRefused ? Failure::Kind::Folder : Failure::Kind::Write, error);
}

bool OutputPlacement::restage(const std::function<bool(int from, int to)> &write, int *error)
{
    if (!isStaged()) {
        if (error)
            *error = EBADF;
        return false;
    }
    return m_staging->restage(write, error);
}

void OutputPlacement::discardStaging()
{
    if (m_staging)
        m_staging->discard();
}

QString OutputPlacement::place(const std::function<bool()> &cancelled,
                               const std::function<bool(std::chrono::milliseconds)> &giveUpFlush)
{
    if (!isStaged())
        return QString();
    m_giveUpFlush = giveUpFlush;
    const auto forget = qScopeGuard([this] { m_giveUpFlush = nullptr; });
    // Held open for writing until the result is in place, as the tool holds its output: a
    // lease holder that gave way cannot take a new lease meanwhile.
    FileDescriptor held;
    const Facts facts = gatherFacts(cancelled, &held);
    const Decision decision = Decision::from(facts);
    switch (decision.way) {
    case Decision::Way::Refuse:
        return message(refusal(decision));
    case Decision::Way::ReplaceLink:
        return message(replaceLink());
    case Decision::Way::WriteInPlace:
        return message(writeInPlace(&held));
    case Decision::Way::Rename:
        break;
    }
    const Renamed renamed = rename(facts);
    switch (renamed.outcome) {
    case Renamed::Outcome::Placed:
        return QString();
    case Renamed::Outcome::WriteInPlace:
        return message(writeInPlace(&held));
    case Renamed::Outcome::Failed:
        break;
    }
    return message(renamed.failure);
}

// What decide() needs to know of the output as the tool opening it now would find it, and
// of the staged file. Only looks, except that another program's lease on the output is
// waited for, as the tool would wait.
OutputPlacement::Facts OutputPlacement::gatherFacts(const std::function<bool()> &cancelled,
                                                    FileDescriptor *held)
{
    Facts facts;
    // A link put at the output during the run: when it came, and who put it there.
    struct stat link;
    facts.isLink = ::fstatat(m_folder.get(), m_name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(link.st_mode);
    m_followedLink = 0;
    if (facts.isLink) {
        if (m_opens == ToolOpens::AtStart)
            facts.linkAfterToolOpened =
                m_openWatch.madeAfterOpen(m_name, m_existedAtPrepare, &facts.existedAtToolOpen);
        facts.linkOwnersMayWrite =
            ToolOpen::linkOwnersMayWrite(pathOf(m_folder.get(), m_folderName) + '/' + m_name);
        m_followedLink = link.st_ino;
        m_followedTarget = ToolOpen::linkTarget(m_folder.get(), m_name);
    }
    // What a link that is not followed leads to is neither looked at nor opened.
    const bool followed = !facts.isLink || (!facts.linkAfterToolOpened && facts.linkOwnersMayWrite);
    struct stat status;
    facts.exists = followed && ::fstatat(m_folder.get(), m_name.constData(), &status, 0) == 0;
    if (followed && !facts.exists && errno != ENOENT)
        facts.lookError = errno;
    facts.regular = !facts.exists || S_ISREG(status.st_mode);
    if (facts.exists && facts.regular) {
        facts.writeError = mayStillWrite(cancelled, held);
        facts.existing = FileIdentity::of(m_folder.get(), m_name);
    }
    facts.appendOnlyFolder = ToolOpen::isAppendOnly(m_folder.get());
    facts.stagedInTemporaryFolder = m_staging->kind() == StagingFile::Kind::TemporaryFolder;
    facts.staged = FileIdentity::of(m_staging->fd());
    facts.writer = FileWriter::current();
    return facts;
}

// Whether the user may still write the existing output, as the tool opening it now would
// find: it may have been made read-only meanwhile, and another program's lease on it is
// waited for. Returns 0, with the output held open for writing, or the reason it may not
// be written.
int OutputPlacement::mayStillWrite(const std::function<bool()> &cancelled,
                                   FileDescriptor *held) const
{
    if (::faccessat(m_folder.get(), m_name.constData(), W_OK, AT_EACCESS) != 0)
        return errno;
    return ToolOpen::awaitWritable(m_folder.get(), m_name, cancelled, held);
}

// Whether the output is still the link judged fit to follow.
bool OutputPlacement::linkUnchanged() const
{
    struct stat status;
    return ::fstatat(m_folder.get(), m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(status.st_mode) && status.st_ino == m_followedLink &&
           ToolOpen::linkTarget(m_folder.get(), m_name) == m_followedTarget;
}

// Puts the staged file, as a new output, in the place of a link that came after the tool
// had opened its output: the tool's own file would stand there. Where the folder lets
// only the link's owner remove it (a sticky one), nothing is changed.
OutputPlacement::Failure OutputPlacement::replaceLink()
{
    if (m_staging->kind() == StagingFile::Kind::TemporaryFolder)
        return fail(Failure::Kind::PlantedLink, 0);
    if (const int error = m_staging->takeNewFileMode())
        return fail(Failure::Kind::Write, error);
    if (const int error = m_staging->flush(m_giveUpFlush))
        return fail(Failure::Kind::Flush, error);
    if (m_staging->isUnnamed()) {
        if (const int error = m_staging->giveHiddenName())
            return fail(Failure::Kind::Place, error);
    }
    if (const int error = m_staging->renameOnto(m_name)) {
        if (error == EPERM || error == EACCES)
            return fail(Failure::Kind::PlantedLink, 0);
        return fail(Failure::Kind::Place, error);
    }
    // The new name on disk too, where the folder can be flushed.
    flushFolder();
    return {};
}

OutputPlacement::Failure OutputPlacement::refusal(const Decision &decision) const
{
    switch (decision.why) {
    case Decision::Why::CannotLook:
        return fail(Failure::Kind::Place, decision.error);
    case Decision::Why::NotRegular:
        return fail(Failure::Kind::NotRegular, 0);
    case Decision::Why::PlantedLink:
        return fail(Failure::Kind::PlantedLink, 0);
    default:
        return fail(Failure::Kind::Write, decision.error);
    }
}

// Gives the staged file the output's owner, group and mode (or a new file's mode), flushes
// it and renames it onto the output, as decide() chose.
OutputPlacement::Renamed OutputPlacement::rename(const Facts &facts)
{
    using Outcome = Renamed::Outcome;
    if (facts.exists) {
        // The file system refused what the writer may do elsewhere (one that keeps no
        // modes, or owners of its own): a rename would lose them, so the file is written in
        // place.
        if (FileIdentities::takeOwnerAndMode(m_staging->fd(), *facts.existing) != 0)
            return {Outcome::WriteInPlace};
    } else if (const int error = m_staging->takeNewFileMode()) {
        return {Outcome::Failed, fail(Failure::Kind::Write, error)};
    }
    if (const int error = m_staging->flush(m_giveUpFlush))
        return {Outcome::Failed, fail(Failure::Kind::Flush, error)};

    const Renamed renamed = renameOnto(facts.exists);
    // The new name on disk too; a folder opened only to find files in cannot be flushed,
    // and the result is in place either way.
    if (renamed.outcome == Outcome::Placed)
        flushFolder();
    return renamed;
}

// Flushes the folder, so that a new name in it is on disk too. A folder opened only to find
// files in cannot be flushed, and the result is in place either way: a failure, or a flush
// given up, changes nothing.
void OutputPlacement::flushFolder()
{
    FileDescriptor folder(::fcntl(m_folder.get(), F_DUPFD_CLOEXEC, 0));
    if (folder.isOpen())
        FlushChild::flushAndClose(std::move(folder), m_giveUpFlush);
}

// Gives the staged file, flushed and with the output's owner, mode and attributes, the
// output's name.
OutputPlacement::Renamed OutputPlacement::renameOnto(bool exists)
{
    using Outcome = Renamed::Outcome;
    if (!exists && m_staging->isUnnamed()) {
        // An unnamed file gets the output's name in one step, where no file has appeared
        // meanwhile; one that has is written in place, as the tool would write it.
        const int error = m_staging->linkAs(m_name);
        if (error == 0)
            return {Outcome::Placed};
        if (error == EEXIST)
            return {Outcome::WriteInPlace};
        return {Outcome::Failed, fail(Failure::Kind::Place, error)};
    }
    // An unnamed file keeps no name of its own until it is linked under a hidden one.
    if (m_staging->isUnnamed()) {
        if (const int error = m_staging->giveHiddenName())
            return {Outcome::Failed, fail(Failure::Kind::Place, error)};
    }
    if (const int error = m_staging->renameOnto(m_name)) {
        // A sticky folder lets only a file's owner rename over it, and nothing can be
        // renamed over a mount point (an output bind-mounted from another file): the file
        // itself may still be written.
        if (exists && (error == EPERM || error == EACCES || error == EBUSY || error == EXDEV))
            return {Outcome::WriteInPlace};
        return {Outcome::Failed, fail(Failure::Kind::Place, error)};
    }
    return {Outcome::Placed};
}

// Copies the staged file into the existing target, which keeps its inode and with it its
// owner, group, mode, extended attributes, flags and hard links.
OutputPlacement::Failure OutputPlacement::writeInPlace(FileDescriptor *held)
{
    struct stat staged;
    if (::fstat(m_staging->fd(), &staged) != 0)
        return fail(Failure::Kind::Write, errno);
    FileDescriptor target = ToolOpen::open(m_folder.get(), m_name);
    if (!target.isOpen())
        return fail(Failure::Kind::Place, errno);
    // The target holds the output open for writing from here on. A descriptor left open
    // to it would keep a flush given up from ending: closing it waits for that flush.
    held->reset();
    // Through a link judged fit to follow only while it is still that link.
    if (m_followedLink != 0 && !linkUnchanged())
        return fail(Failure::Kind::PlantedLink, 0);
    struct stat status;
    if (::fstat(target.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return fail(Failure::Kind::NotRegular, 0);
    const WriteInPlace::Result result =
        WriteInPlace::copy(m_staging->fd(), staged.st_size, std::move(target), status,
                           mayBeIncomplete().toLocal8Bit() + '\n', m_giveUpFlush);
    if (result.incomplete)
        return fail(Failure::Kind::WriteInPlace, result.error);
    if (result.error != 0)
        return fail(Failure::Kind::Write, result.error);
    m_staging->placedByCopy();
    return {};
}

bool OutputPlacement::folderRemoved() const
{
    struct stat status;
    // A folder that cannot be looked at is not known to be gone: the error is told as it is.
    return m_folder.isOpen() && ::fstat(m_folder.get(), &status) == 0 && status.st_nlink == 0;
}

// The one sentence the user reads for a failed step.
QString OutputPlacement::message(const Failure &failure) const
{
    switch (failure.kind) {
    case Failure::Kind::None:
        break;
    case Failure::Kind::Write:
        return writeError(failure.error);
    case Failure::Kind::Flush:
        // A full disk is told as such; any other error means what was written is not safe.
        if (failure.error == ENOSPC || failure.error == EDQUOT)
            return writeError(failure.error);
        return tr("Cannot write %1: the disk could not store the result (%2).")
            .arg(QDir::toNativeSeparators(m_output), qt_error_string(failure.error));
    case Failure::Kind::TemporaryFolder:
        return writeError(failure.error, true);
    case Failure::Kind::Place:
        return placeError(failure.error);
    case Failure::Kind::Folder:
        return folderError(failure.error);
    case Failure::Kind::NotRegular:
        return tr("Cannot write %1: it is no longer a regular file.")
            .arg(QDir::toNativeSeparators(m_output));
    case Failure::Kind::WriteInPlace:
        return writeError(failure.error) + QLatin1Char(' ') + mayBeIncomplete();
    case Failure::Kind::PlantedLink:
        return tr("Cannot write %1: a symbolic link to %2 appeared at %3 during the conversion. "
                  "It was not followed, and nothing was changed.")
            .arg(QDir::toNativeSeparators(m_output),
                 QFile::decodeName(ToolOpen::linkTarget(m_folder.get(), m_name)),
                 QDir::toNativeSeparators(m_folderName + QLatin1Char('/') +
                                          QFile::decodeName(m_name)));
    }
    return QString();
}

QString OutputPlacement::mayBeIncomplete() const
{
    return tr("The file %1 may now be incomplete.").arg(QDir::toNativeSeparators(m_output));
}

// A failure to create or replace the output in its folder.
QString OutputPlacement::placeError(int errorNumber) const
{
    if (errorNumber == ENOENT && folderRemoved()) {
        return tr("Cannot write %1: its folder %2 was removed during the conversion.")
            .arg(QDir::toNativeSeparators(m_output), QDir::toNativeSeparators(m_folderName));
    }
    return writeError(errorNumber);
}

QString OutputPlacement::folderError(int errorNumber) const
{
    // The working folder has no path any more (it was removed): there is no name to give.
    if (m_folderName == QLatin1String(".")) {
        return tr("Cannot write in the working folder: %1.").arg(qt_error_string(errorNumber));
    }
    return tr("Cannot write in the folder %1: %2.")
        .arg(QDir::toNativeSeparators(m_folderName), qt_error_string(errorNumber));
}

QString OutputPlacement::writeError(int errorNumber, bool stagingFolder) const
{
    if (errorNumber == ENOSPC || errorNumber == EDQUOT) {
        if (stagingFolder)
            return tr("The temporary folder %1 is full: there is no room to convert %2.")
                .arg(QDir::toNativeSeparators(QDir::tempPath()),
                     QDir::toNativeSeparators(m_output));
        return tr("The disk is full: there is no room for %1.")
            .arg(QDir::toNativeSeparators(m_output));
    }
    return tr("Cannot write %1: %2.")
        .arg(QDir::toNativeSeparators(m_output), qt_error_string(errorNumber));
}

bool OutputPlacement::diskIsFull() const
{
    // Only where a file is staged: the file system of a FIFO or a device says nothing.
    if (!isStaged())
        return false;
    struct statvfs status;
    // A file system that says nothing of its room is not taken to be full.
    if (::fstatvfs(m_staging->fd(), &status) != 0)
        return false;
    // Root may also use the blocks kept back for it, and so may the tool it starts.
    const fsblkcnt_t blocks = ::geteuid() == 0 ? status.f_bfree : status.f_bavail;
    const qint64 margin = qMax<qint64>(fullDiskMargin, 4 * qint64(status.f_bsize));
    return qint64(blocks) * qint64(status.f_frsize) < margin;
}

QString OutputPlacement::diskFullReason() const
{
    return stagingError(ENOSPC);
}

QString OutputPlacement::stagingError(int errorNumber) const
{
    const bool temporaryFolder =
        m_staging && m_staging->kind() == StagingFile::Kind::TemporaryFolder;
    return message(
        fail(temporaryFolder ? Failure::Kind::TemporaryFolder : Failure::Kind::Write, errorNumber));
}
