// StagingFile: the file a tool writes its result to. See stagingfile.h.

#include "stagingfile.h"

#include "fileidentity.h"
#include "toolopen.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr long defaultNameMax = 255;

QByteArray procPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// Whether this process's open files can be reached through /proc, as /proc/self/fd/N and
// as /proc/PID/fd/N for the tool: not in a chroot or a container without /proc, nor where
// the /proc mounted is another PID namespace's. Checked once: that does not change while
// the program runs.
bool procFdUsable()
{
    static const bool usable = [] {
        const FileDescriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        // Whatever cannot be checked is taken as no /proc: a named file works everywhere.
        if (!root.isOpen())
            return false;
        struct stat own;
        struct stat self;
        struct stat byPid;
        const QByteArray byPidPath =
            "/proc/" + QByteArray::number(::getpid()) + "/fd/" + QByteArray::number(root.get());
        return ::fstat(root.get(), &own) == 0 &&
               ::stat(procPath(root.get()).constData(), &self) == 0 &&
               ::stat(byPidPath.constData(), &byPid) == 0 && own.st_dev == self.st_dev &&
               own.st_ino == self.st_ino && own.st_dev == byPid.st_dev &&
               own.st_ino == byPid.st_ino;
    }();
    return usable;
}

// The process's umask, which the kernel applies to every new file without a default ACL.
mode_t processUmask()
{
    // The usual one, where /proc cannot say (the mode the file gets tells it then).
    mode_t umask = 022;
    // /proc files report a size of 0, so the file is read whole rather than up to its end.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    umask = value;
                break;
            }
        }
    }
    return umask;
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

// Opens a new file for fileName in the folder with mode: unnamed where the file system
// allows it and the tool can reach it through /proc, else under a hidden name, which goes
// to *name, unless the folder is append-only (that name could never be removed: EPERM).
// Returns 0 with the file in *fd, or the reason it could not be made.
int openNew(int folderFd, const QByteArray &fileName, mode_t mode, FileDescriptor *fd,
            QByteArray *name)
{
    name->clear();
    if (procFdUsable()) {
        fd->reset(::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (fd->isOpen())
            return 0;
        // Older kernels take O_TMPFILE for O_DIRECTORY (EISDIR); some file systems have no
        // unnamed files (EOPNOTSUPP): a named file serves there.
        if (errno != EOPNOTSUPP && errno != EISDIR)
            return errno;
    }
    if (ToolOpen::isAppendOnly(folderFd))
        return EPERM;
    return underHiddenName(
        folderFd, fileName,
        [&](const QByteArray &hidden) {
            fd->reset(::openat(folderFd, hidden.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                               mode));
            return fd->isOpen() ? 0 : errno;
        },
        name);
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
    // The tool's own open(..., 0666): the umask or the folder's default ACL decide the
    // mode. Only a umask that takes the owner's own write permission is not followed
    // until the file is placed.
    const mode_t umask = procFdUsable() ? processUmask() : 0;
    mode_t mode = 0666;
    mode_t newFileMode = 0;
    if (umask & S_IWUSR) {
        mode = 0600;
        newFileMode = 0666 & ~umask;
    }
    std::unique_ptr<StagingFile> file(new StagingFile);
    *error = openNew(folder.get(), fileName, mode, &file->m_fd, &file->m_name);
    if (*error != 0)
        return nullptr;
    file->m_folder = std::move(folder);
    file->m_folderPath = folderPath;
    file->m_fileName = fileName;
    file->m_kind = temporaryFolder          ? Kind::TemporaryFolder
                   : file->m_name.isEmpty() ? Kind::Unnamed
                                            : Kind::HiddenName;
    file->m_newFileMode = newFileMode;
    if (!procFdUsable()) {
        // Without /proc the umask is not known beforehand: the mode the new file got tells
        // what it asks, and the owner's write permission it takes is given back until the
        // file is placed.
        struct stat staged;
        if (::fstat(file->fd(), &staged) != 0) {
            *error = errno;
            return nullptr;
        }
        if ((staged.st_mode & S_IWUSR) == 0) {
            file->m_newFileMode = staged.st_mode & 07777;
            // A file system that keeps no modes lets the owner write anyway.
            if (::fchmod(file->fd(), file->m_newFileMode | S_IWUSR) != 0 &&
                !FileIdentities::lacksModes(errno)) {
                *error = errno;
                return nullptr;
            }
        }
    }
    return file;
}

StagingFile::~StagingFile()
{
    discard();
}

QString StagingFile::toolPath() const
{
    // The tool opens the very file staged here, wherever its folder has gone meanwhile.
    if (procFdUsable())
        return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd());
    return readPath();
}

QString StagingFile::readPath() const
{
    // By its name, where /proc cannot reach it: a relative one from the working folder,
    // which the tool shares.
    return QFile::decodeName(procFdUsable() ? procPath(fd()) : m_folderPath + '/' + m_name);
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
    struct stat staged;
    if (::fstat(fd(), &staged) != 0)
        return refuse(errno);
    QByteArray name;
    FileDescriptor fresh;
    if (const int openError =
            openNew(m_folder.get(), m_fileName, staged.st_mode & 0777, &fresh, &name))
        return refuse(openError);
    int failure = 0;
    if (!write(fd(), fresh.get()))
        failure = -1;
    else if (!name.isEmpty() && !m_name.isEmpty() &&
             ::renameat(m_folder.get(), name.constData(), m_folder.get(), m_name.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        if (!name.isEmpty())
            ::unlinkat(m_folder.get(), name.constData(), 0);
        return refuse(failure < 0 ? 0 : failure);
    }
    // A named staging file was replaced by the new one under its name.
    m_fd = std::move(fresh);
    if (error)
        *error = 0;
    return true;
}

int StagingFile::takeNewFileMode()
{
    if (m_newFileMode == 0 || ::fchmod(fd(), m_newFileMode) == 0)
        return 0;
    // A file system that keeps no modes gives the file its own.
    return FileIdentities::lacksModes(errno) ? 0 : errno;
}

int StagingFile::flush()
{
    return ::fsync(fd()) == 0 ? 0 : errno;
}

int StagingFile::linkAs(const QByteArray &name)
{
    if (::linkat(AT_FDCWD, procPath(fd()).constData(), m_folder.get(), name.constData(),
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
            return ::linkat(AT_FDCWD, procPath(fd()).constData(), m_folder.get(),
                            hidden.constData(), AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
        },
        &m_name);
    if (error == 0)
        m_life = Life::Named;
    return error;
}

int StagingFile::renameOnto(const QByteArray &name)
{
    if (::renameat(m_folder.get(), m_name.constData(), m_folder.get(), name.constData()) != 0)
        return errno;
    m_name.clear();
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
        ::unlinkat(m_folder.get(), m_name.constData(), 0);
    m_name.clear();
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
