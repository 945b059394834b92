// What a conversion leaves at its output path, compared with what the same cwebp or dwebp
// command leaves when it is run directly on the same setup by the same user: links,
// owners, modes, ACLs and other extended attributes, inode flags, special files, long
// names, working folders that are gone or deeper than a path can reach, folders that move
// while the tool writes, file systems without modes, and the outcome's words for each
// failure.

#include "conversionjob.h"
#include "stagingfile.h"
#include "testsupport.h"
#include "toolopen.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

constexpr uid_t nobodyUid = 65534;
constexpr gid_t nogroupGid = 65534;
constexpr uid_t otherUid = 4242;

QByteArray path8(const QString &path)
{
    return QFile::encodeName(path);
}

// A picture of noise, side pixels square, which neither format can make smaller.
bool writeNoise(const QString &path, int side)
{
    QImage noise(side, side, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    }
    return noise.save(path, "PNG");
}

// A name of exactly bytes bytes ending in extension, made of repeated stem characters.
QString nameOfBytes(int bytes, const QString &stem, const QString &extension)
{
    QString name;
    while ((name + stem + extension).toUtf8().size() <= bytes)
        name += stem;
    while ((name + extension).toUtf8().size() < bytes)
        name += QLatin1Char('x');
    return name + extension;
}

// Runs a command of the acl, attr or e2fsprogs tools; whether it succeeded.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Every extended attribute of the file at path, without following a link: name and a hash
// of the value, sorted.
QStringList attributesOf(const QByteArray &path)
{
    QByteArray names(65536, '\0');
    const ssize_t size = ::llistxattr(path.constData(), names.data(), names.size());
    QStringList attributes;
    for (const QByteArray &name : names.left(qMax<ssize_t>(0, size)).split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value(65536, '\0');
        value.truncate(qMax<ssize_t>(
            0, ::lgetxattr(path.constData(), name.constData(), value.data(), value.size())));
        attributes << QString::fromLatin1(name + '=' + value.toHex());
    }
    attributes.sort();
    return attributes;
}

// The inode flags of a regular file that its user can set (chattr), as lsattr shows them.
unsigned userFlagsOf(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    if (fd >= 0)
        ::close(fd);
    return unsigned(flags) & ~unsigned(FS_EXTENT_FL | FS_HUGE_FILE_FL | FS_INLINE_DATA_FL);
}

// A sh -c script that a tool or the runner is started through: "$0" is the program.
QStringList through(const QString &script)
{
    return {"sh", "-c", script + "\nexec \"$0\" \"$@\""};
}

