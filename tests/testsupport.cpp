/*
 * Builds pictures and files for the converter's tests, watches dialogs and runs jobs to their end.
 * StubTools puts its own temporary folder ahead of PATH while it lives, so scripts added there are
 * found before system tools, and it restores the saved PATH when destroyed. FlakyMount starts the
 * MORVANE_FLAKYFS helper over a folder and waits for the mount, and its destructor detaches the
 * mount and ends the helper. Language installs a translation for as long as it lives.
 */
#include "testsupport.h"

#include "conversionjob.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include <sys/mount.h>
#include <sys/stat.h>

namespace TestSupport {

// Each failing status from reading the WebP's profile maps to its own result without touching
// either descriptor; only a found profile goes on to addProfile.
ColorProfile::Result carryIntoPng(const QString &webpPath, int pngFd, int outFd)
{
    using ColorProfile::Result;
    const ColorProfile::WebpProfile profile = ColorProfile::readWebp(webpPath);
    switch (profile.status) {
    case ColorProfile::Status::None:
        return Result::NoProfile;
    case ColorProfile::Status::Damaged:
        return Result::DamagedProfile;
    case ColorProfile::Status::TooLarge:
        return Result::ProfileTooLarge;
    case ColorProfile::Status::Unreadable:
        return Result::CannotRead;
    case ColorProfile::Status::Found:
        break;
    }
    return ColorProfile::addProfile(profile.icc, pngFd, outFd);
}

// The zero-delay timer fires inside the modal loop that the click opens, so it finds the dialog as
// the active modal widget, runs look, then rejects it to end that loop and let the click return.
// False means no file dialog was modal when it fired.
bool lookAtFileDialog(QWidget *button, const std::function<void(QFileDialog *)> &look)
{
    bool opened = false;
    QTimer::singleShot(0, button, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        opened = dialog != nullptr;
        if (!dialog)
            return;
        look(dialog);
        dialog->reject();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    return opened;
}

const QStringList languages = QStringLiteral(MORVANE_LANGUAGES).split(QLatin1Char(','));

// An empty name keeps the untranslated texts; a name with no matching .qm resource leaves m_loaded
// false, so nothing is installed and the destructor removes nothing.
Language::Language(const QString &language)
{
    if (language.isEmpty())
        return;
    m_loaded = m_translator.load(QStringLiteral(":/i18n/morvane-converter_%1.qm").arg(language));
    if (m_loaded)
        QCoreApplication::installTranslator(&m_translator);
}

Language::~Language()
{
    if (m_loaded)
        QCoreApplication::removeTranslator(&m_translator);
}

// Paints a sky gradient, a radial sun at 70% across and 30% down, and a hill, giving smooth tones
// and edges like a photo. The sun's radius is a sixth of the width but at least 4: width 12 gives
// 12/6 = 2, raised to 4.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(1, QColor(240, 200, 140));
    painter.fillRect(image.rect(), sky);
    QRadialGradient sun(width * 0.7, height * 0.3, qMax(4, width / 6));
    sun.setColorAt(0, Qt::yellow);
    sun.setColorAt(1, Qt::transparent);
    painter.fillRect(image.rect(), sun);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 90, 50));
    painter.drawEllipse(QRectF(-width * 0.2, height * 0.6, width * 0.9, height * 0.8));
    return image;
}

bool writePng(const QString &path, int width, int height)
{
    return photoLike(width, height).save(path, "PNG");
}

// Runs whatever cwebp PATH finds, so a StubTools in scope decides what runs; the temporary PNG is
// removed whether or not the conversion worked.
bool writeWebp(const QString &path, int width, int height)
{
    const QString png = path + QStringLiteral(".source.png");
    const bool written =
        writePng(png, width, height) &&
        QProcess::execute(QStringLiteral("cwebp"),
                          {QStringLiteral("-quiet"), png, QStringLiteral("-o"), path}) == 0;
    QFile::remove(png);
    return written;
}

