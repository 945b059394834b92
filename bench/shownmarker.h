// The start-up benchmark's marker: a line on standard error once the first window has been
// painted.

#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>

// For the start-up benchmark: prints the line "morvane-bench: shown" on standard error
// once the first window has been exposed and painted. Only the benchmark's programs
// include it: its variant of the converter (built from app/main.cpp with
// MORVANE_SHOWN_MARKER defined and this folder on its include path) and its minimal
// reference window, so both report the same moment in the same way. The installed program
// has no trace of it.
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
inline void install()
{
    QCoreApplication::instance()->installEventFilter(new Watcher(QCoreApplication::instance()));
}

} // namespace ShownMarker
