// StagingFile: the file a tool writes its result to. See stagingfile.h.

#include "stagingfile.h"

#include "flushchild.h"
#include "newfilemode.h"
#include "procfd.h"
#include "toolopen.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr long defaultNameMax = 255;

// The staging files that have a name at this moment, for a program that must end at once
// (StagingFile::removeAllNames()): each slot is free, claimed by a staging file, or set to
// the name and the file it names, which a signal handler may read.
struct StagedName
{
    enum State
    {
        Free,
        Claimed,
        Set
    };
    std::atomic<int> state = Free;
    int folderFd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    char name[NAME_MAX + 1] = {};
};
StagedName s_stagedNames[16];

int claimNameSlot()
{
    for (StagedName &staged : s_stagedNames) {
        int free = StagedName::Free;
        if (staged.state.compare_exchange_strong(free, StagedName::Claimed))
            return int(&staged - s_stagedNames);
    }
    // More named staging files than slots: the others are not removed by a signal.
    return -1;
}

// Sets a claimed slot to the name in the folder of the open file fd, or to none.
void setNameSlot(int slot, int folderFd, const QByteArray &name, int fd)
{
    if (slot < 0)
        return;
    StagedName &staged = s_stagedNames[slot];
    staged.state.store(StagedName::Claimed);
    struct stat status;
    if (name.isEmpty() || name.size() > NAME_MAX || fd < 0 || ::fstat(fd, &status) != 0)
        return;
    staged.folderFd = folderFd;
    staged.device = status.st_dev;
    staged.inode = status.st_ino;
    std::memcpy(staged.name, name.constData(), name.size() + 1);
    staged.state.store(StagedName::Set);
}

void releaseNameSlot(int slot)
{
    if (slot >= 0)
        s_stagedNames[slot].state.store(StagedName::Free);
}

// Removes the name in the folder where it still names the open file fd: a name this
// program made, and never a file that someone else has put there meanwhile. Plain system
// calls only.
void removeOwnName(int folderFd, const char *name, dev_t device, ino_t inode)
{
    struct stat named;
    if (::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == device &&
        named.st_ino == inode)
        ::unlinkat(folderFd, name, 0);
}

void removeOwnName(int folderFd, const QByteArray &name, int fd)
{
    struct stat own;
    if (::fstat(fd, &own) == 0)
        removeOwnName(folderFd, name.constData(), own.st_dev, own.st_ino);
}

QByteArray randomLetters()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray random(6, '\0');
    for (char &c : random)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return random;
}

// Calls create, which returns 0 or an errno value, with hidden names for fileName in the
// folder (".NAME.XXXXXX.part") until one is free. Returns 0 with the name it took in
// *name, or the reason none could be made.
int underHiddenName(int folderFd, const QByteArray &fileName,
                    const std::function<int(const QByteArray &)> &create, QByteArray *name)
{
    name->clear();
    long nameMax = ::fpathconf(folderFd, _PC_NAME_MAX);
    // A file system that does not say is taken to allow the usual 255 bytes.
    if (nameMax <= 0)
        nameMax = defaultNameMax;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray hidden = StagingFile::hiddenName(fileName, nameMax, randomLetters());
        const int error = create(hidden);
        if (error == 0) {
            *name = hidden;
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// Opens a new file for fileName in the folder: unnamed where the file system allows it and
// the tool can reach it through /proc, else under a hidden name, which goes to *name,
// unless the folder is append-only (that name could never be removed: EPERM). It is
// readable and writable by its owner only, whatever the umask or the folder's default ACL
// would give (a default ACL's named entries are masked to nothing): another user cannot
// read a picture while it is staged, nor a hidden one left behind. Returns 0 with the file
// in *fd, or the reason it could not be made.
int openNew(int folderFd, const QByteArray &fileName, FileDescriptor *fd, QByteArray *name)
{
    constexpr mode_t ownerOnly = 0600;
    name->clear();
    // A umask or a default ACL's owner entry may have taken some of it.
    const auto keepOwnerOnly = [&] {
        struct stat status;
        if (::fstat(fd->get(), &status) != 0)
            return errno;
        if ((status.st_mode & 07777) == ownerOnly || ::fchmod(fd->get(), ownerOnly) == 0 ||
            NewFileMode::lacksModes(errno))
            return 0;
        return errno;
    };
    const auto giveUp = [&](int error) {
        if (!name->isEmpty())
            removeOwnName(folderFd, *name, fd->get());
        fd->reset();
        name->clear();
        return error;
    };
    if (ProcFd::usable()) {
        fd->reset(::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, ownerOnly));
        if (fd->isOpen()) {
            const int error = keepOwnerOnly();
            return error == 0 ? 0 : giveUp(error);
        }
        // Older kernels take O_TMPFILE for O_DIRECTORY (EISDIR); some file systems have no
        // unnamed files (EOPNOTSUPP): a named file serves there.
        if (errno != EOPNOTSUPP && errno != EISDIR)
            return errno;
    }
    if (ToolOpen::isAppendOnly(folderFd))
        return EPERM;
    const int error = underHiddenName(
        folderFd, fileName,
        [&](const QByteArray &hidden) {
            fd->reset(::openat(folderFd, hidden.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                               ownerOnly));
            return fd->isOpen() ? 0 : errno;
        },
        name);
    if (error != 0)
        return error;
    const int modeError = keepOwnerOnly();
    return modeError == 0 ? 0 : giveUp(modeError);
}

} // namespace

