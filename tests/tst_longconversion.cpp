// Long conversions in the real window: Stop (button and Escape) for each tool, progress on
// the desktop over a private session bus (the launcher signal, or Plasma's job view), and
// the notification when a long conversion ends while the window is not active.

#include "conversionjob.h"
#include "testsupport.h"
#include "window1.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace TestSupport;

namespace {

const QString launcherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString notificationsName = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString jobViewServerName = QStringLiteral("org.kde.JobViewServer");

// A stub tool's lines that set $in to its input, the argument before -o.
const QByteArray stubFindsInput = "for a; do [ \"$a\" = -o ] && break; in=$a; done\n";
// A stub cwebp that writes progress reports as cwebp does, naming its input.
QByteArray stubReports(const QByteArray &figures, const QByteArray &pause)
{
    return stubFindsInput + "for p in " + figures +
           "; do printf '[%s]: %3d %%      \\r' \"$in\" $p >&2; sleep " + pause + "; done\n";
}
// A stub cwebp that fails as cwebp does when it cannot read its input, naming it; or one
// that writes the file source as its output.
QByteArray stubFailsOrWrites(bool fails, const QString &source)
{
    if (fails)
        return stubFindsInput + "echo \"Error! Cannot read input picture file '$in'\" >&2\nexit 2";
    return "for last; do :; done\ncat '" + QFile::encodeName(source) + "' > \"$last\"";
}

// Whether a process has ended (gone, or a zombie nobody has reaped yet).
bool ended(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// The processes this one has started and that still run, by their command name.
QStringList runningChildren()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            if (pid.trimmed().isEmpty() || ended(pid.trimmed().toInt()))
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            if (comm.open(QIODevice::ReadOnly))
                names << QString::fromLocal8Bit(comm.readAll().trimmed());
        }
    }
    names.removeAll(QStringLiteral("dbus-daemon"));
    return names;
}

} // namespace

// The desktop's side of the bus, on a connection of the test's own: the dock listening for
// the launcher signal, a notification server, and Plasma's job view server, which asks to
// cancel the job at its first update.
class LauncherListener : public QObject
{
    Q_OBJECT
public:
    struct Update
    {
        QString path;
        QString uri;
        QVariantMap properties;
    };
    QList<Update> updates;

public Q_SLOTS:
    void onUpdate(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        if (arguments.size() != 2)
            return;
        updates.append({message.path(), arguments.at(0).toString(),
                        qdbus_cast<QVariantMap>(arguments.at(1).value<QDBusArgument>())});
    }
};

class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification
    {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Notification> received;

public Q_SLOTS:
    uint Notify(const QString &appName, uint, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int)
    {
        received.append({appName, icon, summary, body, actions, hints});
        return 100 + uint(received.size());
    }
    QStringList GetCapabilities()
    {
        ++asked;
        return capabilities;
    }

public:
    // How often the program asked what this server can do, as it does before it notifies.
    int asked = 0;
    QStringList capabilities = defaultCapabilities;
    static inline const QStringList defaultCapabilities{QStringLiteral("actions"),
                                                        QStringLiteral("body")};
};

// A file manager, as Nautilus, Dolphin, Nemo, Caja and Thunar offer it on the bus.
class FileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<std::pair<QStringList, QString>> shown;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        shown.append({uris, startupId});
    }
};

// Stands in for the desktop's default handler of file URLs.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class JobView : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.JobViewV3")
public:
    QList<uint> percents;
    int terminated = 0;
    // Whether the user cancels the job as soon as it shows its first figure.
    bool cancelAtFirstUpdate = true;

public Q_SLOTS:
    void update(const QVariantMap &data)
    {
        percents.append(data.value(QStringLiteral("percent")).toUInt());
        if (percents.size() == 1 && cancelAtFirstUpdate)
            Q_EMIT cancelRequested();
    }
    void terminate(uint, const QString &, const QVariantMap &) { ++terminated; }

Q_SIGNALS:
    void cancelRequested();
};

class JobViewServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.JobViewServerV2")
public:
    explicit JobViewServer(QDBusConnection bus) : m_bus(bus) {}
    // Leaves the bus as it found it, whatever the test did meanwhile.
    ~JobViewServer() override
    {
        m_bus.unregisterService(jobViewServerName);
        m_bus.unregisterObject(QStringLiteral("/JobViewServer"));
        m_bus.unregisterObject(viewPath);
    }
    // Serves Plasma's job list under its well-known name.
    bool publish()
    {
        return m_bus.registerObject(QStringLiteral("/JobViewServer"), this,
                                    QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(jobViewServerName);
    }
    static inline const QString viewPath =
        QStringLiteral("/org/kde/notificationmanager/jobs/JobView_1");
    QString desktopEntry;
    int capabilities = -1;
    JobView view;

public Q_SLOTS:
    QDBusObjectPath requestView(const QString &entry, int capabilities, const QVariantMap &)
    {
        desktopEntry = entry;
        this->capabilities = capabilities;
        m_bus.registerObject(viewPath, &view,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        return QDBusObjectPath(viewPath);
    }

private:
    QDBusConnection m_bus;
};

class tst_LongConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void buttonReadsStopWhileRunning_data();
    void buttonReadsStopWhileRunning();
    void stopEndsTheTool_data();
    void stopEndsTheTool();
    void stopGestureStartsNothing_data();
    void stopGestureStartsNothing();
    void stopDuringPlacementPlacesTheResult_data();
    void stopDuringPlacementPlacesTheResult();
    void progressOnTheLauncher_data();
    void progressOnTheLauncher();
    void plasmaJobViewCancels();
    void plasmaCancelFromAnotherConnectionIgnored();
    void notifiesOnlyWhenInactiveAndLong_data();
    void notifiesOnlyWhenInactiveAndLong();
    void stoppedLongConversionNotifiesNothing();
    void notificationTextsArePlain_data();
    void notificationTextsArePlain();
    void showInFolder_data();
    void showInFolder();
    void noBusNothingPrinted_data();
    void noBusNothingPrinted();

private:
    void fillSection(bool toPng, const QString &input, const QString &output);
    QPushButton *convertButton(bool toPng) const
    {
        return toPng ? m_window->PushButton2() : m_window->PushButton6();
    }
    // Waits for every conversion to end and returns the failure dialog, if one opened.
    QMessageBox *finishRun();
    // Lets whatever the program has sent on the bus reach the test's side.
    void settleBus();
    // Converts input to output in the lower section, for longer than the window waits before
    // it notifies, while the window elsewhere is the active one; the stub tool either fails,
    // naming its input as cwebp does, or writes a real WebP. Returns the failure dialog, if
    // one opened.
    QMessageBox *convertUnseen(const QString &input, const QString &output, bool fails,
                               QWidget *elsewhere);
    // Sends a notification server's signal.
    void sendFromServer(const QString &signal, uint id, const QString &argument);

    QProcess m_busDaemon;
    QString m_busAddress;
    QDBusConnection m_desktop{QString()};
    LauncherListener m_launcher;
    NotificationServer m_notifications;
    QTemporaryDir m_pictures;
    QString m_largePng;
    QString m_largeWebp;
    Window1 *m_window = nullptr;
};

