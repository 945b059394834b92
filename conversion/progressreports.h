// ProgressReports: a tool's standard error as it comes, split into its progress reports and
// the rest.

#pragma once

#include <QByteArray>

// cwebp -progress reports how far it is as "NAME:  NN %" followed by blanks and a carriage
// return, on standard error, so that a terminal shows one line counting up. Fed that
// stream piece by piece, in pieces cut anywhere, this keeps the latest percentage and hands
// back everything else unchanged: the tool's real lines, for the failure dialog. A piece
// ending in a carriage return that does not read as a report stays text.
class ProgressReports
{
public:
    // Takes the next bytes of the stream; returns the text in them that is no report, as
    // far as it can be told yet. The rest is kept until more comes, or until finish().
    QByteArray take(const QByteArray &bytes);
    // The end of the stream: returns whatever text was still kept.
    QByteArray finish();

    // The latest percentage reported, 0 to 100; -1 before the first report.
    int percent() const { return m_percent; }

    // The percentage a piece of text reports (without its carriage return), or -1 if it is
    // no report.
    static int reportedPercent(QByteArrayView piece);

private:
    QByteArray m_pending;
    int m_percent = -1;
};
