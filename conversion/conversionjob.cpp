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
// The time without progress that jobs made from now on take.
std::chrono::seconds s_progressTimeout = ProgressWatch::defaultTimeout;
// How long a tool killed as stuck may take to end before the job ends without it.
constexpr std::chrono::seconds killedToolGrace{2};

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
            if (job->m_toolGroup > 0)
                ::kill(-job->m_toolGroup, SIGKILL);
            ::kill(pid, SIGKILL);
            awaitEnd(pid);
        }
        job->discardAs(ConversionJob::Stage::Aborted);
    }
}

ConversionJob::ConversionJob(const ConversionRequest &request, QObject *parent)
    : QObject(parent), m_request(request),
      m_reports(QFile::encodeName(ConversionRequest::pathArgument(request.input()))),
      m_progress(ProgressWatch::Watched::Nothing, s_progressTimeout), m_ending(s_progressTimeout)
{
    using namespace std::chrono_literals;
    connect(&m_process, &QProcess::errorOccurred, this, &ConversionJob::onProcessError);
    connect(&m_process, &QProcess::finished, this, &ConversionJob::onProcessFinished);
    connect(&m_process, &QProcess::readyReadStandardError, this,
            &ConversionJob::collectStandardError);
    connect(&m_process, &QProcess::started, this, [this] {
        m_toolGroup = static_cast<pid_t>(m_process.processId());
        m_sinceStart.start();
        if (m_progress.isWatching())
            m_progressCheck.start();
    });
    connect(&m_concluding, &QFutureWatcher<ConversionOutcome>::finished, this,
            [this] { finish(m_concluding.result()); });
    m_progressCheck.callOnTimeout(this, &ConversionJob::checkProgress);
    // Often enough that a stuck tool is stopped soon after the time is up.
    m_progressCheck.setInterval(std::min<std::chrono::milliseconds>(1s, m_progress.timeout() / 4));
}

ConversionJob::~ConversionJob()
{
    // Only reached while running if the program ends without waiting for its jobs: stop
    // the tool and leave nothing behind.
    if (isRunning())
        end(Stage::Aborted);
    // The worker uses this job until it returns.
    m_concluding.waitForFinished();
    m_placement.discardStaging();
}

void ConversionJob::setProgressTimeoutOfNewJobs(std::chrono::seconds timeout)
{
    s_progressTimeout = timeout;
}

bool ConversionJob::isRunning() const
{
    const Stage stage = m_stage;
    return stage == Stage::Preparing || stage == Stage::ToolRunning || stage == Stage::Stopping ||
           stage == Stage::Concluding;
}

int ConversionJob::runningCount()
{
    return s_registry.jobs.size();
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
    end(Stage::Aborted);
    deleteLater();
}

void ConversionJob::end(Stage stage)
{
    Q_ASSERT(stage == Stage::Finished || stage == Stage::Aborted);
    stopTool();
    discardAs(stage);
    s_registry.jobs.removeOne(this);
}

void ConversionJob::discardAs(Stage stage)
{
    // First the stage: a worker that has not started yet places nothing. Ended at once,
    // nobody waits for it: a flush that never returns is given up in time.
    m_stage = stage;
    if (stage == Stage::Aborted)
        m_ending.nobodyWaits();
    // Waits for a worker that is putting the result in place.
    const std::lock_guard lock(m_placementLock);
    m_placement.discardStaging();
}

void ConversionJob::stopTool()
{
    m_progressCheck.stop();
    m_process.disconnect(this);
    // A tool killed as stuck that has not ended is not waited for again (giveUpTool()).
    if (m_process.state() == QProcess::NotRunning || !m_stuck.isEmpty())
        return;
    signalToolGroup(SIGKILL);
    m_process.kill();
    // A killed tool ends at once; waiting for it makes sure it writes nothing after its
    // staging file is removed.
    m_process.waitForFinished(2000);
}

void ConversionJob::watchUnattended()
{
    m_ending.nobodyWaits();
    const bool watching = m_progress.isWatching();
    m_progress.setUnattended(std::chrono::milliseconds(m_sinceStart.elapsed()));
    if (!watching && m_stage == Stage::ToolRunning && m_process.state() == QProcess::Running)
        m_progressCheck.start();
}

// Stops a tool that the watch finds stuck; finished() follows and reports it.
void ConversionJob::checkProgress()
{
    const std::optional<ProgressWatch::Look> look = ProgressWatch::lookAt(m_process.processId());
    // A tool that has ended is reported by finished(), which follows.
    if (!look || look->state == ProgressWatch::Look::State::Ended)
        return;
    if (m_progress.judge(*look, std::chrono::milliseconds(m_sinceStart.elapsed())) !=
        ProgressWatch::Verdict::Stuck)
        return;
    const QString tool = m_request.tool();
    const qint64 seconds = m_progress.timeout().count();
    switch (m_progress.watched()) {
    case ProgressWatch::Watched::Output:
        m_stuck = tr("%1 made no progress for %2 s; is the output a pipe nobody reads?")
                      .arg(tool)
                      .arg(seconds);
        break;
    case ProgressWatch::Watched::Input:
        m_stuck = tr("%1 made no progress for %2 s; is the input a pipe or a device?")
                      .arg(tool)
                      .arg(seconds);
        break;
    case ProgressWatch::Watched::Nothing:
        m_stuck = tr("%1 made no progress for %2 s after the program was quit, and was stopped.")
                      .arg(tool)
                      .arg(seconds);
        break;
    }
    m_progressCheck.stop();
    m_process.kill();
    // finished() follows and reports it, unless the tool cannot end.
    QTimer::singleShot(killedToolGrace, this, &ConversionJob::giveUpTool);
}