void tst_LongConversion::initTestCase()
{
    // The session bus of the test's own, before anything in the program reaches for one.
    m_busDaemon.start(QStringLiteral("dbus-daemon"),
                      {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!m_busDaemon.waitForStarted())
        QSKIP("dbus-daemon is not installed (scripts/deps.sh --test installs package dbus)");
    QVERIFY(m_busDaemon.waitForReadyRead(10000));
    m_busAddress = QString::fromUtf8(m_busDaemon.readLine().trimmed());
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
    m_desktop = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("desktop"));
    QVERIFY(m_desktop.isConnected());
    QVERIFY(m_desktop.connect(QString(), QString(), launcherInterface, QStringLiteral("Update"),
                              &m_launcher, SLOT(onUpdate(QDBusMessage))));
    QVERIFY(m_desktop.registerObject(notificationsPath, &m_notifications,
                                     QDBusConnection::ExportAllSlots));
    QVERIFY(m_desktop.registerService(notificationsName));

    // A picture that takes the real tools a while.
    m_largePng = m_pictures.filePath("large.png");
    m_largeWebp = m_pictures.filePath("large.webp");
    QVERIFY(writePng(m_largePng, 3000, 2000));
    QCOMPARE(QProcess::execute("cwebp", {"-quiet", "-q", "50", m_largePng, "-o", m_largeWebp}), 0);
}

void tst_LongConversion::cleanupTestCase()
{
    m_busDaemon.terminate();
    m_busDaemon.waitForFinished();
}

void tst_LongConversion::init()
{
    m_window = new Window1;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->activateWindow();
    QTRY_VERIFY(m_window->isActiveWindow());
    m_launcher.updates.clear();
    m_notifications.received.clear();
    m_notifications.asked = 0;
}

void tst_LongConversion::cleanup()
{
    ConversionJob::waitForAll();
    delete m_window;
    m_window = nullptr;
}

void tst_LongConversion::fillSection(bool toPng, const QString &input, const QString &output)
{
    m_window->TextField1()->setText(toPng ? input : QString());
    m_window->TextField2()->setText(toPng ? output : QString());
    m_window->TextField3()->setText(toPng ? QString() : input);
    m_window->TextField4()->setText(toPng ? QString() : output);
    m_window->TextField5()->setText(QStringLiteral("80"));
}

QMessageBox *tst_LongConversion::finishRun()
{
    if (!QTest::qWaitFor([] { return ConversionJob::runningCount() == 0; }, 120000)) {
        QTest::qFail("the conversion did not end", __FILE__, __LINE__);
        return nullptr;
    }
    settleBus();
    return m_window->findChild<QMessageBox *>("ConversionFailed");
}

void tst_LongConversion::settleBus()
{
    // Each connection delivers in order. Once the bus has answered a call the program's
    // connection makes now, whatever the program sent before has been passed on; once the
    // desktop's side has the answer to a call of its own, it has had all that as well.
    QCoreApplication::processEvents();
    const auto busId = [] {
        return QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetId");
    };
    QDBusConnection::sessionBus().call(busId());
    QDBusPendingCallWatcher answered(m_desktop.asyncCall(busId()));
    QTRY_VERIFY(answered.isFinished());
    QCoreApplication::processEvents();
}

// --- Stop --------------------------------------------------------------------------------

void tst_LongConversion::buttonReadsStopWhileRunning_data()
{
    QTest::addColumn<bool>("toPng");
    QTest::addColumn<QString>("accessibleAtRest");
    QTest::addColumn<QString>("accessibleRunning");
    QTest::newRow("WebP to PNG") << true << "Convert the WebP file to PNG"
                                 << "Stop converting the WebP file to PNG";
    QTest::newRow("PNG to WebP") << false << "Convert the PNG file to WebP"
                                 << "Stop converting the PNG file to WebP";
}

