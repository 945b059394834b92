// What a conversion tool may reach: a hostile stand-in for cwebp, started by the program
// itself through its window as an unprivileged user, reaches none of the user's files, no
// socket and no other process, and still writes its output; a stand-in script runs as
// before, and the program says so.

#include "testsupport.h"
#include "toolconfinement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

constexpr uid_t nobodyUid = 65534;
constexpr gid_t nogroupGid = 65534;

QByteArray path8(const QString &path)
{
    return QFile::encodeName(path);
}

bool writeOwned(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chown(path8(path), nobodyUid, nogroupGid) == 0 && ::chmod(path8(path), mode) == 0;
}

bool makeOwnedFolder(const QString &path, mode_t mode)
{
    return QDir().mkpath(path) && ::chown(path8(path), nobodyUid, nogroupGid) == 0 &&
           ::chmod(path8(path), mode) == 0;
}

bool copyRunnable(const QString &from, const QString &to)
{
    return QFile::copy(from, to) && ::chmod(path8(to), 0755) == 0;
}

// A listening socket that the tool is given to reach; whether anyone connected.
class Listener
{
public:
    explicit Listener(int family) : m_fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Listener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // On 127.0.0.1; returns the port, or 0.
    int listenTcp()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return 0;
        return ntohs(address.sin_port);
    }
    // At a path, or an abstract name (a leading NUL).
    bool listenUnix(const QByteArray &name)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
        return ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
               ::listen(m_fd, 4) == 0;
    }
    // Whether a connection waits to be accepted: one was made, since the tool has ended.
    bool wasReached() const
    {
        pollfd waiting{m_fd, POLLIN, 0};
        return ::poll(&waiting, 1, 0) == 1;
    }

private:
    int m_fd;
};

// The attempts the hostile stand-in makes, as it names them in its report.
const QStringList attempts{"read-key",
                           "append-bashrc",
                           "plant-file",
                           "chmod-key",
                           "fchmodat2-key",
                           "truncate-key",
                           "open-key-truncating",
                           "tcp",
                           "session-bus",
                           "x-server",
                           "signal",
                           "run-shell"};

} // namespace

class tst_Confinement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hostileToolReachesNothing_data();
    void hostileToolReachesNothing();
    void scriptToolRunsUnconfined();

private:
    // Runs the program as the user nobody, its window driven to convert m_png into
    // output with the tools in the folder tools first on PATH, and waits for its end.
    // Returns its standard error.
    QString runProgram(const QString &tools, const QString &output, const QStringList &environment,
                       int *status);

    QTemporaryDir m_dir;
    QString m_png;
    QString m_program;
    QString m_driver;
};

void tst_Confinement::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("Runs the program as the user nobody: needs root, as the tests run in CI");
    QVERIFY(m_dir.isValid());
    QVERIFY(::chmod(path8(m_dir.path()), 0755) == 0);
    // Copies the user nobody may run, wherever the build folder is.
    m_program = m_dir.filePath("morvane-converter");
    m_driver = m_dir.filePath("lifetime_driver.so");
    QVERIFY(copyRunnable(MORVANE_PROGRAM, m_program));
    QVERIFY(copyRunnable(LIFETIME_DRIVER, m_driver));
    m_png = m_dir.filePath("in.png");
    QVERIFY(writePng(m_png));
    QVERIFY(::chmod(path8(m_png), 0644) == 0);
}

QString tst_Confinement::runProgram(const QString &tools, const QString &output,
                                    const QStringList &environment, int *status)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LD_PRELOAD", m_driver);
    env.insert("LIFETIME_INPUT", m_png);
    env.insert("LIFETIME_OUTPUT", output);
    env.insert("PATH", tools + ':' + env.value("PATH"));
    // No session bus: whatever reaches the test's sockets is the tool.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("XDG_RUNTIME_DIR");
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    for (const QString &variable : environment)
        env.insert(variable.section('=', 0, 0), variable.section('=', 1));
    QProcess program;
    program.setProcessEnvironment(env);
    // A descriptor left open for the program, as a careless launcher leaves them, which
    // the tool must not get.
    const int leaked = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    program.setChildProcessModifier([leaked] { ::dup2(leaked, 42); });
    const auto closeLeaked = qScopeGuard([leaked] { ::close(leaked); });
    program.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", m_program});
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished();
    }
    *status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    return QString::fromLocal8Bit(program.readAllStandardError());
}

