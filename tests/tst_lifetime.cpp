// How the program ends, and that it always does: SIGINT, SIGTERM and SIGHUP end it at once
// and leave no tool and no staging file behind; a tool never outlives the program; a tool
// that makes no progress is stopped, in the window and after Quit, and one waiting for a
// disk is not; a conversion that fails after Quit shows in the exit status; ending during
// the placement leaves the output whole.

#include "conversionjob.h"
#include "testsupport.h"
#include "window1.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

using namespace TestSupport;
using namespace std::chrono_literals;

class tst_Lifetime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stuckToolIsStopped_data();
    void stuckToolIsStopped();
    void busyToolIsNotStopped_data();
    void busyToolIsNotStopped();
    void toolThatMayYetFinishIsNotStopped_data();
    void toolThatMayYetFinishIsNotStopped();
    void toolWaitingForDiskIsNotStopped();
    void slowFlushIsWaitedForWhileWindowOpen();
    void outputPipeNobodyReads();

    void programDiesOfSignal_data();
    void programDiesOfSignal();
    void signalEndsRunningConversion_data();
    void signalEndsRunningConversion();
    void secondSignalEndsAtOnce_data();
    void secondSignalEndsAtOnce();
    void exitRemovesStagingFile_data();
    void exitRemovesStagingFile();
    void endAfterQuit_data();
    void endAfterQuit();
    void endWhileOutputLeased_data();
    void endWhileOutputLeased();
    void endDuringPlacement_data();
    void endDuringPlacement();
    void flushOutlivesProgramGroupSignal_data();
    void flushOutlivesProgramGroupSignal();
    void windowOpensWhateverTheBus_data();
    void windowOpensWhateverTheBus();
};

namespace {

const QByteArray keepMe = "keep me";

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray quoted(const QString &path)
{
    return '\'' + QFile::encodeName(path) + '\'';
}

// A stub body that records the tool's process id in pidFile (whole, in one step).
QByteArray recordPid(const QString &pidFile)
{
    return "echo $$ > " + quoted(pidFile + ".new") + " && mv " + quoted(pidFile + ".new") + ' ' +
           quoted(pidFile) + '\n';
}

pid_t recordedPid(const QString &pidFile)
{
    return readAll(pidFile).trimmed().toInt();
}

// The fields of /proc/PID/stat from the state on, or none once the process has gone.
QList<QByteArray> processStat(pid_t pid)
{
    const QByteArray line = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd < 0 ? QList<QByteArray>() : line.mid(nameEnd + 2).split(' ');
}

// A process that has ended but was not reaped yet (its new parent may never reap it)
// counts as gone.
bool isAlive(pid_t pid)
{
    const QList<QByteArray> fields = processStat(pid);
    return !fields.isEmpty() && fields.first() != "Z" && fields.first() != "X";
}

double cpuSeconds(pid_t pid)
{
    const QList<QByteArray> fields = processStat(pid);
    if (fields.size() < 13)
        return 0;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / ::sysconf(_SC_CLK_TCK);
}

// A child of process parent (this one by default) with the given command name, or 0 if
// there is none.
pid_t childNamed(const QByteArray &name, pid_t parent = ::getpid())
{
    const QStringList processes = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &process : processes) {
        const QByteArray line = readAll("/proc/" + process + "/stat");
        const qsizetype nameStart = line.indexOf('(');
        const qsizetype nameEnd = line.lastIndexOf(')');
        if (nameStart < 0 || nameEnd < nameStart ||
            line.mid(nameStart + 1, nameEnd - nameStart - 1) != name)
            continue;
        if (processStat(process.toInt()).value(1).toInt() == parent)
            return process.toInt();
    }
    return 0;
}

// A read-only loop device over a file, detached once nothing holds it open any more.
struct LoopDevice
{
    ~LoopDevice() { close(); }
    // Closing waits for the reads under way.
    void close()
    {
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    }
    // Returns why it could not be made, or an empty string.
    QString attach(const QString &file)
    {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0)
            return "/dev/loop-control: " + qt_error_string(errno);
        const auto closeControl = qScopeGuard([control] { ::close(control); });
        const int backing = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (backing < 0)
            return file + ": " + qt_error_string(errno);
        const auto closeBacking = qScopeGuard([backing] { ::close(backing); });
        // Another program may take the free device first.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0)
                return "no free loop device: " + qt_error_string(errno);
            path = QStringLiteral("/dev/loop%1").arg(number);
            fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return path + ": " + qt_error_string(errno);
            if (::ioctl(fd, LOOP_SET_FD, backing) == 0) {
                loop_info64 info = {};
                info.lo_flags = LO_FLAGS_AUTOCLEAR;
                if (::ioctl(fd, LOOP_SET_STATUS64, &info) != 0)
                    return path + ": " + qt_error_string(errno);
                return QString();
            }
            const int error = errno;
            ::close(std::exchange(fd, -1));
            if (error != EBUSY)
                return path + ": " + qt_error_string(error);
        }
        return "every loop device is busy";
    }

    QString path;
    int fd = -1;
};

// A disk whose reads wait until they are let through, as a slow optical drive or USB stick
// that does not answer: a loop device over the file "disk" of slowfs, which holds the
// bytes of a file and answers no read until the file "go" beside it exists.
struct StalledDisk
{
    ~StalledDisk() { release(); }
    // Returns why it cannot be made here, or an empty string.
    QString start(const QString &source, const QString &folder)
    {
#ifndef SLOW_FS
        Q_UNUSED(source);
        Q_UNUSED(folder);
        return "needs libfuse3 (Debian package libfuse3-dev) when the tests are built";
#else
        go = folder + "/go";
        mountPoint = folder + "/slow";
        if (!QDir().mkpath(mountPoint))
            return "cannot make " + mountPoint;
        slowFs.start(SLOW_FS, {source, go, mountPoint});
        if (!QTest::qWaitFor(
                [&] {
                    return QFileInfo::exists(mountPoint + "/disk") ||
                           slowFs.state() == QProcess::NotRunning;
                },
                20000) ||
            slowFs.state() == QProcess::NotRunning) {
            return "Cannot mount a FUSE file system here: " +
                   QString::fromLocal8Bit(slowFs.readAllStandardError().trimmed());
        }
        if (const QString error = loop.attach(mountPoint + "/disk"); !error.isEmpty())
            return "Cannot make a loop device here: " + error;
        return QString();
#endif
    }
    QString path() const
    {
        return loop.path;
    }
    // Lets the reads through, then takes the device and the file system away.
    void release()
    {
        if (slowFs.state() == QProcess::NotRunning)
            return;
        writeFile(go, QByteArray());
        loop.close();
        slowFs.terminate();
        if (!slowFs.waitForFinished(10000))
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }

    QString go;
    QString mountPoint;
    QProcess slowFs;
    LoopDevice loop;
};

// A read lease on a file, held by this process as a file server or an indexer would hold
// it, and never given up: the kernel tells this process of a writer (SIGIO, ignored here)
// and takes the lease away itself after its lease-break time.
struct HeldLease
{
    ~HeldLease()
    {
        if (fd >= 0)
            ::close(fd);
        ::sigaction(SIGIO, &previous, nullptr);
    }
    // Returns why it cannot be taken here, or an empty string.
    QString take(const QString &path)
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGIO, &ignore, &previous);
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat status = {};
        if (fd < 0 || ::fstat(fd, &status) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
            return "Cannot take a lease here (fs.leases-enable is 0?): " + qt_error_string(errno);
        inode = status.st_ino;
        return QString();
    }
    // The lease's line in /proc/locks ("ACTIVE", or "BREAKING" once a writer has come), or
    // nothing once the kernel has taken it away.
    QByteArray state() const
    {
        const QList<QByteArray> lines = readAll("/proc/locks").split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 5 && fields.at(1) == "LEASE" &&
                fields.at(5).endsWith(':' + QByteArray::number(quint64(inode))))
                return fields.at(2);
        }
        return QByteArray();
    }

    int fd = -1;
    ino_t inode = 0;
    struct sigaction previous = {};
};