// The file at the end of a chain of depth folders named name below root, which a path
// could not reach: its contents, or "missing".
QByteArray deepFile(const QString &root, const QString &name, int depth, const QString &file)
{
    int fd = ::open(path8(root), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        const int next = ::openat(fd, path8(name), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    const int fileFd = fd < 0 ? -1 : ::openat(fd, path8(file), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    if (fileFd < 0)
        return "missing";
    QFile contents;
    contents.open(fileFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    return contents.readAll();
}

// A process that holds a read lease on the file at path, as a file server or an indexer
// may, and gives it up seconds after the kernel tells it that someone opens the file for
// writing; or, with retake, gives it up at once and takes it back as soon as it can, each
// time it is told, until the file it holds has been written or replaced (for at most
// 60 s). Returns its process ID, or -1 where no lease can be taken.
pid_t holdReadLease(const QByteArray &path, int seconds, bool retake = false)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls here: the test has other threads.
        sigset_t breakSignal;
        sigemptyset(&breakSignal);
        sigaddset(&breakSignal, SIGIO);
        sigprocmask(SIG_BLOCK, &breakSignal, nullptr);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        const char taken = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 1 : 0;
        if (::write(ready[1], &taken, 1) != 1 || !taken)
            ::_exit(1);
        const timespec patience{30, 0};
        if (::sigtimedwait(&breakSignal, nullptr, &patience) != SIGIO)
            ::_exit(2);
        // Rounds of 5 ms, 60 s at most.
        const timespec moment{0, 5000000};
        const auto written = [fd] {
            struct stat status;
            return ::fstat(fd, &status) == 0 &&
                   (status.st_nlink == 0 || status.st_size != qint64(sizeof "the old picture" - 1));
        };
        for (int round = 0; retake; ++round) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            while (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
                if (written())
                    ::_exit(0);
                if (++round > 12000)
                    ::_exit(3);
                ::nanosleep(&moment, nullptr);
            }
            while (::sigtimedwait(&breakSignal, nullptr, &moment) != SIGIO) {
                if (written())
                    ::_exit(0);
                if (++round > 12000)
                    ::_exit(3);
            }
        }
        const timespec holding{seconds, 0};
        ::nanosleep(&holding, nullptr);
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        ::_exit(0);
    }
    ::close(ready[1]);
    char taken = 0;
    const bool told = pid > 0 && ::read(ready[0], &taken, 1) == 1;
    ::close(ready[0]);
    if (pid > 0 && (!told || !taken)) {
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// Whether the lease holder pid was told to give way and then ended.
bool leaseWasBroken(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The command a program is started through so that it finds no /proc: a mount namespace
// of its own with an empty file system over /proc.
QStringList withoutProc()
{
    return QStringList{"unshare", "-m", "--propagation", "private"} +
           through("mount -t tmpfs none /proc || exit 99");
}

// Builds a situation in one folder for one user, step by step. The first step that fails
// is noted with its reason, and so is a step this machine does not allow (a device node,
// an ACL, an inode flag, a bind mount); the test then fails or skips its row.
class Fixture
{
public:
    Fixture(const QString &folder, const QString &extension, bool asNobody)
        : folder(folder), extension(extension), user(asNobody ? nobodyUid : 0),
          group(asNobody ? nogroupGid : 0)
    {
        check(QDir().mkpath(folder) ? 0 : -1, "mkdir " + folder);
        check(::chown(path8(folder), user, group), "chown " + folder);
    }

    // The output's usual name in the folder.
    QString out() const { return "out" + extension; }
    QString path(const QString &name) const { return QDir(folder).filePath(name); }

    // Notes result, 0 or -1 with errno set, of the step what.
    void check(int result, const QString &what)
    {
        if (result != 0 && failure.isEmpty())
            failure = what + ": " + QString::fromLocal8Bit(strerror(errno));
    }
    // A file with the old picture in it.
    void old(const QString &name, uid_t owner, gid_t fileGroup, mode_t mode)
    {
        QFile file(path(name));
        const bool written = file.open(QIODevice::WriteOnly) && file.write("the old picture") > 0;
        file.close();
        check(written ? 0 : -1, "write " + name);
        check(::chown(path8(file.fileName()), owner, fileGroup), "chown " + name);
        check(::chmod(path8(file.fileName()), mode), "chmod " + name);
    }
    void old(const QString &name, mode_t mode) { old(name, user, group, mode); }
    // A folder of the user's in the folder.
    void subfolder(const QString &name)
    {
        check(QDir(folder).mkdir(name) ? 0 : -1, "mkdir " + name);
        check(::chown(path8(path(name)), user, group), "chown " + name);
    }
    void symlink(const QString &target, const QString &name)
    {
        check(::symlink(path8(target), path8(path(name))), "symlink " + name);
    }
    // A step this machine may not allow: the row is skipped, saying why, when it fails.
    void mayNotWork(bool done, const QString &why)
    {
        if (!done && unavailable.isEmpty())
            unavailable = why;
    }

    const QString folder;
    const QString extension;
    const uid_t user;
    const gid_t group;
    // Why a step failed, or why this machine cannot build the situation.
    QString failure;
    QString unavailable;
};

// A situation at the output path, by its name: what is there before the conversion, what
// changes while the tool runs, and what is undone afterwards. The tool by hand and the
// conversion each meet it in a folder of their own.
struct Situation
{
    QString name = {};
    // Builds the situation and returns the output path to give, relative to its folder.
    std::function<QString(Fixture &)> setUp = {};
    // A line of shell that a stand-in for the tool runs in the output's folder, given the
    // output path, after the conversion has staged its file and before the tool opens its
    // output; none where nothing changes then.
    std::function<QByteArray(const QByteArray &output)> duringRun = {};
    // The command the tool and the conversion are started through (see through()).
    QStringList wrapper = {};
    // Started in the subfolder "elsewhere" and given the output's full path.
    bool fromElsewhere = false;
    // A FIFO at the output, whose bytes a reader takes while the tool runs.
    bool readFifo = false;
    // Another program holds a lease on the output while the tool runs.
    bool leased = false;
    // How long its holder takes to give way once told.
    int leaseSeconds = 2;
    // The lease's holder takes it back as soon as it can after each break.
    bool retakesLease = false;
    // Runs where no /proc is mounted.
    bool withoutProc = false;
    // Runs in a PID namespace of its own that sees the /proc of the one around it, where
    // /proc/PID is another process's.
    bool otherPidNamespace = false;
    // Undoes, in the folder, what setUp did that outlasts the folder's removal (mounts,
    // inode flags).
    std::function<void(const QString &folder, const QString &output)> undo = {};
};

// The situation, seen where /proc is not mounted (a chroot or a container).
Situation seenWithoutProc(Situation situation)
{
    situation.name = "proc not mounted, " + situation.name;
    situation.wrapper = withoutProc();
    situation.withoutProc = true;
    return situation;
}

// The situation, seen from a PID namespace of its own that still has the /proc of the
// one around it (unshare --pid --fork without --mount-proc).
Situation seenFromOtherPidNamespace(Situation situation)
{
    situation.name = "proc of another PID namespace, " + situation.name;
    situation.wrapper = {"unshare", "--pid", "--fork"};
    situation.otherPidNamespace = true;
    return situation;
}

QList<Situation> makeSituations()
{
    const auto old = [](mode_t mode) {
        return [mode](Fixture &f) {
            f.old(f.out(), mode);
            return f.out();
        };
    };
    const auto oldOf = [](uid_t owner, gid_t group, mode_t mode) {
        return [owner, group, mode](Fixture &f) {
            f.old(f.out(), owner, group, mode);
            return f.out();
        };
    };
    const auto appendOnly = [](Fixture &f) {
        f.mayNotWork(run("chattr", {"+a", f.folder}),
                     "Cannot make a folder append-only here (chattr +a, needs ext4 and root)");
    };
    const auto undoAppendOnly = [](const QString &folder, const QString &) {
        run("chattr", {"-a", folder});
    };
    const auto linkToSubfolder = [](Fixture &f) {
        f.subfolder("sub");
        f.old("sub/picture" + f.extension, 0644);
    };
    // "out.EXT" becomes "sub/picture.EXT".
    const auto pointIntoSubfolder = [](const QByteArray &output) {
        return "ln -s sub/picture" + output.mid(3) + " " + output;
    };

    QList<Situation> list{
        {.name = "new file",
         .setUp =
             [](Fixture &f) {
                 return f.out();
             }},
        {.name = "regular", .setUp = old(0644)},
        {.name = "mode 444", .setUp = old(0444)},
        {.name = "other owner", .setUp = oldOf(otherUid, otherUid, 0644)},
        {.name = "other owner, writable by all", .setUp = oldOf(otherUid, otherUid, 0666)},
        {.name = "other group, mode 640", .setUp = oldOf(otherUid, nogroupGid, 0640)},
        {.name = "symlink",
         .setUp =
             [](Fixture &f) {
                 f.old("picture" + f.extension, 0644);
                 f.symlink("picture" + f.extension, f.out());
                 return f.out();
             }},
        {.name = "symlink into a subfolder",
         .setUp =
             [=](Fixture &f) {
                 linkToSubfolder(f);
                 f.symlink("sub/picture" + f.extension, f.out());
                 return f.out();
             }},
        {.name = "symlink by its full path, from another working folder",
         .setUp =
             [](Fixture &f) {
                 f.old("picture" + f.extension, 0644);
                 f.symlink("picture" + f.extension, f.out());
                 f.subfolder("elsewhere");
                 return f.out();
             },
         .wrapper = through("cd elsewhere || exit 99"),
         .fromElsewhere = true},
        {.name = "dangling symlink",
         .setUp =
             [](Fixture &f) {
                 f.symlink("made" + f.extension, f.out());
                 return f.out();
             }},
        {.name = "dangling symlink into a missing folder",
         .setUp =
             [](Fixture &f) {
                 f.symlink("none/made" + f.extension, f.out());
                 return f.out();
             }},
        {.name = "hard link",
         .setUp =
             [](Fixture &f) {
                 f.old(f.out(), 0644);
                 f.check(::link(path8(f.path(f.out())), path8(f.path("second" + f.extension))),
                         "link");
                 return f.out();
             }},
        {.name = "FIFO",
         .setUp =
             [](Fixture &f) {
                 f.check(::mkfifo(path8(f.path(f.out())), 0644), "mkfifo");
                 f.check(::chown(path8(f.path(f.out())), f.user, f.group), "chown");
                 return f.out();
             },
         .readFifo = true},
        {.name = "character device",
         .setUp =
             [](Fixture &f) {
                 // A private null device: nothing happens to the system's own.
                 f.mayNotWork(::mknod(path8(f.path(f.out())), S_IFCHR | 0666, makedev(1, 3)) == 0,
                              "Cannot make a device node here");
                 return f.out();
             }},
        {.name = "name of 243 bytes",
         .setUp =
             [](Fixture &f) {
                 return nameOfBytes(243, "n", f.extension);
             }},
        {.name = "name of 255 bytes",
         .setUp =
             [](Fixture &f) {
                 return nameOfBytes(255, "é", f.extension);
             }},
        {.name = "existing name of 255 bytes",
         .setUp =
             [](Fixture &f) {
                 const QString name = nameOfBytes(255, "é", f.extension);
                 f.old(name, 0644);
                 return name;
             }},
        {.name = "sticky folder, file of another user",
         .setUp =
             [](Fixture &f) {
                 f.check(::chown(path8(f.folder), 0, 0), "chown");
                 f.check(::chmod(path8(f.folder), 01777), "chmod");
                 f.old(f.out(), otherUid, otherUid, 0666);
                 return f.out();
             }},
        {.name = "own file in a folder the user may not write",
         .setUp =
             [](Fixture &f) {
                 f.old(f.out(), 0644);
                 f.check(::chown(path8(f.folder), 0, 0), "chown");
                 f.check(::chmod(path8(f.folder), 0755), "chmod");
                 return f.out();
             }},
        {.name = "missing folder",
         .setUp =
             [](Fixture &f) {
                 return "none/" + f.out();
             }},
        {.name = "symlink loop",
         .setUp =
             [](Fixture &f) {
                 f.symlink(f.out(), f.out());
                 return f.out();
             }},
        {.name = "directory",
         .setUp =
             [](Fixture &f) {
                 f.check(QDir(f.folder).mkdir(f.out()) ? 0 : -1, "mkdir");
                 return f.out();
             }},
        {.name = "user xattrs",
         .setUp =
             [](Fixture &f) {
                 // A file manager's tags and a browser's note of where the file came from.
                 f.old(f.out(), 0644);
                 const QByteArray path = path8(f.path(f.out()));
                 f.check(::setxattr(path, "user.xdg.tags", "cats,holiday", 12, 0), "setxattr");
                 f.check(::setxattr(path, "user.xdg.origin.url", "https://example.org/cat", 23, 0),
                         "setxattr");
                 return f.out();
             }},
        {.name = "ACL",
         .setUp =
             [](Fixture &f) {
                 f.old(f.out(), 0664);
                 f.mayNotWork(run("setfacl", {"-m", "u:nobody:rw", f.path(f.out())}),
                              "Cannot set an ACL here (setfacl)");
                 return f.out();
             }},
        {.name = "ACL granting the user",
         .setUp =
             [](Fixture &f) {
                 f.old(f.out(), 0, 0, 0644);
                 f.mayNotWork(run("setfacl", {"-m", "u:nobody:rw", f.path(f.out())}),
                              "Cannot set an ACL here (setfacl)");
                 return f.out();
             }},
        {.name = "inode flag",
         .setUp =
             [](Fixture &f) {
                 f.old(f.out(), 0644);
                 // No dump: kept where the file system keeps flags (ext4, not tmpfs).
                 f.mayNotWork(run("chattr", {"+d", f.path(f.out())}),
                              "Cannot set an inode flag here (chattr +d, needs ext4)");
                 return f.out();
             }},
        {.name = "new file in a folder with a default ACL",
         .setUp =
             [](Fixture &f) {
                 f.mayNotWork(run("setfacl", {"-d", "-m", "u:nobody:rwx,g::rwx", f.folder}),
                              "Cannot set a default ACL here (setfacl)");
                 return f.out();
             }},
        // The folder goes as the program starts.
        {.name = "working folder removed",
         .setUp = [](Fixture &f) { return f.out(); },
         .wrapper = through("rmdir \"$PWD\" || exit 99")},
        {.name = "symlink put at the output while the tool runs",
         .setUp =
             [=](Fixture &f) {
                 linkToSubfolder(f);
                 f.old(f.out(), 0644);
                 return f.out();
             },
         .duringRun =
             [=](const QByteArray &output) {
                 return "rm " + output + " && " + pointIntoSubfolder(output);
             }},
        {.name = "symlink made at a new output while the tool runs",
         .setUp =
             [=](Fixture &f) {
                 linkToSubfolder(f);
                 return f.out();
             },
         .duringRun = pointIntoSubfolder},
        {.name = "made read-only while the tool runs",
         .setUp = old(0644),
         .duringRun =
             [](const QByteArray &output) {
                 return "chmod 444 " + output;
             }},
        {.name = "read lease", .setUp = old(0644), .leased = true},
        {.name = "read lease taken back at once",
         .setUp = old(0644),
         .leased = true,
         .retakesLease = true},
        // Longer than 5 s, shorter than the kernel's lease-break time.
        {.name = "read lease given up after 8 s",
         .setUp = old(0644),
         .leased = true,
         .leaseSeconds = 8},
        {.name = "set-ID bits, mode 6755", .setUp = old(06755)},
        {.name = "set-user-ID, mode 4644", .setUp = old(04644)},
        {.name = "set-group-ID without group execute, mode 2644", .setUp = old(02644)},
        {.name = "append-only folder",
         .setUp =
             [=](Fixture &f) {
                 f.old(f.out(), 0644);
                 appendOnly(f);
                 return f.out();
             },
         .undo = undoAppendOnly},
        {.name = "append-only folder, new file",
         .setUp =
             [=](Fixture &f) {
                 appendOnly(f);
                 return f.out();
             },
         .undo = undoAppendOnly},
        {.name = "bind mount of another file",
         .setUp =
             [](Fixture &f) {
                 f.old(f.out(), 0644);
                 f.old("picture" + f.extension, 0644);
                 f.mayNotWork(::mount(path8(f.path("picture" + f.extension)),
                                      path8(f.path(f.out())), nullptr, MS_BIND, nullptr) == 0,
                              "Cannot bind-mount a file here (needs mount rights)");
                 return f.out();
             },
         .undo =
             [](const QString &folder, const QString &output) {
                 ::umount2(path8(QDir(folder).filePath(output)), MNT_DETACH);
             }},
    };
    const auto named = [&](const char *name) {
        return *std::find_if(list.cbegin(), list.cend(),
                             [&](const Situation &s) { return s.name == name; });
    };
    for (const char *name :
         {"new file", "regular", "hard link", "symlink into a subfolder", "append-only folder",
          "append-only folder, new file", "existing name of 255 bytes"})
        list << seenWithoutProc(named(name));
    for (const char *name : {"new file", "hard link"})
        list << seenFromOtherPidNamespace(named(name));
    return list;
}

// The situation of that name; one whose set-up fails, saying so, where there is none.
Situation situation(const QString &name)
{
    static const QList<Situation> situations = makeSituations();
    for (const Situation &s : situations) {
        if (s.name == name)
            return s;
    }
    return Situation{.name = name, .setUp = [name](Fixture &f) {
                         f.failure = "no situation is named " + name;
                         return QString();
                     }};
}

} // namespace

Q_DECLARE_METATYPE(Situation)

// Fails or skips the row where the fixture could not be built, saying why.
#define VERIFY_FIXTURE(fixture)                                                                    \
    do {                                                                                           \
        QVERIFY2((fixture).failure.isEmpty(), qPrintable((fixture).failure));                      \
        if (!(fixture).unavailable.isEmpty())                                                      \
            QSKIP(qPrintable((fixture).unavailable));                                              \
    } while (false)

class tst_OutputPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void stagingName_data();
    void stagingName();

    void likeTheTool_data();
    void likeTheTool();
    void deepWorkingFolder_data();
    void deepWorkingFolder();
    void folderChangesWhileToolRuns_data();
    void folderChangesWhileToolRuns();
    void fileSystemWithoutModes_data();
    void fileSystemWithoutModes();
    void temporaryFolderFullSaysSo();
    void slowReaderOfFifoGetsEverything();
    void failingFileSystem_data();
    void failingFileSystem();
    void writeInPlaceFailsPartWay();
    void profileAddedWhereverStaged_data();
    void profileAddedWhereverStaged();
    void slowDiskLeavesEventLoopFree();

    void toolLinesNameTheOutput();
    void placingFailureShowsNoToolLines();
    void fullDiskSaysSo_data();
    void fullDiskSaysSo();
    void failedFlushKeepsTheOutput_data();
    void failedFlushKeepsTheOutput();
    void flushedBeforeAndAfterPlacing_data();
    void flushedBeforeAndAfterPlacing();

    void mayWrite_data();
    void mayWrite();
    void linkPlantedDuringTheRun_data();
    void linkPlantedDuringTheRun();
    void stagedPictureIsPrivate_data();
    void stagedPictureIsPrivate();
    void hiddenNamesRemovedOnTheWayOut();

private:
    struct Run
    {
        bool succeeded = false;
        QString reason;
        QStringList toolLines;
        QByteArray fifoBytes;
    };

    // Runs program with arguments in folder, as nobody or as this process's user, through
    // the command wrapper if one is given; while it runs, reads a FIFO named fifo in
    // folder, if given.
    static Run runIn(const QString &folder, bool asNobody, const QString &program,
                     const QStringList &arguments, const QString &fifo = QString(),
                     const QStringList &wrapper = QStringList());
    // The tool run directly and the conversion, each in its own folder, with the same
    // arguments.
    Run runTool(const QString &folder, const QString &tool, const QString &output,
                bool asNobody = false, const QString &fifo = QString(),
                const QStringList &wrapper = QStringList()) const;
    Run runConversion(const QString &folder, const QString &tool, const QString &output,
                      bool asNobody = false, const QString &fifo = QString(),
                      const QStringList &wrapper = QStringList()) const;
    // Every entry of folder, hidden ones included: name, type, mode, owner, group, link
    // count, link target and a hash of the contents.
    static QStringList describe(const QString &folder);

    QTemporaryDir m_dir;
    QString m_png;
    QString m_webp;
    // A copy of the runner that the user nobody may start, wherever the build folder is.
    QString m_runner;
};

void tst_OutputPlacement::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The user nobody reads the inputs and works in folders below this one.
    QVERIFY(::chmod(path8(m_dir.path()), 0755) == 0);
    // A temporary folder of the test's own, open to every user as /tmp is: the staging
    // files that other programs leave in the shared one for a moment are none of this
    // test's business.
    const QString temporary = m_dir.filePath("tmp");
    QVERIFY(QDir().mkpath(temporary) && ::chmod(path8(temporary), 01777) == 0);
    qputenv("TMPDIR", path8(temporary));
    m_runner = m_dir.filePath("placementrunner");
    QVERIFY(QFile::copy(MORVANE_PLACEMENT_RUNNER, m_runner));
    QVERIFY(::chmod(path8(m_runner), 0755) == 0);
    m_png = m_dir.filePath("in.png");
    m_webp = m_dir.filePath("in.webp");
    QVERIFY(writePng(m_png, 24, 16));
    QProcess cwebp;
    cwebp.start("cwebp", {"-quiet", "-q", "80", m_png, "-o", m_webp});
    QVERIFY(cwebp.waitForFinished(60000) && cwebp.exitCode() == 0);
}

void tst_OutputPlacement::stagingName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("keptBytes");

    QTest::newRow("short") << "out.webp" << 8;
    QTest::newRow("242 bytes, fits") << nameOfBytes(242, "a", ".webp") << 242;
    QTest::newRow("243 bytes, shortened") << nameOfBytes(243, "a", ".webp") << 242;
    QTest::newRow("255 bytes, shortened") << nameOfBytes(255, "a", ".png") << 242;
    // 121 two-byte characters fill 242 bytes: the cut keeps them whole.
    QTest::newRow("255 bytes of two-byte characters") << nameOfBytes(255, "é", ".webp") << 242;
    // Three-byte characters: 242 would split the 81st, so 80 stay.
    QTest::newRow("255 bytes of three-byte characters") << nameOfBytes(255, "写", ".webp") << 240;
}