void tst_LongConversion::buttonReadsStopWhileRunning()
{
    QFETCH(bool, toPng);
    QFETCH(QString, accessibleAtRest);
    QFETCH(QString, accessibleRunning);
    const StubTools tools(toPng ? "dwebp" : "cwebp", "exec sleep 600");
    QTemporaryDir dir;
    fillSection(toPng, m_largePng, dir.filePath("out"));
    QPushButton *button = convertButton(toPng);
    const QRect atRest = button->geometry();
    const auto name = [&] {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    QCOMPARE(button->text(), QStringLiteral("Convert"));
    QCOMPARE(name(), accessibleAtRest);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(ConversionJob::runningCount(), 1);
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Stop"));
    QCOMPARE(name(), accessibleRunning);
    QVERIFY(button->width() >= button->sizeHint().width());
    // The other section's button is as it was.
    QCOMPARE(convertButton(!toPng)->text(), QStringLiteral("Convert"));

    // In every language the window speaks, Stop is said in it and fits its button.
    for (const QString &language : languages) {
        const Language translation(language);
        QVERIFY(translation.loaded());
        Window1 translated;
        translated.show();
        QVERIFY(QTest::qWaitForWindowExposed(&translated));
        translated.TextField1()->setText(m_largePng);
        translated.TextField2()->setText(dir.filePath("out"));
        translated.TextField3()->setText(m_largePng);
        translated.TextField4()->setText(dir.filePath("out"));
        QPushButton *other = toPng ? translated.PushButton2() : translated.PushButton6();
        const QString convert = other->text();
        const QRect otherAtRest = other->geometry();
        QTest::mouseClick(other, Qt::LeftButton);
        QVERIFY2(other->text() != QStringLiteral("Stop") && other->text() != convert,
                 qPrintable(language + ": " + other->text()));
        QVERIFY2(other->width() >= other->sizeHint().width(), qPrintable(language));
        // A shorter Stop ("Stopp" beside "Konvertieren") does not make the button jump.
        QVERIFY2(other->width() >= otherAtRest.width(), qPrintable(language));
        // A screen reader user says what the button shows to press it.
        QVERIFY2(other->accessibleName().startsWith(other->text()),
                 qPrintable(other->accessibleName()));
        QTest::mouseClick(other, Qt::LeftButton);
        QTRY_COMPARE(other->text(), convert);
        QCOMPARE(other->geometry(), otherAtRest);
    }

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(finishRun(), nullptr);
    QCOMPARE(button->text(), QStringLiteral("Convert"));
    QCOMPARE(name(), accessibleAtRest);
    QCOMPARE(button->geometry(), atRest);
}

void tst_LongConversion::stopEndsTheTool_data()
{
    // The section; the stub for its tool (none: the real tool on a large picture), which
    // notes its own process and the one it starts in the file PIDS; how Stop is given; what
    // the tool's child writes to the file GOT of the signal it got (empty: nothing asked).
    QTest::addColumn<bool>("toPng");
    QTest::addColumn<QByteArray>("stub");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QByteArray>("got");

    const QByteArray hangs = "echo $$ > PIDS.part\nsleep 600 &\necho $! >> PIDS.part\n"
                             "mv PIDS.part PIDS\nwait\n";
    // Ends only by SIGKILL, and its child too, which inherits the ignored SIGTERM.
    const QByteArray ignoresTerm = "trap '' TERM\n" + hangs;
    // The child notes its process once it is ready for SIGTERM.
    const auto withChild = [](const QByteArray &child) {
        return "echo $$ > PIDS.part\nsh -c '" + child + "' &\nwait\n";
    };
    // The tool dies of SIGTERM; its child ignores it, and ends only by SIGKILL.
    const QByteArray childIgnoresTerm =
        withChild("trap \"\" TERM; echo $$ >> PIDS.part; mv PIDS.part PIDS; exec sleep 600");
    // The child says which signal came first, and ends.
    const QByteArray childTellsTerm =
        withChild("trap \"echo TERM > GOT; exit 0\" TERM; echo $$ >> PIDS.part; "
                  "mv PIDS.part PIDS; sleep 600 & wait");
    for (const bool toPng : {true, false}) {
        const char *tool = toPng ? "dwebp" : "cwebp";
        for (const bool escape : {false, true}) {
            const char *how = escape ? "Escape" : "button";
            QTest::addRow("%s hangs with a child, %s", tool, how)
                << toPng << hangs << escape << QByteArray();
            QTest::addRow("%s ignores SIGTERM, %s", tool, how)
                << toPng << ignoresTerm << escape << QByteArray();
            QTest::addRow("real %s, large picture, %s", tool, how)
                << toPng << QByteArray() << escape << QByteArray();
        }
        QTest::addRow("%s dies of SIGTERM, its child ignores it", tool)
            << toPng << childIgnoresTerm << false << QByteArray();
        QTest::addRow("%s hangs with a child that tells the signal it got", tool)
            << toPng << childTellsTerm << false << QByteArray("TERM\n");
    }
}

void tst_LongConversion::stopEndsTheTool()
{
    QFETCH(bool, toPng);
    QFETCH(QByteArray, stub);
    QFETCH(bool, escape);
    QFETCH(QByteArray, got);
    QTemporaryDir dir;
    const QString pids = dir.filePath("pids/PIDS");
    const QString gotFile = dir.filePath("pids/GOT");
    QVERIFY(QDir(dir.path()).mkdir("pids"));
    stub.replace("PIDS", QFile::encodeName(pids)).replace("GOT", QFile::encodeName(gotFile));
    const QString tool = toPng ? "dwebp" : "cwebp";
    auto stubs = std::make_unique<StubTools>(tool, stub);
    // The temporary folder the program and the tool see.
    QTemporaryDir temporary;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    const auto restoreTmp = qScopeGuard([&] { qputenv("TMPDIR", savedTmp); });

    const QString output = dir.filePath(toPng ? "out.png" : "out.webp");
    QFile existing(output);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    const QStringList before = entries(dir.path());

    fillSection(toPng, toPng ? m_largeWebp : m_largePng, output);
    QPushButton *button = convertButton(toPng);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(ConversionJob::runningCount(), 1);
    QList<pid_t> started;
    if (!stub.isEmpty()) {
        QTRY_VERIFY(QFile::exists(pids));
        for (const QByteArray &pid : readAll(pids).split('\n')) {
            if (!pid.isEmpty())
                started << pid.toInt();
        }
        QCOMPARE(started.size(), 2);
    } else {
        QVERIFY(runningChildren().contains(tool));
    }

    QElapsedTimer stopping;
    stopping.start();
    if (escape)
        QTest::keyClick(m_window, Qt::Key_Escape);
    else
        QTest::mouseClick(button, Qt::LeftButton);
    // No failure dialog: the user asked for it.
    QCOMPARE(finishRun(), nullptr);
    // Politely, then for sure, within 3 s, with everything the tool started.
    QVERIFY2(stopping.elapsed() < 3000, qPrintable(QString::number(stopping.elapsed())));
    for (const pid_t pid : std::as_const(started))
        QTRY_VERIFY2(ended(pid), qPrintable(QString::number(pid)));
    QTRY_COMPARE(runningChildren(), QStringList());
    // SIGTERM reached the whole group, not the tool alone.
    if (!got.isEmpty())
        QCOMPARE(readAll(gotFile), got);
    QCOMPARE(readAll(output), QByteArray("keep me"));
    QCOMPARE(entries(dir.path()), before);
    QCOMPARE(entries(temporary.path()), QStringList());
    QCOMPARE(button->text(), QStringLiteral("Convert"));

    // The button acts as Convert again, and the next conversion works.
    stubs.reset();
    const QString small = dir.filePath(toPng ? "small.webp" : "small.png");
    QVERIFY(toPng ? writeWebp(small) : writePng(small));
    fillSection(toPng, small, output);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(finishRun(), nullptr);
    QVERIFY(readAll(output).startsWith(toPng ? "\x89PNG" : "RIFF"));
}

void tst_LongConversion::stopGestureStartsNothing_data()
{
    // The section; how many more clicks follow Stop once the tool has ended; whether one
    // comes first while the stopped tool is still ending (it ignores SIGTERM).
    QTest::addColumn<bool>("toPng");
    QTest::addColumn<int>("clicksAfterEnd");
    QTest::addColumn<bool>("whileEnding");
    for (const bool toPng : {true, false}) {
        const char *tool = toPng ? "dwebp" : "cwebp";
        QTest::addRow("%s, double click", tool) << toPng << 1 << false;
        QTest::addRow("%s, burst of clicks", tool) << toPng << 5 << false;
        QTest::addRow("%s, a click while the tool ends, then a double click", tool)
            << toPng << 1 << true;
    }
}

// The presses that make up a Stop gesture start nothing, however soon the tool has ended:
// the output the user chose to keep stays. A press after the gesture converts again.
void tst_LongConversion::stopGestureStartsNothing()
{
    QFETCH(bool, toPng);
    QFETCH(int, clicksAfterEnd);
    QFETCH(bool, whileEnding);
    QTemporaryDir dir;
    const QString input = dir.filePath(toPng ? "in.webp" : "in.png");
    const QString source = dir.filePath(toPng ? "source.png" : "source.webp");
    QVERIFY(toPng ? writeWebp(input) : writePng(input));
    QVERIFY(toPng ? writePng(source) : writeWebp(source));
    // The first run lasts until it is stopped; any later one writes its picture at once.
    const QByteArray runs = QFile::encodeName(dir.filePath("runs"));
    const StubTools tools(toPng ? "dwebp" : "cwebp",
                          "echo run >> '" + runs + "'\n" + "if [ \"$(wc -l < '" + runs +
                              "')\" -gt 1 ]; then\n" + "    for last; do :; done\n    cat '" +
                              QFile::encodeName(source) + "' > \"$last\"\n    exit 0\nfi\n" +
                              (whileEnding ? "trap '' TERM\n" : "") + "sleep 600 &\nwait\n");
    const QString output = dir.filePath(toPng ? "out.png" : "out.webp");
    QFile existing(output);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    fillSection(toPng, input, output);

    // The desktop's double-click interval takes in clicks as far apart as the test's (each
    // click's events are stamped QTest::mouseDoubleClickInterval after the one before), so
    // Qt makes the second press of two a double click, as a user's quick second click is.
    QStyleHints *hints = QGuiApplication::styleHints();
    const int savedInterval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(2 * QTest::mouseDoubleClickInterval);
    const auto restoreInterval =
        qScopeGuard([&] { hints->setMouseDoubleClickInterval(savedInterval); });
    QPushButton *button = convertButton(toPng);
    QWindow *window = m_window->windowHandle();
    const QPoint at = button->mapTo(m_window, button->rect().center());
    const auto click = [&](int delay = -1) {
        QTest::mouseClick(window, Qt::LeftButton, {}, at, delay);
    };

    click(2 * hints->mouseDoubleClickInterval());
    QCOMPARE(ConversionJob::runningCount(), 1);
    QTRY_VERIFY(QFile::exists(QString::fromLocal8Bit(runs)));
    click();
    if (whileEnding) {
        // Long after Stop, but while the tool is still ending.
        click(2 * hints->mouseDoubleClickInterval());
        QCOMPARE(ConversionJob::runningCount(), 1);
    }
    QTRY_COMPARE(button->text(), QStringLiteral("Convert"));
    QCOMPARE(ConversionJob::runningCount(), 0);
    for (int i = 0; i < clicksAfterEnd; ++i) {
        click();
        QCOMPARE(ConversionJob::runningCount(), 0);
        QCOMPARE(button->text(), QStringLiteral("Convert"));
    }
    QCOMPARE(finishRun(), nullptr);
    QCOMPARE(readAll(output), QByteArray("keep me"));
    QCOMPARE(readAll(QString::fromLocal8Bit(runs)), QByteArray("run\n"));

    // A click after the interval is the user's next conversion.
    click(2 * hints->mouseDoubleClickInterval());
    QCOMPARE(ConversionJob::runningCount(), 1);
    QCOMPARE(finishRun(), nullptr);
    QCOMPARE(readAll(output), readAll(source));
}

void tst_LongConversion::stopDuringPlacementPlacesTheResult_data()
{
    QTest::addColumn<bool>("toPng");
    QTest::addColumn<bool>("escape");
    QTest::newRow("WebP to PNG, button") << true << false;
    QTest::newRow("WebP to PNG, Escape") << true << true;
    QTest::newRow("PNG to WebP, button") << false << false;
    QTest::newRow("PNG to WebP, Escape") << false << true;
}

// Once the tool has finished, Stop does what Quit does: the result being put in place is
// finished, and the output is the new one, whole.
void tst_LongConversion::stopDuringPlacementPlacesTheResult()
{
    QFETCH(bool, toPng);
    QFETCH(bool, escape);
    QTemporaryDir dir;
    const QString source = dir.filePath(toPng ? "source.png" : "source.webp");
    const QString input = dir.filePath(toPng ? "in.webp" : "in.png");
    QVERIFY(toPng ? writePng(source) : writeWebp(source));
    QVERIFY(toPng ? writeWebp(input) : writePng(input));
    // The tool runs until the test releases it.
    const QString release = dir.filePath("release");
    StubTools tools;
    tools.addWaiting(toPng ? "dwebp" : "cwebp", release, source);
    const QString output = dir.filePath(toPng ? "out.png" : "out.webp");
    QFile existing(output);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("the old picture");
    existing.close();
    fillSection(toPng, input, output);
    QPushButton *button = convertButton(toPng);
    QTest::mouseClick(button, Qt::LeftButton);

    // Meanwhile another program takes a lease on the output: once the tool has finished,
    // the placement waits for it to give way, as the tool would. The lease's holder is told
    // by SIGIO, which this test ignores, and /proc/locks shows the lease breaking.
    const auto savedSigio = ::signal(SIGIO, SIG_IGN);
    const auto restoreSigio = qScopeGuard([&] { ::signal(SIGIO, savedSigio); });
    const int leased = ::open(QFile::encodeName(output).constData(), O_RDONLY);
    QVERIFY(leased >= 0);
    const auto closeLeased = qScopeGuard([&] { ::close(leased); });
    if (::fcntl(leased, F_SETLEASE, F_RDLCK) != 0) {
        QFile(release).open(QIODevice::WriteOnly);
        QSKIP(qPrintable("no lease can be taken here: " + qt_error_string(errno)));
    }
    // This lease's line in /proc/locks, found by the file's inode.
    struct stat leasedFile = {};
    QCOMPARE(::fstat(leased, &leasedFile), 0);
    const QByteArray inode = ':' + QByteArray::number(qulonglong(leasedFile.st_ino)) + ' ';
    const auto leaseBreaking = [&] {
        QFile locks(QStringLiteral("/proc/locks"));
        if (!locks.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : locks.readAll().split('\n')) {
            if (line.contains(inode) && line.contains("LEASE") && line.contains("BREAKING"))
                return true;
        }
        return false;
    };
    QVERIFY(!leaseBreaking());
    QVERIFY(QFile(release).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(leaseBreaking(), 20000);

    if (escape)
        QTest::keyClick(m_window, Qt::Key_Escape);
    else
        QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(ConversionJob::runningCount(), 1);
    QCOMPARE(::fcntl(leased, F_SETLEASE, F_UNLCK), 0);

    QCOMPARE(finishRun(), nullptr);
    QCOMPARE(readAll(output), readAll(source));
    QCOMPARE(entries(dir.path()),
             (QStringList{QFileInfo(input).fileName(), QFileInfo(output).fileName(), "release",
                          QFileInfo(source).fileName()}));
    QCOMPARE(button->text(), QStringLiteral("Convert"));
}

// --- Progress ------------------------------------------------------------------------------

void tst_LongConversion::progressOnTheLauncher_data()
{
    // The section; a stub for its tool (none: the real tool on a large picture); whether the
    // test stops it once progress shows; the dialog's tool lines, if it fails; the input's
    // name (none: the large picture); the highest progress shown (-1: not checked).
    QTest::addColumn<bool>("toPng");
    QTest::addColumn<QByteArray>("stub");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QStringList>("toolLines");
    QTest::addColumn<QString>("inputName");
    QTest::addColumn<double>("highest");

    // Reports as cwebp writes them, naming its input as it was given it.
    const auto reports = [](const QByteArray &figures) {
        return stubReports(figures, "0.2");
    };
    const QByteArray fails = "echo 'Error! Cannot encode picture as WebP' >&2\n"
                             "echo 'Error code: 6 (PARTITION0_OVERFLOW: Partition #0 is too big)' "
                             ">&2\nexit 6";
    const QStringList failureLines{"Error! Cannot encode picture as WebP",
                                   "Error code: 6 (PARTITION0_OVERFLOW: Partition #0 is too big)"};
    QTest::newRow("real cwebp") << false << QByteArray() << false << QStringList() << QString()
                                << -1.0;
    QTest::newRow("cwebp fails after its reports")
        << false << reports("5 20 60") + fails << false << failureLines << QString() << 0.6;
    QTest::newRow("cwebp stopped") << false << reports("5 20 60") + "exec sleep 600" << true
                                   << QStringList() << QString() << -1.0;
    // Its last line without a line end, right after a report.
    QTest::newRow("cwebp fails after its reports, last line without a line end")
        << false << reports("5 20 60") + "printf 'Error! Cannot encode picture as WebP' >&2\nexit 6"
        << false << QStringList{"Error! Cannot encode picture as WebP"} << QString() << 0.6;
    // dwebp reports no progress: nothing is shown rather than a made-up figure.
    QTest::newRow("real dwebp") << true << QByteArray() << false << QStringList() << QString()
                                << -1.0;
    // A later pass may start its count again: the desktop keeps the highest figure.
    QTest::newRow("cwebp's figure falls back")
        << false
        << reports("5 60 20 80") + "for last; do :; done\ncat '" + QFile::encodeName(m_largeWebp) +
               "' > \"$last\""
        << false << QStringList() << QString() << 0.8;
    // A name made of what reports are made of: its reports are whole, and it fakes none.
    QTest::newRow("a name with line ends, '%' and ': '")
        << false << reports("5 20 60") + fails << false << failureLines
        << "pic\r[pic]:  99 %  \rx: 7 %\n.png" << 0.6;
}

void tst_LongConversion::progressOnTheLauncher()
{
    QFETCH(bool, toPng);
    QFETCH(QByteArray, stub);
    QFETCH(bool, stop);
    QFETCH(QStringList, toolLines);
    QFETCH(QString, inputName);
    QFETCH(double, highest);
    std::unique_ptr<StubTools> stubs;
    if (!stub.isEmpty())
        stubs = std::make_unique<StubTools>(toPng ? "dwebp" : "cwebp", stub);
    QTemporaryDir dir;
    QString input = toPng ? m_largeWebp : m_largePng;
    if (!inputName.isEmpty()) {
        QVERIFY(QFile::copy(input, dir.filePath(inputName)));
        input = dir.filePath(inputName);
    }
    fillSection(toPng, input, dir.filePath(toPng ? "out.png" : "out.webp"));
    QCOMPARE(toPng ? m_window->TextField1()->text() : m_window->TextField3()->text(), input);
    QTest::mouseClick(convertButton(toPng), Qt::LeftButton);
    if (stop) {
        QTRY_VERIFY(!m_launcher.updates.isEmpty());
        QTest::mouseClick(convertButton(toPng), Qt::LeftButton);
    }
    QMessageBox *box = finishRun();
    QCOMPARE(box != nullptr, !toolLines.isEmpty());
    if (box) {
        // The tool's last real lines, and no progress report among them.
        const QStringList lines = box->informativeText().split('\n');
        for (const QString &line : toolLines)
            QVERIFY2(lines.contains(line), qPrintable(box->informativeText()));
        QVERIFY2(!box->informativeText().contains('%') && !box->informativeText().contains('[') &&
                     !box->informativeText().contains('\r'),
                 qPrintable(box->informativeText()));
        box->close();
    }

    if (toPng) {
        QCOMPARE(m_launcher.updates.size(), 0);
        return;
    }
    // Rising, at most one signal per whole percent, shown until the end and then hidden.
    const auto &updates = m_launcher.updates;
    QVERIFY(updates.size() >= 2);
    QVERIFY2(updates.size() <= 102, qPrintable(QString::number(updates.size())));
    double last = -1;
    for (qsizetype i = 0; i < updates.size(); ++i) {
        const auto &update = updates.at(i);
        QVERIFY2(QRegularExpression("^/com/canonical/unity/launcherentry/\\d+$")
                     .match(update.path)
                     .hasMatch(),
                 qPrintable(update.path));
        QCOMPARE(update.uri, QStringLiteral("application://org.morvane.Converter.desktop"));
        const bool lastOne = i == updates.size() - 1;
        QCOMPARE(update.properties.value("progress-visible").toBool(), !lastOne);
        if (lastOne)
            break;
        const double progress = update.properties.value("progress").toDouble();
        QVERIFY2(progress > last && progress <= 1.0, qPrintable(QString::number(progress)));
        last = progress;
    }
    if (highest >= 0)
        QCOMPARE(last, highest);
}

// On Plasma the conversion is a job in Plasma's list instead, and Plasma's cancel stops it
// as Stop does.
void tst_LongConversion::plasmaJobViewCancels()
{
    JobViewServer server(m_desktop);
    QVERIFY(server.publish());
    const StubTools tools("cwebp", stubReports("5 20", "0.3") + "exec sleep 600");
    QTemporaryDir dir;
    const QString output = dir.filePath("out.webp");
    fillSection(false, m_largePng, output);
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    QCOMPARE(finishRun(), nullptr);
    QCOMPARE(server.desktopEntry, QStringLiteral("org.morvane.Converter"));
    // Killable: Plasma offers to cancel it.
    QVERIFY(server.capabilities & 0x0001);
    QCOMPARE(server.view.percents, QList<uint>{20});
    QTRY_COMPARE(server.view.terminated, 1);
    QCOMPARE(m_launcher.updates.size(), 0);
    QVERIFY(!QFile::exists(output));
    QCOMPARE(entries(dir.path()), QStringList());
    QCOMPARE(m_window->PushButton6()->text(), QStringLiteral("Convert"));
}

// Another program on the bus sends Plasma's cancelRequested on the path of the program's
// job view: only Plasma, which made the view, can cancel; the conversion goes on.
void tst_LongConversion::plasmaCancelFromAnotherConnectionIgnored()
{
    JobViewServer server(m_desktop);
    server.view.cancelAtFirstUpdate = false;
    QVERIFY(server.publish());
    QTemporaryDir dir;
    const QString source = dir.filePath("source.webp");
    QVERIFY(writeWebp(source));
    const QString go = dir.filePath("go");
    // Reports until released, so that the view gets figures once the program listens.
    const StubTools tools("cwebp", stubFindsInput + "p=1\nwhile [ ! -e '" + QFile::encodeName(go) +
                                       "' ]; do printf '[%s]: %3d %%      \\r' \"$in\" $p >&2; "
                                       "p=$((p % 90 + 1)); sleep 0.1; done\n"
                                       "for last; do :; done\ncat '" +
                                       QFile::encodeName(source) + "' > \"$last\"");
    const QString output = dir.filePath("out.webp");
    fillSection(false, m_largePng, output);
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    // The view is there, and the program listens on it: it updates the view only then.
    QTRY_VERIFY_WITH_TIMEOUT(!server.view.percents.isEmpty(), 20000);

    QDBusConnection other = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("other"));
    const auto closeOther =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("other")); });
    QVERIFY(other.isConnected());
    QVERIFY(other.send(QDBusMessage::createSignal(JobViewServer::viewPath, "org.kde.JobViewV3",
                                                  "cancelRequested")));
    // Once the bus has answered a later call of that connection, it has passed the signal
    // on; settleBus() lets it reach the program.
    other.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetId"));
    settleBus();
    QCOMPARE(ConversionJob::runningCount(), 1);
    QCOMPARE(m_window->PushButton6()->text(), QStringLiteral("Stop"));

    QFile release(go);
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    QCOMPARE(finishRun(), nullptr);
    QCOMPARE(readAll(output), readAll(source));
    QTRY_COMPARE(server.view.terminated, 1);
}

