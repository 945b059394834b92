#pragma once

#include "conversionrequest.h"
#include "outputplacement.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>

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
};

// Runs one tool for one request without blocking the event loop, and puts the result in
// place only when it is whole.
//
// The tool writes to a staging file beside the output (OutputPlacement says where, and
// hands a FIFO or a device to the tool as it is). Only after the tool ended with status 0
// and the staging file is complete is that file put in place; otherwise the staging file
// is removed and an existing output stays as it was.
//
// A tool that uses no processor time for progressTimeout is taken to be stuck (blocked on
// a pipe or a device that never delivers) and is stopped, so every job ends. The tool
// dies with the program, however the program ends; if the program ends through exit()
// while jobs run, their staging files are removed on the way out.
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

    // How long a tool may use no processor time before it is stopped.
    static constexpr std::chrono::seconds progressTimeout{30};
    // Another time than progressTimeout for this job (the tests take a short one).
    void setProgressTimeout(std::chrono::seconds timeout);

    // Jobs started and not yet finished, in the whole program: their number, and the jobs.
    static int runningCount();
    static QList<ConversionJob *> runningJobs();
    // Handles events until every started job has finished and placed or removed its
    // output. Used at exit, once the window is gone. Returns false if any of these jobs
    // failed.
    static bool waitForAll();
    // Stops every running tool at once and removes its staging file, for a program that
    // must end now. The jobs end without emitting finished().
    static void abortAll();

    // How many of the tool's last standard-error lines an outcome keeps.
    static constexpr int keptToolLines = 12;

Q_SIGNALS:
    void finished(const ConversionOutcome &outcome);

private:
    void onProcessError(QProcess::ProcessError error);
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void collectStandardError();
    void checkProgress();
    void stopTool();
    void abort();
    QString placeOutput();
    void finish(ConversionOutcome outcome);

    ConversionRequest m_request;
    QProcess m_process;
    // Where the tool writes; its staging file, while there is one, is removed if the job
    // ends without placing it.
    OutputPlacement m_placement;
    QByteArray m_standardError;
    bool m_running = false;

    // The progress check: the tool's processor time when last read, and since when it
    // has not changed.
    QTimer m_progressCheck;
    std::chrono::seconds m_progressTimeout = progressTimeout;
    qint64 m_cpuTicks = -1;
    QElapsedTimer m_sinceProgress;
    bool m_stalled = false;

    friend struct JobRegistry;
};