void tst_OutputPlacement::stagingName()
{
    QFETCH(QString, name);
    QFETCH(int, keptBytes);
    const QByteArray bytes = name.toUtf8();
    const QByteArray staging = StagingFile::hiddenName(bytes, 255, "AbC123");
    QVERIFY(staging.size() <= 255);
    QVERIFY(staging.startsWith('.'));
    QVERIFY(staging.endsWith(".AbC123.part"));
    const QByteArray kept = staging.mid(1, staging.size() - 13);
    QCOMPARE(kept.size(), keptBytes);
    QVERIFY(bytes.startsWith(kept));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(kept);
    QVERIFY2(!utf8.hasError(), kept.constData());
}

// An ICC profile of size bytes, a valid header followed by noise, which no compression
// makes smaller.
QByteArray noiseProfile(int size)
{
    QByteArray icc(size, '\0');
    for (char &byte : icc)
        byte = char(QRandomGenerator::global()->generate());
    qToBigEndian<quint32>(quint32(size), icc.data());
    icc.replace(16, 4, "RGB ");
    icc.replace(36, 4, "acsp");
    return icc;
}

tst_OutputPlacement::Run tst_OutputPlacement::runIn(const QString &folder, bool asNobody,
                                                    const QString &program,
                                                    const QStringList &arguments,
                                                    const QString &fifo, const QStringList &wrapper)
{
    QProcess reader;
    if (!fifo.isEmpty()) {
        reader.setWorkingDirectory(folder);
        reader.start("cat", {fifo});
        reader.waitForStarted();
    }
    QProcess process;
    process.setWorkingDirectory(folder);
    QStringList command = wrapper + QStringList{program} + arguments;
    if (asNobody)
        command =
            QStringList{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"} + command;
    process.start(command.first(), command.mid(1));
    Run result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        result.reason = "timed out";
        return result;
    }
    result.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    result.toolLines = QString::fromLocal8Bit(process.readAllStandardError()).split('\n');
    const QByteArray json = process.readAllStandardOutput();
    const QJsonObject outcome = QJsonDocument::fromJson(json).object();
    if (!outcome.isEmpty()) {
        result.succeeded = outcome.value("succeeded").toBool();
        result.reason = outcome.value("reason").toString();
        result.toolLines.clear();
        for (const QJsonValue line : outcome.value("toolLines").toArray())
            result.toolLines << line.toString();
    }
    if (!fifo.isEmpty()) {
        if (!reader.waitForFinished(20000))
            reader.kill();
        result.fifoBytes = reader.readAllStandardOutput();
    }
    return result;
}

tst_OutputPlacement::Run tst_OutputPlacement::runTool(const QString &folder, const QString &tool,
                                                      const QString &output, bool asNobody,
                                                      const QString &fifo,
                                                      const QStringList &wrapper) const
{
    QStringList arguments{tool == "cwebp" ? m_png : m_webp, "-o", output};
    if (tool == "cwebp")
        arguments = QStringList{"-q", "80"} + arguments;
    return runIn(folder, asNobody, tool, arguments, fifo, wrapper);
}

tst_OutputPlacement::Run tst_OutputPlacement::runConversion(const QString &folder,
                                                            const QString &tool,
                                                            const QString &output, bool asNobody,
                                                            const QString &fifo,
                                                            const QStringList &wrapper) const
{
    return runIn(folder, asNobody, m_runner, {tool, tool == "cwebp" ? m_png : m_webp, output}, fifo,
                 wrapper);
}

QStringList tst_OutputPlacement::describe(const QString &folder)
{
    QStringList lines;
    for (const QString &name : entries(folder)) {
        const QString path = QDir(folder).filePath(name);
        struct stat status;
        if (::lstat(path8(path), &status) != 0) {
            lines << name + " (gone)";
            continue;
        }
        QString line = QStringLiteral("%1 type %2 mode %3 owner %4:%5 links %6")
                           .arg(name)
                           .arg(status.st_mode & S_IFMT, 0, 8)
                           .arg(status.st_mode & 07777, 0, 8)
                           .arg(status.st_uid)
                           .arg(status.st_gid)
                           .arg(status.st_nlink);
        if (S_ISLNK(status.st_mode)) {
            QByteArray target(4096, '\0');
            target.truncate(
                qMax<ssize_t>(0, ::readlink(path8(path), target.data(), target.size())));
            line += " -> " + QFile::decodeName(target);
        } else if (S_ISREG(status.st_mode)) {
            line += " " + QCryptographicHash::hash(readAll(path), QCryptographicHash::Md5).toHex();
            line += QStringLiteral(" flags %1").arg(userFlagsOf(path8(path)), 0, 16);
        }
        const QStringList attributes = attributesOf(path8(path));
        if (!attributes.isEmpty())
            line += " [" + attributes.join(", ") + "]";
        else if (S_ISDIR(status.st_mode))
            line += " {" + describe(path).join(", ") + "}";
        lines << line;
    }
    return lines;
}

void tst_OutputPlacement::likeTheTool_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("reason");

    struct Case
    {
        const char *situation;
        bool asNobody;
        bool succeeds;
        const char *reason;
    };
    // Where the kernel protects files in sticky folders, the tool may not open another
    // user's file there.
    const QByteArray protection = readAll("/proc/sys/fs/protected_regular").trimmed();
    const bool protectedRegular = !protection.isEmpty() && protection != "0";
    const Case cases[] = {
        {"new file", false, true, ""},
        {"regular", false, true, ""},
        {"regular", true, true, ""},
        {"mode 444", false, true, ""},
        {"mode 444", true, false, "Cannot write out.EXT: Permission denied."},
        {"other owner", false, true, ""},
        {"other owner", true, false, "Cannot write out.EXT: Permission denied."},
        {"other owner, writable by all", true, true, ""},
        {"other group, mode 640", false, true, ""},
        {"symlink", false, true, ""},
        {"symlink into a subfolder", true, true, ""},
        // The link's target is found beside the link, not in the working folder.
        {"symlink by its full path, from another working folder", true, true, ""},
        {"dangling symlink", false, true, ""},
        {"dangling symlink into a missing folder", false, false,
         "Cannot write in the folder FOLDER/none: No such file or directory."},
        {"hard link", false, true, ""},
        {"hard link", true, true, ""},
        {"FIFO", false, true, ""},
        {"character device", false, true, ""},
        {"name of 243 bytes", false, true, ""},
        {"name of 255 bytes", true, true, ""},
        // Its hidden staging name is shortened to fit the limit too.
        {"existing name of 255 bytes", false, true, ""},
        {"proc not mounted, existing name of 255 bytes", false, true, ""},
        {"sticky folder, file of another user", true, !protectedRegular,
         protectedRegular ? "Cannot write out.EXT: Permission denied." : ""},
        {"own file in a folder the user may not write", true, true, ""},
        {"missing folder", true, false,
         "Cannot write in the folder FOLDER/none: No such file or directory."},
        {"directory", false, false, "Cannot write out.EXT: Is a directory."},
        {"symlink loop", false, false, "Cannot write out.EXT: Too many levels of symbolic links."},
        {"user xattrs", false, true, ""},
        {"user xattrs", true, true, ""},
        {"ACL", false, true, ""},
        {"ACL granting the user", true, true, ""},
        {"inode flag", false, true, ""},
        {"new file in a folder with a default ACL", false, true, ""},
        {"new file in a folder with a default ACL", true, true, ""},
        // The tool cannot open its output there either; nothing may go anywhere else.
        {"working folder removed", false, false,
         "Cannot write in the working folder: No such file or directory."},
        // The tool opens its output once it has its picture, and follows what it finds.
        {"symlink put at the output while the tool runs", false, true, ""},
        {"symlink made at a new output while the tool runs", false, true, ""},
        {"made read-only while the tool runs", true, false,
         "Cannot write out.EXT: Permission denied."},
        // A chroot or a container without /proc.
        {"proc not mounted, new file", false, true, ""},
        {"proc not mounted, regular", false, true, ""},
        {"proc not mounted, hard link", false, true, ""},
        {"proc not mounted, symlink into a subfolder", false, true, ""},
        // Names can be added to such a folder but never removed or replaced.
        {"append-only folder", false, true, ""},
        {"append-only folder", true, true, ""},
        {"append-only folder, new file", true, true, ""},
        {"proc not mounted, append-only folder", false, true, ""},
        {"proc not mounted, append-only folder, new file", false, true, ""},
        // Its /proc/PID is another process's: the tool is given a named staging file.
        {"proc of another PID namespace, new file", false, true, ""},
        {"proc of another PID namespace, hard link", false, true, ""},
        {"bind mount of another file", false, true, ""},
        // The kernel clears them when the file is written, unless the writer may keep
        // them (root).
        {"set-ID bits, mode 6755", true, true, ""},
        {"set-ID bits, mode 6755", false, true, ""},
        {"set-user-ID, mode 4644", true, true, ""},
        {"set-group-ID without group execute, mode 2644", true, true, ""},
        // Another program's lease is broken for the writer, who waits for its holder.
        {"read lease", false, true, ""},
        // A holder that takes its lease back after each break: the tool's open keeps the
        // file open for writing while it waits, so the holder cannot.
        {"read lease taken back at once", false, true, ""},
        {"read lease given up after 8 s", false, true, ""},
    };
    for (const char *tool : {"cwebp", "dwebp"}) {
        for (const Case &c : cases) {
            QTest::addRow("%s, %s%s", tool, c.situation, c.asNobody ? ", as nobody" : "")
                << QString(tool) << situation(c.situation) << c.asNobody << c.succeeds
                << QString(c.reason);
        }
    }
}

