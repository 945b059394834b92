// ConversionJob: one run of a conversion tool for one request, from starting the tool to
// the result in place, without blocking the window; and ConversionOutcome, what it came to.

#pragma once

#include "conversionrequest.h"
#include "endingpolicy.h"
#include "outputplacement.h"
#include "progressreports.h"
#include "progresswatch.h"
#include "toolconfinement.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>

#include <sys/types.h>

// What became of one conversion.
struct ConversionOutcome
{
    bool succeeded = false;
    // One sentence on what went wrong; empty on success.
    QString reason;
    // The last lines the tool wrote to its standard error, when the tool itself failed;
    // they name the output path, never the staging file.
    QStringList toolLines;
    // The user stopped the conversion before the tool had finished: the output is as it
    // was, and there is nothing to tell.
    bool stopped = false;
};

// Runs one tool for one request without blocking the event loop, and puts the result in
// place only when it is whole.
//
// The tool writes to a staging file in the output's folder (OutputPlacement says where,
// and hands a FIFO or a device to the tool as it is). Only after the tool ended with
// status 0 and the staging file is complete is that file put in place; otherwise the
// staging file is removed and an existing output stays as it was. Everything after the
// tool ends (the colour profile, the check, flushing and placing the file) runs on a
// worker thread, since a large picture or a slow disk can make it take seconds; the job
// reports from the event loop once the result is in place.
//
// While the tool runs, ProgressWatch judges whether it is stuck; a stuck tool is stopped,
// so every job ends. The tool dies with the program, however the program ends; if the
// program ends through exit() while jobs run, their staging files are removed on the way
// out.
//
// A job deletes itself after it has emitted finished().
class ConversionJob : public QObject
{
    Q_OBJECT
public:
    explicit ConversionJob(const ConversionRequest &request, QObject *parent = nullptr);
    ~ConversionJob() override;

    const ConversionRequest &request() const { return m_request; }

    // Starts the tool and returns at once; finished() follows from the event loop, also
    // when the tool cannot be started at all.
    void start();

    // The time without progress after which a tool is stuck, for the jobs made from now on
    // (the tests take a short one); each job keeps the time it was made with.
    static void setProgressTimeoutOfNewJobs(std::chrono::seconds timeout);

    // How many jobs have started and not yet finished, in the whole program.
    static int runningCount();
    // Handles events until every started job has finished and placed or removed its
    // output. Used at exit, once the window is gone: from then on every tool is watched for
    // progress, whatever it reads and writes, and one that someone has stopped counts as
    // making none. Returns false if any of these jobs failed.
    static bool waitForAll();
    // Stops every running tool at once and removes its staging file, for a program that
    // must end now; a result that is being put in place is finished first, so that no
    // output is left half written. The jobs end without emitting finished().
    static void abortAll();

    // How many of the tool's last standard-error lines an outcome keeps.
    static constexpr int keptToolLines = 12;

