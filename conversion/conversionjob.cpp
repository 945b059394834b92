// ConversionJob: runs one conversion tool for one request and reports how it ended, with
// the result put in place by OutputPlacement on a worker thread. See conversionjob.h.

#include "conversionjob.h"

#include "colorprofile.h"
#include "outputcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Jobs started and not yet finished. When the program ends through exit() while some
// still run (Qt does so when the connection to the display breaks), the registry's
// destructor stops their tools and removes their staging files on the way out. It runs
// among the static destructors, after parts of Qt may have gone, so it keeps to plain
// system calls.
struct JobRegistry
{
    QList<ConversionJob *> jobs;
    ~JobRegistry();
};

namespace {

JobRegistry s_registry;

// Enough of the tool's standard error for its last lines, however much it writes.
constexpr qsizetype maxStandardError = 64 * 1024;
constexpr qsizetype maxLineLength = 300;

// Waits a little for a killed child to end, so that it writes nothing after its staging
// file is gone. A child reaped elsewhere meanwhile counts as ended.
void awaitEnd(pid_t pid)
{
    for (int i = 0; i < 200; ++i) {
        const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno != EINTR))
            return;
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

// What /proc tells of a process: the processor time it has used (user and system, in
// clock ticks), whether it is busy all the same (waiting for a processor or for a disk) or
// stopped by someone (a debugger, kill -STOP), and whether it has ended already.
struct Activity
{
    qint64 cpuTicks = 0;
    // Running, or waiting for a processor.
    bool running = false;
    bool busy = false;
    bool stopped = false;
    bool ended = false;
};

std::optional<Activity> readActivity(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may itself hold blanks and parentheses.
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // From the state (field 3 of the line) on: utime and stime are fields 14 and 15.
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    bool userOk = false;
    bool systemOk = false;
    Activity activity;
    activity.cpuTicks = fields.at(11).toLongLong(&userOk) + fields.at(12).toLongLong(&systemOk);
    activity.running = fields.at(0) == "R";
    activity.busy = activity.running || fields.at(0) == "D";
    activity.stopped = fields.at(0) == "T" || fields.at(0) == "t";
    activity.ended = fields.at(0) == "Z" || fields.at(0) == "X";
    if (!userOk || !systemOk)
        return std::nullopt;
    return activity;
}

// The bytes a process has written so far, to files, pipes and devices alike (wchar in
// /proc/PID/io): a tool whose output a slow reader takes bit by bit uses next to no
// processor time, but this grows.
std::optional<qint64> readBytesWritten(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("wchar:")) {
            bool ok = false;
            const qint64 bytes = line.mid(6).trimmed().toLongLong(&ok);
            return ok ? std::optional<qint64>(bytes) : std::nullopt;
        }
    }
    return std::nullopt;
}

// A FIFO, a socket or a device: what the tool reads from or writes to there may never come,
// or never be taken.
bool isPipeOrDevice(const QString &path)
{
    struct stat status;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0 &&
           !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

QStringList lastLines(const QString &text, int count)
{
    QStringList lines;
    const QStringList all = text.split(QLatin1Char('\n'));
    for (auto it = all.crbegin(); it != all.crend() && lines.size() < count; ++it) {
        QString line = it->trimmed();
        if (line.isEmpty())
            continue;
        if (line.size() > maxLineLength)
            line = line.left(maxLineLength) + QStringLiteral("…");
        lines.prepend(line);
    }
    return lines;
}

} // namespace

JobRegistry::~JobRegistry()
{
    for (ConversionJob *job : std::as_const(jobs)) {
        const pid_t pid = static_cast<pid_t>(job->m_process.processId());
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            awaitEnd(pid);
        }
        // A result being put in place by the worker is finished first.
        job->m_aborted = true;
        const std::lock_guard lock(job->m_placementLock);
        job->m_placement.discardStaging();
    }
}

ConversionJob::ConversionJob(const ConversionRequest &request, QObject *parent)
    : QObject(parent), m_request(request)
{
    connect(&m_process, &QProcess::errorOccurred, this, &ConversionJob::onProcessError);
    connect(&m_process, &QProcess::finished, this, &ConversionJob::onProcessFinished);
    connect(&m_process, &QProcess::readyReadStandardError, this,
            &ConversionJob::collectStandardError);
    connect(&m_process, &QProcess::started, this, [this] {
        m_toolGroup = static_cast<pid_t>(m_process.processId());
        m_sinceProgress.start();
        if (m_watched != Watched::Nothing || m_unattended)
            m_progressCheck.start();
    });
    connect(&m_concluding, &QFutureWatcher<ConversionOutcome>::finished, this,
            [this] { finish(m_concluding.result()); });
    m_progressCheck.callOnTimeout(this, &ConversionJob::checkProgress);
    setProgressTimeout(progressTimeout);
}