// The flush or write of a file in folder that a thread of process pid is held in.
QByteArray heldWriteOf(pid_t pid, const QString &folder)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray line = readAll(tasks + '/' + task + "/stat");
        if (line.mid(line.lastIndexOf(')') + 2, 1) != "t")
            continue;
        const QByteArray call = readAll(tasks + '/' + task + "/syscall").trimmed();
        const QList<QByteArray> fields = call.split(' ');
        const int number = fields.value(0).toInt();
        if (fields.size() < 2 ||
            (number != SYS_fsync && number != SYS_fdatasync && number != SYS_pwrite64))
            continue;
        bool ok = false;
        const int fd = fields.at(1).toInt(&ok, 16);
        const QString file =
            QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd));
        if (ok && file.startsWith(folder))
            return call;
    }
    return QByteArray();
}

// The flush or write of a file in folder that a thread of process pid, or of a child that
// flushes for it, is held in by strace (which delays these calls, in children too), as
// /proc gives the call with its arguments; empty if none.
QByteArray heldWrite(pid_t pid, const QString &folder)
{
    QList<pid_t> processes{pid};
    for (const QString &process : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (processStat(process.toInt()).value(1).toInt() == pid)
            processes << process.toInt();
    }
    for (const pid_t process : processes) {
        if (const QByteArray call = heldWriteOf(process, folder); !call.isEmpty())
            return call;
    }
    return QByteArray();
}

// A PNG of noise, which cwebp cannot make small: its WebP takes several of the copy's
// writes.
bool writeNoise(const QString &path, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(side);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = 0xff000000 | (random.generate() & 0xffffff);
    }
    return image.save(path, "PNG");
}

// The signals a process has a handler for, from /proc/PID/status.
quint64 caughtSignals(qint64 pid)
{
    const QList<QByteArray> lines = readAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

// A line of /proc/PID/status, such as "SigBlk", as it stands there.
QByteArray statusField(qint64 pid, const QByteArray &name)
{
    const QList<QByteArray> lines = readAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return QByteArray();
}

// What each open descriptor of process pid leads to, sorted.
QStringList descriptorTargets(qint64 pid)
{
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    QStringList targets;
    for (const QString &name :
         descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(descriptors.filePath(name)).constData(),
                                          target.data(), target.size());
        target.truncate(qMax<ssize_t>(0, length));
        targets << QFile::decodeName(target);
    }
    targets.sort();
    return targets;
}

constexpr quint64 bit(int signalNumber)
{
    return quint64(1) << (signalNumber - 1);
}

// Starts program headless, or on the X display given, with the default action for the
// signals under test whatever the test inherited (a background job ignores SIGINT), and
// SIGHUP ignored if asked; in a process group of its own if asked, as a terminal starts
// a program in the foreground.
void startProgram(QProcess &process, const QString &program, const QStringList &arguments,
                  bool ignoreHangUp = false, const QString &display = QString(),
                  bool ownGroup = false)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", display.isEmpty() ? "offscreen" : "xcb");
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([ignoreHangUp, ownGroup] {
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signalNumber, SIG_DFL);
        if (ignoreHangUp)
            ::signal(SIGHUP, SIG_IGN);
        if (ownGroup)
            ::setpgid(0, 0);
    });
    process.start(program, arguments);
}

// Starts the program itself, headless, with lifetime_driver loaded into it: it starts a PNG
// to WebP conversion of input into output in the window, then chooses File > Quit.
void startDrivenProgram(QProcess &process, const QString &input, const QString &output)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LD_PRELOAD", LIFETIME_DRIVER);
    environment.insert("LIFETIME_INPUT", input);
    environment.insert("LIFETIME_OUTPUT", output);
    // In the sanitizer build the driver, built with it too, is loaded before the program's
    // sanitizer runtime.
    if (environment.contains("ASAN_OPTIONS")) {
        environment.insert("ASAN_OPTIONS",
                           environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    }
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] {
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signalNumber, SIG_DFL);
    });
    process.start(MORVANE_PROGRAM, {});
}

// Starts an X server (Xvfb) on a display nobody uses; returns its name, or nothing where it
// did not start.
QString startDisplay(QProcess &display)
{
    // Xvfb picks a free display and writes its number.
    display.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp"});
    QByteArray number;
    if (!display.waitForStarted() ||
        !QTest::qWaitFor([&] { return (number += display.readAllStandardOutput()).endsWith('\n'); },
                         20000))
        return QString();
    return ':' + QString::fromLatin1(number.trimmed());
}

// Whether process pid holds open a file in folder that has no name yet: a staging file.
bool holdsUnnamedFile(qint64 pid, const QString &folder)
{
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    const QStringList names =
        descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(descriptors.filePath(name)).constData(),
                                          target.data(), target.size());
        target.truncate(qMax<ssize_t>(0, length));
        if (target.startsWith(QFile::encodeName(folder) + "/#") && target.endsWith(" (deleted)"))
            return true;
    }
    return false;
}

// Starts a conversion that is taken to be stuck after 1 s without progress; the spy sees
// it finish.
std::unique_ptr<QSignalSpy> startJob(const ConversionRequest &request)
{
    ConversionJob::setProgressTimeoutOfNewJobs(1s);
    auto *job = new ConversionJob(request);
    auto finished = std::make_unique<QSignalSpy>(job, &ConversionJob::finished);
    job->start();
    return finished;
}

ConversionOutcome outcomeOf(const QSignalSpy &finished)
{
    return finished.first().first().value<ConversionOutcome>();
}

// A temporary folder with an output file that exists already, alone in the folder "out",
// so that anything left beside it shows.
struct ExistingOutput
{
    explicit ExistingOutput(const QString &name)
    {
        if (!QDir(dir.path()).mkdir("out"))
            qFatal("cannot make a folder in %s", qPrintable(dir.path()));
        output = dir.filePath("out/" + name);
        writeFile(output, keepMe);
    }
    QString filePath(const QString &name) const { return dir.filePath(name); }
    // Writes the PNG "in.png" beside the folder, and the WebP the tool makes of it by hand
    // as "source.webp", which stub tools copy.
    bool writeInputAndSource() const
    {
        return writePng(filePath("in.png")) &&
               QProcess::execute(
                   "cwebp", {"-quiet", filePath("in.png"), "-o", filePath("source.webp")}) == 0;
    }
    // Whether the output is as it was and nothing else is in its folder.
    bool untouched() const
    {
        return readAll(output) == keepMe && entries(dir.filePath("out")).size() == 1;
    }

    QTemporaryDir dir;
    QString output;
};

// Whether a hidden staging file may be left beside an output that was kept: one whose flush
// never returned, which the program left to its flushing child.
enum class HiddenFile
{
    None,
    MayStay
};

// Whether standard error may hold more than what the program is expected to tell.
enum class ToldElse
{
    Allowed,
    Nothing
};

