// The program's icon: decoded only when it is shown, and given to the program once its
// first window has been painted (on X11) or before it is shown (on Wayland).

#include "appicon.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QIconEngine>
#include <QTimer>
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
                m_icon.addFile(icons.filePath(folder + QStringLiteral("/" MORVANE_APP_ID ".png")),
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

namespace AppIcon {

void setAfterFirstFrame(QApplication *app)
{
    new IconAfterFirstFrame(app);
}

void setNow()
{
    QGuiApplication::setWindowIcon(QIcon(new DeferredIconEngine));
}

} // namespace AppIcon
