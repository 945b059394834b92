// DesktopProgress: one conversion's progress on the desktop's task entry, or in Plasma's
// job list.

#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

// Shows how far one conversion is, over the session bus, and hides it again when the
// conversion ends. On Plasma, where org.kde.JobViewServer is on the bus, the conversion is
// a job in Plasma's list, with a cancel button (cancelRequested()); elsewhere the
// program's entry in the dock or task manager shows a progress bar
// (com.canonical.Unity.LauncherEntry, which Plasma's task manager, Ubuntu's dock, Dash to
// Dock and Plank read). Nothing is sent before the first figure, so a conversion that
// reports none shows nothing; every call is asynchronous, and without a bus, or with
// nobody listening, nothing happens.
//
// It deletes itself once the desktop has been told of the end (finish()).
class DesktopProgress : public QObject
{
    Q_OBJECT
public:
    // title: what the job is called in Plasma's job list.
    explicit DesktopProgress(const QString &title);

    // How far the conversion is, 0 to 100; a figure no higher than the last sends nothing.
    void update(int percent);
    // The conversion has ended, however: the progress is hidden.
    void finish();

    // The object path the launcher signal comes from, and the application it names.
    static QString launcherPath();
    static QString launcherUri();

Q_SIGNALS:
    // The user asked Plasma to cancel the job.
    void cancelRequested();

private Q_SLOTS:
    void onCancelRequested(const QDBusMessage &message);

private:
    enum class Way
    {
        // Nothing to show yet; nothing to show anywhere (no figure came, or no bus).
        NotYet,
        Nowhere,
        // Asking the bus which way.
        Asking,
        Launcher,
        JobView
    };
    void begin(QDBusConnection bus);
    void requestView(QDBusConnection bus);
    void send();
    void sendLauncher(bool visible);
    void endIfDone();

    QString m_title;
    Way m_way = Way::NotYet;
    int m_percent = -1;
    int m_sent = -1;
    bool m_finished = false;
    // Plasma's job view, once requestView has answered; and whether it is still awaited.
    QString m_view;
    QString m_viewOwner;
    bool m_viewPending = false;
};
