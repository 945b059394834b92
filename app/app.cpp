#include "app.h"

#include <QDir>
#include <QIcon>
#include <QIconEngine>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

namespace {

// The program's icon, read from the resources only when a pixmap of it is first needed:
// on X11 when the window appears, on Wayland (where the dock shows the installed icon)
// only where Qt draws the title bar itself. QIcon's own engine would decode every size as
// each file is added.
class DeferredIconEngine : public QIconEngine
{
public:
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    bool isNull() override { return false; }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }

private:
    const QIcon &icon()
    {
        if (m_icon.isNull()) {
            // The PNG sizes installed in the icon theme, one folder "NxN" each in the
            // resources. Each is added with its size, so a pixmap comes from the nearest
            // one instead of a scaled-down large one.
            const QDir icons(QStringLiteral(":/icons"));
            for (const QString &folder : icons.entryList(QDir::Dirs)) {
                const int size = folder.section(QLatin1Char('x'), 0, 0).toInt();
                m_icon.addFile(
                    icons.filePath(folder + QStringLiteral("/org.morvane.Converter.png")),
                    QSize(size, size));
            }
        }
        return m_icon;
    }

    QIcon m_icon;
};

// Gives the program its icon once its first window has been painted. On X11 a window
// carries its icon in every size, each decoded and sent to the X server as the window
// appears: the taskbar showing the icon a moment later costs the user nothing, the window
// appearing later would. A window that is not exposed within a second of being shown
// (started minimised, say) gets the icon then.
class IconAfterFirstFrame : public QObject
{
public:
    explicit IconAfterFirstFrame(QApplication *app) : QObject(app)
    {
        m_fallback.setSingleShot(true);
        m_fallback.setInterval(1000);
        connect(&m_fallback, &QTimer::timeout, this, &IconAfterFirstFrame::setIcon);
        app->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!qobject_cast<QWindow *>(watched))
            return false;
        if (event->type() == QEvent::Show && !m_fallback.isActive()) {
            m_fallback.start();
        } else if (event->type() == QEvent::Expose &&
                   static_cast<QWindow *>(watched)->isExposed()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // The window paints while it handles this event.
            QTimer::singleShot(0, this, &IconAfterFirstFrame::setIcon);
        }
        return false;
    }

private:
    void setIcon()
    {
        if (!QGuiApplication::windowIcon().isNull())
            return;
        QCoreApplication::instance()->removeEventFilter(this);
        m_fallback.stop();
        QGuiApplication::setWindowIcon(QIcon(new DeferredIconEngine));
        deleteLater();
    }

    QTimer m_fallback;
};

} // namespace

App::App(int &argc, char **argv) : QApplication(argc, argv)
{
    loadTranslations();
    setApplicationName(QStringLiteral("morvane-converter"));
    // The name the window's title ends with: the same as the window's own title, in the
    // user's language, so that it is shown once.
    setApplicationDisplayName(tr("Morvane converter"));
    setApplicationVersion(QStringLiteral("1.0.0"));
    // The application id, which names the installed desktop entry: on Wayland, docks
    // match the window to org.morvane.Converter.desktop by it. On X11 they go by the
    // window class, the program name, which the entry gives as StartupWMClass.
    setDesktopFileName(QStringLiteral("org.morvane.Converter"));
    // On Wayland no window carries its icon to the desktop (the dock finds it through the
    // desktop entry); only the title bar that Qt draws itself shows it, from the window's
    // first frame when the icon is there before the window is shown. Qt repaints that
    // title bar only when something else changes, so an icon given later would be
    // missing until then.
    if (platformName().startsWith(u"wayland"))
        setWindowIcon(QIcon(new DeferredIconEngine));
    else
        new IconAfterFirstFrame(this);
}

void App::loadTranslations()
{
    // The user's language, or the first of their languages that has a translation. Under
    // C, C.UTF-8 and English locales nothing is loaded and the texts are the code's own.
    const QLocale locale = QLocale::system();
    // Qt's own texts (file dialogs, standard buttons, the fields' context menu), from the
    // translations installed with Qt.
    const auto install = [this, &locale](const QString &name, const QString &folder) {
        auto *translator = new QTranslator(this);
        if (translator->load(locale, name, QStringLiteral("_"), folder))
            installTranslator(translator);
        else
            delete translator;
    };
    install(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // The program's own texts, compiled into it from translations/.
    install(QStringLiteral("morvane-converter"), QStringLiteral(":/i18n"));
}