// A tool killed as stuck that has still not ended waits for a disk or a network folder that
// does not answer (state D): the kernel ends it once that returns, and it writes nothing
// more. The job does not wait for that: it ends as stuck, its staging file discarded, and
// deletes itself once the tool has gone (finish()).
void ConversionJob::giveUpTool()
{
    if (m_stage != Stage::ToolRunning)
        return;
    ConversionOutcome outcome;
    outcome.reason = m_stuck;
    finish(outcome);
}

void ConversionJob::start()
{
    Q_ASSERT(m_stage == Stage::Created);
    m_stage = Stage::Preparing;
    s_registry.jobs.append(this);

    // Without an output path the tool gets the empty name and says so itself; there is
    // nothing to protect and nowhere to stage.
    QString written = m_request.output();
    if (!written.isEmpty()) {
        QString error;
        // cwebp opens its output as it starts, dwebp once it has decoded the picture.
        m_placement = OutputPlacement(m_request.output(),
                                      m_request.kind() == ConversionRequest::Kind::PngToWebp
                                          ? OutputPlacement::ToolOpens::AtStart
                                          : OutputPlacement::ToolOpens::AtEnd);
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
    if (ProgressWatch::isPipeOrDevice(m_request.input()))
        m_progress = ProgressWatch(ProgressWatch::Watched::Input, m_progress.timeout());
    else if (m_placement.writesDirectly())
        m_progress = ProgressWatch(ProgressWatch::Watched::Output, m_progress.timeout());

    m_process.setProgram(m_request.tool());
    m_process.setArguments(m_request.arguments(written));
    m_process.setStandardInputFile(QProcess::nullDevice());
    // The tools print their usage text and progress on standard output; only their error
    // lines matter here.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // The tool dies with the program, however the program ends, even by SIGKILL. The
    // death signal comes when the thread that started the tool ends: jobs run on the
    // user-interface thread, which lasts as long as the program.
    // The tool reaches its input, its output and its libraries, and nothing else.
    m_confinement =
        ToolConfinement(m_request.tool(), m_request.input(), m_placement.stagedDescriptor(),
                        m_placement.toolDescriptor() >= 0,
                        m_placement.writesDirectly() ? m_request.output() : QString());
    const pid_t program = ::getpid();
    m_process.setChildProcessModifier([program, confinement = &m_confinement] {
        // A group of its own, so that Stop reaches whatever the tool starts.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program died before that took effect: nobody waits for this tool.
        if (::getppid() != program)
            ::_exit(127);
        confinement->applyInChild();
    });
    m_stage = Stage::ToolRunning;
    m_process.start(QIODevice::ReadOnly);
    m_confinement.releaseAfterStart();
}

void ConversionJob::collectStandardError()
{
    const int before = m_reports.percent();
    m_standardError += m_reports.take(m_process.readAllStandardError());
    if (m_process.state() == QProcess::NotRunning)
        m_standardError += m_reports.finish();
    if (m_reports.percent() != before && m_stage == Stage::ToolRunning)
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
    if (m_stage == Stage::Stopping) {
        endStopped();
        return;
    }
    m_stage = Stage::Concluding;
    // The window keeps answering while a large file is written or a slow disk flushes.
    m_concluding.setFuture(
        QtConcurrent::run([this, end = ToolEnd{exitCode, status, m_standardError, m_stuck}] {
            return conclude(end);
        }));
}

ConversionOutcome ConversionJob::conclude(const ToolEnd &end)
{
    const std::lock_guard lock(m_placementLock);
    ConversionOutcome outcome;
    // Stopped meanwhile: the staging file is gone, and nobody waits for the outcome.
    if (m_stage == Stage::Aborted)
        return outcome;
    const QString tool = m_request.tool();
    if (!end.stuck.isEmpty()) {
        outcome.reason = end.stuck;
    } else if (end.status == QProcess::CrashExit || end.exitCode != 0) {
        if (m_placement.diskIsFull()) {
            // The tool's own words for it are misleading ("Error code: 0 (OK)").
            outcome.reason = m_placement.diskFullReason();
        } else {
            outcome.reason = end.status == QProcess::CrashExit
                                 ? tr("%1 stopped before it had finished.").arg(tool)
                                 : tr("%1 ended with status %2.").arg(tool).arg(end.exitCode);
            QString text = QString::fromLocal8Bit(end.standardError);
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
            outcome.reason = placeOutput(&outcome.stopped);
    }
    outcome.succeeded = outcome.reason.isEmpty() && !outcome.stopped;
    return outcome;
}

// Adds the WebP's colour profile to the staged PNG. A WebP without a profile, or with one
// that is damaged or does not suit the PNG, leaves the PNG as dwebp wrote it. Returns why
// the profile could not be added otherwise (the WebP or the PNG cannot be read, no room
// for the PNG with its profile, a profile larger than a PNG can hold), or an empty string.
QString ConversionJob::addProfile()
{
    const ColorProfile::WebpProfile profile = ColorProfile::readWebp(m_request.input());
    if (profile.status == ColorProfile::Status::Unreadable) {
        return tr("Cannot read %1: %2.")
            .arg(QDir::toNativeSeparators(m_request.input()), qt_error_string(profile.error));
    }
    // Never dropped without a word: the PNG cannot carry it.
    if (profile.status == ColorProfile::Status::TooLarge)
        return profileTooLarge();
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
    case ColorProfile::Result::ProfileTooLarge:
        return profileTooLarge();
    case ColorProfile::Result::CannotWrite:
    case ColorProfile::Result::CannotRead:
        // The staged PNG could not be read back, or its new copy not written.
        return m_placement.stagingError(error != 0 ? error : EIO);
    default:
        // A damaged PNG is left for the check that follows to report.
        return QString();
    }
}

QString ConversionJob::profileTooLarge() const
{
    return tr("The colour profile of %1 is too large for a PNG file: the PNG would lose it.")
        .arg(QDir::toNativeSeparators(m_request.input()));
}

// The steps after the tool ended with status 0, in order: the staged file is checked
// whole, then put in place. Returns why that failed, or an empty string once the output
// holds the result; *stopped says that the user's Stop ended a wait for another
// program's lease instead, the output as it was.
QString ConversionJob::placeOutput(bool *stopped)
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

    // A stopped job waits for no lease holder, and neither does a program that was quit:
    // nobody is left to wait with it, and the holder may keep it for the kernel's whole
    // lease-break time. After Quit, a flush that does not end is given up as the ending
    // policy says, the output kept as it was.
    bool stopAnswered = false;
    bool flushGivenUp = false;
    const QString error = m_placement.place(
        [this, &stopAnswered] {
            stopAnswered = m_stopRequested;
            return stopAnswered || m_stage == Stage::Aborted || m_ending.endsWait();
        },
        [this, &flushGivenUp](std::chrono::milliseconds flushing) {
            flushGivenUp = m_ending.givesUpFlush(flushing);
            return flushGivenUp;
        });
    // The wait ended refuses the result: nothing was changed.
    if (stopAnswered && !error.isEmpty()) {
        *stopped = true;
        return QString();
    }
    // A flush given up after the result was in place (its folder's) leaves it there.
    if (flushGivenUp && !error.isEmpty()) {
        const qint64 seconds =
            std::chrono::duration_cast<std::chrono::seconds>(m_ending.limit()).count();
        const QString output = QDir::toNativeSeparators(m_request.output());
        // Still staged: the result was written into the output in place.
        if (m_placement.isStaged()) {
            return tr("The disk did not finish writing %1 for %2 s after the program was "
                      "quit; it may be incomplete.")
                .arg(output)
                .arg(seconds);
        }
        return tr("The disk did not finish writing the result for %1 s after the program was "
                  "quit; the conversion was discarded, and %2 was kept as it was.")
            .arg(seconds)
            .arg(output);
    }
    return error;
}