ConversionJob::~ConversionJob()
{
    if (m_running) {
        // Only reached if the program ends without waiting for its jobs: stop the tool
        // and leave nothing behind.
        stopTool();
        m_running = false;
        s_registry.jobs.removeOne(this);
    }
    // The worker uses this job until it returns.
    m_aborted = true;
    m_concluding.waitForFinished();
    m_placement.discardStaging();
}

void ConversionJob::setProgressTimeout(std::chrono::seconds timeout)
{
    using namespace std::chrono_literals;
    m_progressTimeout = timeout;
    // Often enough that a stuck tool is stopped soon after the time is up.
    m_progressCheck.setInterval(std::min<std::chrono::milliseconds>(1s, timeout / 4));
}

int ConversionJob::runningCount()
{
    return s_registry.jobs.size();
}

QList<ConversionJob *> ConversionJob::runningJobs()
{
    return s_registry.jobs;
}

bool ConversionJob::waitForAll()
{
    bool allSucceeded = true;
    const QObject receiver;
    for (ConversionJob *job : std::as_const(s_registry.jobs)) {
        job->watchUnattended();
        connect(job, &ConversionJob::finished, &receiver,
                [&allSucceeded](const ConversionOutcome &outcome) {
                    if (!outcome.succeeded)
                        allSucceeded = false;
                });
    }
    while (!s_registry.jobs.isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return allSucceeded;
}

void ConversionJob::abortAll()
{
    const QList<ConversionJob *> jobs = s_registry.jobs;
    for (ConversionJob *job : jobs)
        job->abort();
}

void ConversionJob::abort()
{
    stopTool();
    m_aborted = true;
    {
        // Waits for a worker that is putting the result in place.
        const std::lock_guard lock(m_placementLock);
        m_placement.discardStaging();
    }
    m_running = false;
    s_registry.jobs.removeOne(this);
    deleteLater();
}

void ConversionJob::stopTool()
{
    m_progressCheck.stop();
    m_process.disconnect(this);
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // A killed tool ends at once; waiting for it makes sure it writes nothing after its
    // staging file is removed.
    m_process.waitForFinished(2000);
}

// From now on the tool is watched whatever it reads and writes; the time without progress
// counts from here for a tool that was not watched before.
void ConversionJob::watchUnattended()
{
    if (m_unattended)
        return;
    m_unattended = true;
    if (m_process.state() != QProcess::Running)
        return;
    if (!m_progressCheck.isActive()) {
        m_cpuTicks = -1;
        m_sinceProgress.start();
        m_progressCheck.start();
    }
}

// Stops a tool that reads or writes a pipe or a device once it has used no processor time
// and written nothing for the progress timeout. A tool that waits for a processor on a busy
// machine or for a disk is not stuck, and one that someone has stopped is not either, as long
// as the window is there to show it. Once it is gone, only processor time and written bytes
// count: a tool waiting for a network folder whose server has gone, or stopped and
// forgotten, would keep the program from ending for ever.
void ConversionJob::checkProgress()
{
    const std::optional<Activity> activity = readActivity(m_process.processId());
    // A tool that has ended is reported by finished(), which follows.
    if (!activity || activity->ended)
        return;
    const std::optional<qint64> written = readBytesWritten(m_process.processId());
    const bool wrote = written && *written != m_bytesWritten;
    if (written)
        m_bytesWritten = *written;
    const bool working = m_unattended ? activity->running : activity->busy || activity->stopped;
    if (working || wrote || activity->cpuTicks != m_cpuTicks) {
        m_cpuTicks = activity->cpuTicks;
        m_sinceProgress.start();
        return;
    }
    if (m_sinceProgress.elapsed() <
        std::chrono::duration_cast<std::chrono::milliseconds>(m_progressTimeout).count())
        return;
    m_stalled = true;
    m_progressCheck.stop();
    // finished() follows and reports it.
    m_process.kill();
}

void ConversionJob::start()
{
    Q_ASSERT(!m_running);
    m_running = true;
    s_registry.jobs.append(this);

    // Without an output path the tool gets the empty name and says so itself; there is
    // nothing to protect and nowhere to stage.
    QString written = m_request.output();
    if (!written.isEmpty()) {
        QString error;
        m_placement = OutputPlacement(m_request.output());
        if (!m_placement.prepare(&error)) {
            ConversionOutcome outcome;
            outcome.reason = error;
            // Report from the event loop, as for any other run.
            QTimer::singleShot(0, this, [this, outcome] { finish(outcome); });
            return;
        }
        // The staging file, or a FIFO or device the tool writes itself.
        written = m_placement.toolPath();
    }
    // Only a pipe or a device can keep a tool waiting for ever.
    if (isPipeOrDevice(m_request.input()))
        m_watched = Watched::Input;
    else if (m_placement.writesDirectly())
        m_watched = Watched::Output;

    m_process.setProgram(m_request.tool());
    m_process.setArguments(m_request.arguments(written));
    m_process.setStandardInputFile(QProcess::nullDevice());
    // The tools print their usage text and progress on standard output; only their error
    // lines matter here.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // The tool dies with the program, however the program ends, even by SIGKILL. The
    // death signal comes when the thread that started the tool ends: jobs run on the
    // user-interface thread, which lasts as long as the program.
    const pid_t program = ::getpid();
    m_process.setChildProcessModifier([program] {
        // A group of its own, so that Stop reaches whatever the tool starts.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program died before that took effect: nobody waits for this tool.
        if (::getppid() != program)
            ::_exit(127);
    });
    m_process.start(QIODevice::ReadOnly);
}

void ConversionJob::collectStandardError()
{
    const int before = m_reports.percent();
    m_standardError += m_reports.take(m_process.readAllStandardError());
    if (m_process.state() == QProcess::NotRunning)
        m_standardError += m_reports.finish();
    if (m_reports.percent() != before && !m_stopping)
        Q_EMIT progressed(m_reports.percent());
    if (m_standardError.size() > maxStandardError)
        m_standardError.remove(0, m_standardError.size() - maxStandardError);
}

void ConversionJob::onProcessError(QProcess::ProcessError error)
{
    // Every other error is followed by finished(), which reports it.
    if (error != QProcess::FailedToStart)
        return;
    ConversionOutcome outcome;
    const QString tool = m_request.tool();
    // A file of the tool's name on the search path that cannot be started (one that is
    // not executable, a script whose interpreter is missing) is no missing tool.
    QString found;
    for (const QString &dir : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts)) {
        if (found.isEmpty() && QFileInfo(QDir(dir), tool).isFile())
            found = QDir(dir).filePath(tool);
    }
    if (found.isEmpty()) {
        outcome.toolMissing = true;
        outcome.reason =
            tr("The program %1 was not found. It comes with the Debian package \"webp\": "
               "install it with \"sudo apt install webp\".")
                .arg(tool);
    } else {
        outcome.reason =
            tr("The program %1 could not be started: %2.")
                .arg(found, QFileInfo(found).isExecutable() ? m_process.errorString()
                                                            : tr("it is not executable"));
    }
    finish(outcome);
}

