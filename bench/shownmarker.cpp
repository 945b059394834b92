// The start-up benchmark's marker: a line on standard error once the first window has been
// painted. Loaded with LD_PRELOAD into the programs whose start-up is measured (the
// converter as users run it, and the reference windows), so each reports the same moment in
// the same way, and the program users run has no trace of it.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

// Prints the line "morvane-bench: shown" on standard error once the first window has been
// exposed and painted.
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

// Runs as the application object is made, before the program shows its first window.
void install()
{
    // Programs the measured one starts are started without it.
    qunsetenv("LD_PRELOAD");
    QCoreApplication::instance()->installEventFilter(new Watcher(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
