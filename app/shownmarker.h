#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>

// For the start-up benchmark (bench/): when the environment variable MORVANE_BENCH is
// set, prints the line "morvane-bench: shown" on standard error once the first window
// has been exposed and painted. Does nothing otherwise. Header only, so the benchmark's
// minimal program reports the same moment in the same way.
namespace ShownMarker {

class Watcher : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // The window paints while it handles this event; report once that is done.
            QTimer::singleShot(0, this, [this] {
                std::fputs("morvane-bench: shown\n", stderr);
                std::fflush(stderr);
                deleteLater();
            });
        }
        return false;
    }
};

// Call before the first window is shown.
inline void installIfAsked()
{
    if (!qEnvironmentVariableIsSet("MORVANE_BENCH"))
        return;
    QCoreApplication::instance()->installEventFilter(new Watcher(QCoreApplication::instance()));
}

} // namespace ShownMarker