// --- Notifications -----------------------------------------------------------------------

void tst_LongConversion::notifiesOnlyWhenInactiveAndLong_data()
{
    // Whether another window is active when the conversion ends; how long the tool takes;
    // whether it fails; the notification's category (none: no notification).
    QTest::addColumn<bool>("inactive");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("category");
    QTest::newRow("active, long") << false << 4 << false << QString();
    QTest::newRow("inactive, short") << true << 0 << false << QString();
    QTest::newRow("inactive, short failure") << true << 0 << true << QString();
    QTest::newRow("inactive, long") << true << 4 << false << "transfer.complete";
    QTest::newRow("inactive, long failure") << true << 4 << true << "transfer.error";
}

void tst_LongConversion::notifiesOnlyWhenInactiveAndLong()
{
    QFETCH(bool, inactive);
    QFETCH(int, seconds);
    QFETCH(bool, fails);
    QFETCH(QString, category);
    QTemporaryDir dir;
    const QString source = dir.filePath("source.webp");
    QVERIFY(writeWebp(source, 200, 100));
    const QString input = dir.filePath("in.png");
    QVERIFY(writePng(input, 200, 100));
    const QByteArray wait = "sleep " + QByteArray::number(seconds) + "\n";
    // A failing tool names its input as cwebp does.
    const StubTools tools("cwebp", wait + stubFailsOrWrites(fails, source));
    const QString output = dir.filePath("picture.webp");
    fillSection(false, input, output);

    QWidget elsewhere;
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    if (inactive) {
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_VERIFY(!m_window->isActiveWindow());
    }
    QMessageBox *box = finishRun();
    QCOMPARE(box != nullptr, fails);
    if (category.isEmpty()) {
        QCOMPARE(m_notifications.asked, 0);
        QCOMPARE(m_notifications.received.size(), 0);
        return;
    }
    QTRY_COMPARE(m_notifications.received.size(), 1);
    const auto &sent = m_notifications.received.first();
    QCOMPARE(sent.hints.value("desktop-entry").toString(), QStringLiteral("org.morvane.Converter"));
    QCOMPARE(sent.hints.value("category").toString(), category);
    QVERIFY(sent.actions.contains("default"));
    if (fails) {
        // Which file failed, and why in the tool's words, with names, not paths; the dialog
        // shows the whole. A failure offers nothing but the window.
        QCOMPARE(sent.summary, QStringLiteral("in.png could not be converted to WebP"));
        QCOMPARE(sent.body, QStringLiteral("Error! Cannot read input picture file 'in.png'"));
        QCOMPARE(sent.actions, (QStringList{"default", "Show"}));
    } else {
        QCOMPARE(sent.actions,
                 (QStringList{"default", "Show", "show-in-folder", "Show in Folder"}));
        QVERIFY2(sent.summary.contains("picture.webp"), qPrintable(sent.summary));
        const QLocale locale;
        for (const QString &file : {output, input}) {
            const QString size =
                locale.formattedDataSize(QFileInfo(file).size(), 1, QLocale::DataSizeSIFormat);
            QVERIFY2(sent.body.contains(size), qPrintable(sent.body + " / " + size));
        }
    }

    // Its default action brings the window to the front.
    if (box)
        box->close();
    elsewhere.activateWindow();
    QTRY_VERIFY(!m_window->isActiveWindow());
    QDBusMessage invoked = QDBusMessage::createSignal(notificationsPath, notificationsName,
                                                      QStringLiteral("ActionInvoked"));
    invoked << 101u << QStringLiteral("default");
    QVERIFY(m_desktop.send(invoked));
    QTRY_VERIFY(m_window->isActiveWindow());
}

