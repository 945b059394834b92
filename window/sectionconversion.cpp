// Running one section's conversions. See sectionconversion.h.

#include "sectionconversion.h"

#include "busycursor.h"
#include "conversionjob.h"
#include "desktopprogress.h"
#include "notifier.h"
#include "roomfortitle.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>

namespace {

// A conversion that took longer than this is told in a notification when it ends while
// the window is not the active one: by then the user may well have turned to something
// else.
constexpr qint64 longConversionMs = 3000;

} // namespace

SectionConversion::SectionConversion(QWidget *window, QWidget *button)
    : QObject(window), m_window(window), m_notifier(new Notifier(window))
{
    button->installEventFilter(this);
}

bool SectionConversion::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        return mouse->button() == Qt::LeftButton && pressIsPartOfStop(mouse->timestamp());
    }
    case QEvent::KeyPress: {
        // The keys that press a button.
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool presses = key->key() == Qt::Key_Space || key->key() == Qt::Key_Select;
        return presses && !key->isAutoRepeat() && pressIsPartOfStop(key->timestamp());
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

bool SectionConversion::pressIsPartOfStop(ulong timestamp)
{
    const auto remember = [&] {
        m_inStopGesture = true;
        m_lastStopPress = timestamp;
        m_sinceLastStopPress.start();
    };
    // A press while a conversion runs stops it, or is one more press while the stopped
    // tool ends.
    if (m_job) {
        remember();
        return false;
    }
    if (!m_inStopGesture)
        return false;
    // Timestamps are the desktop's own, as it tells double clicks; without them, the
    // program's clock.
    const qint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const bool withinInterval = timestamp != 0 && m_lastStopPress != 0
                                    ? timestamp - m_lastStopPress < ulong(interval)
                                    : m_sinceLastStopPress.elapsed() < interval;
    if (withinInterval) {
        remember();
        return true;
    }
    m_inStopGesture = false;
    return false;
}

void SectionConversion::press(const ConversionRequest &request)
{
    if (m_job) {
        m_job->stop();
        return;
    }
    start(request);
}

void SectionConversion::stop()
{
    if (m_job)
        m_job->stop();
}

void SectionConversion::start(const ConversionRequest &request)
{
    QGuiApplication::setOverrideCursor(busyCursor());

    auto *job = new ConversionJob(request);
    m_job = job;
    Q_EMIT runningChanged(true);
    QElapsedTimer clock;
    clock.start();
    // Only cwebp reports how far it is; for dwebp nothing is shown rather than a made-up
    // figure.
    DesktopProgress *progress = nullptr;
    if (request.kind() == ConversionRequest::Kind::PngToWebp) {
        progress = new DesktopProgress(
            tr("Converting %1 to WebP").arg(QFileInfo(request.input()).fileName()));
        connect(job, &ConversionJob::progressed, progress, &DesktopProgress::update);
        connect(progress, &DesktopProgress::cancelRequested, job, &ConversionJob::stop);
    }
    connect(job, &ConversionJob::finished, this,
            [this, request, clock](const ConversionOutcome &outcome) {
                m_job = nullptr;
                Q_EMIT runningChanged(false);
                report(request, outcome, clock.elapsed());
            });
    // The job outlives the window if it must: without the window, it still finishes.
    connect(job, &ConversionJob::finished, qApp, [progress] {
        if (progress)
            progress->finish();
        QGuiApplication::restoreOverrideCursor();
    });
    job->start();
}

void SectionConversion::report(const ConversionRequest &request, const ConversionOutcome &outcome,
                               qint64 milliseconds)
{
    // The user asked for it: nothing to tell.
    if (outcome.stopped || !m_window)
        return;
    // GNOME's guidelines: no notification for what the user is looking at, or for what
    // ended before they could have turned away.
    if (m_window->isVisible() && !m_window->isActiveWindow() && milliseconds > longConversionMs) {
        notifyEnd(request, outcome);
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QApplication::alert(m_window);
    }
    if (!outcome.succeeded)
        showFailure(request, outcome);
}

void SectionConversion::showFailure(const ConversionRequest &request,
                                    const ConversionOutcome &outcome)
{
    const QString title = failureTitle(request);
    const bool toPng = request.kind() == ConversionRequest::Kind::WebpToPng;
    const QString text =
        (toPng ? tr("Could not convert the WebP file to PNG.")
               : tr("Could not convert the PNG file to WebP.")) +
        QStringLiteral("\n\n") + tr("Input: %1").arg(QDir::toNativeSeparators(request.input())) +
        QLatin1Char('\n') + tr("Output: %1").arg(QDir::toNativeSeparators(request.output()));
    QString details = outcome.reason;
    if (!outcome.toolLines.isEmpty())
        details += QStringLiteral("\n\n") + outcome.toolLines.join(QLatin1Char('\n'));

    if (!m_window->isVisible()) {
        // The window has already gone (the program is quitting): say it on the terminal.
        qWarning("%s\n%s\n%s", qPrintable(title), qPrintable(text), qPrintable(details));
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, m_window);
    box->setObjectName(QStringLiteral("ConversionFailed"));
    box->setInformativeText(details);
    // File names and the tool's words are shown as they are, never read as markup.
    box->setTextFormat(Qt::PlainText);
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    makeRoomForTitle(box);
    box->open();
}

QString SectionConversion::failureTitle(const ConversionRequest &request)
{
    return request.kind() == ConversionRequest::Kind::WebpToPng
               ? tr("WebP to PNG conversion failed")
               : tr("PNG to WebP conversion failed");
}

// For a success, the output's name, and its size next to the input's; for a failure, which
// file failed and why, in a line that names files, not paths (the dialog shows the whole).
void SectionConversion::notifyEnd(const ConversionRequest &request,
                                  const ConversionOutcome &outcome)
{
    const QFileInfo input(request.input());
    const QFileInfo output(request.output());
    if (!outcome.succeeded) {
        const bool toPng = request.kind() == ConversionRequest::Kind::WebpToPng;
        const QString summary = input.fileName().isEmpty()
                                    ? failureTitle(request)
                                    : (toPng ? tr("%1 could not be converted to PNG")
                                             : tr("%1 could not be converted to WebP"))
                                          .arg(input.fileName());
        m_notifier->notify(Notifier::Outcome::Failed, summary, shortReason(request, outcome));
        return;
    }
    // Sizes as the desktop gives them: KDE counts in KiB and MiB, GNOME and most others in
    // kB and MB.
    const QLocale::DataSizeFormats units =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"))
            ? QLocale::DataSizeIecFormat
            : QLocale::DataSizeSIFormat;
    const QLocale locale;
    m_notifier->notify(Notifier::Outcome::Succeeded, tr("%1 is ready").arg(output.fileName()),
                       tr("%1 (from %2, %3)")
                           .arg(locale.formattedDataSize(output.size(), 1, units),
                                locale.formattedDataSize(input.size(), 1, units), input.fileName()),
                       output.absoluteFilePath());
}

// Why a conversion failed, in one line: the tool's own first error line where the tool
// failed (its first line if none says "Error"), else the first line of the reason; with
// the input's and the output's paths, and their folders', given as names.
QString SectionConversion::shortReason(const ConversionRequest &request,
                                       const ConversionOutcome &outcome)
{
    QString why = outcome.reason.section(QLatin1Char('\n'), 0, 0);
    if (!outcome.toolLines.isEmpty()) {
        why = outcome.toolLines.first();
        for (const QString &line : outcome.toolLines) {
            if (line.startsWith(QLatin1String("Error"), Qt::CaseInsensitive)) {
                why = line;
                break;
            }
        }
    }
    QStringList paths;
    for (const QString &file : {request.input(), request.output()}) {
        if (file.isEmpty())
            continue;
        const QFileInfo info(file);
        paths << file << info.absoluteFilePath() << info.path() << info.absolutePath();
    }
    // The longest first, so that a folder's path never cuts a file's in two.
    std::sort(paths.begin(), paths.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &path : std::as_const(paths)) {
        const QString name = QFileInfo(path).fileName();
        if (!name.isEmpty() && path != name)
            why.replace(QDir::toNativeSeparators(path), name);
    }
    return why;
}