void tst_OutputPlacement::likeTheTool()
{
    QFETCH(QString, tool);
    QFETCH(Situation, situation);
    QFETCH(bool, asNobody);
    QFETCH(bool, succeeds);
    QFETCH(QString, reason);
    if (::geteuid() != 0)
        QSKIP("Sets up owners and special files: needs root, as the tests run in CI");

    const QString extension = tool == "cwebp" ? ".webp" : ".png";
    const QString ours = m_dir.filePath(QTest::currentDataTag() + QStringLiteral(" job"));
    const QString theirs = m_dir.filePath(QTest::currentDataTag() + QStringLiteral(" tool"));
    if (situation.withoutProc &&
        !run("unshare", QStringList{"-m", "--propagation", "private", "mount", "-t", "tmpfs",
                                    "none", "/proc"}))
        QSKIP("Cannot hide /proc here: a mount namespace needs CAP_SYS_ADMIN");
    if (situation.otherPidNamespace && !run("unshare", {"--pid", "--fork", "true"}))
        QSKIP("Cannot make a PID namespace here: needs CAP_SYS_ADMIN");
    // A holder that takes more than 5 s must still give way before the kernel breaks its
    // lease.
    const QByteArray breakTime = readAll("/proc/sys/fs/lease-break-time").trimmed();
    if (situation.leaseSeconds > 5 && breakTime.toInt() <= situation.leaseSeconds)
        QSKIP(("The kernel breaks leases after " + breakTime + " s here: too soon for this row")
                  .constData());
    Fixture ourFixture(ours, extension, asNobody);
    Fixture theirFixture(theirs, extension, asNobody);
    const QString output = situation.setUp(ourFixture);
    const auto cleanUp = qScopeGuard([&] {
        if (situation.undo) {
            situation.undo(ours, output);
            situation.undo(theirs, output);
        }
    });
    VERIFY_FIXTURE(ourFixture);
    QCOMPARE(situation.setUp(theirFixture), output);
    VERIFY_FIXTURE(theirFixture);
    const QStringList before = describe(ours);
    const QString fifo = situation.readFifo ? output : QString();
    const QStringList wrapper = situation.wrapper;
    const QString jobOutput = situation.fromElsewhere ? QDir(ours).filePath(output) : output;
    const QString toolOutput = situation.fromElsewhere ? QDir(theirs).filePath(output) : output;
    const QString stray = "/" + output;
    QVERIFY(!QFile::exists(stray));
    // A stand-in for the tool that changes the output, then runs the real tool.
    const QByteArray change =
        situation.duringRun ? situation.duringRun(QFile::encodeName(output)) : QByteArray();
    std::optional<StubTools> changing;
    if (!change.isEmpty()) {
        const QString real = QStandardPaths::findExecutable(tool);
        changing.emplace(tool, change + "\nexec '" + path8(real) + "' \"$@\"");
        // The user nobody runs it too.
        QVERIFY(::chmod(path8(changing->dir()), 0755) == 0);
        QVERIFY(::chmod(path8(QDir(changing->dir()).filePath(tool)), 0755) == 0);
    }
    pid_t leaseHolders[2] = {-1, -1};
    if (situation.leased) {
        leaseHolders[0] = holdReadLease(path8(QDir(theirs).filePath(output)),
                                        situation.leaseSeconds, situation.retakesLease);
        leaseHolders[1] = holdReadLease(path8(QDir(ours).filePath(output)), situation.leaseSeconds,
                                        situation.retakesLease);
        if (leaseHolders[0] < 0 || leaseHolders[1] < 0)
            QSKIP("Cannot take a lease here (fs.leases-enable is 0?)");
    }

    const Run direct = runTool(theirs, tool, toolOutput, asNobody, fifo, wrapper);
    const Run job = runConversion(ours, tool, jobOutput, asNobody, fifo, wrapper);
    QVERIFY2(!QFile::exists(stray), "written to the root folder");
    if (situation.leased) {
        // Each holder was told to give way, by the tool and by the conversion.
        QVERIFY(leaseWasBroken(leaseHolders[0]));
        QVERIFY(leaseWasBroken(leaseHolders[1]));
    }

    QCOMPARE(direct.succeeded, succeeds);
    QCOMPARE(job.succeeded, succeeds);
    QCOMPARE(job.reason, QString(reason).replace("EXT", extension.mid(1)).replace("FOLDER", ours));
    if (succeeds) {
        QVERIFY2(job.toolLines.isEmpty(), qPrintable(job.toolLines.join('\n')));
        // Every file as the tool leaves it, with the same bytes; no staging file left.
        QCOMPARE(describe(ours), describe(theirs));
        QCOMPARE(job.fifoBytes, direct.fifoBytes);
        if (!fifo.isEmpty())
            QVERIFY(job.fifoBytes.size() > 30);
    } else if (!change.isEmpty()) {
        // Refused at the end, as the tool refuses: the output is as the change left it.
        QCOMPARE(describe(ours), describe(theirs));
    } else {
        // The tool may already have truncated what it could not replace; nothing here is
        // changed.
        QCOMPARE(describe(ours), before);
    }
    // Nothing left in the temporary folder either.
    for (const QString &name : entries(QDir::tempPath()))
        QVERIFY2(!name.endsWith(".part") || !name.startsWith(".out"), qPrintable(name));
}

void tst_OutputPlacement::deepWorkingFolder_data()
{
    QTest::addColumn<QString>("tool");
    QTest::newRow("cwebp") << "cwebp";
    QTest::newRow("dwebp") << "dwebp";
}

// Started in a folder whose path is longer than any path may be: the tool writes a
// relative output there, and so must the conversion.
void tst_OutputPlacement::deepWorkingFolder()
{
    QFETCH(QString, tool);
    const QString name(250, QLatin1Char('d'));
    constexpr int depth = 20;
    const QString ours = m_dir.filePath(QTest::currentDataTag() + QStringLiteral(" deep job"));
    const QString theirs = m_dir.filePath(QTest::currentDataTag() + QStringLiteral(" deep tool"));
    // A path cannot name the deepest folders, so they are removed by rm, which needs none.
    const auto cleanUp = qScopeGuard([&] { run("rm", {"-rf", "--", ours, theirs}); });
    const QString descend =
        QStringLiteral("for i in $(seq %1); do mkdir -p %2 && cd -P %2 || exit 99; done")
            .arg(depth)
            .arg(name);
    const QString output = tool == "cwebp" ? "out.webp" : "out.png";
    QVERIFY(QDir().mkpath(ours) && QDir().mkpath(theirs));

    const Run direct = runTool(theirs, tool, output, false, QString(), through(descend));
    const Run job = runConversion(ours, tool, output, false, QString(), through(descend));
    QVERIFY(direct.succeeded);
    QVERIFY2(job.succeeded, qPrintable(job.reason));
    const QByteArray written = deepFile(theirs, name, depth, output);
    QVERIFY(written.size() > 30);
    QCOMPARE(deepFile(ours, name, depth, output), written);
    QVERIFY2(!QFile::exists("/" + output), "written to the root folder");
}

void tst_OutputPlacement::folderChangesWhileToolRuns_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("succeeds");
    // The tool's open file goes with its folder, and so does the conversion's result.
    QTest::newRow("renamed") << "mv \"$PWD\" \"$PWD.moved\"" << true;
    // The tool's file goes with the folder; the conversion says what became of it.
    QTest::newRow("removed") << "rm -rf \"$PWD\"" << false;
}

// The output's folder changes after the tool has opened its output and before it writes.
void tst_OutputPlacement::folderChangesWhileToolRuns()
{
    QFETCH(QString, change);
    QFETCH(bool, succeeds);
    const StubTools tools("cwebp", "for last; do :; done\nexec 3>\"$last\"\n" +
                                       QFile::encodeName(change) + "\ncat '" + path8(m_webp) +
                                       "' >&3");
    const QString ours = m_dir.filePath(QTest::currentDataTag() + QStringLiteral(" moving job"));
    const QString theirs = m_dir.filePath(QTest::currentDataTag() + QStringLiteral(" moving tool"));
    QVERIFY(QDir().mkpath(ours) && QDir().mkpath(theirs));

    const Run direct = runTool(theirs, "cwebp", "out.webp");
    const Run job = runConversion(ours, "cwebp", "out.webp");
    QVERIFY(direct.succeeded);
    QCOMPARE(job.succeeded, succeeds);
    QCOMPARE(describe(ours + ".moved"), describe(theirs + ".moved"));
    if (succeeds) {
        QCOMPARE(readAll(ours + ".moved/out.webp"), readAll(m_webp));
    } else {
        QCOMPARE(job.reason, "Cannot write out.webp: its folder " + ours +
                                 " was removed during the conversion.");
        QVERIFY(!QFileInfo::exists(ours));
    }
}

void tst_OutputPlacement::fileSystemWithoutModes_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("reason");
    QTest::newRow("cwebp, new file") << "cwebp"
                                     << "out.webp" << false << "";
    QTest::newRow("dwebp, new file") << "dwebp"
                                     << "out.png" << false << "";
    QTest::newRow("cwebp, existing file") << "cwebp"
                                          << "out.webp" << true << "";
    // Staged under a hidden name, which must be shortened to fit FAT's limit.
    QTest::newRow("cwebp, existing file of the longest name")
        << "cwebp" << nameOfBytes(255, "a", ".webp") << true << "";
    QTest::newRow("a name FAT does not allow")
        << "cwebp"
        << "a:b.webp" << false << "Cannot write a:b.webp: Operation not permitted.";
}

// FAT, as on a USB stick, through FUSE: no modes, no owners, no unnamed files, and names
// of its own rules.
void tst_OutputPlacement::fileSystemWithoutModes()
{
    QFETCH(QString, tool);
    QFETCH(QString, output);
    QFETCH(bool, exists);
    QFETCH(QString, reason);
    if (QStandardPaths::findExecutable("fusefat").isEmpty() ||
        QStandardPaths::findExecutable("mkfs.vfat").isEmpty())
        QSKIP("Needs fusefat and dosfstools (scripts/deps.sh --test installs them)");

    QStringList mounts;
    const auto unmount = qScopeGuard([&] {
        for (const QString &mount : std::as_const(mounts))
            ::umount2(path8(mount), MNT_DETACH);
    });
    for (const char *side : {" fat job", " fat tool"}) {
        const QString image = m_dir.filePath(QTest::currentDataTag() + QString(side) + ".img");
        const QString mount = m_dir.filePath(QTest::currentDataTag() + QString(side));
        QVERIFY(QDir().mkpath(mount));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(8 * 1024 * 1024));
        file.close();
        QVERIFY(run("mkfs.vfat", {image}));
        if (!run("fusefat", {"-o", "rw+", image, mount}))
            QSKIP("Cannot mount a FUSE file system here (needs /dev/fuse and mount rights)");
        mounts << mount;
        if (exists) {
            QFile old(QDir(mount).filePath(output));
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the old picture") > 0);
        }
    }
    const QStringList before = describe(mounts.first());

    const Run job = runConversion(mounts.first(), tool, output);
    const Run direct = runTool(mounts.last(), tool, output);
    QCOMPARE(direct.succeeded, reason.isEmpty());
    QCOMPARE(job.reason, reason);
    QCOMPARE(job.succeeded, reason.isEmpty());
    QCOMPARE(describe(mounts.first()), reason.isEmpty() ? describe(mounts.last()) : before);
}

// A file the user may write in a folder the user may not is staged in the temporary
// folder: when that is full, the message says so, not that the output's disk is.
void tst_OutputPlacement::temporaryFolderFullSaysSo()
{
    if (::geteuid() != 0)
        QSKIP("Sets up owners: needs root, as the tests run in CI");
    QTemporaryDir temporary;
    if (::mount("tmpfs", path8(temporary.path()), "tmpfs", 0, "size=64k,mode=1777") != 0)
        QSKIP("Cannot mount a small file system here (needs root and mount rights)");
    const auto unmount = qScopeGuard([&] { ::umount2(path8(temporary.path()), MNT_DETACH); });
    Fixture fixture(m_dir.filePath("temporary folder full"), ".webp", true);
    const QString output = situation("own file in a folder the user may not write").setUp(fixture);
    VERIFY_FIXTURE(fixture);
    const QString folder = fixture.folder;
    const QString big = m_dir.filePath("noise 600.png");
    QVERIFY(writeNoise(big, 600));

    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", path8(temporary.path()));
    const Run job = runIn(folder, true, m_runner, {"cwebp", big, output});
    qputenv("TMPDIR", savedTemp);
    QVERIFY(!job.succeeded);
    QCOMPARE(job.reason, "The temporary folder " + temporary.path() +
                             " is full: there is no room to convert out.webp.");
    QCOMPARE(readAll(QDir(folder).filePath(output)), QByteArray("the old picture"));
    QCOMPARE(entries(temporary.path()), QStringList());
}

// A FIFO at the output whose reader takes a few KiB at a time: dwebp, blocked on the full
// pipe, uses next to no processor time for far longer than the progress timeout, yet the
// reader gets the whole PNG, as from the tool run directly.
void tst_OutputPlacement::slowReaderOfFifoGetsEverything()
{
    const QString noise = m_dir.filePath("noise 300.png");
    const QString webp = m_dir.filePath("noise 300.webp");
    QVERIFY(writeNoise(noise, 300));
    QCOMPARE(QProcess::execute("cwebp", {"-quiet", "-lossless", noise, "-o", webp}), 0);
    // About 30 KiB/s, one read of at most 4 KiB at a time, until the writer has closed.
    const QString slowReader = "exec 3<\"$1\"; : >\"$2\"; size=-1\n"
                               "while [ \"$(stat -c %s \"$2\")\" != \"$size\" ]; do\n"
                               "  size=$(stat -c %s \"$2\"); sleep 0.1\n"
                               "  dd bs=4096 count=1 status=none <&3 >>\"$2\"\n"
                               "done";
    QByteArray received[2];
    for (int side = 0; side < 2; ++side) {
        const QString folder = m_dir.filePath(side == 0 ? "slow reader tool" : "slow reader job");
        QVERIFY(QDir().mkpath(folder));
        const QString fifo = QDir(folder).filePath("out.png");
        const QString got = QDir(folder).filePath("received");
        QVERIFY(::mkfifo(path8(fifo), 0644) == 0);
        QProcess reader;
        reader.start("sh", {"-c", slowReader, "sh", fifo, got});
        QVERIFY(reader.waitForStarted());
        // Stopped after 1 s without progress: the reader takes several seconds.
        const Run run = side == 0 ? runIn(folder, false, "dwebp", {webp, "-o", "out.png"})
                                  : runIn(folder, false, m_runner, {"dwebp", webp, "out.png", "1"});
        QVERIFY2(run.succeeded, qPrintable(run.reason));
        QVERIFY(reader.waitForFinished(60000));
        received[side] = readAll(got);
    }
    QVERIFY(received[0].size() > 200 * 1024);
    QCOMPARE(received[1].size(), received[0].size());
    QVERIFY(received[1] == received[0]);
}