void ConversionJob::stop()
{
    // Concluding: a wait for another program's lease ends; a result that is being put in
    // place finishes first.
    if (m_stage == Stage::Concluding)
        m_stopRequested = true;
    if (m_stage != Stage::ToolRunning || m_process.state() == QProcess::NotRunning)
        return;
    m_stage = Stage::Stopping;
    m_progressCheck.stop();
    signalToolGroup(SIGTERM);
    QTimer::singleShot(stopGrace, this, [this] {
        signalToolGroup(SIGKILL);
        m_groupKilled = true;
        if (m_process.state() == QProcess::NotRunning)
            endStopped();
    });
}

void ConversionJob::signalToolGroup(int signal)
{
    if (m_toolGroup > 0)
        ::kill(-m_toolGroup, signal);
}

// The tool has ended after Stop. Processes it started that outlive it get the rest of
// their time after SIGTERM; the staging file goes once they have gone too, so that none
// writes to it afterwards.
void ConversionJob::endStopped()
{
    if (m_stage != Stage::Stopping)
        return;
    if (!m_groupKilled && m_toolGroup > 0 && ::kill(-m_toolGroup, 0) == 0)
        return;
    ConversionOutcome outcome;
    outcome.stopped = true;
    finish(outcome);
}

void ConversionJob::finish(ConversionOutcome outcome)
{
    if (!isRunning())
        return;
    end(Stage::Finished);
    Q_EMIT finished(outcome);
    // The process object waits for a tool that still runs when it goes (giveUpTool()).
    if (m_process.state() == QProcess::NotRunning)
        deleteLater();
    else
        connect(&m_process, &QProcess::finished, this, &QObject::deleteLater);
}