std::unique_ptr<StagingFile> StagingFile::create(int folderFd, const QByteArray &folderPath,
                                                 const QByteArray &fileName, int *error)
{
    FileDescriptor folder(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!folder.isOpen()) {
        *error = errno;
        return nullptr;
    }
    return create(std::move(folder), folderPath, fileName, false, error);
}

std::unique_ptr<StagingFile> StagingFile::createInTemporaryFolder(const QByteArray &fileName,
                                                                  int *error)
{
    const QByteArray path = QFile::encodeName(QDir::tempPath());
    FileDescriptor folder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) {
        *error = errno;
        return nullptr;
    }
    return create(std::move(folder), path, fileName, true, error);
}

std::unique_ptr<StagingFile> StagingFile::create(FileDescriptor folder,
                                                 const QByteArray &folderPath,
                                                 const QByteArray &fileName, bool temporaryFolder,
                                                 int *error)
{
    std::unique_ptr<StagingFile> file(new StagingFile);
    *error = openNew(folder.get(), fileName, &file->m_fd, &file->m_name);
    if (*error != 0)
        return nullptr;
    file->m_folder = std::move(folder);
    file->m_folderPath = folderPath;
    file->m_fileName = fileName;
    file->m_kind = temporaryFolder          ? Kind::TemporaryFolder
                   : file->m_name.isEmpty() ? Kind::Unnamed
                                            : Kind::HiddenName;
    // The mode the tool's open(..., 0666) would give a new output here. Without /proc, a
    // path names the folder for the attribute that says how new files are made there.
    file->m_newFileMode =
        NewFileMode::in(ProcFd::usable() ? ProcFd::selfPath(file->m_folder.get()) : folderPath);
    file->noteName();
    return file;
}

StagingFile::~StagingFile()
{
    discard();
    releaseNameSlot(m_nameSlot);
}

void StagingFile::noteName()
{
    if (m_nameSlot < 0 && !m_name.isEmpty())
        m_nameSlot = claimNameSlot();
    setNameSlot(m_nameSlot, m_folder.get(), m_name, m_fd.get());
}

void StagingFile::removeAllNames()
{
    for (const StagedName &staged : s_stagedNames) {
        if (staged.state.load() == StagedName::Set)
            removeOwnName(staged.folderFd, staged.name, staged.device, staged.inode);
    }
}

QString StagingFile::toolPath() const
{
    // The tool opens the very file staged here, wherever its folder has gone meanwhile,
    // through the descriptor it inherits: a confined tool may not look into this
    // process's /proc entry.
    if (ProcFd::usable())
        return QString::fromLatin1(ProcFd::selfPath(fd()));
    return readPath();
}

int StagingFile::toolDescriptor() const
{
    return ProcFd::usable() ? fd() : -1;
}

QString StagingFile::readPath() const
{
    // By its name, where /proc cannot reach it: a relative one from the working folder,
    // which the tool shares.
    return QFile::decodeName(ProcFd::usable() ? ProcFd::selfPath(fd())
                                              : m_folderPath + '/' + m_name);
}