void tst_OutputPlacement::failingFileSystem_data()
{
    // Where the input WebP (with a colour profile) and the output are: "flaky" is a FUSE
    // file system with the options given, "tmpfs" a small one of its own, "" an ordinary
    // folder. An existing output has a second hard link.
    QTest::addColumn<QString>("inputOn");
    QTest::addColumn<QString>("outputOn");
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("outputExists");
    QTest::addColumn<QString>("reason");

    // A network folder whose server went away after the tool read the file: the profile
    // cannot be read.
    QTest::newRow("input fails reads after its first open")
        << "flaky"
        << ""
        << "failreads" << false << "Cannot read IN: Input/output error.";
    // The same for the PNG that dwebp wrote, read back to add the profile.
    QTest::newRow("output fails reads after its first open")
        << ""
        << "flaky"
        << "failreads" << false << "Cannot write OUT: Input/output error.";
    // Room for the new picture and 40 KiB: the tool writes it into the file; written in
    // place after staging it would be cut.
    QTest::newRow("no fallocate, hard link, room for the picture and 40 KiB")
        << ""
        << "flaky"
        << "nofallocate,room=ROOM" << true << "The disk is full: there is no room for OUT.";
    // Room for dwebp's PNG and the one with the profile at once, and 20 KiB: the profile is
    // added, and then it is the write in place that does not fit. Without fallocate the
    // free space tells so before the hard-linked output is touched.
    QTest::newRow("no fallocate, hard link, room to add the profile, not to write in place")
        << ""
        << "flaky"
        << "nofallocate,room=BOTH" << true << "The disk is full: there is no room for OUT.";
    // dwebp's PNG cannot be read back from its last chunk header on: the read error, not a
    // PNG taken for damaged and placed without its profile.
    QTest::newRow("output fails reads at its last chunk header")
        << ""
        << "flaky"
        << "readfailsat=IEND" << false << "Cannot write OUT: Input/output error.";
    // Room for the PNG that dwebp writes, not for the copy with the profile.
    QTest::newRow("small tmpfs, no room for the profile")
        << ""
        << "tmpfs"
        << "" << false << "The disk is full: there is no room for OUT.";
}

// Disks and network folders that fail in ways the tool by hand may not notice: the
// conversion fails with a message and leaves the output as it was, never dies of a
// signal, never leaves a cut file and never drops the profile silently.
void tst_OutputPlacement::failingFileSystem()
{
    QFETCH(QString, inputOn);
    QFETCH(QString, outputOn);
    QFETCH(QString, options);
    QFETCH(bool, outputExists);
    QFETCH(QString, reason);
    if (::geteuid() != 0)
        QSKIP("Mounts file systems: needs root, as the tests run in CI");
#ifndef MORVANE_FLAKYFS
    if (inputOn == "flaky" || outputOn == "flaky")
        QSKIP("Needs libfuse3 to build tests/flakyfs.c (scripts/deps.sh --test installs it)");
#endif
    QTemporaryDir dir;
    QVERIFY(::chmod(path8(dir.path()), 0755) == 0);
    // A WebP of noise with a profile of 60 KiB of noise: dwebp's PNG takes about 175 KiB.
    const QString noise = dir.filePath("noise.png");
    QVERIFY(writeNoise(noise, 240));
    const QString plainWebp = dir.filePath("plain.webp");
    const QString icc = dir.filePath("noise.icc");
    const QString webp = dir.filePath("noise.webp");
    QVERIFY(run("cwebp", {"-quiet", "-lossless", noise, "-o", plainWebp}));
    QFile iccFile(icc);
    QVERIFY(iccFile.open(QIODevice::WriteOnly) && iccFile.write(noiseProfile(60 * 1024)) > 0);
    iccFile.close();
    QVERIFY(run("webpmux", {"-set", "icc", icc, plainWebp, "-o", webp}));
    const QString reference = dir.filePath("reference.png");
    QVERIFY(run("dwebp", {"-quiet", webp, "-o", reference}));
    const qint64 pngSize = QFileInfo(reference).size();
    const qint64 block = 4096;
    const qint64 pngBlocks = (pngSize + block - 1) / block * block;
    options.replace("ROOM", QString::number(block + pngBlocks + 40 * 1024));
    // The PNG with the profile, counted low: the profile's bytes more than dwebp's.
    const qint64 profiledBlocks = (pngSize + 60 * 1024 + block - 1) / block * block;
    options.replace("BOTH", QString::number(block + pngBlocks + profiledBlocks + 20 * 1024));
    options.replace("IEND", QString::number(pngSize - 12));

    // The same setup twice: once for the conversion, once for the tool by hand.
    QList<std::shared_ptr<FlakyMount>> mounts;
    QStringList unmountTmpfs;
    const auto unmount = qScopeGuard([&] {
        mounts.clear();
        for (const QString &folder : std::as_const(unmountTmpfs))
            ::umount2(path8(folder), MNT_DETACH);
    });
    const auto place = [&](const QString &on, const QString &name) {
        const QString folder = dir.filePath(name);
        if (!QDir().mkpath(folder))
            return QString();
        if (on == "flaky") {
            const QString backing = dir.filePath(name + " backing");
            QDir().mkpath(backing);
            mounts << std::make_shared<FlakyMount>(backing, options, folder);
            return mounts.last()->mounted() ? backing : QString();
        }
        if (on == "tmpfs") {
            const QByteArray size = "size=" + QByteArray::number(pngBlocks + 64 * 1024);
            if (::mount("tmpfs", path8(folder), "tmpfs", 0, size.constData()) != 0)
                return QString();
            unmountTmpfs << folder;
        }
        return folder;
    };
    QStringList inputs;
    QStringList outputFolders;
    QStringList outputBackings;
    for (const QString side : {"job", "tool"}) {
        const QString inputBacking = place(inputOn, "in " + side);
        const QString outputBacking = place(outputOn, "out " + side);
        if (inputBacking.isEmpty() || outputBacking.isEmpty())
            QSKIP("Cannot mount a FUSE or tmpfs file system here (needs /dev/fuse and mount "
                  "rights)");
        // Put in place behind the file system's back: the conversion opens it first.
        QVERIFY(QFile::copy(webp, QDir(inputBacking).filePath("in.webp")));
        inputs << dir.filePath("in " + side + "/in.webp");
        outputFolders << dir.filePath("out " + side);
        outputBackings << outputBacking;
        if (outputExists) {
            const QString old = QDir(outputBacking).filePath("out.png");
            QFile file(old);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("the old picture") > 0);
            file.close();
            QVERIFY(::link(path8(old), path8(QDir(outputBacking).filePath("second.png"))) == 0);
        }
    }
    const QStringList before = describe(outputBackings.first());

    const QString output = QDir(outputFolders.first()).filePath("out.png");
    const Run job = runIn(dir.path(), false, m_runner, {"dwebp", inputs.first(), output});
    const Run direct =
        runIn(dir.path(), false, "dwebp", {inputs.last(), "-o", outputFolders.last() + "/out.png"});

    // The tool by hand writes its PNG whole, without the profile.
    QVERIFY(direct.succeeded);
    QCOMPARE(readAll(QDir(outputBackings.last()).filePath("out.png")), readAll(reference));
    if (outputExists)
        QCOMPARE(readAll(QDir(outputBackings.last()).filePath("second.png")), readAll(reference));
    QCOMPARE(job.reason, QString(reason).replace("IN", inputs.first()).replace("OUT", output));
    QVERIFY(!job.succeeded);
    // The output as it was, and nothing left beside it.
    QCOMPARE(describe(outputBackings.first()), before);
}

// A file the user may write, in a folder the user may not, on a disk that fails part way
// through writing it: the result, staged in the temporary folder, is copied into the file,
// which is left cut where the tool by hand leaves it cut, and the message says that the
// file may now be incomplete, not only that it could not be written.
void tst_OutputPlacement::writeInPlaceFailsPartWay()
{
    if (::geteuid() != 0)
        QSKIP("Mounts file systems and sets up owners: needs root, as the tests run in CI");
#ifndef MORVANE_FLAKYFS
    QSKIP("Needs libfuse3 to build tests/flakyfs.c (scripts/deps.sh --test installs it)");
#endif
    QTemporaryDir dir;
    QVERIFY(::chmod(path8(dir.path()), 0755) == 0);
    QList<std::shared_ptr<FlakyMount>> mounts;
    QStringList folders;
    QStringList backings;
    for (const QString side : {"job", "tool"}) {
        folders << dir.filePath("out " + side);
        backings << dir.filePath("out " + side + " backing");
        QVERIFY(QDir().mkpath(folders.last()) && QDir().mkpath(backings.last()));
        const QString old = QDir(backings.last()).filePath("out.png");
        QFile file(old);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("the old picture") > 0);
        file.close();
        QVERIFY(::chown(path8(old), nobodyUid, nogroupGid) == 0);
        // The PNG is larger than 100 bytes.
        mounts << std::make_shared<FlakyMount>(backings.last(), "writefailsat=100", folders.last());
        if (!mounts.last()->mounted())
            QSKIP("Cannot mount a FUSE file system here (needs /dev/fuse and mount rights)");
    }

    // dwebp's last write fails only as it closes the file, which it does not check: by
    // hand it even says it saved the file.
    runIn(folders.last(), true, "dwebp", {m_webp, "-o", "out.png"});
    const Run job = runIn(folders.first(), true, m_runner, {"dwebp", m_webp, "out.png"});
    QVERIFY(!job.succeeded);
    QCOMPARE(job.reason, QStringLiteral("Cannot write out.png: Input/output error. The file "
                                        "out.png may now be incomplete."));
    QCOMPARE(describe(backings.first()), describe(backings.last()));
    QCOMPARE(QFileInfo(QDir(backings.first()).filePath("out.png")).size(), 100);
}

void tst_OutputPlacement::profileAddedWhereverStaged_data()
{
    QTest::addColumn<QString>("staging");
    QTest::newRow("unnamed, in the output's folder") << "unnamed";
    // A file the user may write in a folder the user may not.
    QTest::newRow("in the temporary folder") << "temporary folder";
    QTest::newRow("under a hidden name, without /proc") << "without proc";
    QTest::newRow("under a hidden name, on FUSE without unnamed files") << "fuse";
}

