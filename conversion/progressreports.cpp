// Splitting cwebp's progress reports from its other text. See progressreports.h.

#include "progressreports.h"

#include <algorithm>

namespace {

// cwebp pads a report with six blanks; a few more are still taken for one.
constexpr qsizetype maxPadding = 64;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

ProgressReports::ProgressReports(const QByteArray &input) : m_start('[' + input + "]: ") {}

ProgressReports::Reading ProgressReports::read(QByteArrayView bytes) const
{
    using Kind = Reading::Kind;
    const qsizetype size = bytes.size();
    const qsizetype common = std::min(size, m_start.size());
    if (bytes.first(common) != QByteArrayView(m_start).first(common))
        return {Kind::No};
    if (size == common)
        return {Kind::NotYet};
    qsizetype i = m_start.size();
    // The figure as "%3d" writes 0 to 100: blanks before its first digit, which is a zero
    // only in the last place.
    int percent = 0;
    bool digits = false;
    for (int place = 0; place < 3; ++place, ++i) {
        if (i == size)
            return {Kind::NotYet};
        const char c = bytes.at(i);
        if (c == ' ' && !digits && place < 2)
            continue;
        if (!isDigit(c) || (c == '0' && !digits && place < 2))
            return {Kind::No};
        digits = true;
        percent = percent * 10 + (c - '0');
    }
    if (percent > 100)
        return {Kind::No};
    for (const char c : {' ', '%'}) {
        if (i == size)
            return {Kind::NotYet};
        if (bytes.at(i++) != c)
            return {Kind::No};
    }
    for (qsizetype blanks = 0;; ++i, ++blanks) {
        if (i == size)
            return {Kind::NotYet};
        if (bytes.at(i) == '\r')
            return {Kind::Report, i + 1, percent};
        if (bytes.at(i) != ' ' || blanks == maxPadding)
            return {Kind::No};
    }
}

QByteArray ProgressReports::take(const QByteArray &bytes)
{
    m_pending += bytes;
    QByteArray text;
    qsizetype start = 0;
    while (start < m_pending.size()) {
        const QByteArrayView rest = QByteArrayView(m_pending).sliced(start);
        if (!m_inText) {
            const Reading reading = read(rest);
            if (reading.kind == Reading::Kind::Report) {
                m_percent = reading.percent;
                start += reading.length;
                continue;
            }
            if (reading.kind == Reading::Kind::NotYet)
                break;
            m_inText = true;
        }
        // Text, to the end of its line or its carriage return; what has come of it so far
        // is handed on at once.
        const auto end =
            std::find_if(rest.begin(), rest.end(), [](char c) { return c == '\n' || c == '\r'; });
        if (end == rest.end()) {
            text += rest;
            start = m_pending.size();
            break;
        }
        const qsizetype length = end - rest.begin() + 1;
        text += rest.first(length);
        start += length;
        m_inText = false;
    }
    m_pending.remove(0, start);
    return text;
}

QByteArray ProgressReports::finish()
{
    QByteArray text;
    text.swap(m_pending);
    m_inText = false;
    return text;
}
