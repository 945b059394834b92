// Splitting cwebp's progress reports from its other text. See progressreports.h.

#include "progressreports.h"

namespace {

constexpr qsizetype maxReportLength = 4096;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

int ProgressReports::reportedPercent(QByteArrayView piece)
{
    // From the end: blanks, "%", blanks, one to three digits, blanks, ":" after a name.
    qsizetype i = piece.size();
    while (i > 0 && isBlank(piece.at(i - 1)))
        --i;
    if (i == 0 || piece.at(i - 1) != '%')
        return -1;
    --i;
    while (i > 0 && isBlank(piece.at(i - 1)))
        --i;
    const qsizetype digitsEnd = i;
    while (i > 0 && isDigit(piece.at(i - 1)) && digitsEnd - i < 4)
        --i;
    const qsizetype digits = digitsEnd - i;
    if (digits < 1 || digits > 3)
        return -1;
    const int percent = piece.sliced(i, digits).toInt();
    while (i > 0 && isBlank(piece.at(i - 1)))
        --i;
    if (i < 2 || piece.at(i - 1) != ':' || percent > 100)
        return -1;
    return percent;
}

QByteArray ProgressReports::take(const QByteArray &bytes)
{
    m_pending += bytes;
    QByteArray text;
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        if (c == '\n') {
            text += QByteArrayView(m_pending).sliced(start, i + 1 - start);
            start = i + 1;
        } else if (c == '\r') {
            const QByteArrayView piece = QByteArrayView(m_pending).sliced(start, i - start);
            const int percent = reportedPercent(piece);
            if (percent >= 0)
                m_percent = percent;
            else
                text += QByteArrayView(m_pending).sliced(start, i + 1 - start);
            start = i + 1;
        }
    }
    m_pending.remove(0, start);
    // A report is short: a long piece without a line end is text, and is not held back.
    if (m_pending.size() > maxReportLength) {
        text += m_pending;
        m_pending.clear();
    }
    return text;
}

QByteArray ProgressReports::finish()
{
    QByteArray text;
    text.swap(m_pending);
    return text;
}