// dwebp leaves the WebP's colour profile out of its PNG; wherever the result is staged, the
// PNG the user gets carries it, and no staging file is left anywhere. Every staging file,
// the copy that gets the profile included, is readable by its owner alone from the moment
// it is made: the mode it is created with, as strace shows it.
void tst_OutputPlacement::profileAddedWhereverStaged()
{
    QFETCH(QString, staging);
    if (::geteuid() != 0)
        QSKIP("Sets up owners and mounts: needs root, as the tests run in CI");
    QTemporaryDir dir;
    QVERIFY(::chmod(path8(dir.path()), 0755) == 0);
    const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    const QString png = dir.filePath("in.png");
    const QString webp = dir.filePath("in.webp");
    QImage picture(m_png);
    picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QVERIFY(picture.save(png));
    QVERIFY(run("cwebp", {"-quiet", "-metadata", "icc", png, "-o", webp}));

    const QString folder = dir.filePath("out");
    QString written = folder;
    QVERIFY(QDir().mkpath(folder));
    std::optional<FlakyMount> mount;
    QStringList wrapper;
    const bool asNobody = staging == "temporary folder";
    if (asNobody) {
        QFile old(QDir(folder).filePath("out.png"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the old picture") > 0);
        old.close();
        QVERIFY(::chown(path8(old.fileName()), nobodyUid, nogroupGid) == 0);
    } else if (staging == "without proc") {
        if (!run("unshare", QStringList{"-m", "--propagation", "private", "mount", "-t", "tmpfs",
                                        "none", "/proc"}))
            QSKIP("Cannot hide /proc here: a mount namespace needs CAP_SYS_ADMIN");
        wrapper = withoutProc();
    } else if (staging != "unnamed") {
#ifndef MORVANE_FLAKYFS
        QSKIP("Needs libfuse3 to build tests/flakyfs.c (scripts/deps.sh --test installs it)");
#endif
        written = dir.filePath("backing");
        QVERIFY(QDir().mkpath(written));
        mount.emplace(written, "-", folder);
        if (!mount->mounted())
            QSKIP("Cannot mount a FUSE file system here (needs /dev/fuse and mount rights)");
    }

    // The files made, as the program asks the kernel for them; the user may write the trace.
    const QString trace = dir.filePath("trace/calls");
    const bool traced = !QStandardPaths::findExecutable("strace").isEmpty();
    if (traced) {
        QVERIFY(QDir(dir.path()).mkdir("trace") &&
                ::chmod(path8(dir.filePath("trace")), 0777) == 0);
        wrapper =
            QStringList{
                "strace", "-f", "-qq", "-o", trace, "-e", "trace=open,openat,openat2,creat"} +
            wrapper;
    }

    const Run job =
        runIn(folder, asNobody, m_runner, {"dwebp", webp, "out.png"}, QString(), wrapper);
    QVERIFY2(job.succeeded, qPrintable(job.reason));
    QCOMPARE(QImage(QDir(written).filePath("out.png")).colorSpace().iccProfile(), icc);
    QCOMPARE(entries(written), QStringList{"out.png"});
    for (const QString &name : entries(QDir::tempPath()))
        QVERIFY2(!name.endsWith(".part") || !name.startsWith(".out"), qPrintable(name));

    if (!traced)
        return;
    // Made unnamed (O_TMPFILE) or under a new hidden name (O_CREAT|O_EXCL): the tool's
    // own open of the file it is given makes none. dwebp's PNG and its copy with the
    // profile: two of them.
    QStringList made;
    for (const QString &line : QString::fromLocal8Bit(readAll(trace)).split('\n')) {
        if (line.contains("O_TMPFILE") ||
            (line.contains("O_CREAT") && line.contains("O_EXCL") && line.contains(".part\"")))
            made << line;
    }
    QVERIFY2(made.size() >= 2, qPrintable(QString::fromLocal8Bit(readAll(trace))));
    for (const QString &call : std::as_const(made))
        QVERIFY2(call.contains(QRegularExpression(", 0600(\\)| <unfinished)")), qPrintable(call));
}

// Every flush to disk takes long, as on a slow USB stick or a network folder: the event
// loop goes on meanwhile.
void tst_OutputPlacement::slowDiskLeavesEventLoopFree()
{
    if (QStandardPaths::findExecutable("strace").isEmpty())
        QSKIP("strace is not installed (scripts/deps.sh --test installs it)");
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace");
    QProcess strace;
    strace.start("strace", {"-f", "-qq", "-o", trace, "-e", "trace=fsync,fdatasync", "-e",
                            "inject=fsync,fdatasync:delay_enter=1500000", m_runner, "cwebp", m_png,
                            dir.filePath("out.webp")});
    QVERIFY(strace.waitForFinished(60000));
    const QByteArray json = strace.readAllStandardOutput();
    if (!json.startsWith('{'))
        QSKIP("strace cannot trace here");
    const QJsonObject outcome = QJsonDocument::fromJson(json).object();
    QVERIFY2(outcome.value("succeeded").toBool(), json.constData());
    // The file and its folder were flushed, each taking 1.5 s.
    QVERIFY2(readAll(trace).count("fsync(") >= 2, readAll(trace).constData());
    QVERIFY2(outcome.value("longestStallMs").toInt() < 750, json.constData());
}

void tst_OutputPlacement::toolLinesNameTheOutput()
{
    // The tool prints the name it was given; the user gave the output's.
    const StubTools tools("dwebp", "for last; do :; done\n"
                                   "echo \"Error opening output file $last\" >&2\nexit 1");
    QTemporaryDir dir;
    const QString output = dir.filePath("out.png");
    const ConversionOutcome outcome = runJob(ConversionRequest::webpToPng(m_webp, output));
    QVERIFY(!outcome.succeeded);
    QCOMPARE(outcome.reason, QStringLiteral("dwebp ended with status 1."));
    QCOMPARE(outcome.toolLines, QStringList{"Error opening output file " + output});
    QCOMPARE(entries(dir.path()), QStringList());
}

void tst_OutputPlacement::placingFailureShowsNoToolLines()
{
    // The tool succeeds and chats, then the output turns into a folder before the result
    // can be placed: the reason is ours, and the tool's lines say nothing about it.
    QTemporaryDir dir;
    const QString output = dir.filePath("out.png");
    const StubTools tools("dwebp", "for last; do :; done\n"
                                   "cat '" +
                                       path8(m_dir.filePath("source.png")) +
                                       "' > \"$last\"\n"
                                       "echo 'Saved file' >&2\nmkdir '" +
                                       path8(output) + "'\nexit 0");
    QVERIFY(writePng(m_dir.filePath("source.png")));
    const ConversionOutcome outcome = runJob(ConversionRequest::webpToPng(m_webp, output));
    QVERIFY(!outcome.succeeded);
    QCOMPARE(outcome.reason, "Cannot write " + output + ": it is no longer a regular file.");
    QCOMPARE(outcome.toolLines, QStringList());
    QCOMPARE(entries(dir.path()), QStringList{"out.png"});
}

void tst_OutputPlacement::fullDiskSaysSo_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("hardLinked");
    // Noise pictures of 300 x 300 pixels are too big for the 64 KiB in either format.
    QTest::newRow("cwebp runs out") << "cwebp" << 300 << false;
    QTest::newRow("dwebp runs out") << "dwebp" << 300 << false;
    // About 40 KiB: staged whole, but not copied into the hard-linked output beside it.
    QTest::newRow("no room to write in place") << "dwebp" << 115 << true;
}

void tst_OutputPlacement::fullDiskSaysSo()
{
    QFETCH(QString, tool);
    QFETCH(int, side);
    QFETCH(bool, hardLinked);
    QTemporaryDir dir;
    if (::mount("tmpfs", path8(dir.path()), "tmpfs", 0, "size=64k") != 0)
        QSKIP("Cannot mount a small file system here (needs root and mount rights)");
    const auto unmount = qScopeGuard([&] { ::umount2(path8(dir.path()), MNT_DETACH); });

    // A picture of noise, which neither format can make smaller, and an existing output to
    // keep.
    const QString big = m_dir.filePath("noise.png");
    QVERIFY(writeNoise(big, side));
    const QString bigWebp = m_dir.filePath("noise.webp");
    QProcess cwebp;
    cwebp.start("cwebp", {"-quiet", "-lossless", big, "-o", bigWebp});
    QVERIFY(cwebp.waitForFinished(60000) && cwebp.exitCode() == 0);
    const QString output = dir.filePath(tool == "cwebp" ? "out.webp" : "out.png");
    QFile existing(output);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("the old picture");
    existing.close();
    QStringList names{QFileInfo(output).fileName()};
    if (hardLinked) {
        QVERIFY(::link(path8(output), path8(dir.filePath("second.png"))) == 0);
        names << "second.png";
    }

    const ConversionOutcome outcome =
        runJob(tool == "cwebp" ? ConversionRequest::pngToWebp("100", big, output)
                               : ConversionRequest::webpToPng(bigWebp, output));
    QVERIFY(!outcome.succeeded);
    QCOMPARE(outcome.reason, "The disk is full: there is no room for " + output + ".");
    QCOMPARE(outcome.toolLines, QStringList());
    QCOMPARE(readAll(output), QByteArray("the old picture"));
    QCOMPARE(entries(dir.path()), names);
}

void tst_OutputPlacement::failedFlushKeepsTheOutput_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("outputExists");
    for (const char *tool : {"cwebp", "dwebp"}) {
        QTest::addRow("%s, new file", tool) << QString(tool) << false;
        QTest::addRow("%s, existing file", tool) << QString(tool) << true;
    }
}

// The disk cannot store the result: its flush fails (EIO, on a FUSE file system made to
// fail it). The result is not put in place, the old output stays whole, nothing is left
// beside it, and the message says what happened.
void tst_OutputPlacement::failedFlushKeepsTheOutput()
{
    QFETCH(QString, tool);
    QFETCH(bool, outputExists);
    if (::geteuid() != 0)
        QSKIP("Mounts file systems: needs root, as the tests run in CI");
#ifndef MORVANE_FLAKYFS
    QSKIP("Needs libfuse3 to build tests/flakyfs.c (scripts/deps.sh --test installs it)");
#endif
    QTemporaryDir dir;
    const QString backing = dir.filePath("backing");
    const QString folder = dir.filePath("out");
    QVERIFY(QDir().mkpath(backing) && QDir().mkpath(folder));
    const QString name = tool == "cwebp" ? "out.webp" : "out.png";
    if (outputExists) {
        QFile old(QDir(backing).filePath(name));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the old picture") > 0);
    }
    const QStringList before = describe(backing);
    const FlakyMount flaky(backing, "failfsync", folder);
    if (!flaky.mounted())
        QSKIP("Cannot mount a FUSE file system here (needs /dev/fuse and mount rights)");

    const QString output = QDir(folder).filePath(name);
    const Run job =
        runIn(dir.path(), false, m_runner, {tool, tool == "cwebp" ? m_png : m_webp, output});
    QVERIFY(!job.succeeded);
    QCOMPARE(job.reason, "Cannot write " + output + ": the disk could not store the result (" +
                             qt_error_string(EIO) + ").");
    QCOMPARE(describe(backing), before);
}

void tst_OutputPlacement::flushedBeforeAndAfterPlacing_data()
{
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<QString>("placing");
    QTest::newRow("new file, named in one step") << situation("new file") << "linkat";
    QTest::newRow("regular, renamed into place") << situation("regular") << "renameat";
    QTest::newRow("hard link, written in place") << situation("hard link") << "pwrite64";
}

void tst_OutputPlacement::flushedBeforeAndAfterPlacing()
{
    QFETCH(Situation, situation);
    QFETCH(QString, placing);
    // A power cut just after a conversion must not leave an empty output: the system calls
    // show what reaches the disk when.
    if (QStandardPaths::findExecutable("strace").isEmpty())
        QSKIP("strace is not installed (scripts/deps.sh --test installs it)");
    Fixture fixture(m_dir.filePath(QTest::currentDataTag()), ".webp", false);
    const QString output = situation.setUp(fixture);
    VERIFY_FIXTURE(fixture);
    const QString folder = fixture.folder;
    const QString trace = m_dir.filePath(QTest::currentDataTag() + QStringLiteral(".trace"));
    QProcess strace;
    strace.setWorkingDirectory(folder);
    strace.start("strace", {"-f", "-y", "-qq", "-o", trace, "-e",
                            "trace=fsync,fdatasync,link,linkat,rename,renameat,renameat2,pwrite64",
                            m_runner, "cwebp", m_png, output});
    QVERIFY(strace.waitForFinished(60000));
    if (strace.exitCode() != 0 && !QFile::exists(trace))
        QSKIP("strace cannot trace here");
    QVERIFY2(strace.readAllStandardOutput().contains("\"succeeded\":true"),
             strace.readAllStandardError().constData());

    // The calls in order, each with its file as strace names it.
    QStringList calls;
    for (QString line : QString::fromLocal8Bit(readAll(trace)).split('\n')) {
        line.remove(QRegularExpression("^\\d+ +"));
        if (!line.isEmpty())
            calls << line;
    }
    const auto find = [&](const QString &start, const QString &part, qsizetype from = 0) {
        for (qsizetype i = qMax<qsizetype>(0, from); from >= 0 && i < calls.size(); ++i) {
            if (calls.at(i).startsWith(start) && calls.at(i).contains(part))
                return i;
        }
        return qsizetype(-1);
    };
    const QString absolute = QDir(folder).filePath(output);
    if (placing != "pwrite64") {
        // The staged file has no name until it is complete and on disk.
        const qsizetype stagedFlush = find("fsync(", ">(deleted)");
        const qsizetype named = find(placing, "\"" + output + "\"", stagedFlush);
        const qsizetype folderFlush = find("fsync(", "<" + folder + ">", named);
        QVERIFY2(stagedFlush >= 0 && named > stagedFlush && folderFlush > named,
                 qPrintable(calls.join('\n')));
    } else {
        const qsizetype write = find("pwrite64(", "<" + absolute + ">");
        const qsizetype flush = find("fsync(", "<" + absolute + ">", write);
        QVERIFY2(write >= 0 && flush > write && find("rename", "") < 0,
                 qPrintable(calls.join('\n')));
    }
}