// The program has ended after Quit: with status, having told each of told on standard error
// (and, with ToldElse::Nothing and nothing to tell, having written nothing there); the
// output holds source where the conversion succeeded, else it is untouched.
void checkEnded(QProcess &program, const ExistingOutput &existing, const QString &source,
                int status, const QStringList &told, ToldElse toldElse,
                HiddenFile hidden = HiddenFile::None)
{
    // A stand-in script runs unconfined, which the program says; nothing else is told.
    const QString standardError =
        withoutConfinementNotes(QString::fromLocal8Bit(program.readAllStandardError()));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    if (told.isEmpty() && toldElse == ToldElse::Nothing)
        QCOMPARE(standardError, QString());
    for (const QString &text : told)
        QVERIFY2(standardError.contains(text), qPrintable(standardError));
    if (status == 0) {
        QCOMPARE(readAll(existing.output), readAll(source));
        QCOMPARE(entries(existing.filePath("out")), QStringList{"out.webp"});
    } else if (hidden == HiddenFile::MayStay) {
        QCOMPARE(readAll(existing.output), keepMe);
        for (const QString &entry : entries(existing.filePath("out"))) {
            QVERIFY2(entry == "out.webp" ||
                         (entry.startsWith(".out.webp.") && entry.endsWith(".part")),
                     qPrintable(entry));
        }
    } else {
        QVERIFY(existing.untouched());
    }
}

} // namespace

void tst_Lifetime::stuckToolIsStopped_data()
{
    QTest::addColumn<bool>("toPng");
    QTest::addColumn<QString>("tool");
    QTest::newRow("dwebp") << true << "dwebp";
    QTest::newRow("cwebp") << false << "cwebp";
}

void tst_Lifetime::stuckToolIsStopped()
{
    QFETCH(bool, toPng);
    QFETCH(QString, tool);

    // The real tool, given a FIFO that nobody writes as its input, waits in open() for
    // ever without using the processor.
    const ExistingOutput existing(toPng ? "out.png" : "out.webp");
    const QString input = existing.filePath(toPng ? "in.webp" : "in.png");
    QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);

    Window1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPushButton *convert = toPng ? window.PushButton2() : window.PushButton6();
    typeText(toPng ? window.TextField1() : window.TextField3(), input);
    typeText(toPng ? window.TextField2() : window.TextField4(), existing.output);
    if (!toPng)
        typeText(window.TextField5(), "80");
    ConversionJob::setProgressTimeoutOfNewJobs(1s);
    QTest::mouseClick(convert, Qt::LeftButton);
    QCOMPARE(ConversionJob::runningCount(), 1);

    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(box = window.findChild<QMessageBox *>("ConversionFailed"), 20000);
    QTRY_VERIFY(box->isVisible());
    QVERIFY2(box->informativeText().contains(
                 tool + " made no progress for 1 s; is the input a pipe or a device?"),
             qPrintable(box->informativeText()));
    // The section can be used again; the output and the FIFO are as they were.
    QVERIFY(convert->isEnabled());
    QCOMPARE(ConversionJob::runningCount(), 0);
    QVERIFY(existing.untouched());
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(input).constData(), &status), 0);
    QVERIFY(S_ISFIFO(status.st_mode));
}

void tst_Lifetime::busyToolIsNotStopped_data()
{
    // input: a regular file, or a device, whose progress is watched; windowGone: the
    // program was quit, and every tool is watched.
    QTest::addColumn<bool>("deviceInput");
    QTest::addColumn<bool>("windowGone");
    QTest::newRow("regular files") << false << false;
    QTest::newRow("device input") << true << false;
    QTest::newRow("regular files, window gone") << false << true;
}

void tst_Lifetime::busyToolIsNotStopped()
{
    QFETCH(bool, deviceInput);
    QFETCH(bool, windowGone);

    // A tool that computes for longer than the progress timeout, then writes its output.
    QTemporaryDir dir;
    const QString source = dir.filePath("source.png");
    QVERIFY(writePng(source));
    const QString pidFile = dir.filePath("pid");
    const QString go = dir.filePath("go");
    StubTools tools;
    tools.add("dwebp", recordPid(pidFile) + "while [ ! -e " + quoted(go) +
                           " ]; do :; done\nfor last; do :; done\ncat " + quoted(source) +
                           " > \"$last\"");

    const QString output = dir.filePath("out.png");
    const QString input = deviceInput ? QStringLiteral("/dev/zero") : dir.filePath("in.webp");
    const auto finished = startJob(ConversionRequest::webpToPng(input, output));
    QVERIFY(finished->isValid());
    QTRY_VERIFY(recordedPid(pidFile) > 0);
    const pid_t tool = recordedPid(pidFile);
    if (windowGone) {
        // As main() waits once the window has gone; the tool is released from there.
        QTimer release;
        release.callOnTimeout([&] {
            if (cpuSeconds(tool) >= 2.5)
                writeFile(go, QByteArray());
        });
        release.start(50);
        QVERIFY(ConversionJob::waitForAll());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(cpuSeconds(tool) >= 2.5 || !finished->isEmpty(), 60000);
        QVERIFY(finished->isEmpty());
        writeFile(go, QByteArray());
    }
    QVERIFY(finished->wait(20000) || !finished->isEmpty());
    const auto outcome = outcomeOf(*finished);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    QCOMPARE(readAll(output), readAll(source));
}

void tst_Lifetime::toolThatMayYetFinishIsNotStopped_data()
{
    // input: a regular file, or a device, whose progress is watched.
    QTest::addColumn<bool>("deviceInput");
    QTest::addColumn<QByteArray>("stub");

    // Waiting for a slow disk or network folder looks the same from outside.
    QTest::newRow("idle, regular files") << false << QByteArray("sleep 3\n");
    // Stopped by its user (kill -STOP, a debugger), resumed by the test.
    QTest::newRow("stopped, device input") << true << QByteArray("kill -STOP $$\n");
}

// A tool that uses no processor time for longer than the progress time but will finish:
// run by hand it would, so it is not cut short.
void tst_Lifetime::toolThatMayYetFinishIsNotStopped()
{
    QFETCH(bool, deviceInput);
    QFETCH(QByteArray, stub);

    QTemporaryDir dir;
    const QString source = dir.filePath("source.png");
    QVERIFY(writePng(source));
    const QString pidFile = dir.filePath("pid");
    StubTools tools;
    tools.add("dwebp", recordPid(pidFile) + stub + "for last; do :; done\ncat " + quoted(source) +
                           " > \"$last\"");

    const QString output = dir.filePath("out.png");
    const QString input = deviceInput ? QStringLiteral("/dev/zero") : dir.filePath("in.webp");
    const auto finished = startJob(ConversionRequest::webpToPng(input, output));
    QVERIFY(finished->isValid());
    QTRY_VERIFY(recordedPid(pidFile) > 0);
    const pid_t tool = recordedPid(pidFile);
    if (deviceInput) {
        QTRY_COMPARE(processStat(tool).value(0), QByteArray("T"));
        // Stopped for well over the progress time.
        QVERIFY(!finished->wait(2500));
        ::kill(tool, SIGCONT);
    }
    QVERIFY(finished->wait(20000));
    const auto outcome = outcomeOf(*finished);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    QCOMPARE(readAll(output), readAll(source));
}

// A tool that reads a device whose reads stall, such as a slow optical drive or a USB stick,
// waits for the disk (state D) without using the processor: it is working, and is not
// stopped. The real dwebp reads a loop device over a file whose reads stall.
void tst_Lifetime::toolWaitingForDiskIsNotStopped()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.webp");
    QVERIFY(writeWebp(source));
    const QString expected = dir.filePath("expected.png");
    QCOMPARE(QProcess::execute("dwebp", {"-quiet", source, "-o", expected}), 0);
    StalledDisk disk;
    if (const QString error = disk.start(source, dir.path()); !error.isEmpty())
        QSKIP(qPrintable(error));

    const QString output = dir.filePath("out.png");
    const auto finished = startJob(ConversionRequest::webpToPng(disk.path(), output));
    QVERIFY(finished->isValid());
    pid_t tool = 0;
    QTRY_VERIFY_WITH_TIMEOUT((tool = childNamed("dwebp")) > 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(processStat(tool).value(0), QByteArray("D"), 20000);
    // Waiting for well over the progress time.
    QVERIFY(!finished->wait(2500));
    QCOMPARE(processStat(tool).value(0), QByteArray("D"));

    writeFile(disk.go, QByteArray());
    QVERIFY(finished->wait(20000));
    const auto outcome = outcomeOf(*finished);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    QCOMPARE(readAll(output), readAll(expected));
}