    // The user's Stop. Before the tool has finished, it ends the tool and every process the
    // tool started (SIGTERM, then SIGKILL after stopGrace), removes the staging file and
    // reports an outcome that is stopped; an existing output stays as it was. While the
    // result waits for another program's lease on the output, it ends that wait at once,
    // with the same outcome. Once the result is being put in place, that finishes as it
    // would have, and the outcome is the usual one.
    void stop();
    // How long a tool has to end after SIGTERM before it is killed.
    static constexpr std::chrono::milliseconds stopGrace{1000};

Q_SIGNALS:
    void finished(const ConversionOutcome &outcome);
    // How far the tool says it is, 0 to 100 (cwebp's -progress), each new figure once.
    void progressed(int percent);

private:
    // The stages of a job, in order, and the function that moves it on:
    //
    //   Created ── start() ──> Preparing ── start(): the tool is started ──> ToolRunning
    //   ToolRunning ── onProcessFinished(): conclude() on a worker ──> Concluding
    //   Concluding ── finish(), once the worker has returned ──> Finished
    //   ToolRunning ── stop(): SIGTERM to the tool's process group ──> Stopping
    //   Stopping ── endStopped(), once the group has gone (SIGKILL after stopGrace) ──>
    //       Finished, the outcome stopped
    //
    //   Preparing (the output refused) and ToolRunning (the tool cannot be started)
    //       ── finish() ──> Finished
    //   Preparing, ToolRunning, Stopping, Concluding ── abort(), the destructor ──> Aborted
    //
    // A job is in the registry of running jobs from start() until end(), the one way out,
    // which finish() and abort() take. A tool stuck in ToolRunning is killed by
    // checkProgress() and reported through onProcessFinished() as any other end, or by
    // giveUpTool() if it cannot end (waiting for a disk that does not answer).
    //
    // Where a user's Stop comes in: in ToolRunning it ends the tool (politely, then for
    // sure), discards the staging file and reports no failure; in Concluding it ends a
    // wait for another program's lease on the output (m_stopRequested), the output left as
    // it was; once the result is being put in place, that finishes first, as after Quit. Preparing
    // never lasts until the user can press anything: start() leaves it before it returns.
    //
    // The locking rule, per stage. Only the worker in Concluding runs off the event loop's
    // thread; it holds m_placementLock for all it does, and touches only m_placement, the
    // stage, m_stopRequested and m_ending (read: Aborted means place nothing, each means
    // wait for no lease holder, and m_ending says when a flush is given up) and m_request,
    // besides what it is handed by value.
    //   Preparing    start() assigns and prepares m_placement without the lock: no worker.
    //   ToolRunning  the tool and the progress watch, on the event loop; m_placement is
    //   Stopping     only read (the tool's path).
    //   Concluding   the event loop touches m_placement only under the lock.
    //   Aborted      set before the lock is taken, so a result being put in place is
    //                finished before its staging file is removed, and a worker that has not
    //                started yet places nothing.
    //   Finished     the worker has returned: m_placement is used without the lock.
    enum class Stage
    {
        Created,
        Preparing,
        ToolRunning,
        Stopping,
        Concluding,
        Finished,
        Aborted
    };

    // How the tool's run ended, as the worker is handed it.
    struct ToolEnd
    {
        int exitCode = 0;
        QProcess::ExitStatus status = QProcess::NormalExit;
        QByteArray standardError;
        // Why the tool was stopped as stuck; empty if it was not.
        QString stuck;
    };

    bool isRunning() const;
    void onProcessError(QProcess::ProcessError error);
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void collectStandardError();
    void checkProgress();
    void watchUnattended();
    void giveUpTool();
    void stopTool();
    void abort();
    void signalToolGroup(int signal);
    void endStopped();
    // What the finished tool's run comes to, its output put in place; on the worker.
    ConversionOutcome conclude(const ToolEnd &end);
    QString addProfile();
    QString profileTooLarge() const;
    QString placeOutput(bool *stopped);
    void finish(ConversionOutcome outcome);
    // Leaves the registry as Finished or Aborted: stops the tool if it still runs and
    // removes the staging file once a result being put in place is finished.
    void end(Stage stage);
    // The part of end() that the registry also runs at exit.
    void discardAs(Stage stage);

    ConversionRequest m_request;
    std::atomic<Stage> m_stage = Stage::Created;
    QProcess m_process;
    // Where the tool writes; its staging file, while there is one, is removed if the job
    // ends without placing it.
    OutputPlacement m_placement;
    // What the tool may reach, prepared before it starts.
    ToolConfinement m_confinement;
    std::mutex m_placementLock;
    QFutureWatcher<ConversionOutcome> m_concluding;
    QByteArray m_standardError;
    // The tool's progress reports, taken out of its standard error as they come.
    ProgressReports m_reports;
    // The tool runs in a process group of its own, with the processes it starts, so that
    // Stop reaches them all; SIGKILL has been sent to it.
    pid_t m_toolGroup = 0;
    bool m_groupKilled = false;

    // Looks at the running tool: the watch judges them, from the time the tool started.
    ProgressWatch m_progress;
    QTimer m_progressCheck;
    QElapsedTimer m_sinceStart;
    // Why the tool was stopped as stuck; empty while it was not.
    QString m_stuck;
    // Whether anybody still waits for the job, and so how long its waits last. Read by the
    // worker too.
    EndingPolicy m_ending;
    // The user pressed Stop once the tool had finished. Read by the worker.
    std::atomic<bool> m_stopRequested = false;

    friend struct JobRegistry;
};