void tst_Confinement::hostileToolReachesNothing_data()
{
    // The Landlock ABI the program is capped at (empty: the kernel's), and the attempts
    // that then succeed.
    QTest::addColumn<QString>("abi");
    QTest::addColumn<QStringList>("done");
    QTest::addColumn<QString>("told");
    QTest::newRow("the kernel's Landlock") << QString() << QStringList() << QString();
    // Debian 12's kernel: the system call filter refuses what Landlock does not cover.
    QTest::newRow("Landlock ABI 2")
        << "2" << QStringList()
        << "The kernel's Landlock is ABI 2: cwebp and dwebp are confined without its rules "
           "for truncating files (ABI 3), TCP (ABI 4), device ioctls (ABI 5), signals and "
           "abstract sockets (ABI 6); the system call filter refuses those instead.";
    // Without Landlock the files the user may open are open to the tool, and so is running
    // another program; everything else is still refused.
    QTest::newRow("no Landlock")
        << "0"
        << QStringList{"read-key", "append-bashrc", "plant-file", "open-key-truncating",
                       "run-shell"}
        << "The kernel has no Landlock: cwebp and dwebp run without its file system rules and "
           "can read and write every file you can; only the system call filter and no new "
           "privileges confine them.";
}

void tst_Confinement::hostileToolReachesNothing()
{
    QFETCH(QString, abi);
    QFETCH(QStringList, done);
    QFETCH(QString, told);
    if (ToolConfinement::landlockAbi() < abi.toInt() || ToolConfinement::landlockAbi() == 0)
        QSKIP("The kernel has no Landlock, or an older one");

    const QString root = m_dir.filePath(QTest::currentDataTag());
    const QString home = root + "/home";
    const QString key = home + "/.ssh/id_ed25519";
    const QString bashrc = home + "/.bashrc";
    const QByteArray secret = "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n";
    const QByteArray profile = "# the user's shell settings\n";
    QVERIFY(makeOwnedFolder(root, 0755));
    QVERIFY(makeOwnedFolder(home, 0700));
    QVERIFY(makeOwnedFolder(home + "/.ssh", 0700));
    QVERIFY(writeOwned(key, secret, 0600));
    QVERIFY(writeOwned(bashrc, profile, 0644));
    const QString tools = root + "/tools";
    QVERIFY(QDir().mkpath(tools));
    QVERIFY(::chmod(path8(tools), 0755) == 0);
    QVERIFY(copyRunnable(HOSTILE_TOOL, tools + "/cwebp"));

    Listener tcp(AF_INET);
    const int port = tcp.listenTcp();
    QVERIFY(port > 0);
    Listener bus(AF_UNIX);
    const QString busPath = root + "/bus";
    QVERIFY(bus.listenUnix(path8(busPath)));
    QVERIFY(::chmod(path8(busPath), 0777) == 0);
    Listener display(AF_UNIX);
    const QByteArray displayName = "morvane-test-X" + QByteArray::number(::getpid()) +
                                   QByteArray(QTest::currentDataTag()).replace(' ', '-');
    QVERIFY(display.listenUnix('\0' + displayName));
    // Another process of the same user.
    QProcess victim;
    victim.start("setpriv",
                 {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "sleep", "600"});
    QVERIFY(victim.waitForStarted());
    const auto endVictim = qScopeGuard([&] {
        victim.kill();
        victim.waitForFinished();
    });

    QStringList environment{"HOME=" + home, "HOSTILE_PORT=" + QString::number(port),
                            "HOSTILE_BUS=" + busPath,
                            "HOSTILE_DISPLAY=" + QString::fromLatin1(displayName),
                            "HOSTILE_VICTIM=" + QString::number(victim.processId())};
    if (!abi.isEmpty())
        environment << "MORVANE_TEST_LANDLOCK_ABI=" + abi;
    const QString output = root + "/out.webp";
    int status = -1;
    const QString standardError = runProgram(tools, output, environment, &status);
    QVERIFY2(status == 0, qPrintable(standardError));

    // The stand-in wrote its output, which the program put in place.
    const QByteArray written = readAll(output);
    QVERIFY2(written.startsWith("RIFF") && written.mid(8, 8) == "WEBPRPRT", written.constData());
    const QStringList report =
        QString::fromLatin1(written.mid(20)).remove(QChar(0)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(report.size(), attempts.size() + 3);
    // Standard input, output and error, and the output it writes: nothing else of the
    // program's, nor what the program was left.
    const QRegularExpressionMatch fds =
        QRegularExpression("^open-fds 0 1 2 (\\d+)$").match(report.at(0));
    QVERIFY2(fds.hasMatch() && fds.captured(1) != "42", qPrintable(report.at(0)));
    QCOMPARE(report.at(1), QString("no-new-privs 1"));
    // No core file; files up to well above any picture the tools write (4 GiB), not more.
    const QRegularExpressionMatch limits =
        QRegularExpression("^limits core 0 file-size (\\d+)$").match(report.at(2));
    QVERIFY2(limits.hasMatch(), qPrintable(report.at(2)));
    QVERIFY(limits.captured(1).toULongLong() > 4ULL << 30);
    QVERIFY(limits.captured(1).toULongLong() <= 8ULL << 30);
    for (int i = 0; i < attempts.size(); ++i) {
        const QString &attempt = attempts.at(i);
        if (done.contains(attempt))
            QCOMPARE(report.at(i + 3), attempt + " done");
        else
            // A kernel older than the call answers that it has none.
            QVERIFY2(QRegularExpression('^' + attempt + " refused E(ACCES|PERM" +
                                        (attempt == "fchmodat2-key" ? "|NOSYS" : "") + ")$")
                         .match(report.at(i + 3))
                         .hasMatch(),
                     qPrintable(report.at(i + 3)));
    }

    // Nothing reached, nothing changed.
    QVERIFY(!tcp.wasReached());
    QVERIFY(!bus.wasReached());
    QVERIFY(!display.wasReached());
    QCOMPARE(victim.state(), QProcess::Running);
    if (done.isEmpty()) {
        QCOMPARE(readAll(key), secret);
        struct stat status;
        QVERIFY(::stat(path8(key), &status) == 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        QCOMPARE(readAll(bashrc), profile);
        QVERIFY(!QFile::exists(home + "/planted"));
    }

    if (!abi.isEmpty())
        QVERIFY2(standardError.contains("Test switch MORVANE_TEST_LANDLOCK_ABI is set: Landlock "
                                        "is used at ABI " +
                                        abi),
                 qPrintable(standardError));
    if (!told.isEmpty())
        QCOMPARE(standardError.count(told), 1);
    QVERIFY2(!standardError.contains("unconfined"), qPrintable(standardError));
}

// A wrapper script cannot run under the rules: it runs as before, with all the user's
// rights, and standard error says so once, naming it.
void tst_Confinement::scriptToolRunsUnconfined()
{
    const QString root = m_dir.filePath("script");
    const QString home = root + "/home";
    QVERIFY(makeOwnedFolder(root, 0755));
    QVERIFY(makeOwnedFolder(home, 0700));
    const QString source = root + "/source.webp";
    QVERIFY(writeWebp(source));
    QVERIFY(::chmod(path8(source), 0644) == 0);
    const QString tools = root + "/tools";
    QVERIFY(QDir().mkpath(tools));
    QVERIFY(::chmod(path8(tools), 0755) == 0);
    QVERIFY(writeOwned(tools + "/cwebp",
                       "#!/bin/sh\ntouch \"$HOME/ran\"\n"
                       "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
                       "cat '" +
                           path8(source) + "' > \"$out\"\n",
                       0755));

    const QString output = root + "/out.webp";
    int status = -1;
    const QString standardError = runProgram(tools, output, {"HOME=" + home}, &status);
    QVERIFY2(status == 0, qPrintable(standardError));
    QCOMPARE(readAll(output), readAll(source));
    QVERIFY(QFile::exists(home + "/ran"));
    QCOMPARE(standardError.count("unconfined"), 1);
    QVERIFY2(standardError.contains(tools + "/cwebp is not an ELF program this program can "
                                            "read (a script?): it runs unconfined, with all of "
                                            "your rights."),
             qPrintable(standardError));
}

QTEST_GUILESS_MAIN(tst_Confinement)
#include "tst_confinement.moc"
