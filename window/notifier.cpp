// Desktop notifications over the session bus. See notifier.h.

#include "notifier.h"

#include "sessionbus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
const QString showInFolderAction = QStringLiteral("show-in-folder");

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

// A text on one line: each line break, or other control character, a blank.
QString oneLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return line;
}

// A text escaped for a body the server reads as markup.
QString escaped(const QString &text)
{
    QString markup;
    markup.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            markup += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            markup += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            markup += QLatin1String("&gt;");
        else
            markup += c;
    }
    return markup;
}

} // namespace

Notifier::Notifier(QWidget *window) : QObject(window), m_window(window) {}

void Notifier::notify(Outcome outcome, const QString &summary, const QString &body,
                      const QString &file)
{
    SessionBus::use(this, [this, outcome, summary, body, file](QDBusConnection bus) {
        if (!m_listening) {
            m_listening = true;
            // From any sender: matching the server's well-known name would make Qt wait
            // for the bus to name its owner. The ids tell this program's notifications.
            bus.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
            bus.connect(QString(), path, interface, QStringLiteral("ActivationToken"), this,
                        SLOT(onActivationToken(uint, QString)));
        }
        // What the server does with a body and with actions decides what is sent.
        auto *watcher = new QDBusPendingCallWatcher(
            bus.asyncCall(QDBusMessage::createMethodCall(service, path, interface,
                                                         QStringLiteral("GetCapabilities"))),
            this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, bus, watcher, outcome, summary, body, file] {
                    watcher->deleteLater();
                    const QDBusPendingReply<QStringList> reply = *watcher;
                    send(bus, outcome, summary, body, file,
                         reply.isValid() ? reply.value() : QStringList());
                });
    });
}

void Notifier::send(QDBusConnection bus, Outcome outcome, const QString &summary,
                    const QString &body, const QString &file, const QStringList &capabilities)
{
    const QVariantMap hints{{QStringLiteral("desktop-entry"), SessionBus::desktopEntry()},
                            {QStringLiteral("category"), outcome == Outcome::Succeeded
                                                             ? QStringLiteral("transfer.complete")
                                                             : QStringLiteral("transfer.error")}};
    // The default action is the click on the notification; its text shows where a
    // server lists actions as buttons.
    QStringList actions{defaultAction, tr("Show")};
    const bool showsFile = outcome == Outcome::Succeeded && !file.isEmpty() &&
                           capabilities.contains(QLatin1String("actions"));
    if (showsFile)
        actions << showInFolderAction << tr("Show in Folder");
    // The summary is plain text by the notification protocol; a body is read as
    // markup by the servers that say so.
    const QString bodyText =
        capabilities.contains(QLatin1String("body-markup")) ? escaped(body) : body;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call.setArguments({QGuiApplication::applicationDisplayName(), 0u, SessionBus::desktopEntry(),
                       oneLine(summary), bodyText, actions, hints, -1});
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, file = showsFile ? file : QString()] {
                watcher->deleteLater();
                const QDBusPendingReply<uint> reply = *watcher;
                if (reply.isValid())
                    m_sent.insert(reply.value(), file);
            });
}

void Notifier::onActivationToken(uint id, const QString &token)
{
    // Comes just before ActionInvoked: whatever the action opens may take the focus with it.
    if (m_sent.contains(id))
        m_tokens.insert(id, token);
}

void Notifier::onActionInvoked(uint id, const QString &action)
{
    if (!m_sent.contains(id))
        return;
    const QString token = m_tokens.take(id);
    if (action == defaultAction)
        raiseWindow(token);
    else if (action == showInFolderAction && !m_sent.value(id).isEmpty())
        showInFolder(m_sent.value(id), token);
}

void Notifier::raiseWindow(const QString &token)
{
    if (!m_window)
        return;
    // On Wayland the window may take the focus with the token.
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    m_window->show();
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->activateWindow();
}

// The file manager shows the file selected in its folder, and takes the focus with the
// token; where none answers on the bus, the folder opens as the desktop opens folders.
void Notifier::showInFolder(const QString &file, const QString &token)
{
    SessionBus::use(
        this,
        [this, file, token](QDBusConnection bus) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                fileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                fileManagerService, QStringLiteral("ShowItems"));
            call.setArguments(
                {QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)}, token});
            auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
            connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, file, token] {
                watcher->deleteLater();
                if (watcher->isError())
                    openFolder(file, token);
            });
        },
        [file, token] { openFolder(file, token); });
}

void Notifier::openFolder(const QString &file, const QString &token)
{
    // The program that opens the folder finds the token in its environment.
    const bool hasToken = !token.isEmpty();
    if (hasToken)
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
    if (hasToken)
        qunsetenv("XDG_ACTIVATION_TOKEN");
}
