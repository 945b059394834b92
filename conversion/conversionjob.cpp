#include "conversionjob.h"

#include "colorprofile.h"
#include "outputcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>

namespace {

int s_running = 0;

// Enough of the tool's standard error for its last lines, however much it writes.
constexpr qsizetype maxStandardError = 64 * 1024;
constexpr qsizetype maxLineLength = 300;

// The mode a newly created file gets here: 0666 less the process's umask.
QFile::Permissions newFilePermissions()
{
    uint umask = 022;
    // /proc files report a size of 0, so the file is read whole rather than up to its end.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    umask = value;
                break;
            }
        }
    }
    const uint mode = 0666 & ~umask;
    QFile::Permissions permissions;
    if (mode & 0400)
        permissions |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & 0200)
        permissions |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & 0040)
        permissions |= QFile::ReadGroup;
    if (mode & 0020)
        permissions |= QFile::WriteGroup;
    if (mode & 0004)
        permissions |= QFile::ReadOther;
    if (mode & 0002)
        permissions |= QFile::WriteOther;
    return permissions;
}

QStringList lastLines(const QByteArray &text, int count)
{
    QStringList lines;
    const QStringList all = QString::fromLocal8Bit(text).split(QLatin1Char('\n'));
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
    const QFileInfo output(m_request.output());
    const QDir dir = output.absoluteDir();
    QTemporaryFile staging(
        dir.filePath(QLatin1Char('.') + output.fileName() + QStringLiteral(".XXXXXX.part")));
    staging.setAutoRemove(false);
    if (!staging.open()) {
        *error = tr("Cannot write in the folder %1: %2.")
                     .arg(QDir::toNativeSeparators(dir.path()), staging.errorString());
        return false;
    }
    m_stagingPath = staging.fileName();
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
        written = m_stagingPath;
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
    outcome.toolLines = lastLines(m_standardError, keptToolLines);
    const QString tool = m_request.tool();
    if (status == QProcess::CrashExit)
        outcome.reason = tr("%1 stopped before it had finished.").arg(tool);
    else if (exitCode != 0)
        outcome.reason = tr("%1 ended with status %2.").arg(tool).arg(exitCode);
    else {
        // dwebp leaves the WebP's colour profile out of its PNG; the staged file gets it
        // before it is checked. A profile that cannot be read leaves the PNG as it is.
        if (m_request.kind() == ConversionRequest::Kind::WebpToPng && !m_stagingPath.isEmpty())
            ColorProfile::carryIntoPng(m_request.input(), m_stagingPath);
        outcome.reason = placeOutput();
    }
    outcome.succeeded = outcome.reason.isEmpty();
    if (outcome.succeeded)
        outcome.toolLines.clear();
    finish(outcome);
}

// Checks the staging file and renames it onto the output. Returns why that failed, or
// an empty string once the output is in place.
QString ConversionJob::placeOutput()
{
    const QString tool = m_request.tool();
    if (m_stagingPath.isEmpty())
        return tr("%1 reported success without an output file.").arg(tool);

    const auto format = m_request.kind() == ConversionRequest::Kind::WebpToPng
                            ? OutputCheck::Format::Png
                            : OutputCheck::Format::Webp;
    if (!OutputCheck::isCompleteFile(m_stagingPath, format))
        return tr("%1 reported success but the file it wrote is incomplete.").arg(tool);

    const QString output = m_request.output();
    // A replaced file keeps its permissions; a new one gets the usual ones.
    const QFile::Permissions existing = QFile::permissions(output);
    QFile::setPermissions(m_stagingPath, existing ? existing : newFilePermissions());

    // rename() replaces an existing output in one step; QFile::rename() would refuse.
    if (std::rename(QFile::encodeName(m_stagingPath).constData(),
                    QFile::encodeName(output).constData()) != 0) {
        const int error = errno;
        return tr("Cannot write %1: %2.")
            .arg(QDir::toNativeSeparators(output), qt_error_string(error));
    }
    m_stagingPath.clear();
    return QString();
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