// A long conversion stopped from Plasma's job list while the window is not active: the
// user asked for it, so no notification comes, as for Stop in the window.
void tst_LongConversion::stoppedLongConversionNotifiesNothing()
{
    JobViewServer server(m_desktop);
    server.view.cancelAtFirstUpdate = false;
    QVERIFY(server.publish());
    const StubTools tools("cwebp", stubReports("$(seq 90)", "0.1") + "exec sleep 600");
    QTemporaryDir dir;
    const QString output = dir.filePath("out.webp");
    fillSection(false, m_largePng, output);

    QWidget elsewhere;
    QElapsedTimer running;
    running.start();
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    elsewhere.show();
    elsewhere.activateWindow();
    QTRY_VERIFY(!m_window->isActiveWindow());
    QTRY_VERIFY_WITH_TIMEOUT(!server.view.percents.isEmpty(), 20000);
    // Long enough for a notification, had it ended otherwise.
    QTRY_VERIFY_WITH_TIMEOUT(running.elapsed() > 4000, 10000);
    Q_EMIT server.view.cancelRequested();
    QCOMPARE(finishRun(), nullptr);
    QVERIFY(!m_window->isActiveWindow());
    QCOMPARE(m_notifications.received.size(), 0);
    QVERIFY(!QFile::exists(output));
    QCOMPARE(entries(dir.path()), QStringList());
}