// A path as one word of shell.
QByteArray shellQuoted(const QString &path)
{
    return "'" + path8(path).replace("'", "'\\''") + "'";
}

// Another account on the machine, for a user who plants links or reads files while a
// conversion runs: daemon, which every Debian system has.
constexpr uid_t intruderUid = 1;

// A process of the intruder's that waits in folder until a stand-in for the tool says so,
// runs script there, then tells the stand-in to go on: the stand-in calls intrude(), which
// handOver() gives it, at the moment the case needs. Ends with the test's QProcess.
class Intruder
{
public:
    Intruder(const QString &handshake, const QString &folder, const QByteArray &script)
        : m_go(QDir(handshake).filePath("go")), m_done(QDir(handshake).filePath("done"))
    {
        if (!QDir().mkpath(handshake) || ::chmod(path8(handshake), 0777) != 0 ||
            ::mkfifo(path8(m_go), 0666) != 0 || ::mkfifo(path8(m_done), 0666) != 0 ||
            ::chmod(path8(m_go), 0666) != 0 || ::chmod(path8(m_done), 0666) != 0)
            return;
        m_process.setWorkingDirectory(folder);
        m_process.start("setpriv",
                        {"--reuid=daemon", "--regid=daemon", "--clear-groups", "sh", "-c",
                         "read x <\"$1\"\n" + QString::fromLocal8Bit(script) + "\necho >\"$2\"",
                         "sh", m_go, m_done});
        m_started = m_process.waitForStarted();
    }
    ~Intruder()
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    Intruder(const Intruder &) = delete;
    Intruder &operator=(const Intruder &) = delete;
    bool started() const { return m_started; }
    // The shell lines a stand-in for the tool runs to let the intruder act and wait for it.
    QByteArray handOver() const
    {
        return "echo >" + shellQuoted(m_go) + "; read x <" + shellQuoted(m_done);
    }
    // What it printed, once it has ended.
    QByteArray output()
    {
        m_process.waitForFinished(20000);
        return m_process.readAllStandardOutput();
    }

private:
    QString m_go;
    QString m_done;
    QProcess m_process;
    bool m_started = false;
};

// Sets fs.protected_symlinks for as long as the object lives, where a value is asked for.
class ProtectedSymlinks
{
public:
    explicit ProtectedSymlinks(int value)
    {
        m_saved = readAll(path).trimmed();
        if (value < 0 || m_saved == QByteArray::number(value)) {
            m_ok = value < 0 || !m_saved.isEmpty();
            m_saved.clear();
            return;
        }
        m_ok = write(QByteArray::number(value));
        if (!m_ok)
            m_saved.clear();
    }
    ~ProtectedSymlinks()
    {
        if (!m_saved.isEmpty())
            write(m_saved);
    }
    ProtectedSymlinks(const ProtectedSymlinks &) = delete;
    ProtectedSymlinks &operator=(const ProtectedSymlinks &) = delete;
    bool ok() const { return m_ok; }

private:
    static constexpr const char *path = "/proc/sys/fs/protected_symlinks";
    static bool write(const QByteArray &value)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(value + '\n') > 0 && file.flush();
    }
    QByteArray m_saved;
    bool m_ok = false;
};

void tst_OutputPlacement::mayWrite_data()
{
    QTest::addColumn<uint>("uid");
    QTest::addColumn<QList<uint>>("groups");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("group");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QByteArray>("acl");
    QTest::addColumn<bool>("writes");

    // An access ACL as the kernel stores it: version 2, then tag, permissions and id.
    const auto acl = [](std::initializer_list<std::array<uint, 3>> entries) {
        QByteArray value(4, '\0');
        value[0] = 2;
        for (const auto &entry : entries) {
            QByteArray bytes(8, '\0');
            qToLittleEndian<quint16>(entry[0], bytes.data());
            qToLittleEndian<quint16>(entry[1], bytes.data() + 2);
            qToLittleEndian<quint32>(entry[2], bytes.data() + 4);
            value += bytes;
        }
        return value;
    };
    const QList<uint> none;
    QTest::newRow("root writes anything")
        << 0u << none << 5u << 5u << 0444u << QByteArray() << true;
    QTest::newRow("owner, 644") << 5u << none << 5u << 5u << 0644u << QByteArray() << true;
    QTest::newRow("owner, 444") << 5u << none << 5u << 5u << 0444u << QByteArray() << false;
    QTest::newRow("other, 644") << 6u << none << 5u << 5u << 0644u << QByteArray() << false;
    QTest::newRow("other, 666") << 6u << none << 5u << 5u << 0666u << QByteArray() << true;
    QTest::newRow("group member, 664")
        << 6u << QList<uint>{5u} << 5u << 5u << 0664u << QByteArray() << true;
    // The group's bits decide for a member, even where other's would allow.
    QTest::newRow("group member, 646")
        << 6u << QList<uint>{5u} << 5u << 5u << 0646u << QByteArray() << false;
    QTest::newRow("ACL names the user")
        << 6u << none << 5u << 5u << 0664u
        << acl({{0x01, 6, 0}, {0x02, 6, 6}, {0x04, 4, 0}, {0x10, 6, 0}, {0x20, 4, 0}}) << true;
    QTest::newRow("ACL names the user, masked")
        << 6u << none << 5u << 5u << 0644u
        << acl({{0x01, 6, 0}, {0x02, 6, 6}, {0x04, 4, 0}, {0x10, 4, 0}, {0x20, 4, 0}}) << false;
    QTest::newRow("ACL names a group of the user")
        << 6u << QList<uint>{9u} << 5u << 5u << 0664u
        << acl({{0x01, 6, 0}, {0x04, 4, 0}, {0x08, 6, 9}, {0x10, 6, 0}, {0x20, 4, 0}}) << true;
    // A group entry that matches decides, as the group's bits do: other's is never asked.
    QTest::newRow("ACL names a group of the user without write, other may write")
        << 6u << QList<uint>{9u} << 5u << 5u << 0666u
        << acl({{0x01, 6, 0}, {0x04, 4, 0}, {0x08, 4, 9}, {0x10, 6, 0}, {0x20, 6, 0}}) << false;
    QTest::newRow("ACL without the user: other")
        << 6u << none << 5u << 5u << 0664u
        << acl({{0x01, 6, 0}, {0x02, 6, 7}, {0x04, 4, 0}, {0x10, 6, 0}, {0x20, 4, 0}}) << false;
}

// Whether a link's owner may write what it leads to: the rule that decides whether a link
// put at the output during the run is followed. Needs no root.
void tst_OutputPlacement::mayWrite()
{
    QFETCH(uint, uid);
    QFETCH(QList<uint>, groups);
    QFETCH(uint, owner);
    QFETCH(uint, group);
    QFETCH(uint, mode);
    QFETCH(QByteArray, acl);
    QFETCH(bool, writes);
    const std::vector<gid_t> gids(groups.begin(), groups.end());
    QCOMPARE(ToolOpen::mayWrite(uid, gids, owner, group, mode, acl), writes);
}

void tst_OutputPlacement::linkPlantedDuringTheRun_data()
{
    // Another user (the intruder) puts a symbolic link at the output while the conversion
    // runs: before the tool opens its output (the stand-in lets the intruder act, then
    // starts the tool) or after (the tool has written its output, then the intruder
    // acts). The folder is a shared one (0777) or a sticky one (1777) of root's. The link
    // leads to "victim", the user's own file that the intruder may not write, or to
    // "planters", the intruder's own file that all may write; or to a file that is not
    // there yet: "absent" beside it, which the intruder may make, or "mine/absent" in the
    // user's own folder, where the intruder may not.
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<bool>("sticky");
    QTest::addColumn<int>("protectedSymlinks");
    QTest::addColumn<bool>("outputExists");
    QTest::addColumn<bool>("afterOpen");
    QTest::addColumn<QString>("target");
    // The tool by hand writes through the link into the target.
    QTest::addColumn<bool>("byHandWritesTarget");
    // The conversion's reason ("" for success), and whether its folder ends up as the
    // tool's by hand; where it does not, the target is as it was and the link stays.
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("asByHand");

    const QString refused = "Cannot write out.EXT: a symbolic link to victim appeared at "
                            "FOLDER/out.EXT during the conversion. It was not followed, and "
                            "nothing was changed.";
    for (const char *tool : {"cwebp", "dwebp"}) {
        for (const bool asNobody : {false, true}) {
            const QString user = asNobody ? ", as nobody" : "";
            // The tool opens its output after the link was put there and writes the
            // user's file; the conversion never writes what the link's owner may not.
            QTest::addRow("%s, shared folder, link to the user's file before the tool opens%s",
                          tool, qPrintable(user))
                << tool << asNobody << false << -1 << true << false << "victim" << true << refused
                << false;
            QTest::addRow("%s, sticky folder, unprotected, new file, link before the tool "
                          "opens%s",
                          tool, qPrintable(user))
                << tool << asNobody << true << 0 << false << false << "victim" << true << refused
                << false;
            // The intruder's own file, which the intruder may write: followed as by hand.
            QTest::addRow("%s, shared folder, link to the intruder's own file before the tool "
                          "opens%s",
                          tool, qPrintable(user))
                << tool << asNobody << false << -1 << true << false << "planters" << true << ""
                << true;
            // A link to a file not there yet: the file is made where the link's owner could
            // have made it, and only there.
            QTest::addRow("%s, shared folder, link to an absent file in the shared folder "
                          "before the tool opens%s",
                          tool, qPrintable(user))
                << tool << asNobody << false << -1 << true << false << "absent" << true << ""
                << true;
            QTest::addRow("%s, shared folder, link to an absent file in the user's folder "
                          "before the tool opens%s",
                          tool, qPrintable(user))
                << tool << asNobody << false << -1 << true << false << "mine/absent" << true
                << QString(refused).replace("victim", "mine/absent") << false;
        }
    }
    // cwebp has opened its output before it encodes: a link put there afterwards is never
    // written through. By hand the new file stands at the name and the link cannot be
    // made; the conversion's result takes the link's place.
    for (const bool asNobody : {false, true}) {
        const QString user = asNobody ? ", as nobody" : "";
        QTest::addRow("cwebp, shared folder, new file, link after the tool opened%s",
                      qPrintable(user))
            << "cwebp" << asNobody << false << -1 << false << true << "victim" << false << ""
            << true;
        // By hand the intruder moved away the file that cwebp wrote: the output is the
        // link and the user's file untouched; the conversion changes nothing.
        QTest::addRow("cwebp, shared folder, existing file, link after the tool opened%s",
                      qPrintable(user))
            << "cwebp" << asNobody << false << -1 << true << true << "victim" << false << refused
            << false;
    }
    // The kernel refuses to follow another user's link in a sticky folder: the tool's new
    // file was there first, and the conversion's result takes the link's place as root may.
    QTest::newRow("cwebp, sticky folder, protected, new file, link after the tool opened")
        << "cwebp" << false << true << 1 << false << true << "victim" << false << "" << true;
    QTest::newRow("cwebp, sticky folder, unprotected, new file, link after the tool opened")
        << "cwebp" << false << true << 0 << false << true << "victim" << false << "" << true;
    // Only the link's owner may remove it there: the conversion leaves it and says so.
    QTest::newRow("cwebp, sticky folder, protected, new file, link after the tool opened, as "
                  "nobody")
        << "cwebp" << true << true << 1 << false << true << "victim" << false << refused << false;
}

