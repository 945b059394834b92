// ConversionJob: one run of a conversion tool for one request, from starting the tool to
// the result in place, without blocking the window; and ConversionOutcome, what it came to.

#pragma once

#include "conversionrequest.h"
#include "outputplacement.h"
#include "progressreports.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QList>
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
    // The tool is not installed (not found on the search path).
    bool toolMissing = false;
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
// Where the input or the output is a pipe or a device, a tool that uses no processor time
// and writes nothing for progressTimeout is taken to be stuck (waiting for data that never
// comes, or for a reader) and is stopped, so every job ends. While the window is open, a tool
// reading and writing regular files is never stopped, however slow; once the window has gone
// (waitForAll()), any tool that uses no processor time for progressTimeout is stopped, so
// that a program that was quit always ends. The tool dies with the program, however the
// program ends;
// if the program ends through exit() while jobs run, their staging files are removed on
// the way out.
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

    // How long a tool may use no processor time and write nothing before it is stopped.
    static constexpr std::chrono::seconds progressTimeout{30};
    // Another time than progressTimeout for this job (the tests take a short one).
    void setProgressTimeout(std::chrono::seconds timeout);

    // Jobs started and not yet finished, in the whole program: their number, and the jobs.
    static int runningCount();
    static QList<ConversionJob *> runningJobs();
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
    // reports an outcome that is stopped; an existing output stays as it was. Once the tool
    // has finished, the result is put in place as it would have been, and the outcome is
    // the usual one.
    void stop();
    // How long a tool has to end after SIGTERM before it is killed.
    static constexpr std::chrono::milliseconds stopGrace{1000};

Q_SIGNALS:
    void finished(const ConversionOutcome &outcome);
    // How far the tool says it is, 0 to 100 (cwebp's -progress), each new figure once.
    void progressed(int percent);

private:
    void onProcessError(QProcess::ProcessError error);
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void collectStandardError();
    void checkProgress();
    void watchUnattended();
    void stopTool();
    void abort();
    void signalTool(int signal);
    void endStopped();
    // What the finished tool's run comes to, its output put in place; on the worker.
    ConversionOutcome conclude(int exitCode, QProcess::ExitStatus status,
                               const QByteArray &standardError);
    QString addProfile();
    QString placeOutput();
    void finish(ConversionOutcome outcome);

    // What the progress check watches for: a tool stuck on a pipe or a device.
    enum class Watched
    {
        Nothing,
        Input,
        Output
    };

    ConversionRequest m_request;
    QProcess m_process;
    // Where the tool writes; its staging file, while there is one, is removed if the job
    // ends without placing it.
    OutputPlacement m_placement;
    // The locking rule. The worker thread (conclude(), run once the tool has ended) holds
    // m_placementLock for all it does, and touches only m_placement (restaging, placing),
    // m_aborted, and what is no longer written once the tool has ended: m_request,
    // m_stalled, m_watched, m_progressTimeout, and the standard error it is handed by value.
    // On the event loop's thread, m_placement is used without the lock only while no worker
    // exists: start() assigns and prepares it before the tool runs, and finish() and the
    // destructor use it once the worker has returned. Whatever stops a job while a worker
    // may run (abort(), the registry on the way out) sets m_aborted first and then takes the
    // lock, so a result being put in place is finished before its staging file is removed,
    // and a worker that has not started yet places nothing.
    std::mutex m_placementLock;
    // Set when the job is stopped: a worker that has not started yet places nothing.
    std::atomic<bool> m_aborted = false;
    QFutureWatcher<ConversionOutcome> m_concluding;
    QByteArray m_standardError;
    // The tool's progress reports, taken out of its standard error as they come.
    ProgressReports m_reports;
    bool m_running = false;
    // The user stopped the tool; it runs in a process group of its own, with the processes
    // it started.
    bool m_stopping = false;
    bool m_killedGroup = false;
    pid_t m_toolGroup = 0;

    // The progress check: the tool's processor time when last read, and since when it
    // has not changed.
    QTimer m_progressCheck;
    std::chrono::seconds m_progressTimeout = progressTimeout;
    Watched m_watched = Watched::Nothing;
    // Nobody is left to wait for the tool: every tool is watched, and a stopped one too.
    bool m_unattended = false;
    qint64 m_cpuTicks = -1;
    // The bytes the tool had written when last read: a reader taking them counts too.
    qint64 m_bytesWritten = -1;
    QElapsedTimer m_sinceProgress;
    bool m_stalled = false;

    friend struct JobRegistry;
};