// The result's flush takes many times the progress time, as on a slow USB stick or network
// folder (a FUSE folder whose flushes wait until the test lets them through): with the
// window open, the user gets the result however long it takes; only a program that was
// quit gives the flush up.
void tst_Lifetime::slowFlushIsWaitedForWhileWindowOpen()
{
    QTemporaryDir dir;
    const QString backing = dir.filePath("backing");
    const QString folder = dir.filePath("slow");
    QVERIFY(QDir().mkpath(backing) && QDir().mkpath(folder));
    writeFile(QDir(backing).filePath("out.webp"), keepMe);
    const QString go = dir.filePath("go");
    const FlakyMount slow(backing, "holdfsync=" + go, folder);
    // Whatever happens, the flush is let through before the file system goes.
    const auto release = qScopeGuard([&] { writeFile(go, QByteArray()); });
    if (!slow.mounted())
        QSKIP("Cannot mount the test file system here (needs libfuse3 when the tests are built, "
              "/dev/fuse and mount rights)");
    const QString input = dir.filePath("in.png");
    QVERIFY(writePng(input));

    const auto finished =
        startJob(ConversionRequest::pngToWebp("80", input, QDir(folder).filePath("out.webp")));
    QVERIFY(finished->isValid());
    // The flushing child of this process, waiting in fsync().
    const auto flushing = [] {
        const QStringList processes = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &process : processes) {
            if (processStat(process.toInt()).value(1).toInt() == ::getpid() &&
                readAll("/proc/" + process + "/syscall")
                    .startsWith(QByteArray::number(SYS_fsync) + ' '))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(flushing() || !finished->isEmpty(), 30000);
    QVERIFY(finished->isEmpty());
    // Held for five times the progress time.
    QElapsedTimer held;
    held.start();
    QTRY_VERIFY_WITH_TIMEOUT(!finished->isEmpty() || held.elapsed() > 5000, 20000);
    QVERIFY2(finished->isEmpty(),
             qPrintable(finished->isEmpty() ? QString() : outcomeOf(*finished).reason));
    QVERIFY(flushing());

    writeFile(go, QByteArray());
    QVERIFY(finished->wait(30000) || !finished->isEmpty());
    const auto outcome = outcomeOf(*finished);
    QVERIFY2(outcome.succeeded, qPrintable(outcome.reason));
    QVERIFY(readAll(QDir(backing).filePath("out.webp")).startsWith("RIFF"));
    QCOMPARE(entries(backing), QStringList{"out.webp"});
}

// The real tool waits in open() for a reader of its output FIFO: the message points at
// the output, not the input.
void tst_Lifetime::outputPipeNobodyReads()
{
    QTemporaryDir dir;
    const QString input = dir.filePath("in.png");
    QVERIFY(writePng(input));
    const QString output = dir.filePath("out.webp");
    QCOMPARE(::mkfifo(QFile::encodeName(output).constData(), 0600), 0);

    const auto finished =
        startJob(ConversionRequest::pngToWebp(QStringLiteral("80"), input, output));
    QVERIFY(finished->isValid());
    QVERIFY(finished->wait(20000));
    const auto outcome = outcomeOf(*finished);
    QVERIFY(!outcome.succeeded);
    QCOMPARE(outcome.reason,
             QStringLiteral("cwebp made no progress for 1 s; is the output a pipe nobody reads?"));
    // The FIFO stays as it was, and nothing is left beside it.
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(output).constData(), &status), 0);
    QVERIFY(S_ISFIFO(status.st_mode));
    QCOMPARE(entries(dir.path()), QStringList{"in.png"});
}

void tst_Lifetime::programDiesOfSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("hangUpIgnored");
    QTest::newRow("SIGINT") << SIGINT << false;
    QTest::newRow("SIGTERM") << SIGTERM << false;
    QTest::newRow("SIGHUP") << SIGHUP << false;
    // Started with nohup: SIGHUP stays ignored, and SIGTERM still ends the program.
    QTest::newRow("SIGHUP under nohup") << SIGHUP << true;
}

void tst_Lifetime::programDiesOfSignal()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, hangUpIgnored);

    QProcess program;
    startProgram(program, MORVANE_PROGRAM, {}, hangUpIgnored);
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const quint64 handled = bit(SIGINT) | bit(SIGTERM) | (hangUpIgnored ? quint64(0) : bit(SIGHUP));
    QTRY_COMPARE_WITH_TIMEOUT(caughtSignals(program.processId()) & (handled | bit(SIGHUP)), handled,
                              20000);

    ::kill(program.processId(), signalNumber);
    if (hangUpIgnored)
        ::kill(program.processId(), SIGTERM);
    QVERIFY(program.waitForFinished(20000));
    // Whoever started it sees it die of the signal (QProcess gives its number as the
    // exit code of a crash).
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), hangUpIgnored ? SIGTERM : signalNumber);
}

void tst_Lifetime::signalEndsRunningConversion_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    // Nothing can be removed then, but the tool still goes with the program.
    QTest::newRow("SIGKILL") << SIGKILL;
}

void tst_Lifetime::signalEndsRunningConversion()
{
    QFETCH(int, signalNumber);

    const ExistingOutput existing("out.webp");
    const QString pidFile = existing.filePath("pid");
    StubTools tools("cwebp", recordPid(pidFile) + "exec sleep 1000");

    QProcess program;
    startProgram(program, LIFETIME_PROGRAM, {existing.filePath("in.png"), existing.output, "run"});
    QTRY_VERIFY_WITH_TIMEOUT(recordedPid(pidFile) > 0, 20000);
    const pid_t tool = recordedPid(pidFile);
    QVERIFY(isAlive(tool));
    // The tool writes a staging file in the output's folder, which has no name yet.
    QVERIFY(holdsUnnamedFile(program.processId(), existing.filePath("out")));
    QVERIFY(existing.untouched());

    ::kill(program.processId(), signalNumber);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), signalNumber);
    QTRY_VERIFY(!isAlive(tool));
    // Even a program that is killed leaves nothing behind.
    QVERIFY(existing.untouched());
}

void tst_Lifetime::secondSignalEndsAtOnce_data()
{
    // call: the system call that takes 15 s, as on a slow USB stick or network folder;
    // hardLinked: the output has a second link, so that the result is written into it in
    // place; left: what the output then holds ("old", "new", or "cut" for anything);
    // whether standard error says that the output may be incomplete; hiddenName: the
    // program runs where /proc is not mounted, so that the staged file has a hidden name,
    // which the second signal's handler removes.
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<QString>("left");
    QTest::addColumn<bool>("told");
    QTest::addColumn<bool>("hiddenName");
    QTest::newRow("SIGTERM twice while the result is flushed")
        << QByteArray("fsync") << SIGTERM << SIGTERM << false << "old" << false << false;
    QTest::newRow("SIGINT after SIGTERM while writing in place")
        << QByteArray("pwrite64") << SIGTERM << SIGINT << true << "cut" << true << false;
    QTest::newRow("SIGHUP after SIGINT while flushing what was written in place")
        << QByteArray("fsync") << SIGINT << SIGHUP << true << "new" << false << false;
    QTest::newRow("SIGTERM twice while writing in place, staged under a hidden name")
        << QByteArray("pwrite64") << SIGTERM << SIGTERM << true << "cut" << true << true;
}

