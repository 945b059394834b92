// SectionConversion: one section of the window running its conversions, from the press on
// its Convert button to telling how each ended.

#pragma once

#include "conversionrequest.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class ConversionJob;
struct ConversionOutcome;
class Notifier;
class QWidget;

// Runs the conversions of one section of a window, one at a time, so that two tools never
// write the same output at once. A press on the section's button starts a ConversionJob,
// or stops the one that runs. While it runs, the busy cursor shows and cwebp's progress
// shows on the desktop (DesktopProgress); when it ends, a failure is reported in a warning
// dialog over the window, and a long conversion that ends while the user looks elsewhere is
// told in a desktop notification (Notifier). A job outlives the window if it must: without
// the window it still finishes, and the desktop's progress is still hidden.
//
// Stop is one gesture however many presses it takes: a press on the button while the
// stopped tool is still ending, or within the desktop's double-click interval of the
// press before it in the gesture, starts nothing. So the second click of a double click on
// Stop, or a burst of clicks, never runs the conversion again over the output the user
// chose to keep.
class SectionConversion : public QObject
{
    Q_OBJECT
public:
    // button: the section's Convert button, whose presses this watches.
    SectionConversion(QWidget *window, QWidget *button);

    // The section's button was clicked: starts request, or stops the conversion that runs.
    void press(const ConversionRequest &request);
    // Stops the conversion that runs, if any.
    void stop();
    bool isRunning() const { return !m_job.isNull(); }

Q_SIGNALS:
    // A conversion has started, or the one that ran has ended.
    void runningChanged(bool running);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether a press on the button at timestamp (its event's; 0 where the platform gives
    // none) belongs to a Stop gesture; such a press is taken away from the button.
    bool pressIsPartOfStop(ulong timestamp);
    void start(const ConversionRequest &request);
    // milliseconds: how long the conversion took.
    void report(const ConversionRequest &request, const ConversionOutcome &outcome,
                qint64 milliseconds);
    void showFailure(const ConversionRequest &request, const ConversionOutcome &outcome);
    void notifyEnd(const ConversionRequest &request, const ConversionOutcome &outcome);
    static QString failureTitle(const ConversionRequest &request);
    static QString shortReason(const ConversionRequest &request, const ConversionOutcome &outcome);

    QPointer<QWidget> m_window;
    QPointer<ConversionJob> m_job;
    Notifier *m_notifier = nullptr;
    // The last press of the Stop gesture under way, if one is: its event's timestamp, and
    // the program's own clock for presses that come without one.
    bool m_inStopGesture = false;
    ulong m_lastStopPress = 0;
    QElapsedTimer m_sinceLastStopPress;
};
