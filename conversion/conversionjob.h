#pragma once

#include "conversionrequest.h"
#include "outputplacement.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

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

    // Jobs started and not yet finished, in the whole program.
    static int runningCount();
    // Handles events until every started job has finished and placed or removed its
    // output. Used at exit, once the window is gone.
    static void waitForAll();

    // How many of the tool's last standard-error lines an outcome keeps.
    static constexpr int keptToolLines = 12;

Q_SIGNALS:
    void finished(const ConversionOutcome &outcome);

private:
    void onProcessError(QProcess::ProcessError error);
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void collectStandardError();
    bool prepareStaging(QString *error);
    QString placeOutput();
    void finish(ConversionOutcome outcome);

    ConversionRequest m_request;
    QProcess m_process;
    OutputPlacement m_placement;
    // The staging file while it exists: removed if the job ends without placing it.
    QString m_stagingPath;
    QByteArray m_standardError;
    bool m_running = false;
};