void tst_OutputPlacement::linkPlantedDuringTheRun()
{
    QFETCH(QString, tool);
    QFETCH(bool, asNobody);
    QFETCH(bool, sticky);
    QFETCH(int, protectedSymlinks);
    QFETCH(bool, outputExists);
    QFETCH(bool, afterOpen);
    QFETCH(QString, target);
    QFETCH(bool, byHandWritesTarget);
    QFETCH(QString, reason);
    QFETCH(bool, asByHand);
    if (::geteuid() != 0)
        QSKIP("Runs a second account: needs root, as the tests run in CI");
    const ProtectedSymlinks protection(protectedSymlinks);
    if (!protection.ok())
        QSKIP("Cannot set fs.protected_symlinks here (a read-only /proc/sys)");

    const QString extension = tool == "cwebp" ? ".webp" : ".png";
    const QString out = "out" + extension;
    const uid_t user = asNobody ? nobodyUid : 0;
    const gid_t group = asNobody ? nogroupGid : 0;
    const auto file = [](const QString &path, const QByteArray &text, uid_t owner, gid_t group,
                         mode_t mode) {
        QFile written(path);
        const bool ok = written.open(QIODevice::WriteOnly) && written.write(text) > 0;
        written.close();
        return ok && ::chown(path8(path), owner, group) == 0 && ::chmod(path8(path), mode) == 0;
    };
    QStringList folders;
    for (const char *side : {" job", " tool"}) {
        const QString folder =
            m_dir.filePath("planted " + QString(QTest::currentDataTag()) + QString(side));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(path8(folder), sticky ? 01777 : 0777) == 0);
        QVERIFY(file(QDir(folder).filePath("victim"), "the user's picture", user, group, 0644));
        QVERIFY(file(QDir(folder).filePath("planters"), "the intruder's file", intruderUid,
                     intruderUid, 0666));
        const QString mine = QDir(folder).filePath("mine");
        QVERIFY(QDir().mkpath(mine) && ::chown(path8(mine), user, group) == 0 &&
                ::chmod(path8(mine), 0755) == 0);
        if (outputExists)
            QVERIFY(file(QDir(folder).filePath(out), "the old picture", user, group, 0644));
        folders << folder;
    }

    Run runs[2];
    for (int side = 0; side < 2; ++side) {
        const QString folder = folders.at(side);
        // Where the output exists, the intruder moves it away first, as a shared folder
        // allows; a sticky one does not.
        const QByteArray moveAway =
            outputExists ? "mv -f " + path8(out) + " moved 2>/dev/null; " : QByteArray();
        const Intruder planter(folder + " handshake", folder,
                               moveAway + "ln -s " + path8(target) + " " + path8(out) +
                                   " 2>/dev/null; true");
        QVERIFY(planter.started());
        const QString real = QStandardPaths::findExecutable(tool);
        const QByteArray body = afterOpen
                                    ? "'" + path8(real) + "' \"$@\"; status=$?\n" +
                                          planter.handOver() + "\nexit $status"
                                    : planter.handOver() + "\nexec '" + path8(real) + "' \"$@\"";
        const StubTools stand(tool, body);
        QVERIFY(::chmod(path8(stand.dir()), 0755) == 0);
        QVERIFY(::chmod(path8(QDir(stand.dir()).filePath(tool)), 0755) == 0);
        runs[side] = side == 0 ? runConversion(folder, tool, out, asNobody)
                               : runTool(folder, tool, out, asNobody);
    }
    const Run &job = runs[0];
    const Run &direct = runs[1];
    const QString ours = folders.first();
    const QString theirs = folders.last();

    QVERIFY(direct.succeeded);
    const QByteArray before = target == "victim"     ? "the user's picture"
                              : target == "planters" ? "the intruder's file"
                                                     : QByteArray();
    QCOMPARE(readAll(QDir(theirs).filePath(target)) != before, byHandWritesTarget);
    QCOMPARE(job.reason, QString(reason).replace("EXT", extension.mid(1)).replace("FOLDER", ours));
    QCOMPARE(job.succeeded, reason.isEmpty());
    if (asByHand) {
        QCOMPARE(describe(ours), describe(theirs));
    } else {
        // The link stays as the intruder put it, and what it leads to is untouched.
        QCOMPARE(readAll(QDir(ours).filePath(target)), before);
        QCOMPARE(QFileInfo::exists(QDir(ours).filePath(target)), !before.isEmpty());
        QFileInfo link(QDir(ours).filePath(out));
        QVERIFY(link.isSymLink());
        QCOMPARE(link.symLinkTarget(), QDir(ours).filePath(target));
    }
    // Nothing staged is left.
    for (const QString &name : entries(ours))
        QVERIFY2(!name.endsWith(".part"), qPrintable(name));
}

void tst_OutputPlacement::stagedPictureIsPrivate_data()
{
    // Where the staging file has a name (no /proc; a file the user may write in a folder
    // the user may not, staged in the temporary folder; a FUSE file system without unnamed
    // files), another user looks for it while the tool runs and tries to read it.
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("asNobody");
    for (const char *tool : {"cwebp", "dwebp"}) {
        for (const bool asNobody : {false, true}) {
            for (const char *situation :
                 {"proc not mounted, existing file of mode 600", "proc not mounted, new file",
                  "proc not mounted, own file in a folder the user may not write"}) {
                QTest::addRow("%s, %s%s", tool, situation, asNobody ? ", as nobody" : "")
                    << QString(tool) << QString(situation) << asNobody;
            }
        }
        for (const char *situation : {"FUSE, existing file of mode 600", "FUSE, new file"})
            QTest::addRow("%s, %s", tool, situation)
                << QString(tool) << QString(situation) << false;
    }
}

void tst_OutputPlacement::stagedPictureIsPrivate()
{
    QFETCH(QString, tool);
    QFETCH(QString, situation);
    QFETCH(bool, asNobody);
    if (::geteuid() != 0)
        QSKIP("Runs a second account: needs root, as the tests run in CI");
    const bool fuse = situation.startsWith("FUSE");
#ifndef MORVANE_FLAKYFS
    if (fuse)
        QSKIP("Needs libfuse3 to build tests/flakyfs.c (scripts/deps.sh --test installs it)");
#endif
    if (!fuse && !run("unshare", QStringList{"-m", "--propagation", "private", "mount", "-t",
                                             "tmpfs", "none", "/proc"}))
        QSKIP("Cannot hide /proc here: a mount namespace needs CAP_SYS_ADMIN");
    const QString extension = tool == "cwebp" ? ".webp" : ".png";
    const QString out = "out" + extension;
    const uid_t user = asNobody ? nobodyUid : 0;
    const gid_t group = asNobody ? nogroupGid : 0;
    QTemporaryDir temporary;
    QVERIFY(::chmod(path8(temporary.path()), 01777) == 0);
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", path8(temporary.path()));
    const auto restoreTemp = qScopeGuard([&] { qputenv("TMPDIR", savedTemp); });

    Run runs[2];
    QStringList folders;
    QByteArray seen[2];
    std::optional<FlakyMount> mounts[2];
    for (int side = 0; side < 2; ++side) {
        const QString folder = m_dir.filePath("private " + QString(QTest::currentDataTag()) +
                                              QString(side == 0 ? " job" : " tool"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chown(path8(folder), user, group) == 0);
        // On FUSE, the files are set up behind the file system's back.
        const QString backing = fuse ? folder + " backing" : folder;
        QVERIFY(QDir().mkpath(backing));
        QVERIFY(::chmod(path8(backing), 0755) == 0);
        if (!situation.endsWith("new file")) {
            QFile old(QDir(backing).filePath(out));
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the old picture") > 0);
            old.close();
            QVERIFY(::chown(path8(old.fileName()), user, group) == 0);
            QVERIFY(::chmod(path8(old.fileName()), 0600) == 0);
        }
        if (situation.endsWith("a folder the user may not write"))
            QVERIFY(::chown(path8(folder), 0, 0) == 0);
        QVERIFY(::chmod(path8(folder), 0755) == 0);
        if (fuse) {
            mounts[side].emplace(backing, QString(), folder);
            if (!mounts[side]->mounted())
                QSKIP("Cannot mount a FUSE file system here (needs /dev/fuse and mount rights)");
        }
        folders << backing;
        // Once the tool has written its file, the intruder reads every file it finds
        // beside the output and in the temporary folder.
        Intruder reader(
            folder + " handshake", folder,
            "for f in .[!.]* * '" + path8(temporary.path()) + "'/.[!.]* '" +
                path8(temporary.path()) +
                "'/*; do [ -f \"$f\" ] || continue; case \"$f\" in *handshake*|victim) "
                "continue;; esac; if cat \"$f\" >/dev/null 2>&1; then echo \"read $f\"; else "
                "echo \"refused $f\"; fi; done");
        QVERIFY(reader.started());
        const QString real = QStandardPaths::findExecutable(tool);
        const StubTools stand(tool, "'" + path8(real) + "' \"$@\"; status=$?\n" +
                                        reader.handOver() + "\nexit $status");
        QVERIFY(::chmod(path8(stand.dir()), 0755) == 0);
        QVERIFY(::chmod(path8(QDir(stand.dir()).filePath(tool)), 0755) == 0);
        // Without /proc first, which needs root, then as the user.
        const QStringList wrapper =
            fuse ? QStringList()
                 : withoutProc() + (asNobody ? QStringList{"setpriv", "--reuid=nobody",
                                                           "--regid=nogroup", "--clear-groups"}
                                             : QStringList());
        runs[side] = side == 0 ? runConversion(folder, tool, out, false, QString(), wrapper)
                               : runTool(folder, tool, out, false, QString(), wrapper);
        seen[side] = reader.output();
    }
    QVERIFY2(runs[1].succeeded, qPrintable(runs[1].toolLines.join('\n')));
    QVERIFY2(runs[0].succeeded, qPrintable(runs[0].reason));
    // The staging file was found, and could not be read.
    QVERIFY2(seen[0].contains(".part"), seen[0].constData());
    QVERIFY2(!seen[0].contains("read "), seen[0].constData());
    // The output as the tool leaves it, mode included; nothing left anywhere.
    QCOMPARE(describe(folders.first()), describe(folders.last()));
    QCOMPARE(entries(temporary.path()), QStringList());
}

// A program that must end at once (a second signal) removes the hidden staging files it
// made, both of them while the colour profile is added, and never a file someone else has
// put under such a name meanwhile. On FUSE, where a staging file needs a name.
void tst_OutputPlacement::hiddenNamesRemovedOnTheWayOut()
{
    if (::geteuid() != 0)
        QSKIP("Mounts file systems: needs root, as the tests run in CI");
#ifndef MORVANE_FLAKYFS
    QSKIP("Needs libfuse3 to build tests/flakyfs.c (scripts/deps.sh --test installs it)");
#endif
    QTemporaryDir dir;
    const QString backing = dir.filePath("backing");
    const QString mount = dir.filePath("mount");
    QVERIFY(QDir().mkpath(backing) && QDir().mkpath(mount));
    const FlakyMount flaky(backing, QString(), mount);
    if (!flaky.mounted())
        QSKIP("Cannot mount a FUSE file system here (needs /dev/fuse and mount rights)");
    const FileDescriptor folder(::open(path8(mount), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(folder.isOpen());
    const auto hidden = [&] {
        QStringList names;
        for (const QString &name : entries(backing)) {
            if (name.endsWith(".part"))
                names << name;
        }
        return names;
    };

    int error = 0;
    const std::unique_ptr<StagingFile> kept =
        StagingFile::create(folder.get(), path8(mount), "kept.png", &error);
    QVERIFY2(kept, strerror(error));
    QCOMPARE(kept->kind(), StagingFile::Kind::HiddenName);
    // Someone else's file now has the first staging file's name.
    const QString taken = hidden().first();
    QVERIFY(QFile::remove(QDir(backing).filePath(taken)));
    QFile other(QDir(backing).filePath(taken));
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write("someone else's") > 0);
    other.close();

    const std::unique_ptr<StagingFile> staged =
        StagingFile::create(folder.get(), path8(mount), "out.png", &error);
    QVERIFY2(staged, strerror(error));
    QStringList whileRestaged;
    // The program ends while the profile is added: the staged file and its new copy both
    // have names then. (The restaging cannot finish after that.)
    staged->restage(
        [&](int, int) {
            whileRestaged = hidden();
            StagingFile::removeAllNames();
            return true;
        },
        &error);
    QCOMPARE(whileRestaged.size(), 3);
    QCOMPARE(hidden(), QStringList{taken});
    QCOMPARE(readAll(QDir(backing).filePath(taken)), QByteArray("someone else's"));
}

QTEST_MAIN(tst_OutputPlacement)
#include "tst_outputplacement.moc"