QMessageBox *tst_LongConversion::convertUnseen(const QString &input, const QString &output,
                                               bool fails, QWidget *elsewhere)
{
    QTemporaryDir sources;
    const QString source = sources.filePath("source.webp");
    if (!writeWebp(source, 200, 100) || !writePng(input, 200, 100))
        return nullptr;
    const StubTools tools("cwebp", "sleep 4\n" + stubFailsOrWrites(fails, source));
    fillSection(false, input, output);
    QTest::mouseClick(m_window->PushButton6(), Qt::LeftButton);
    elsewhere->show();
    elsewhere->activateWindow();
    if (!QTest::qWaitFor([&] { return !m_window->isActiveWindow(); }))
        return nullptr;
    return finishRun();
}

void tst_LongConversion::sendFromServer(const QString &signal, uint id, const QString &argument)
{
    QDBusMessage message = QDBusMessage::createSignal(notificationsPath, notificationsName, signal);
    message << id << argument;
    QVERIFY(m_desktop.send(message));
}

void tst_LongConversion::notificationTextsArePlain_data()
{
    // The files' names, before their extensions; whether the server reads the body as
    // markup; whether the conversion fails.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("markup");
    QTest::addColumn<bool>("fails");
    QTest::newRow("a link in a name, body read as markup") << "<a href=\"#x\">y" << true << false;
    QTest::newRow("an entity and a tag, body read as markup") << "a&amp;b <i>c" << true << false;
    QTest::newRow("an entity and a tag, plain body") << "a&amp;b <i>c" << false << false;
    QTest::newRow("a line break in a name") << "two\nlines <b>" << true << false;
    QTest::newRow("a failure, a link in a name") << "<a href=\"#x\">y" << true << true;
}