void ConversionJob::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    collectStandardError();
    m_progressCheck.stop();
    if (m_stopping) {
        endStopped();
        return;
    }
    // The window keeps answering while a large file is written or a slow disk flushes.
    m_concluding.setFuture(QtConcurrent::run([this, exitCode, status, text = m_standardError] {
        return conclude(exitCode, status, text);
    }));
}

ConversionOutcome ConversionJob::conclude(int exitCode, QProcess::ExitStatus status,
                                          const QByteArray &standardError)
{
    const std::lock_guard lock(m_placementLock);
    ConversionOutcome outcome;
    // Stopped meanwhile: the staging file is gone, and nobody waits for the outcome.
    if (m_aborted)
        return outcome;
    const QString tool = m_request.tool();
    if (m_stalled) {
        outcome.reason = m_watched == Watched::Output
                             ? tr("%1 made no progress for %2 s; is the output a pipe nobody "
                                  "reads?")
                                   .arg(tool)
                                   .arg(m_progressTimeout.count())
                         : m_watched == Watched::Input
                             ? tr("%1 made no progress for %2 s; is the input a pipe or a device?")
                                   .arg(tool)
                                   .arg(m_progressTimeout.count())
                             : tr("%1 made no progress for %2 s after the program was quit, and "
                                  "was stopped.")
                                   .arg(tool)
                                   .arg(m_progressTimeout.count());
    } else if (status == QProcess::CrashExit || exitCode != 0) {
        if (m_placement.diskIsFull()) {
            // The tool's own words for it are misleading ("Error code: 0 (OK)").
            outcome.reason = m_placement.diskFullReason();
        } else {
            outcome.reason = status == QProcess::CrashExit
                                 ? tr("%1 stopped before it had finished.").arg(tool)
                                 : tr("%1 ended with status %2.").arg(tool).arg(exitCode);
            QString text = QString::fromLocal8Bit(standardError);
            // The tool names the file it was given: the user knows the output path.
            if (m_placement.isStaged())
                text.replace(m_placement.toolPath(), m_request.output());
            outcome.toolLines = lastLines(text, keptToolLines);
        }
    } else {
        // dwebp leaves the WebP's colour profile out of its PNG; the staged file gets it
        // before it is checked.
        if (m_request.kind() == ConversionRequest::Kind::WebpToPng && m_placement.isStaged())
            outcome.reason = addProfile();
        if (outcome.reason.isEmpty())
            outcome.reason = placeOutput();
    }
    outcome.succeeded = outcome.reason.isEmpty();
    return outcome;
}