// The first signal's orderly ending waits for a result that is being put in place; a
// second one ends the program at once, by that signal.
void tst_Lifetime::secondSignalEndsAtOnce()
{
    QFETCH(QByteArray, call);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, hardLinked);
    QFETCH(QString, left);
    QFETCH(bool, told);
    QFETCH(bool, hiddenName);
    if (QStandardPaths::findExecutable("strace").isEmpty())
        QSKIP("strace is not installed (scripts/deps.sh --test installs it)");
    // /proc hidden in a mount namespace of the program's own.
    const QStringList withoutProc =
        QStringList{"unshare", "-m", "--propagation", "private", "sh", "-c"}
        << "mount -t tmpfs none /proc || exit 99\nexec \"$@\""
        << "sh";
    if (hiddenName && QProcess::execute("unshare", withoutProc + QStringList{"true"}) != 0)
        QSKIP("Cannot hide /proc here: a mount namespace needs CAP_SYS_ADMIN");

    const ExistingOutput existing("out.webp");
    if (hardLinked)
        QCOMPARE(::link(QFile::encodeName(existing.output).constData(),
                        QFile::encodeName(existing.filePath("second.webp")).constData()),
                 0);
    const QString input = existing.filePath("in.png");
    const QString source = existing.filePath("source.webp");
    QVERIFY(writePng(input));
    QCOMPARE(QProcess::execute("cwebp", {"-quiet", input, "-o", source}), 0);
    StubTools tools("cwebp", "for last; do :; done\ncat " + quoted(source) + " > \"$last\"");

    QProcess strace;
    const QString trace = existing.filePath("trace");
    // Only the slow call stops the traced program (--seccomp-bpf), so that it does not
    // start slowly on a busy machine.
    startProgram(strace, "strace",
                 QStringList{"-f", "--seccomp-bpf", "-qq", "-o", trace, "-e", "trace=" + call, "-e",
                             "inject=" + call + ":delay_enter=15000000"} +
                     (hiddenName ? withoutProc : QStringList()) +
                     QStringList{LIFETIME_PROGRAM, input, existing.output, "run"});
    QVERIFY(strace.waitForStarted());
    // The program, and the moment its worker waits in the slow call. strace may start a
    // child of its own first, to learn what the kernel can do, and the program may first
    // run as the wrappers that hide /proc: the program is the child that runs it.
    pid_t program = 0;
    const QByteArray number = QByteArray::number(call == "fsync" ? SYS_fsync : SYS_pwrite64);
    const QString programFile = QFileInfo(LIFETIME_PROGRAM).canonicalFilePath();
    const auto inSlowCall = [&] {
        if (program == 0) {
            const QList<QByteArray> children =
                readAll(QStringLiteral("/proc/%1/task/%1/children").arg(strace.processId()))
                    .split(' ');
            for (const QByteArray &child : children) {
                if (!child.trimmed().isEmpty() &&
                    QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child.trimmed())) ==
                        programFile)
                    program = child.trimmed().toInt();
            }
        }
        // The staged file is flushed by a child of the program, the rest by its threads.
        return program > 0 &&
               heldWrite(program, existing.dir.filePath("out")).startsWith(number + ' ');
    };
    // Whatever happens, the program does not outlive the test.
    const auto killProgram = qScopeGuard([&] {
        if (program > 0 && isAlive(program))
            ::kill(program, SIGKILL);
    });
    QTRY_VERIFY2_WITH_TIMEOUT(
        inSlowCall() || strace.state() != QProcess::Running,
        qPrintable(QString::fromLocal8Bit(strace.readAllStandardError() + readAll(trace))), 60000);
    if (strace.state() != QProcess::Running)
        QSKIP("strace cannot trace here");

    // The main thread waits for events; once the first signal is handled, it waits for the
    // worker in the slow call to finish the result (blocked on the job's lock).
    const auto mainThreadCall = [&] {
        return readAll(QStringLiteral("/proc/%1/task/%1/syscall").arg(program)).split(' ').first();
    };
    QTRY_VERIFY(mainThreadCall() != QByteArray::number(SYS_futex));
    const auto hiddenNames = [&] {
        return entries(existing.dir.filePath("out")).filter(QRegularExpression("^\\..*\\.part$"));
    };
    if (hiddenName)
        QCOMPARE(hiddenNames().size(), 1);
    ::kill(program, first);
    QTRY_COMPARE_WITH_TIMEOUT(mainThreadCall(), QByteArray::number(SYS_futex), 20000);
    QVERIFY(isAlive(program));
    ::kill(program, second);
    // Well before the slow call returns.
    QTRY_VERIFY_WITH_TIMEOUT(!isAlive(program), 5000);
    QVERIFY(strace.waitForFinished(60000));
    QCOMPARE(strace.exitStatus(), QProcess::CrashExit);
    QCOMPARE(strace.exitCode(), second);
    const QString standardError = QString::fromLocal8Bit(strace.readAllStandardError());
    const QString incomplete = "The file " + existing.output + " may now be incomplete.";
    QVERIFY2(standardError.contains(incomplete) == told, qPrintable(standardError));
    if (left == "old")
        QVERIFY(existing.untouched());
    else if (left == "new")
        QCOMPARE(readAll(existing.output), readAll(source));
    // The hidden name went with the second signal.
    if (hiddenName)
        QCOMPARE(hiddenNames(), QStringList());
}

void tst_Lifetime::exitRemovesStagingFile_data()
{
    QTest::addColumn<bool>("displayCloses");
    QTest::addColumn<int>("status");
    QTest::newRow("exit()") << false << 3;
    // At the end of the session: Qt calls exit(1) when the display connection breaks.
    QTest::newRow("X display connection closes") << true << 1;
}

void tst_Lifetime::exitRemovesStagingFile()
{
    QFETCH(bool, displayCloses);
    QFETCH(int, status);

    const ExistingOutput existing("out.webp");
    const QString pidFile = existing.filePath("pid");
    StubTools tools("cwebp", recordPid(pidFile) + "exec sleep 1000");

    QProcess display;
    QString displayName;
    if (displayCloses) {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            QSKIP("needs Xvfb (Debian package xvfb)");
        displayName = startDisplay(display);
        QVERIFY(!displayName.isEmpty());
    }

    QProcess program;
    const QString input = existing.filePath("in.png");
    startProgram(program, LIFETIME_PROGRAM,
                 displayCloses ? QStringList{input, existing.output, "run"}
                               : QStringList{input, existing.output, "exit", "-", pidFile},
                 false, displayName);
    QTRY_VERIFY_WITH_TIMEOUT(recordedPid(pidFile) > 0, 20000);
    const pid_t tool = recordedPid(pidFile);
    if (displayCloses) {
        QVERIFY(holdsUnnamedFile(program.processId(), existing.filePath("out")));
        display.terminate();
    }
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 20000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    QTRY_VERIFY(!isAlive(tool));
    QVERIFY(existing.untouched());
}