// File names reach the desktop as text: escaped in a body the server reads as markup, as
// they are in a plain one, and a summary is one line.
void tst_LongConversion::notificationTextsArePlain()
{
    QFETCH(QString, name);
    QFETCH(bool, markup);
    QFETCH(bool, fails);
    if (markup)
        m_notifications.capabilities << QStringLiteral("body-markup");
    const auto restore = qScopeGuard(
        [&] { m_notifications.capabilities = NotificationServer::defaultCapabilities; });
    QTemporaryDir dir;
    QWidget elsewhere;
    QMessageBox *box =
        convertUnseen(dir.filePath(name + ".png"), dir.filePath(name + ".webp"), fails, &elsewhere);
    QCOMPARE(box != nullptr, fails);
    QTRY_COMPARE(m_notifications.received.size(), 1);
    const auto &sent = m_notifications.received.first();

    const QString oneLine = QString(name).replace('\n', ' ');
    const auto asBody = [&](QString text) {
        return markup ? text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;") : text;
    };
    if (fails) {
        QCOMPARE(sent.summary, oneLine + ".png could not be converted to WebP");
        QCOMPARE(sent.body, asBody("Error! Cannot read input picture file '" + name + ".png'"));
    } else {
        QCOMPARE(sent.summary, oneLine + ".webp is ready");
        QVERIFY2(sent.body.contains(asBody(name + ".png")), qPrintable(sent.body));
    }
    if (markup)
        QVERIFY2(!sent.body.contains('<'), qPrintable(sent.body));
    QVERIFY2(!sent.body.contains(dir.path()), qPrintable(sent.body));
    if (box)
        box->close();
}

