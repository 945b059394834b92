// Reports from inside the program what a desktop session cannot see in the protocol, for
// tests/wayland_session.sh. Loaded into morvane-converter with LD_PRELOAD, it prints on
// standard error, one line each, starting with "windowprobe:":
//   shown, icon set|shown, no icon
//       whether the program had its icon when its first window was shown;
//   first frame after N ms, icon set|first frame after N ms, no icon
//       the same when that window was first exposed, N ms after it was shown;
//   icon came later
//       the icon arriving after the window was shown;
//   dialog "TITLE" title N
//       for each message box shown, how wide its title is in the two fonts Qt's own
//       Wayland title bar lays it out and draws it in: its 14 px title font and the
//       application font (the wider of the two).
// It changes nothing in the program, which is the one users run.

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

class WindowProbe : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Show && window && !m_shown.isValid()) {
            m_shown.start();
            say(hasIcon() ? "shown, icon set" : "shown, no icon");
            if (!hasIcon())
                waitForIcon();
        } else if (event->type() == QEvent::Expose && window && window->isExposed() &&
                   m_shown.isValid() && !m_exposed) {
            m_exposed = true;
            say(QStringLiteral("first frame after %1 ms, %2")
                    .arg(m_shown.elapsed())
                    .arg(hasIcon() ? QStringLiteral("icon set") : QStringLiteral("no icon"))
                    .toUtf8());
        } else if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                sayTitle(box->windowTitle());
        }
        return false;
    }

private:
    static bool hasIcon() { return !QGuiApplication::windowIcon().isNull(); }

    static void say(const QByteArray &line)
    {
        std::fprintf(stderr, "windowprobe: %s\n", line.constData());
        std::fflush(stderr);
    }

    // Looks for the icon every 10 ms from now on.
    void waitForIcon()
    {
        auto *look = new QTimer(this);
        connect(look, &QTimer::timeout, this, [look] {
            if (!hasIcon())
                return;
            look->stop();
            look->deleteLater();
            say("icon came later");
        });
        look->start(10);
    }

    static void sayTitle(const QString &title)
    {
        QFont titleFont = QGuiApplication::font();
        titleFont.setPixelSize(14);
        const int width = std::max(QFontMetrics(titleFont).horizontalAdvance(title),
                                   QFontMetrics(QGuiApplication::font()).horizontalAdvance(title));
        say(QStringLiteral("dialog \"%1\" title %2").arg(title).arg(width).toUtf8());
    }

    QElapsedTimer m_shown;
    bool m_exposed = false;
};

// Runs as the application object is made, before the program's own set-up.
void install()
{
    // The tools the program starts are started without it.
    qunsetenv("LD_PRELOAD");
    qApp->installEventFilter(new WindowProbe(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