// Adds the WebP's colour profile to the staged PNG. A WebP without a profile, or with one
// that is damaged or does not suit the PNG, leaves the PNG as dwebp wrote it. Returns why
// the profile could not be added otherwise (the WebP or the PNG cannot be read, no room
// for the PNG with its profile), or an empty string.
QString ConversionJob::addProfile()
{
    const ColorProfile::WebpProfile profile = ColorProfile::readWebp(m_request.input());
    if (profile.status == ColorProfile::Status::Unreadable) {
        return tr("Cannot read %1: %2.")
            .arg(QDir::toNativeSeparators(m_request.input()), qt_error_string(profile.error));
    }
    if (profile.status != ColorProfile::Status::Found)
        return QString();
    ColorProfile::Result result = ColorProfile::Result::NoProfile;
    int error = 0;
    int stagingError = 0;
    const bool added = m_placement.restage(
        [&](int png, int out) {
            result = ColorProfile::addProfile(profile.icc, png, out, &error);
            return result == ColorProfile::Result::Added;
        },
        &stagingError);
    if (added)
        return QString();
    if (stagingError != 0)
        return m_placement.stagingError(stagingError);
    switch (result) {
    case ColorProfile::Result::CannotWrite:
    case ColorProfile::Result::CannotRead:
        // The staged PNG could not be read back, or its new copy not written.
        return m_placement.stagingError(error != 0 ? error : EIO);
    default:
        // A damaged PNG is left for the check that follows to report.
        return QString();
    }
}

// The steps after the tool ended with status 0, in order: the staged file is checked
// whole, then put in place. Returns why that failed, or an empty string once the output
// holds the result.
QString ConversionJob::placeOutput()
{
    const QString tool = m_request.tool();
    if (m_request.output().isEmpty())
        return tr("%1 reported success without an output file.").arg(tool);
    // A FIFO or a device: the tool wrote it directly, and there is nothing to check.
    if (!m_placement.isStaged())
        return QString();
    const QString staged = m_placement.stagedPath();

    const auto format = m_request.kind() == ConversionRequest::Kind::WebpToPng
                            ? OutputCheck::Format::Png
                            : OutputCheck::Format::Webp;
    if (!OutputCheck::isCompleteFile(staged, format)) {
        if (m_placement.diskIsFull())
            return m_placement.diskFullReason();
        return tr("%1 reported success but the file it wrote is incomplete.").arg(tool);
    }

    // A stopped job waits for no lease holder.
    return m_placement.place([this] { return m_aborted.load(); });
}

void ConversionJob::finish(ConversionOutcome outcome)
{
    if (!m_running)
        return;
    m_running = false;
    s_registry.jobs.removeOne(this);
    m_progressCheck.stop();
    m_placement.discardStaging();
    Q_EMIT finished(outcome);
    deleteLater();
}

void ConversionJob::stop()
{
    if (!m_running || m_stopping)
        return;
    // The tool has finished: its result is being put in place, and that finishes first.
    if (m_toolGroup > 0 && m_process.state() == QProcess::NotRunning)
        return;
    m_stopping = true;
    if (m_process.state() == QProcess::NotRunning) {
        // The tool was never started: the output was refused, or the tool cannot start.
        // That outcome is on its way; it says nothing the user has not asked for.
        return;
    }
    m_progressCheck.stop();
    signalTool(SIGTERM);
    QTimer::singleShot(stopGrace, this, [this] {
        signalTool(SIGKILL);
        m_killedGroup = true;
        if (m_process.state() == QProcess::NotRunning)
            endStopped();
    });
}

void ConversionJob::signalTool(int signal)
{
    if (m_toolGroup > 0)
        ::kill(-m_toolGroup, signal);
}

// The tool has ended after Stop. Processes it started that outlive it get the rest of
// their time after SIGTERM; the staging file goes once they have gone too, so that none
// writes to it afterwards.
void ConversionJob::endStopped()
{
    if (!m_running)
        return;
    if (m_toolGroup > 0 && ::kill(-m_toolGroup, 0) == 0 && !m_killedGroup)
        return;
    ConversionOutcome outcome;
    outcome.stopped = true;
    finish(outcome);
}