namespace {

// The relative luminance of a colour on an sRGB screen.
double luminance(const QColor &color)
{
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

} // namespace

// Ranges from 1 for equal colours to 21 for black and white, since (1 + 0.05) / (0 + 0.05) = 21;
// the order of the arguments does not matter.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Waits up to 60 seconds in a nested event loop for finished; past that it returns a failed
// outcome whose reason is "timed out".
ConversionOutcome runJob(const ConversionRequest &request)
{
    auto *job = new ConversionJob(request);
    QSignalSpy spy(job, &ConversionJob::finished);
    job->start();
    if (!spy.wait(60000))
        return ConversionOutcome{false, QStringLiteral("timed out"), {}};
    return spy.first().first().value<ConversionOutcome>();
}

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace TestSupport

// Drops the lines about the sandbox, so tests can compare the tools' standard error on kernels
// with or without Landlock.
QString TestSupport::withoutConfinementNotes(const QString &standardError)
{
    QStringList lines = standardError.split(QLatin1Char('\n'));
    lines.removeIf([](const QString &line) {
        return line.contains(QLatin1String("it runs unconfined")) ||
               line.startsWith(QLatin1String("The kernel's Landlock is ABI")) ||
               line.startsWith(QLatin1String("The kernel has no Landlock"));
    });
    return lines.join(QLatin1Char('\n'));
}

StubTools::StubTools() : m_savedPath(qgetenv("PATH"))
{
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_savedPath);
}

StubTools::StubTools(const QString &tool, const QByteArray &body, bool onlyStubs) : StubTools()
{
    if (!body.isEmpty())
        add(tool, body);
    if (onlyStubs)
        hideSystemTools();
}

// Puts back PATH as it was at construction, undoing hideSystemTools too; instances that overlap
// must end in reverse order of creation to leave PATH as it began.
StubTools::~StubTools()
{
    qputenv("PATH", m_savedPath);
}

// The script is executable by its owner only. A body without an interpreter line runs under
// /bin/sh. A script that cannot be written stops the whole test run.
void StubTools::add(const QString &name, const QByteArray &body)
{
    QFile script(QDir(m_dir.path()).filePath(name));
    if (!script.open(QIODevice::WriteOnly))
        qFatal("cannot write stub %s", qPrintable(script.fileName()));
    // A body with an interpreter line of its own is written as it is.
    script.write((body.startsWith("#!") ? body : "#!/bin/sh\n" + body) + '\n');
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The stub polls every 50 ms for release, then takes the argument after -o and copies result
// there, writing output the way cwebp and dwebp do.
void StubTools::addWaiting(const QString &name, const QString &release, const QString &result)
{
    // It also stops when the release's folder has gone, so that a test that ends early
    // leaves no tool waiting.
    add(name, "while [ ! -e '" + QFile::encodeName(release) + "' ] && [ -d '" +
                  QFile::encodeName(QFileInfo(release).path()) +
                  "' ]; do sleep 0.05; done\n"
                  "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
                  "cat '" +
                  QFile::encodeName(result) + "' > \"$out\"");
}

void StubTools::hideSystemTools()
{
    qputenv("PATH", QFile::encodeName(m_dir.path()));
}

FlakyMount::FlakyMount(const QString &backing, const QString &options, const QString &mount)
    : m_mount(mount)
{
#ifdef MORVANE_FLAKYFS
    struct stat before = {};
    if (::stat(QFile::encodeName(mount).constData(), &before) != 0)
        return;
    QStringList arguments{backing, options, mount, QStringLiteral("-f")};
    // One hanging request must not keep the others from being answered.
    const QStringList given = options.split(QLatin1Char(','));
    // With -s the helper answers one request at a time, so it is left out whenever an option makes
    // fsync hang or hold.
    if (!given.contains(QLatin1String("hangfsync")) &&
        !given.contains(QLatin1String("hangdirfsync")) &&
        given.filter(QRegularExpression(QStringLiteral("^holdfsync="))).isEmpty())
        arguments << QStringLiteral("-s");
    arguments << QStringLiteral("-o") << QStringLiteral("allow_other,default_permissions");
    m_process.start(QStringLiteral(MORVANE_FLAKYFS), arguments);
    if (!m_process.waitForStarted())
        return;
    // Mounted once the folder is on another device.
    for (int i = 0; i < 200 && m_process.state() == QProcess::Running; ++i) {
        struct stat now = {};
        if (::stat(QFile::encodeName(mount).constData(), &now) == 0 &&
            now.st_dev != before.st_dev) {
            m_mounted = true;
            return;
        }
        QTest::qWait(25);
    }
#else
    Q_UNUSED(backing);
    Q_UNUSED(options);
#endif
}

// Detaches the mount lazily so a busy file system still goes, gives the helper 5 seconds to end on
// its own, then kills it and waits.
FlakyMount::~FlakyMount()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished();
}
