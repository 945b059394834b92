// ProgressReports: a tool's standard error as it comes, split into its progress reports and
// the rest.

#pragma once

#include <QByteArray>
#include <QByteArrayView>

// cwebp -progress reports how far it is as "[NAME]: NNN %" (the figure right-aligned in
// three places), a few blanks and a carriage return, on standard error, so that a terminal
// shows one line counting up; NAME is the input exactly as cwebp was given it. Fed that
// stream piece by piece, in pieces cut anywhere, this keeps the latest percentage and hands
// back everything else unchanged: the tool's real lines, for the failure dialog.
//
// A report is known by that exact form with the input's own name, at the start of the
// stream, of a line or after another report. The name may hold anything a file name can:
// a carriage return or a line feed in it does not cut a report into pieces of text, and
// text that merely looks like a report ("x: 5 %" in an error line naming the file) is no
// report.
class ProgressReports
{
public:
    // input: the input's name as the tool was given it.
    explicit ProgressReports(const QByteArray &input);

    // Takes the next bytes of the stream; returns the text in them that is no report, as
    // far as it can be told yet. What may still be the start of a report is kept until
    // more comes, or until finish().
    QByteArray take(const QByteArray &bytes);
    // The end of the stream: returns whatever text was still kept.
    QByteArray finish();

    // The latest percentage reported, 0 to 100; -1 before the first report.
    int percent() const { return m_percent; }

private:
    struct Reading
    {
        enum class Kind
        {
            // The bytes do not start with a report.
            No,
            // They start as a report does, and end before it does.
            NotYet,
            // A report of length bytes.
            Report
        };
        Kind kind;
        qsizetype length = 0;
        int percent = -1;
    };
    Reading read(QByteArrayView bytes) const;

    // "[NAME]: ", with which every report starts.
    QByteArray m_start;
    QByteArray m_pending;
    // Within a piece of text, which runs to the next line feed or carriage return.
    bool m_inText = false;
    int m_percent = -1;
};
