// ProgressWatch: the rule for a stuck tool, and the looks at /proc it judges. See
// progresswatch.h.

#include "progresswatch.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>

ProgressWatch::ProgressWatch(Watched watched, std::chrono::seconds timeout)
    : m_watched(watched), m_timeout(timeout)
{
}

void ProgressWatch::setUnattended(std::chrono::milliseconds now)
{
    if (m_unattended)
        return;
    if (!isWatching()) {
        m_last.reset();
        m_sinceProgress = now;
    }
    m_unattended = true;
}

ProgressWatch::Verdict ProgressWatch::judge(const Look &look, std::chrono::milliseconds now)
{
    using State = Look::State;
    const bool working = m_unattended
                             ? look.state == State::Running
                             : look.state == State::Running || look.state == State::DiskWait ||
                                   look.state == State::Stopped;
    const bool first = !m_last;
    const bool usedProcessor = !first && look.cpuTicks != m_last->cpuTicks;
    const bool wrote = !first && look.bytesWritten && look.bytesWritten != m_last->bytesWritten;
    // Bytes written that cannot be read this time are not taken for none written.
    std::optional<qint64> written = look.bytesWritten;
    if (!written && m_last)
        written = m_last->bytesWritten;
    m_last = look;
    m_last->bytesWritten = written;
    if (first || working || usedProcessor || wrote) {
        m_sinceProgress = now;
        return Verdict::Going;
    }
    return now - m_sinceProgress < m_timeout ? Verdict::Going : Verdict::Stuck;
}

std::optional<ProgressWatch::Look> ProgressWatch::lookAt(qint64 pid)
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
    Look look;
    look.cpuTicks = fields.at(11).toLongLong(&userOk) + fields.at(12).toLongLong(&systemOk);
    if (!userOk || !systemOk)
        return std::nullopt;
    const QByteArray state = fields.at(0);
    look.state = state == "R"                   ? Look::State::Running
                 : state == "D"                 ? Look::State::DiskWait
                 : state == "T" || state == "t" ? Look::State::Stopped
                 : state == "Z" || state == "X" ? Look::State::Ended
                                                : Look::State::Sleeping;

    // The bytes written so far (wchar in /proc/PID/io): a tool whose output a slow reader
    // takes bit by bit uses next to no processor time, but this grows.
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (io.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = io.readAll().split('\n');
        for (const QByteArray &entry : lines) {
            if (!entry.startsWith("wchar:"))
                continue;
            bool ok = false;
            const qint64 bytes = entry.mid(6).trimmed().toLongLong(&ok);
            if (ok)
                look.bytesWritten = bytes;
        }
    }
    return look;
}

bool ProgressWatch::isPipeOrDevice(const QString &path)
{
    struct stat status;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0 &&
           !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}