bool StagingFile::restage(const std::function<bool(int from, int to)> &write, int *error)
{
    const auto refuse = [error](int errorNumber) {
        if (error)
            *error = errorNumber;
        return false;
    };
    if (!isStaged())
        return refuse(EBADF);
    QByteArray name;
    FileDescriptor fresh;
    if (const int openError = openNew(m_folder.get(), m_fileName, &fresh, &name))
        return refuse(openError);
    // While both are named, a program that must end at once removes both.
    const int freshSlot = claimNameSlot();
    const auto forget = qScopeGuard([freshSlot] { releaseNameSlot(freshSlot); });
    setNameSlot(freshSlot, m_folder.get(), name, fresh.get());
    int failure = 0;
    if (!write(fd(), fresh.get()))
        failure = -1;
    else if (!name.isEmpty() && !m_name.isEmpty() &&
             ::renameat(m_folder.get(), name.constData(), m_folder.get(), m_name.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        if (!name.isEmpty())
            removeOwnName(m_folder.get(), name, fresh.get());
        return refuse(failure < 0 ? 0 : failure);
    }
    // A named staging file was replaced by the new one under its name.
    m_fd = std::move(fresh);
    noteName();
    if (error)
        *error = 0;
    return true;
}

int StagingFile::takeNewFileMode()
{
    if (::fchmod(fd(), m_newFileMode) == 0)
        return 0;
    // A file system that keeps no modes gives the file its own.
    return NewFileMode::lacksModes(errno) ? 0 : errno;
}

int StagingFile::flush(const std::function<bool(std::chrono::milliseconds)> &giveUp)
{
    if (!giveUp)
        return ::fsync(fd()) == 0 ? 0 : errno;
    // A child does the flush, and holds the only descriptor meanwhile: this process closes
    // its own before the flush starts (FlushChild). Given up, the file is left to the
    // child, and never touched again here.
    FlushChild child;
    if (const int error = child.start(fd()))
        return error;
    // Meanwhile a program that must end at once leaves the name: removing it would wait
    // for the flush.
    m_fd.reset();
    noteName();
    FlushChild::Result flushed = child.await(giveUp);
    if (flushed.givenUp) {
        // The child keeps the file, and whatever name it has stays: a hidden file may be
        // left in the folder. The child ends once the flush returns.
        m_name.clear();
        noteName();
        m_life = Life::Discarded;
        return flushed.error;
    }
    m_fd = std::move(flushed.file);
    noteName();
    // Without its descriptor an unnamed file is gone, and a named one cannot be told
    // from another file of that name: neither can be placed.
    if (!m_fd.isOpen()) {
        m_name.clear();
        noteName();
        m_life = Life::Discarded;
    }
    return flushed.error;
}

int StagingFile::linkAs(const QByteArray &name)
{
    if (::linkat(AT_FDCWD, ProcFd::selfPath(fd()).constData(), m_folder.get(), name.constData(),
                 AT_SYMLINK_FOLLOW) != 0)
        return errno;
    m_fd.reset();
    m_life = Life::Placed;
    return 0;
}

int StagingFile::giveHiddenName()
{
    const int error = underHiddenName(
        m_folder.get(), m_fileName,
        [this](const QByteArray &hidden) {
            return ::linkat(AT_FDCWD, ProcFd::selfPath(fd()).constData(), m_folder.get(),
                            hidden.constData(), AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
        },
        &m_name);
    if (error == 0)
        m_life = Life::Named;
    noteName();
    return error;
}

int StagingFile::renameOnto(const QByteArray &name)
{
    if (::renameat(m_folder.get(), m_name.constData(), m_folder.get(), name.constData()) != 0)
        return errno;
    m_name.clear();
    noteName();
    m_fd.reset();
    m_life = Life::Placed;
    return 0;
}

void StagingFile::placedByCopy()
{
    removeName();
    m_fd.reset();
    m_life = Life::Placed;
}

void StagingFile::discard()
{
    if (!isStaged())
        return;
    removeName();
    // An unnamed file goes with its last descriptor.
    m_fd.reset();
    m_life = Life::Discarded;
}

void StagingFile::removeName()
{
    // A name that cannot be removed (its folder gone or read-only meanwhile) is left: there
    // is nobody to tell on the way out, and the result is not wanted.
    if (!m_name.isEmpty())
        removeOwnName(m_folder.get(), m_name, m_fd.get());
    m_name.clear();
    noteName();
}

QByteArray StagingFile::hiddenName(const QByteArray &fileName, long nameMax,
                                   const QByteArray &random)
{
    const QByteArray suffix = ".part";
    const qsizetype room = qsizetype(nameMax) - 2 - random.size() - suffix.size();
    qsizetype cut = qMax<qsizetype>(0, qMin(room, fileName.size()));
    // Never cut inside a UTF-8 sequence: back up to the start of its character.
    while (cut > 0 && cut < fileName.size() && (uchar(fileName.at(cut)) & 0xc0) == 0x80)
        --cut;
    return '.' + fileName.left(cut) + '.' + random + suffix;
}
