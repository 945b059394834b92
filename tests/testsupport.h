#pragma once

#include "colorprofile.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTranslator>

#include <functional>

class QFileDialog;
class QWidget;
class ConversionRequest;
struct ConversionOutcome;

namespace TestSupport {

// A small picture with gradients and edges, so the encoders have real work to do.
QImage photoLike(int width, int height);
// Writes photoLike(width, height) as PNG; fails the test if it cannot.
bool writePng(const QString &path, int width = 96, int height = 64);
// Writes photoLike(width, height) as WebP with the real cwebp.
bool writeWebp(const QString &path, int width = 96, int height = 64);

QByteArray readAll(const QString &path);

// The contrast ratio of two colours as WCAG defines it, from 1 to 21.
double contrast(const QColor &a, const QColor &b);
// What a conversion does with a WebP's profile, without the staging: reads the profile of
// the WebP file at webpPath and adds it to the PNG read from pngFd, written to outFd.
ColorProfile::Result carryIntoPng(const QString &webpPath, int pngFd, int outFd);

// The names in dir, hidden ones included, sorted.
QStringList entries(const QString &dir);

// Runs a ConversionJob for request to its end and returns its outcome.
ConversionOutcome runJob(const ConversionRequest &request);

// Types text into a widget key by key, letters outside ASCII included.
void typeText(QWidget *widget, const QString &text);

// Clicks the button and hands the file dialog it opens to look, then closes the dialog.
// Returns whether a file dialog opened.
bool lookAtFileDialog(QWidget *button, const std::function<void(QFileDialog *)> &look);

// Standard error without the lines the program writes about how the tools run confined:
// a stand-in script that runs unconfined, a kernel without Landlock or with an older one.
QString withoutConfinementNotes(const QString &standardError);

// The languages the window comes in: MORVANE_LANGUAGES in the top CMakeLists.txt.
extern const QStringList languages;

// The program's translation for a language (one of languages), compiled into its
// resources, installed for as long as the object lives; none for an empty language.
class Language
{
public:
    explicit Language(const QString &language);
    ~Language();
    Language(const Language &) = delete;
    Language &operator=(const Language &) = delete;
    bool loaded() const { return m_loaded; }

private:
    QTranslator m_translator;
    bool m_loaded = false;
};

} // namespace TestSupport

// Stand-ins for cwebp and dwebp: scripts in a temporary folder put first on PATH for as
// long as the object lives.
class StubTools
{
public:
    StubTools();
    // A stub for tool with the given script body (none if the body is empty); with
    // onlyStubs, the system's tools are hidden as well.
    StubTools(const QString &tool, const QByteArray &body, bool onlyStubs = false);
    ~StubTools();
    StubTools(const StubTools &) = delete;
    StubTools &operator=(const StubTools &) = delete;

    // Writes a shell script named name with the given body, which may start with an
    // interpreter line of its own.
    void add(const QString &name, const QByteArray &body);
    // A stub that runs until the file release exists, then copies result to the path
    // given after -o and ends with status 0. It ends with an error if the release's
    // folder is removed first.
    void addWaiting(const QString &name, const QString &release, const QString &result);
    // Leaves only the stub folder on PATH, so a tool not added there is missing.
    void hideSystemTools();
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

// The test file system tests/flakyfs.c mounted on a folder for as long as the object
// lives, showing the files of another folder; options as flakyfs takes them. Never mounted
// where flakyfs was not built (it needs libfuse3) or FUSE cannot mount.
class FlakyMount
{
public:
    FlakyMount(const QString &backing, const QString &options, const QString &mount);
    ~FlakyMount();
    FlakyMount(const FlakyMount &) = delete;
    FlakyMount &operator=(const FlakyMount &) = delete;
    bool mounted() const { return m_mounted; }

private:
    QString m_mount;
    QProcess m_process;
    bool m_mounted = false;
};