void tst_LongConversion::showInFolder_data()
{
    // Whether a file manager is on the bus.
    QTest::addColumn<bool>("fileManager");
    QTest::newRow("a file manager on the bus") << true;
    QTest::newRow("no file manager") << false;
}

// "Show in Folder" on a success's notification asks the file manager to show the new file,
// with the activation token the server gave; without one, the desktop opens its folder.
void tst_LongConversion::showInFolder()
{
    QFETCH(bool, fileManager);
    FileManager manager;
    const QString managerName = QStringLiteral("org.freedesktop.FileManager1");
    if (fileManager) {
        QVERIFY(m_desktop.registerObject("/org/freedesktop/FileManager1", &manager,
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(m_desktop.registerService(managerName));
    }
    const auto unregister = qScopeGuard([&] {
        m_desktop.unregisterService(managerName);
        m_desktop.unregisterObject("/org/freedesktop/FileManager1");
    });
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const auto unsetHandler = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });

    QTemporaryDir dir;
    // A name that a URI must encode.
    const QString output = dir.filePath("a picture #1.webp");
    QWidget elsewhere;
    QCOMPARE(convertUnseen(dir.filePath("in.png"), output, false, &elsewhere), nullptr);
    QTRY_COMPARE(m_notifications.received.size(), 1);
    QVERIFY(m_notifications.received.first().actions.contains("show-in-folder"));
    const uint id = 100 + m_notifications.received.size();

    sendFromServer("ActivationToken", id, "token-7");
    sendFromServer("ActionInvoked", id, "show-in-folder");
    if (fileManager) {
        QTRY_COMPARE(manager.shown.size(), 1);
        const QStringList uris = manager.shown.first().first;
        QCOMPARE(uris.size(), 1);
        QVERIFY2(uris.first().startsWith("file:///") && !uris.first().contains(' ') &&
                     !uris.first().contains('#'),
                 qPrintable(uris.first()));
        QCOMPARE(QUrl(uris.first(), QUrl::StrictMode).toLocalFile(), output);
        QCOMPARE(manager.shown.first().second, QStringLiteral("token-7"));
        settleBus();
        QCOMPARE(catcher.opened, QList<QUrl>());
    } else {
        QTRY_COMPARE(catcher.opened.size(), 1);
        QCOMPARE(catcher.opened.first(), QUrl::fromLocalFile(dir.path()));
    }
    // Showing the file leaves the window where it is.
    QVERIFY(!m_window->isActiveWindow());
}

// --- Without a bus -------------------------------------------------------------------------

void tst_LongConversion::noBusNothingPrinted_data()
{
    // The program's environment: the session bus address (UNSET: none at all).
    QTest::addColumn<QString>("address");
    QTest::newRow("no session bus") << "UNSET";
    QTest::newRow("a bus address nobody answers") << "unix:path=/nonexistent/bus";
    QTest::newRow("a bus where nobody listens") << "PRIVATE";
}

// The program converts as ever, waits for nothing and prints nothing, whatever the bus.
void tst_LongConversion::noBusNothingPrinted()
{
    QFETCH(QString, address);
    QTemporaryDir dir;
    const QString output = dir.filePath("out.webp");
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A runtime folder without the usual bus socket in it.
    QTemporaryDir runtime;
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    QProcess lonelyBus;
    if (address == "UNSET") {
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
    } else if (address == "PRIVATE") {
        lonelyBus.start("dbus-daemon",
                        {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        QVERIFY(lonelyBus.waitForReadyRead(10000));
        environment.insert("DBUS_SESSION_BUS_ADDRESS",
                           QString::fromUtf8(lonelyBus.readLine().trimmed()));
    } else {
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    }
    program.setProcessEnvironment(environment);
    program.start(LIFETIME_PROGRAM, {m_largePng, output, "quit"});
    QVERIFY(program.waitForFinished(120000));
    lonelyBus.terminate();
    lonelyBus.waitForFinished();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Nothing but the offscreen platform's own note on every window of a fixed size.
    QStringList printed =
        withoutConfinementNotes(QString::fromLocal8Bit(program.readAllStandardError())).split('\n');
    printed.removeAll("This plugin does not support propagateSizeHints()");
    printed.removeAll(QString());
    QCOMPARE(printed, QStringList());
    QVERIFY(readAll(output).startsWith("RIFF"));
}

QTEST_MAIN(tst_LongConversion)
#include "tst_longconversion.moc"