void tst_Lifetime::endAfterQuit_data()
{
    // harness: "program", the program itself as a script or a session manager starts it,
    // driven by lifetime_driver; or "stand-in", lifetime_program, which may take a short
    // progress timeout (timeout, "-" for the program's own) and a FIFO as its input.
    // situation: the input is a PNG in a "file", a "fifo" that nobody writes, or a device
    // on a "stalled disk" whose reads never come back; or a PNG in a file, the output in a
    // FUSE folder where a file's "fsync hangs" (or that of the output, which has a second
    // hard link there: "in-place fsync hangs"), or the folder's ("folder fsync hangs"). stub: the
    // cwebp that runs, most released by the file "go" once the program has quit; none for the real
    // cwebp. status: the exit status; told: what standard error says (the program itself says
    // nothing else).
    QTest::addColumn<QString>("harness");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QByteArray>("stub");
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("told");

    const QByteArray wait = "while [ ! -e go ]; do sleep 0.05; done\n";
    const QByteArray succeed = "for last; do :; done\ncat source.webp > \"$last\"";
    const QByteArray fail = "echo 'Cannot encode picture' >&2\nexit 2";
    QTest::newRow("stand-in: succeeds") << "stand-in"
                                        << "file" << wait + succeed << "-" << 0 << QStringList();
    QTest::newRow("stand-in: fails")
        << "stand-in"
        << "file" << wait + fail << "-" << 1
        << QStringList{"PNG to WebP conversion failed", "Cannot encode picture"};
    QTest::newRow("stand-in: makes no progress")
        << "stand-in"
        << "fifo" << QByteArray() << "1" << 1
        << QStringList{"PNG to WebP conversion failed",
                       "cwebp made no progress for 1 s; is the input a pipe or a device?"};
    // Stuck on regular files (a network folder whose server has gone), or stopped and
    // forgotten: with the window gone, nobody is left to wait for it.
    const QStringList stopped{"PNG to WebP conversion failed",
                              "cwebp made no progress for 1 s after the program was quit"};
    QTest::newRow("stand-in: hangs on regular files")
        << "stand-in"
        << "file" << QByteArray("exec sleep 1000") << "1" << 1 << stopped;
    QTest::newRow("stand-in: stopped on regular files")
        << "stand-in"
        << "file" << QByteArray("kill -STOP $$\nexec sleep 1000") << "1" << 1 << stopped;
    // With the program's own time: ended within 35 s of Quit.
    QTest::newRow("stand-in: hangs on regular files, the program's own time")
        << "stand-in"
        << "file" << QByteArray("exec sleep 1000") << "-" << 1
        << QStringList{"cwebp made no progress for 30 s after the program was quit"};
    // The real cwebp waits for a disk that does not answer (state D), where killing it
    // takes effect only once the disk answers: after the program's own 30 s it is given
    // up, the conversion discarded, and the program ends without it.
    QTest::newRow("program: waits for a stalled disk")
        << "program"
        << "stalled disk" << QByteArray() << "-" << 1
        << QStringList{"PNG to WebP conversion failed",
                       "cwebp made no progress for 30 s; is the input a pipe or a device?"};
    // The program's own flush of the result never returns (a network folder whose server
    // stops answering it): after the program's own 30 s it is given up, the old output
    // kept, and the program ends without it.
    QTest::newRow("program: its flush of the result never returns")
        << "program"
        << "fsync hangs" << wait + succeed << "-" << 1
        << QStringList{"PNG to WebP conversion failed",
                       "The disk did not finish writing the result for 30 s after the program "
                       "was quit"};
    // The same for the flush of an output written in place (it has a second hard link),
    // which holds what was written, and for the flush of the folder after the result was
    // renamed into place, which then stays there.
    QTest::newRow("program: its flush of what it wrote in place never returns")
        << "program"
        << "in-place fsync hangs" << wait + succeed << "-" << 1
        << QStringList{"PNG to WebP conversion failed",
                       "for 30 s after the program was quit; it may be incomplete."};
    QTest::newRow("program: its flush of the folder after the rename never returns")
        << "program"
        << "folder fsync hangs" << wait + succeed << "-" << 0 << QStringList();

    // The exit status says whether the conversion that ended after Quit succeeded, and
    // standard error why not.
    QTest::newRow("program: succeeds") << "program"
                                       << "file" << wait + succeed << "-" << 0 << QStringList();
    QTest::newRow("program: fails")
        << "program"
        << "file" << wait + fail << "-" << 1
        << QStringList{"PNG to WebP conversion failed", "cwebp ended with status 2.",
                       "Cannot encode picture"};
    QTest::newRow("program: crashes")
        << "program"
        << "file" << wait + "kill -SEGV $$"
        << "-" << 1
        << QStringList{"PNG to WebP conversion failed", "cwebp stopped before it had finished."};
}

// Quit while a conversion runs: the window goes at once, and the program ends once the
// conversion has ended, with its output in place or the old one untouched.
void tst_Lifetime::endAfterQuit()
{
    QFETCH(QString, harness);
    QFETCH(QString, situation);
    QFETCH(QByteArray, stub);
    QFETCH(QString, timeout);
    QFETCH(int, status);
    QFETCH(QStringList, told);

    const ExistingOutput existing("out.webp");
    QVERIFY(existing.writeInputAndSource());
    const QString source = existing.filePath("source.webp");
    const QString png = existing.filePath("in.png");
    StubTools tools;
    if (!stub.isEmpty())
        tools.add("cwebp", "cd " + quoted(existing.dir.path()) + '\n' + stub);
    QString inputPath = png;
    StalledDisk disk;
    std::optional<FlakyMount> mount;
    const QString backing = existing.filePath("backing");
    if (situation.endsWith("fsync hangs")) {
        QVERIFY(QDir().mkdir(backing));
        QVERIFY(QFile::rename(existing.output, backing + "/out.webp"));
        if (situation == "in-place fsync hangs")
            QCOMPARE(::link(QFile::encodeName(backing + "/out.webp").constData(),
                            QFile::encodeName(backing + "/second.webp").constData()),
                     0);
        mount.emplace(backing, situation == "folder fsync hangs" ? "hangdirfsync" : "hangfsync",
                      existing.filePath("out"));
        if (!mount->mounted())
            QSKIP("Cannot mount a FUSE file system here (needs /dev/fuse and mount rights)");
    }
    if (situation == "fifo") {
        QVERIFY(QFile::remove(png));
        QCOMPARE(::mkfifo(QFile::encodeName(png).constData(), 0600), 0);
    } else if (situation == "stalled disk") {
        if (const QString error = disk.start(png, existing.filePath("disk")); !error.isEmpty())
            QSKIP(qPrintable(error));
        inputPath = disk.path();
    }

    QProcess program;
    if (harness == "program")
        startDrivenProgram(program, inputPath, existing.output);
    else
        startProgram(program, LIFETIME_PROGRAM, {inputPath, existing.output, "quit", timeout});
    QVERIFY(program.waitForStarted());
    QByteArray standardOutput;
    QTRY_VERIFY_WITH_TIMEOUT(
        (standardOutput += program.readAllStandardOutput()).contains("quitting") ||
            program.state() == QProcess::NotRunning,
        20000);
    if (stub.contains("go")) {
        // The window has gone; the program waits for the tool.
        QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
        // A FUSE folder has no unnamed files: the staging file has its hidden name there.
        QVERIFY(mount ? readAll(existing.output) == keepMe : existing.untouched());
        writeFile(existing.filePath("go"), QByteArray());
    }
    pid_t stalledTool = 0;
    if (situation == "stalled disk") {
        QTRY_VERIFY_WITH_TIMEOUT((stalledTool = childNamed("cwebp", program.processId())) > 0,
                                 20000);
        QTRY_COMPARE_WITH_TIMEOUT(processStat(stalledTool).value(0), QByteArray("D"), 20000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 45000);
    if (situation == "in-place fsync hangs" || situation == "folder fsync hangs") {
        // What was written is there, looked at beside the mount: a flush that has not
        // returned holds the output, or its folder, locked.
        const QString standardError = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), status);
        for (const QString &text : told)
            QVERIFY2(standardError.contains(text), qPrintable(standardError));
        QCOMPARE(readAll(backing + "/out.webp"), readAll(source));
        return;
    }
    checkEnded(program, existing, source, status, told,
               harness == "program" ? ToldElse::Nothing : ToldElse::Allowed,
               mount ? HiddenFile::MayStay : HiddenFile::None);
    if (stalledTool > 0) {
        // Killed, the tool ends as soon as the disk answers, having written nothing more.
        disk.release();
        QTRY_VERIFY(!isAlive(stalledTool));
        QVERIFY(existing.untouched());
    }
}

