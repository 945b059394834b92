// Reports from inside the program what a desktop session cannot see in the protocol, for
// tests/wayland_session.sh. Loaded into morvane-converter with LD_PRELOAD, it prints on
// standard error, one line each, starting with "windowprobe:":
//   first frame, icon set|first frame, no icon
//       whether the program had its icon when its first window was first exposed;
//   icon set after the first frame
//       the icon arriving later;
//   dialog "TITLE" title N
//       for each message box shown, how wide its title is in the two fonts Qt's own
//       Wayland title bar lays it out and draws it in: its 14 px title font and the
//       application font (the wider of the two).
// It changes nothing in the program, which is the one users run.

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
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
        if (event->type() == QEvent::Expose && !m_exposed) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isExposed()) {
                m_exposed = true;
                say(QGuiApplication::windowIcon().isNull() ? "first frame, no icon"
                                                           : "first frame, icon set");
            }
        } else if (event->type() == QEvent::ApplicationWindowIconChange && watched == qApp &&
                   m_exposed) {
            say("icon set after the first frame");
        } else if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                sayTitle(box->windowTitle());
        }
        return false;
    }

private:
    static void say(const QByteArray &line)
    {
        std::fprintf(stderr, "windowprobe: %s\n", line.constData());
        std::fflush(stderr);
    }

    static void sayTitle(const QString &title)
    {
        QFont titleFont = QGuiApplication::font();
        titleFont.setPixelSize(14);
        const int width = std::max(QFontMetrics(titleFont).horizontalAdvance(title),
                                   QFontMetrics(QGuiApplication::font()).horizontalAdvance(title));
        say(QStringLiteral("dialog \"%1\" title %2").arg(title).arg(width).toUtf8());
    }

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
