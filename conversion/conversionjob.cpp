#include "conversionjob.h"

#include "colorprofile.h"
#include "outputcheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

namespace {

int s_running = 0;

// Enough of the tool's standard error for its last lines, however much it writes.
constexpr qsizetype maxStandardError = 64 * 1024;
constexpr qsizetype maxLineLength = 300;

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

ConversionJob::ConversionJob(const ConversionRequest &request, QObject *parent)
    : QObject(parent), m_request(request)
{
    connect(&m_process, &QProcess::errorOccurred, this, &ConversionJob::onProcessError);
    connect(&m_process, &QProcess::finished, this, &ConversionJob::onProcessFinished);
    connect(&m_process, &QProcess::readyReadStandardError, this,
            &ConversionJob::collectStandardError);
}

ConversionJob::~ConversionJob()
{
    if (m_running) {
        // Only reached if the program ends without waiting for its jobs: stop the tool
        // and leave nothing behind.
        m_process.disconnect(this);
        m_process.kill();
        m_process.waitForFinished(1000);
        --s_running;
    }
    if (!m_stagingPath.isEmpty())
        QFile::remove(m_stagingPath);
}

int ConversionJob::runningCount()
{
    return s_running;
}

void ConversionJob::waitForAll()
{
    while (s_running > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool ConversionJob::prepareStaging(QString *error)
{
    m_placement = OutputPlacement(m_request.output());
    if (!m_placement.prepare(error))
        return false;
    m_stagingPath = m_placement.stagingPath();
    return true;
}

void ConversionJob::start()
{
    Q_ASSERT(!m_running);
    m_running = true;
    ++s_running;

    // Without an output path the tool gets the empty name and says so itself; there is
    // nothing to protect and nowhere to stage.
    QString written = m_request.output();
    if (!written.isEmpty()) {
        QString error;
        if (!prepareStaging(&error)) {
            ConversionOutcome outcome;
            outcome.reason = error;
            // Report from the event loop, as for any other run.
            QTimer::singleShot(0, this, [this, outcome] { finish(outcome); });
            return;
        }
        // The staging file, or a FIFO or device the tool writes itself.
        written = m_placement.writtenPath();
    }

    m_process.setProgram(m_request.tool());
    m_process.setArguments(m_request.arguments(written));
    m_process.setStandardInputFile(QProcess::nullDevice());
    // The tools print their usage text and progress on standard output; only their error
    // lines matter here.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QIODevice::ReadOnly);
}

void ConversionJob::collectStandardError()
{
    m_standardError += m_process.readAllStandardError();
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
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
        outcome.toolMissing = true;
        outcome.reason =
            tr("The program %1 was not found. It comes with the Debian package \"webp\": "
               "install it with \"sudo apt install webp\".")
                .arg(tool);
    } else {
        outcome.reason =
            tr("The program %1 could not be started: %2.").arg(tool, m_process.errorString());
    }
    finish(outcome);
}

void ConversionJob::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    collectStandardError();
    ConversionOutcome outcome;
    const QString tool = m_request.tool();
    if (status == QProcess::CrashExit || exitCode != 0) {
        if (m_placement.diskIsFull()) {
            // The tool's own words for it are misleading ("Error code: 0 (OK)").
            outcome.reason = m_placement.diskFullReason();
        } else {
            outcome.reason = status == QProcess::CrashExit
                                 ? tr("%1 stopped before it had finished.").arg(tool)
                                 : tr("%1 ended with status %2.").arg(tool).arg(exitCode);
            QString text = QString::fromLocal8Bit(m_standardError);
            // The tool names the file it was given: the user knows the output path.
            if (!m_stagingPath.isEmpty())
                text.replace(m_stagingPath, m_request.output());
            outcome.toolLines = lastLines(text, keptToolLines);
        }
    } else {
        // dwebp leaves the WebP's colour profile out of its PNG; the staged file gets it
        // before it is checked. A profile that cannot be read leaves the PNG as it is.
        if (m_request.kind() == ConversionRequest::Kind::WebpToPng && !m_stagingPath.isEmpty())
            ColorProfile::carryIntoPng(m_request.input(), m_stagingPath);
        outcome.reason = placeOutput();
    }
    outcome.succeeded = outcome.reason.isEmpty();
    finish(outcome);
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
    if (m_stagingPath.isEmpty())
        return QString();

    const auto format = m_request.kind() == ConversionRequest::Kind::WebpToPng
                            ? OutputCheck::Format::Png
                            : OutputCheck::Format::Webp;
    if (!OutputCheck::isCompleteFile(m_stagingPath, format)) {
        if (m_placement.diskIsFull())
            return m_placement.diskFullReason();
        return tr("%1 reported success but the file it wrote is incomplete.").arg(tool);
    }

    const QString reason = m_placement.place();
    if (reason.isEmpty())
        m_stagingPath.clear();
    return reason;
}

void ConversionJob::finish(ConversionOutcome outcome)
{
    if (!m_running)
        return;
    m_running = false;
    --s_running;
    if (!m_stagingPath.isEmpty()) {
        QFile::remove(m_stagingPath);
        m_stagingPath.clear();
    }
    Q_EMIT finished(outcome);
    deleteLater();
}