void tst_Lifetime::endWhileOutputLeased_data()
{
    // How the program ends: SIGTERM, or Quit before the tool has finished; or the user's
    // Stop while the result waits, after which the program quits.
    QTest::addColumn<QString>("end");
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("Quit") << "Quit";
    QTest::newRow("Stop") << "Stop";
}

// Another program holds a lease on the output and does not give way. The program waits
// for it as the tool would, while someone waits for the conversion; a program that is
// ended or was quit does not wait out the kernel's lease-break time: it ends while the
// lease still holds, the old output whole and nothing beside it. Stop ends the wait at
// once as well, as Ctrl+C ends the tool's own open: the conversion is stopped, not failed.
void tst_Lifetime::endWhileOutputLeased()
{
    QFETCH(QString, end);

    const ExistingOutput existing("out.webp");
    QVERIFY(existing.writeInputAndSource());
    const QString input = existing.filePath("in.png");
    const QString pidFile = existing.filePath("pid");
    const StubTools tools("cwebp", "cd " + quoted(existing.dir.path()) + '\n' + recordPid(pidFile) +
                                       "while [ ! -e go ]; do sleep 0.05; done\n"
                                       "for last; do :; done\ncat source.webp > \"$last\"");

    QProcess program;
    const QString stop = existing.filePath("stop");
    startProgram(program, LIFETIME_PROGRAM,
                 end == "Stop"
                     ? QStringList{input, existing.output, "stop", "-", stop}
                     : QStringList{input, existing.output, end == "Quit" ? "quit" : "run"});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(recordedPid(pidFile) > 0, 20000);
    // Taken while the tool runs: the program looked at the output before it started it.
    HeldLease lease;
    if (const QString error = lease.take(existing.output); !error.isEmpty())
        QSKIP(qPrintable(error));
    QCOMPARE(lease.state(), QByteArray("ACTIVE"));
    writeFile(existing.filePath("go"), QByteArray());
    if (end != "Quit") {
        // The result waits for the lease holder.
        QTRY_COMPARE_WITH_TIMEOUT(lease.state(), QByteArray("BREAKING"), 20000);
        QVERIFY(isAlive(program.processId()));
        if (end == "SIGTERM")
            ::kill(program.processId(), SIGTERM);
        else
            writeFile(stop, QByteArray());
    }
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 60000);
    // Before the kernel took the lease away.
    QCOMPARE(lease.state(), QByteArray("BREAKING"));
    if (end == "SIGTERM") {
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), SIGTERM);
    } else if (end == "Stop") {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.readAllStandardOutput(), QByteArray("stopped\nquitting\n"));
        QCOMPARE(program.exitCode(), 0);
    } else {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString standardError = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(standardError.contains("PNG to WebP conversion failed"),
                 qPrintable(standardError));
    }
    QVERIFY(existing.untouched());
}

void tst_Lifetime::endDuringPlacement_data()
{
    // How the result is put in place: the existing output (none, a file of its own, one
    // with a second hard link); how the program ends (SIGTERM; exit(), as when the display
    // connection breaks; Quit) and during which of the delayed flushes and writes of the
    // placement (none for Quit, which comes before the conversion ends).
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("during");
    for (const char *existing : {"none", "own file", "hard link"}) {
        const char *placing = qstrcmp(existing, "none") == 0       ? "linked into place"
                              : qstrcmp(existing, "own file") == 0 ? "renamed into place"
                                                                   : "written in place";
        for (const int during : {1, 2}) {
            QTest::addRow("%s, SIGTERM during write %d", placing, during)
                << existing << "SIGTERM" << during;
        }
        QTest::addRow("%s, exit() during write 1", placing) << existing << "exit" << 1;
        QTest::addRow("%s, exit() during write 2", placing) << existing << "exit" << 2;
        QTest::addRow("%s, Quit", placing) << existing << "Quit" << 0;
    }
}

// Every flush and write of the placement takes long, as on a slow USB stick, and the
// program ends in the middle of it: the output is whole and new, and nothing is left
// beside it.
void tst_Lifetime::endDuringPlacement()
{
    QFETCH(QString, existing);
    QFETCH(QString, end);
    QFETCH(int, during);
    if (QStandardPaths::findExecutable("strace").isEmpty())
        QSKIP("strace is not installed (scripts/deps.sh --test installs it)");

    QTemporaryDir dir;
    const QString input = dir.filePath("in.png");
    QVERIFY(writeNoise(input, 1000));
    const QString folder = dir.filePath("out");
    QVERIFY(QDir(dir.path()).mkdir("out"));
    const QString output = folder + "/out.webp";
    QStringList names;
    if (existing != "none") {
        writeFile(output, "the old picture");
        names << "out.webp";
    }
    if (existing == "hard link") {
        QCOMPARE(::link(QFile::encodeName(output).constData(),
                        QFile::encodeName(folder + "/second.webp").constData()),
                 0);
        names << "second.webp";
    }
    // The result, from the tool run by hand.
    const QString expected = dir.filePath("expected.webp");
    const ConversionRequest request = ConversionRequest::pngToWebp("80", input, output);
    QCOMPARE(QProcess::execute(request.tool(), request.arguments(expected)), 0);
    QVERIFY(readAll(expected).size() > 2 * 256 * 1024);

    const QString started = dir.filePath("started");
    QStringList arguments = {"-f",
                             "-qq",
                             "-o",
                             "/dev/null",
                             "-e",
                             "trace=fsync,fdatasync,pwrite64",
                             "-e",
                             "inject=fsync,fdatasync,pwrite64:delay_enter=300000",
                             LIFETIME_PROGRAM,
                             input,
                             output};
    // LeakSanitizer cannot look for leaks in a program that is being traced (the
    // sanitizer build).
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
        arguments.prepend("-EASAN_OPTIONS=detect_leaks=0:" + qEnvironmentVariable("ASAN_OPTIONS"));
    arguments << (end == "SIGTERM" ? QStringList{"run"}
                  : end == "exit"  ? QStringList{"exit", "-", started}
                                   : QStringList{"quit"});
    QProcess strace;
    startProgram(strace, "strace", arguments);
    QVERIFY(strace.waitForStarted());
    pid_t program = 0;
    QTRY_VERIFY_WITH_TIMEOUT((program = childNamed("lifetime_progra", strace.processId())) > 0 ||
                                 strace.state() == QProcess::NotRunning,
                             20000);
    if (program == 0)
        QSKIP(qPrintable("strace cannot trace here: " + strace.readAllStandardError()));

    if (during > 0) {
        // The placement's delayed calls, each held for a while: the program ends during
        // the one asked for.
        QByteArrayList seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QByteArray call = heldWrite(program, folder);
                if (!call.isEmpty() && !seen.contains(call))
                    seen << call;
                return seen.size() >= during;
            }(),
            60000);
        if (end == "SIGTERM")
            QCOMPARE(::kill(program, SIGTERM), 0);
        else
            writeFile(started, QByteArray());
    }
    QVERIFY(strace.waitForFinished(60000));
    if (end == "Quit") {
        QCOMPARE(strace.exitStatus(), QProcess::NormalExit);
        QCOMPARE(strace.exitCode(), 0);
    }

    // The result was being put in place when the program ended: that is finished first,
    // however the program ends, so the output holds the new picture.
    const QByteArray result = readAll(output);
    QVERIFY2(result == readAll(expected),
             qPrintable(QStringLiteral("the output holds %1 bytes").arg(result.size())));
    if (existing == "hard link")
        QCOMPARE(readAll(folder + "/second.webp"), result);
    if (existing == "none")
        names << "out.webp";
    QCOMPARE(entries(folder), names);
}

void tst_Lifetime::flushOutlivesProgramGroupSignal_data()
{
    // The signal the program's whole process group gets while the result is flushed: from
    // the terminal the program was started in.
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("Ctrl+C (SIGINT)") << SIGINT;
    QTest::newRow("the terminal closes (SIGHUP)") << SIGHUP;
}

// The staged result is flushed by a child of the program, on a disk that takes its time.
// That child holds the staged file and its channel back to the program, and nothing else:
// no display or bus connection, no other file; no handler of the program's, nor a signal
// mask of its own. It is in a process group of its own: a signal to the program's group,
// which ends the program, does not end the flush, and the program finishes the result on
// its way out, as it does after a signal to the program alone.
void tst_Lifetime::flushOutlivesProgramGroupSignal()
{
    QFETCH(int, signalNumber);

    const ExistingOutput existing("out.webp");
    const QString input = existing.filePath("in.png");
    QVERIFY(writePng(input));
    // The result, from the tool run by hand.
    const QString expected = existing.filePath("expected.webp");
    const ConversionRequest request = ConversionRequest::pngToWebp("80", input, existing.output);
    QCOMPARE(QProcess::execute(request.tool(), request.arguments(expected)), 0);
    const QString backing = existing.filePath("backing");
    QVERIFY(QDir().mkdir(backing));
    QVERIFY(QFile::rename(existing.output, backing + "/out.webp"));
    const QString release = existing.filePath("release");
    FlakyMount mount(backing, "holdfsync=" + release, existing.filePath("out"));
    if (!mount.mounted())
        QSKIP("Cannot mount a FUSE file system here (needs /dev/fuse and mount rights)");
    const auto releaseFlush = qScopeGuard([&] { writeFile(release, QByteArray()); });

    QProcess program;
    startProgram(program, LIFETIME_PROGRAM, {input, existing.output, "run"}, false, QString(),
                 true);
    QVERIFY(program.waitForStarted());
    const pid_t pid = pid_t(program.processId());
    const auto killProgram = qScopeGuard([&] {
        if (isAlive(pid))
            ::kill(-pid, SIGKILL);
    });
    const QByteArray fsync = QByteArray::number(SYS_fsync) + ' ';
    pid_t flusher = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Made by a worker thread: a child that has its name.
            for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                           .entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QString children =
                    QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task);
                for (const QByteArray &child : readAll(children).split(' ')) {
                    flusher = child.toInt();
                    if (flusher > 0 &&
                        readAll(QStringLiteral("/proc/%1/syscall").arg(flusher)).startsWith(fsync))
                        return true;
                }
            }
            return false;
        }(),
        60000);

    // The staged file (a hidden one: the file system has no unnamed files) and a socket.
    const QStringList held = descriptorTargets(flusher);
    QCOMPARE(held.size(), 2);
    QVERIFY2(held.at(0).startsWith(existing.filePath("out/.out.webp.")) &&
                 held.at(0).endsWith(".part"),
             qPrintable(held.join(' ')));
    QVERIFY2(held.at(1).startsWith("socket:["), qPrintable(held.join(' ')));
    // No handler but the C library's own, for its threads (signals 32 and 33).
    QCOMPARE(caughtSignals(flusher) & ~(bit(32) | bit(33)), quint64(0));
    QVERIFY(caughtSignals(pid) & bit(SIGINT));
    QCOMPARE(statusField(flusher, "SigBlk"), statusField(pid, "SigBlk"));
    QCOMPARE(processStat(flusher).value(2).toInt(), flusher);
    QCOMPARE(processStat(pid).value(2).toInt(), pid);

    QCOMPARE(::kill(-pid, signalNumber), 0);
    // The program has taken the signal and waits for the result to be in place.
    const auto mainThreadCall = [&] {
        return readAll(QStringLiteral("/proc/%1/task/%1/syscall").arg(pid)).split(' ').first();
    };
    QTRY_VERIFY_WITH_TIMEOUT(mainThreadCall() == QByteArray::number(SYS_futex) || !isAlive(pid),
                             20000);
    QVERIFY(isAlive(flusher));
    writeFile(release, QByteArray());
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), signalNumber);
    QCOMPARE(readAll(backing + "/out.webp"), readAll(expected));
    QCOMPARE(entries(backing), QStringList{"out.webp"});
}

void tst_Lifetime::windowOpensWhateverTheBus_data()
{
    // The session bus the program is given: a bus that answers; one whose daemon was
    // stopped (SIGSTOP), which takes connections into its backlog and never answers; a
    // socket that takes connections and never speaks.
    QTest::addColumn<QString>("bus");
    QTest::newRow("a bus that answers") << "answers";
    QTest::newRow("the bus daemon is stopped") << "stopped";
    QTest::newRow("a socket that never speaks") << "silent";
}

// Qt asks the session bus while the window opens, on X11 (where the menus may go to a
// global menu bar, where the screen readers' bus is). A bus that does not answer does not
// keep the window from opening; one that does is still used, for screen readers among
// others.
void tst_Lifetime::windowOpensWhateverTheBus()
{
    QFETCH(QString, bus);
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        QSKIP("needs Xvfb (Debian package xvfb)");
    QTemporaryDir dir;
    QString address;
    QProcess daemon;
    // Connections wait in its backlog, and nobody ever reads them.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
    if (bus == "silent") {
        sockaddr_un socketAddress = {};
        socketAddress.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(dir.filePath("bus"));
        QVERIFY(size_t(path.size()) < sizeof socketAddress.sun_path);
        std::memcpy(socketAddress.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(silent, reinterpret_cast<const sockaddr *>(&socketAddress),
                        sizeof socketAddress),
                 0);
        QCOMPARE(::listen(silent, 64), 0);
        address = "unix:path=" + dir.filePath("bus");
    } else {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!daemon.waitForStarted())
            QSKIP("dbus-daemon is not installed (scripts/deps.sh --test installs package dbus)");
        QVERIFY(daemon.waitForReadyRead(10000));
        address = QString::fromUtf8(daemon.readLine().trimmed());
        if (bus == "stopped")
            QCOMPARE(::kill(pid_t(daemon.processId()), SIGSTOP), 0);
    }
    const auto endDaemon = qScopeGuard([&] {
        if (daemon.state() != QProcess::NotRunning)
            ::kill(pid_t(daemon.processId()), SIGCONT);
        daemon.terminate();
        daemon.waitForFinished();
    });

    QProcess display;
    const QString displayName = startDisplay(display);
    QVERIFY(!displayName.isEmpty());
    const auto endDisplay = qScopeGuard([&] {
        display.terminate();
        display.waitForFinished();
    });

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", displayName);
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    environment.insert("LD_PRELOAD", WINDOW_PROBE);
    // In the sanitizer build the probe, built with it too, is loaded before the program's
    // sanitizer runtime.
    if (environment.contains("ASAN_OPTIONS")) {
        environment.insert("ASAN_OPTIONS",
                           environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    }
    program.setProcessEnvironment(environment);
    program.start(MORVANE_PROGRAM, {});
    QVERIFY(program.waitForStarted());
    const auto endProgram = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    QByteArray standardError;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (standardError += program.readAllStandardError()).contains("windowprobe: first frame") ||
            program.state() == QProcess::NotRunning,
        standardError.constData(), 20000);
    QCOMPARE(program.state(), QProcess::Running);

    if (bus == "answers") {
        // The program is a client of the bus.
        QDBusConnection test = QDBusConnection::connectToBus(address, "test");
        const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus("test"); });
        QVERIFY(test.isConnected());
        const auto programOnBus = [&] {
            const QStringList names = test.interface()->registeredServiceNames();
            return std::any_of(names.begin(), names.end(), [&](const QString &name) {
                return test.interface()->servicePid(name).value() == program.processId();
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(programOnBus(), 20000);
    }
}

QTEST_MAIN(tst_Lifetime)
#include "tst_lifetime.moc"
