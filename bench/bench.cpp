// The benchmark: what a conversion through the window costs over running the WebP tool
// directly, how long the window's event loop stalls while conversions run (a large one,
// a very large one with a colour profile, one onto a file with another hard link, one on
// a disk whose fsync is slow), and how fast the program starts and how much memory it
// holds against a minimal Qt Widgets program. Prints a table of figures; no figure makes
// it fail, and a measurement that goes wrong leaves its row with the reason.
//
// Each ratio is taken round by round, the two sides run one after the other (A B, then
// B A, ...) so that drift of the machine falls on both, and the table shows medians.
// Standard error shows every round, so the spread can be judged.
//
//   morvane-bench [--rounds N] [--size PIXELS] [--large PIXELS]
//                 [--only conversions|stalls|startup]

#include "app.h"
#include "colorprofile.h"
#include "conversionjob.h"
#include "toolconfinement.h"
#include "window1.h"

#include <QColor>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *shownLine = "morvane-bench: shown\n";
constexpr int startupTimeoutMs = 30000;
constexpr int idleAfterShownMs = 1000;
constexpr int stallRounds = 3;
// A conversion that has not finished by then is given up, and its row says so.
constexpr int conversionTimeoutMs = 120000;
// The slow-disk child: its start, one small conversion with two fsyncs, and strace.
constexpr int slowDiskTimeoutMs = 60000;
// How much longer the slow disk makes every fsync and fdatasync.
constexpr int fsyncDelayMs = 2000;
constexpr const char *stallLine = "morvane-bench: stall ";
// The aim for every stall: one frame at 60 Hz.
constexpr double frameMs = 16;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "morvane-bench: %s\n", what.c_str());
    std::exit(1);
}

// --- Child processes -------------------------------------------------------------------

// This process's environment with some variables set to other values.
std::vector<std::string>
environmentWith(const std::vector<std::pair<std::string, std::string>> &set)
{
    std::vector<std::string> result;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(set.begin(), set.end(),
                                          [&](const auto &pair) { return pair.first == name; });
        if (!replaced)
            result.push_back(text);
    }
    for (const auto &[name, value] : set)
        result.push_back(name + '=' + value);
    return result;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    for (std::string &text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts argv[0] (searched on PATH) with standard input and output on /dev/null and
// standard error on stderrFd, or on /dev/null when it is -1.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int stderrFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args = pointers(argv);
    std::vector<char *> vars = pointers(env);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        fail("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

int waitForExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits up to leftMs for what a child prints on fd and adds it to *printed. Returns false
// once its output has ended; true otherwise, also when nothing came in time.
bool readPrinted(int fd, double leftMs, std::string *printed)
{
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, int(leftMs) + 1) <= 0)
        return true;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    printed->append(buffer, size_t(got));
    return true;
}

// VmRSS of a running process, in KiB.
double residentKiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // A file in /proc has no size, so read it to its end rather than asking atEnd().
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble();
    }
    return 0;
}

// --- The picture -----------------------------------------------------------------------

// A photo-like picture: smooth gradients, soft light and hard-edged shapes, with sensor
// noise on every pixel. The same seed gives the same picture in every run.
QImage photoLike(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    QRandomGenerator random(20240613);
    const auto color = [&random](int alpha) {
        return QColor(random.bounded(256), random.bounded(256), random.bounded(256), alpha);
    };
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, size);
        sky.setColorAt(0, QColor(48, 96, 168));
        sky.setColorAt(0.55, QColor(236, 204, 150));
        sky.setColorAt(1, QColor(70, 100, 50));
        painter.fillRect(image.rect(), sky);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 80; ++i) {
            const QPointF centre(random.bounded(size), random.bounded(size));
            const qreal radius = size / 40.0 + random.bounded(size / 5.0);
            QRadialGradient light(centre, radius);
            light.setColorAt(0, color(200));
            light.setColorAt(1, Qt::transparent);
            painter.setBrush(light);
            painter.drawEllipse(centre, radius, radius);
        }
        for (int i = 0; i < 40; ++i) {
            QPolygonF shape;
            const QPointF corner(random.bounded(size), random.bounded(size));
            for (int k = 0; k < 5; ++k)
                shape << corner + QPointF(random.bounded(size / 6.0), random.bounded(size / 6.0));
            QLinearGradient shade(shape.boundingRect().topLeft(),
                                  shape.boundingRect().bottomRight());
            shade.setColorAt(0, color(255));
            shade.setColorAt(1, color(255));
            painter.setBrush(shade);
            painter.drawPolygon(shape);
        }
    }
    for (int y = 0; y < size; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const quint32 bits = random.generate();
            const auto noisy = [bits](int value, int shift) {
                return std::clamp(value + int((bits >> shift) & 15) - 8, 0, 255);
            };
            const QRgb pixel = line[x];
            line[x] = qRgb(noisy(qRed(pixel), 0), noisy(qGreen(pixel), 8), noisy(qBlue(pixel), 16));
        }
    }
    return image;
}

// The photo-like picture cut out softly, as a PNG with an alpha channel often is: opaque in
// the middle, fading to transparent towards the corners.
QImage cutOut(const QImage &picture)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QRadialGradient fade(image.rect().center(), image.width() * 0.7);
    fade.setColorAt(0.5, QColor(0, 0, 0, 255));
    fade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(image.rect(), fade);
    return image;
}

// --- Conversions -----------------------------------------------------------------------

// Presses a Convert button and handles events until the conversion has finished and its
// output is in place. Returns the milliseconds taken, or nothing with *why set when the
// conversion did not start, did not finish in time or left no output.
std::optional<double> tryConvertInWindow(QPushButton *convert, const QString &output,
                                         std::string *why)
{
    const auto start = Clock::now();
    QTest::mouseClick(convert, Qt::LeftButton);
    if (ConversionJob::runningCount() == 0) {
        *why = "pressing Convert started no conversion";
        return std::nullopt;
    }
    // Wakes the loop below at the latest when the conversion is given up.
    QTimer deadline;
    deadline.start(conversionTimeoutMs);
    while (ConversionJob::runningCount() > 0 && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = msSince(start);
    // A failed conversion leaves its message open over the window.
    for (QMessageBox *box : convert->window()->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            *why = "the window reported: " + box->text().toStdString();
        box->close();
    }
    if (ConversionJob::runningCount() > 0) {
        *why = "the conversion had not finished after " +
               std::to_string(conversionTimeoutMs / 1000) + " s";
        ConversionJob::waitForAll();
        return std::nullopt;
    }
    if (!QFileInfo(output).size()) {
        if (why->empty())
            *why = "the window's conversion wrote no " + output.toStdString();
        return std::nullopt;
    }
    return ms;
}

// The same for the conversions whose cost is compared: one that goes wrong ends the
// benchmark, as its figures would mean nothing.
double convertInWindow(QPushButton *convert, const QString &output)
{
    QFile::remove(output);
    std::string why;
    const std::optional<double> ms = tryConvertInWindow(convert, output, &why);
    if (!ms)
        fail(why);
    return *ms;
}

// Runs the tool directly and waits for it. Returns the milliseconds taken.
double convertDirectly(const std::vector<std::string> &command, const QString &output)
{
    QFile::remove(output);
    const auto start = Clock::now();
    const int status = waitForExit(spawn(command, environmentWith({})));
    const double ms = msSince(start);
    if (status != 0 || !QFileInfo(output).size())
        fail(command[0] + " failed on its own");
    return ms;
}

// Starts dwebp -version again and again as the program starts a tool, in a process group
// of its own, and waits for each to end; confined, each start also prepares its rules (the
// tool's ELF file read, the Landlock rules for an input and a staged output made) and
// applies them between fork and exec. Returns the milliseconds per start.
double toolStarts(bool confined, const QString &input, int stagedFd)
{
    constexpr int starts = 40;
    const auto start = Clock::now();
    for (int i = 0; i < starts; ++i) {
        QProcess tool;
        tool.setProgram(QStringLiteral("dwebp"));
        tool.setArguments({QStringLiteral("-version")});
        tool.setStandardInputFile(QProcess::nullDevice());
        tool.setStandardOutputFile(QProcess::nullDevice());
        ToolConfinement confinement;
        if (confined)
            confinement = ToolConfinement(QStringLiteral("dwebp"), input, stagedFd, true, {});
        tool.setChildProcessModifier([confined, &confinement] {
            ::setpgid(0, 0);
            if (confined)
                confinement.applyInChild();
        });
        tool.start(QIODevice::ReadOnly);
        if (!tool.waitForFinished(conversionTimeoutMs) ||
            tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            fail("dwebp -version failed");
    }
    return msSince(start) / starts;
}

struct Paired
{
    double ratio = 0;
    double product = 0;
    double reference = 0;
};

// Medians of both sides and of their per-round ratios; the ratios are also printed on
// standard error, to show how much they spread.
Paired summarise(const char *what, const std::vector<double> &products,
                 const std::vector<double> &references)
{
    std::vector<double> ratios;
    std::fprintf(stderr, "  %s, each round (program/reference = ratio):\n   ", what);
    for (size_t round = 0; round < products.size(); ++round) {
        ratios.push_back(products[round] / references[round]);
        std::fprintf(stderr, " %.0f/%.0f=%.3f", products[round], references[round], ratios.back());
    }
    std::fprintf(stderr, "\n");
    return {median(ratios), median(products), median(references)};
}

// Runs product and reference in turn, one warm-up pair and then rounds pairs. Which side
// goes first alternates (A B, B A, A B, ...), so neither always follows the other.
template <typename Product, typename Reference>
Paired pairedMedians(const char *what, int rounds, Product product, Reference reference)
{
    product();
    reference();
    std::vector<double> products, references;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2) {
            references.push_back(reference());
            products.push_back(product());
        } else {
            products.push_back(product());
            references.push_back(reference());
        }
    }
    return summarise(what, products, references);
}

struct Stall
{
    double worstMs = 0;
    double medianMs = 0;
    // Why there is no figure, when there is none.
    std::string failure;
};

// Ticks a 1 ms timer while the window converts, rounds times, and measures the gaps
// between ticks: a gap well over 1 ms is time the event loop was not handling events.
// prepare() runs before each conversion, with the timer stopped; it returns false with
// *why set when the round cannot be prepared.
Stall eventLoopGaps(QPushButton *convert, const QString &output, int rounds,
                    const std::function<bool(std::string *why)> &prepare)
{
    std::vector<double> gaps;
    QElapsedTimer clock;
    qint64 last = 0;
    const auto tick = [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.push_back((now - last) / 1e6);
        last = now;
    };
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, tick);
    Stall stall;
    for (int round = 0; round < rounds && stall.failure.empty(); ++round) {
        if (!prepare(&stall.failure))
            break;
        ticker.start();
        clock.start();
        last = 0;
        const std::optional<double> ms = tryConvertInWindow(convert, output, &stall.failure);
        tick();
        ticker.stop();
        if (ms)
            std::fprintf(stderr, "    round %d: conversion %.0f ms, longest gap %.1f ms\n",
                         round + 1, *ms, *std::max_element(gaps.begin(), gaps.end()));
    }
    // Gaps seen before a conversion went wrong still count: a stall is a stall.
    if (!gaps.empty()) {
        stall.worstMs = *std::max_element(gaps.begin(), gaps.end());
        stall.medianMs = median(gaps);
    }
    if (!stall.failure.empty())
        std::fprintf(stderr, "    %s\n", stall.failure.c_str());
    return stall;
}

// A round's preparation: the output does not exist yet.
bool removeOutput(const QString &output, std::string *why)
{
    if (QFile::remove(output) || !QFileInfo::exists(output))
        return true;
    *why = "cannot remove " + output.toStdString();
    return false;
}

// A round's preparation: the output is an existing PNG with a second hard link, so the
// program writes into it in place rather than replacing it.
bool linkedOutput(const QString &output, const QString &existing, std::string *why)
{
    const QString link = output + QStringLiteral(".link");
    QFile::remove(output);
    QFile::remove(link);
    struct stat status = {};
    if (!QFile::copy(existing, output) ||
        ::link(QFile::encodeName(output).constData(), QFile::encodeName(link).constData()) != 0 ||
        ::stat(QFile::encodeName(output).constData(), &status) != 0 || status.st_nlink != 2) {
        *why = "cannot make " + output.toStdString() + " with a second hard link";
        return false;
    }
    return true;
}

// A picture with a colour profile other than sRGB, as a PNG with an iCCP chunk: the same
// photo-like picture tiled to size, so that a very large one is quick to make.
bool writeProfiledPng(const QImage &tile, int size, const QString &path)
{
    QImage image(size, size, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        for (int y = 0; y < size; y += tile.height())
            for (int x = 0; x < size; x += tile.width())
                painter.drawImage(x, y, tile);
    }
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QFile file(path);
    // Fast compression: the picture is written once and read by cwebp once.
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG", 90) && file.flush();
}

// The result line of a stall measured in a child process.
void printStall(const Stall &stall)
{
    if (stall.failure.empty())
        std::fprintf(stderr, "%s%f %f\n", stallLine, stall.worstMs, stall.medianMs);
    else
        std::fprintf(stderr, "%sfailed %s\n", stallLine, stall.failure.c_str());
    std::fflush(stderr);
}

// --- Start-up --------------------------------------------------------------------------

struct Startup
{
    double shownMs = 0;
    double residentKiB = 0;
};

// Starts a program that prints shownLine once its window is painted, and measures the
// time until that line arrives, and its resident memory once it has been idle a while.
Startup startOnce(const std::vector<std::string> &command, const std::vector<std::string> &env)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        fail("cannot make a pipe");
    const auto start = Clock::now();
    const pid_t pid = spawn(command, env, pipeFds[1]);
    close(pipeFds[1]);

    std::string printed;
    std::optional<double> shownMs;
    std::optional<Clock::time_point> idleUntil;
    // Reads what the program prints until it was shown and then idle for a while.
    for (;;) {
        const double left =
            idleUntil ? std::chrono::duration<double, std::milli>(*idleUntil - Clock::now()).count()
                      : startupTimeoutMs - msSince(start);
        if (left <= 0)
            break;
        if (!readPrinted(pipeFds[0], left, &printed))
            break;
        if (!shownMs && printed.find(shownLine) != std::string::npos) {
            shownMs = msSince(start);
            idleUntil = Clock::now() + std::chrono::milliseconds(idleAfterShownMs);
        }
    }
    close(pipeFds[0]);
    Startup result;
    if (shownMs && idleUntil) {
        result.shownMs = *shownMs;
        result.residentKiB = residentKiB(pid);
    }
    kill(pid, SIGTERM);
    waitForExit(pid);
    if (!shownMs)
        fail(command[0] + " did not report its window shown; it printed:\n" + printed);
    return result;
}

struct StartupFigures
{
    Paired shown;
    Paired resident;
    // The same against the reference window with one label.
    Paired shownLabel;
    Paired residentLabel;
    // The same against the converter's window built plainly with Qt.
    Paired shownPlain;
    Paired residentPlain;
};

StartupFigures startupFigures(int rounds, const std::string &platform)
{
    // Each program reports its first paint through the marker loaded into it.
    const std::vector<std::string> env =
        environmentWith({{"QT_QPA_PLATFORM", platform}, {"LD_PRELOAD", SHOWN_MARKER}});
    // The converter first, then its references.
    const std::vector<std::vector<std::string>> programs = {{MORVANE_PROGRAM},
                                                            {MINIMAL_PROGRAM},
                                                            {MINIMAL_PROGRAM, "--label"},
                                                            {MINIMAL_PROGRAM, "--plain"}};
    std::vector<std::vector<Startup>> starts(programs.size());
    // One warm-up start each, then the programs in turn, in the opposite order every
    // other round.
    for (int round = -1; round < rounds; ++round) {
        for (size_t i = 0; i < programs.size(); ++i) {
            const size_t program = round % 2 ? i : programs.size() - 1 - i;
            const Startup startup = startOnce(programs[program], env);
            if (round >= 0)
                starts[program].push_back(startup);
        }
    }
    const auto figure = [&](const char *what, size_t reference, double Startup::*field) {
        std::vector<double> a, b;
        for (int round = 0; round < rounds; ++round) {
            a.push_back(starts[0][round].*field);
            b.push_back(starts[reference][round].*field);
        }
        return summarise(what, a, b);
    };
    return {figure("Start-up", 1, &Startup::shownMs),
            figure("Memory", 1, &Startup::residentKiB),
            figure("Start-up against one label", 2, &Startup::shownMs),
            figure("Memory against one label", 2, &Startup::residentKiB),
            figure("Start-up against the plain Qt window", 3, &Startup::shownMs),
            figure("Memory against the plain Qt window", 3, &Startup::residentKiB)};
}

// --- Stalls after the tool ends ---------------------------------------------------------

// Fills a field as the user would, over what it held.
void fill(QLineEdit *field, const QString &text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

bool showWindow(Window1 *window)
{
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

struct LargeStalls
{
    Stall newFile;
    Stall inPlace;
};

// A very large WebP with a colour profile, converted to PNG: the program puts the
// profile into the PNG, checks it and places it after dwebp has ended. Once to a new
// file, once onto an existing PNG with a second hard link, which is written in place.
LargeStalls largeStalls(const QTemporaryDir &dir, int size)
{
    const QString png = dir.filePath(QStringLiteral("large.png"));
    const QString webp = dir.filePath(QStringLiteral("large.webp"));
    const QString output = dir.filePath(QStringLiteral("large-out.png"));
    const QString existing = dir.filePath(QStringLiteral("existing.png"));
    LargeStalls result;
    std::fprintf(stderr, "Writing a %d x %d WebP with a colour profile...\n", size, size);
    const QImage tile = photoLike(std::min(size, 1000));
    const int status =
        writeProfiledPng(tile, size, png) && tile.scaled(64, 64).save(existing, "PNG")
            ? waitForExit(spawn({"cwebp", "-q", "80", "-metadata", "icc", png.toStdString(), "-o",
                                 webp.toStdString()},
                                environmentWith({})))
            : -1;
    QFile::remove(png);
    if (status != 0 || ColorProfile::readWebp(webp).status != ColorProfile::Status::Found) {
        result.newFile.failure = result.inPlace.failure =
            "cannot make the WebP with a colour profile";
        return result;
    }

    Window1 *window = Window1::defaultWindow();
    if (!showWindow(window))
        fail("the window was not shown");
    fill(window->TextField1(), webp);
    fill(window->TextField2(), output);
    std::fprintf(stderr, "Event loop: that WebP to a new PNG, with a 1 ms timer...\n");
    result.newFile = eventLoopGaps(window->PushButton2(), output, 1,
                                   [&](std::string *why) { return removeOutput(output, why); });
    std::fprintf(stderr, "Event loop: that WebP onto a PNG with two links, in place...\n");
    result.inPlace = eventLoopGaps(window->PushButton2(), output, 1, [&](std::string *why) {
        return linkedOutput(output, existing, why);
    });
    delete window;
    return result;
}

// In the child that slowDiskStall() starts: a small PNG -> WebP conversion with a 1 ms
// timer, its stall printed on standard error as one stallLine.
int slowDiskChild()
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("small.png"));
    const QString webp = dir.filePath(QStringLiteral("small.webp"));
    Stall stall;
    Window1 *window = Window1::defaultWindow();
    if (!dir.isValid() || !photoLike(256).save(png, "PNG"))
        stall.failure = "cannot write the small picture";
    else if (!showWindow(window))
        stall.failure = "the window was not shown";
    if (stall.failure.empty()) {
        fill(window->TextField3(), png);
        fill(window->TextField4(), webp);
        fill(window->TextField5(), QStringLiteral("80"));
        stall = eventLoopGaps(window->PushButton6(), webp, 1,
                              [&](std::string *why) { return removeOutput(webp, why); });
    }
    delete window;
    printStall(stall);
    return 0;
}

// The stall of a small conversion on a disk whose every fsync and fdatasync takes
// fsyncDelayMs longer. This program runs again for it, under strace, which delays those
// calls of the program and of the tools it starts, on the thread that makes them; strace
// stops the program only at those calls (seccomp filter), so it costs nothing elsewhere.
Stall slowDiskStall()
{
    Stall stall;
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
        stall.failure = "strace is not installed";
        return stall;
    }
    const std::string delay = std::to_string(fsyncDelayMs * 1000);
    const std::vector<std::string> command = {"strace",
                                              "-f",
                                              "--seccomp-bpf",
                                              "-qq",
                                              "-o",
                                              "/dev/null",
                                              "-e",
                                              "trace=fsync,fdatasync",
                                              "-e",
                                              "inject=fsync,fdatasync:delay_enter=" + delay,
                                              QCoreApplication::applicationFilePath().toStdString(),
                                              "--slow-disk-child"};
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        fail("cannot make a pipe");
    const auto start = Clock::now();
    const pid_t pid =
        spawn(command, environmentWith({{"QT_QPA_PLATFORM", "offscreen"}}), pipeFds[1]);
    close(pipeFds[1]);
    std::string printed;
    for (double left = slowDiskTimeoutMs; left > 0 && readPrinted(pipeFds[0], left, &printed);)
        left = slowDiskTimeoutMs - msSince(start);
    close(pipeFds[0]);
    kill(pid, SIGTERM);
    waitForExit(pid);
    // The child's own lines on the rounds go on to standard error.
    const size_t at = printed.find(stallLine);
    std::fputs(printed.substr(0, at).c_str(), stderr);
    if (at == std::string::npos) {
        stall.failure = "the program under strace printed no stall";
        return stall;
    }
    const std::string result = printed.substr(at + std::strlen(stallLine));
    if (result.rfind("failed ", 0) == 0)
        stall.failure = result.substr(7, result.find('\n') - 7);
    else if (std::sscanf(result.c_str(), "%lf %lf", &stall.worstMs, &stall.medianMs) != 2)
        stall.failure = "the program under strace printed no figure";
    return stall;
}

// --- The table -------------------------------------------------------------------------

// verdict is empty for a row that only gives context.
void printRow(const char *figure, const std::string &product, const std::string &reference,
              const std::string &ratio, const char *aim, const char *verdict)
{
    std::printf("%-36s %11s %11s %7s %9s%s%s\n", figure, product.c_str(), reference.c_str(),
                ratio.c_str(), aim, *verdict ? "  " : "", verdict);
}

std::string format(const char *pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// aim is the largest ratio aimed at, or 0 for a row that only gives context.
void printPaired(const char *figure, const Paired &paired, const char *unit, double scale,
                 double aim)
{
    const std::string pattern = std::string("%.1f ") + unit;
    printRow(figure, format(pattern.c_str(), paired.product * scale),
             format(pattern.c_str(), paired.reference * scale), format("%.3f", paired.ratio),
             aim > 0 ? format("<= %.2f", aim).c_str() : "-",
             aim <= 0              ? ""
             : paired.ratio <= aim ? "met"
                                   : "MISSED");
}

// A stall row: the longest gap against one frame, the median gap for context. A row whose
// measurement went wrong still shows the longest gap seen, and says why it is partial.
void printStallRow(const std::string &figure, const Stall &stall, std::vector<std::string> *notes)
{
    const bool measured = stall.medianMs > 0;
    std::string verdict = !measured ? "no figure" : stall.worstMs < frameMs ? "met" : "MISSED";
    if (!stall.failure.empty()) {
        notes->push_back(figure + ": " + stall.failure);
        verdict += std::string(measured ? " (partial, " : " (") + "see note " +
                   std::to_string(notes->size()) + ")";
    }
    printRow(figure.c_str(), measured ? format("%.1f ms", stall.worstMs) : "-",
             measured ? format("%.2f ms", stall.medianMs) : "-", "-",
             format("< %.0f ms", frameMs).c_str(), verdict.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 7;
    int size = 3000;
    int largeSize = 6000;
    std::string only;
    const bool slowDiskChildRun = argc == 2 && !std::strcmp(argv[1], "--slow-disk-child");
    for (int i = 1; !slowDiskChildRun && i < argc; i += 2) {
        if (i + 1 == argc)
            fail("usage: morvane-bench [--rounds N] [--size PIXELS] [--large PIXELS] "
                 "[--only conversions|stalls|startup]");
        if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--size"))
            size = std::max(16, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--large"))
            largeSize = std::max(16, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[i + 1];
        else
            fail("usage: morvane-bench [--rounds N] [--size PIXELS] [--large PIXELS] "
                 "[--only conversions|stalls|startup]");
    }
    const bool runConversions = only.empty() || only == "conversions";
    const bool runStalls = only.empty() || only == "stalls";
    const bool runStartup = only.empty() || only == "startup";

    // The programs whose start-up is measured show their windows on the X server when
    // there is one (scripts/bench.sh starts Xvfb), else offscreen. This process needs
    // no screen: its window is driven from here.
    const char *display = std::getenv("DISPLAY");
    const std::string startupPlatform = display && *display ? "xcb" : "offscreen";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (slowDiskChildRun)
        return slowDiskChild();

    // Start-ups are short and spread more, so they get twice the rounds.
    const int startupRounds = 2 * rounds;
    StartupFigures startup;
    if (runStartup) {
        std::fprintf(stderr, "Start-up: %d rounds of the four programs on %s...\n", startupRounds,
                     startupPlatform.c_str());
        startup = startupFigures(startupRounds, startupPlatform);
    }

    Paired toWebp, toPng, toWebpByHand, alphaToWebpByHand, toPngByHand;
    Paired toWebpProgress, confinedStart;
    Stall stall;
    QTemporaryDir dir;
    if (runConversions) {
        if (!dir.isValid())
            fail("cannot make a temporary folder");
        const QString png = dir.filePath(QStringLiteral("photo.png"));
        const QString webp = dir.filePath(QStringLiteral("photo.webp"));
        const QString webpOut = dir.filePath(QStringLiteral("out.webp"));
        const QString pngOut = dir.filePath(QStringLiteral("out.png"));
        std::fprintf(stderr, "Writing a %d x %d photo-like picture...\n", size, size);
        const QString alphaPng = dir.filePath(QStringLiteral("cut-out.png"));
        const QImage picture = photoLike(size);
        if (!picture.save(png, "PNG") || !cutOut(picture).save(alphaPng, "PNG"))
            fail("cannot write the picture");
        // The same arguments as the program gives the tools, the colour profile kept and
        // several cores used; and what a user types by hand, the tools' defaults (one core).
        const std::string in = png.toStdString();
        const std::string out = webpOut.toStdString();
        const std::vector<std::string> encode = {"cwebp", "-q", "80", "-metadata", "icc",
                                                 "-mt",   in,   "-o", out};
        const std::vector<std::string> decode = {"dwebp", "-mt", webp.toStdString(), "-o",
                                                 pngOut.toStdString()};
        const std::vector<std::string> encodeByHand = {"cwebp", "-q", "80", "-metadata",
                                                       "icc",   in,   "-o", out};
        // The program's cwebp also reports its progress (-progress), which the program reads
        // as it comes: the same arguments with it, to set against those without.
        const std::vector<std::string> encodeWithProgress = {
            "cwebp", "-q", "80", "-metadata", "icc", "-mt", "-progress", in, "-o", out};
        const std::vector<std::string> alphaEncodeByHand = {
            "cwebp", "-q", "80", "-metadata", "icc", alphaPng.toStdString(), "-o", out};
        const std::vector<std::string> decodeByHand = {"dwebp", webp.toStdString(), "-o",
                                                       pngOut.toStdString()};
        convertDirectly(encode, webpOut);
        QFile::copy(webpOut, webp);

        Window1 *window = Window1::defaultWindow();
        if (!showWindow(window))
            fail("the window was not shown");
        fill(window->TextField3(), png);
        fill(window->TextField4(), webpOut);
        fill(window->TextField5(), QStringLiteral("80"));
        fill(window->TextField1(), webp);
        fill(window->TextField2(), pngOut);

        std::fprintf(stderr, "Conversions: %d rounds each way...\n", rounds);
        toWebp = pairedMedians(
            "PNG -> WebP", rounds, [&] { return convertInWindow(window->PushButton6(), webpOut); },
            [&] { return convertDirectly(encode, webpOut); });
        toPng = pairedMedians(
            "WebP -> PNG", rounds, [&] { return convertInWindow(window->PushButton2(), pngOut); },
            [&] { return convertDirectly(decode, pngOut); });
        toWebpByHand = pairedMedians(
            "PNG -> WebP against cwebp by hand", rounds,
            [&] { return convertInWindow(window->PushButton6(), webpOut); },
            [&] { return convertDirectly(encodeByHand, webpOut); });
        toPngByHand = pairedMedians(
            "WebP -> PNG against dwebp by hand", rounds,
            [&] { return convertInWindow(window->PushButton2(), pngOut); },
            [&] { return convertDirectly(decodeByHand, pngOut); });
        toWebpProgress = pairedMedians(
            "cwebp -progress against without", rounds,
            [&] { return convertDirectly(encodeWithProgress, webpOut); },
            [&] { return convertDirectly(encode, webpOut); });
        fill(window->TextField3(), alphaPng);
        alphaToWebpByHand = pairedMedians(
            "PNG with alpha -> WebP against cwebp by hand", rounds,
            [&] { return convertInWindow(window->PushButton6(), webpOut); },
            [&] { return convertDirectly(alphaEncodeByHand, webpOut); });
        fill(window->TextField3(), png);

        const int staged =
            ::open(QFile::encodeName(dir.path()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        confinedStart = pairedMedians(
            "start of a confined tool against unconfined", rounds,
            [&] { return toolStarts(true, webp, staged); },
            [&] { return toolStarts(false, webp, staged); });
        ::close(staged);

        std::fprintf(stderr, "Event loop: %d conversions with a 1 ms timer...\n", stallRounds);
        stall = eventLoopGaps(window->PushButton6(), webpOut, stallRounds,
                              [&](std::string *why) { return removeOutput(webpOut, why); });
        delete window;
    }

    LargeStalls large;
    Stall slowDisk;
    if (runStalls) {
        if (!dir.isValid())
            fail("cannot make a temporary folder");
        large = largeStalls(dir, largeSize);
        std::fprintf(stderr, "Event loop: a small conversion with fsync %d ms slower...\n",
                     fsyncDelayMs);
        slowDisk = slowDiskStall();
    }

    std::vector<std::string> notes;
    std::printf("\nMorvane converter benchmark: %d rounds (start-up %d); medians, ratios taken "
                "round by round (program / reference)\n\n",
                rounds, startupRounds);
    std::printf("%-36s %11s %11s %7s %9s\n", "Figure", "Program", "Reference", "Ratio", "Aim");
    if (runConversions) {
        const std::string sizeText = std::to_string(size) + " x " + std::to_string(size);
        printPaired(("PNG -> WebP " + sizeText + ", Convert").c_str(), toWebp, "ms", 1, 1.03);
        printPaired(("WebP -> PNG " + sizeText + ", Convert").c_str(), toPng, "ms", 1, 1.03);
        printPaired("  PNG -> WebP, against cwebp by hand", toWebpByHand, "ms", 1, 0.9);
        printPaired("  the same with an alpha channel", alphaToWebpByHand, "ms", 1, 0.9);
        printPaired("  cwebp -progress, against without", toWebpProgress, "ms", 1, 1.03);
        printPaired("  WebP -> PNG, against dwebp by hand", toPngByHand, "ms", 1, 1.0);
        printPaired("Tool start, confined against not", confinedStart, "us", 1000, 0);
        printStallRow("Longest event-loop stall (cwebp)", stall, &notes);
    }
    if (runStalls) {
        const std::string largeText = std::to_string(largeSize) + " x " + std::to_string(largeSize);
        printStallRow("Stall, WebP " + largeText + " ICC -> PNG", large.newFile, &notes);
        printStallRow("  the same onto a 2-link PNG", large.inPlace, &notes);
        printStallRow("Stall, small PNG -> WebP, fsync +" + std::to_string(fsyncDelayMs / 1000) +
                          " s",
                      slowDisk, &notes);
    }
    if (runStartup) {
        printPaired("Start-up until window shown", startup.shown, "ms", 1, 1.10);
        printPaired("Resident memory 1 s after shown", startup.resident, "MiB", 1 / 1024.0, 1.10);
        printPaired("  Start-up, against one-label window", startup.shownLabel, "ms", 1, 0);
        printPaired("  Memory, against one-label window", startup.residentLabel, "MiB", 1 / 1024.0,
                    0);
        printPaired("Start-up, against plain Qt window", startup.shownPlain, "ms", 1, 1.05);
        printPaired("  Memory, against plain Qt window", startup.residentPlain, "MiB", 1 / 1024.0,
                    0);
    }
    std::printf("\n");
    for (size_t note = 0; note < notes.size(); ++note)
        std::printf("Note %zu: %s\n", note + 1, notes[note].c_str());
    if (runConversions)
        std::printf("Conversions: from the click on Convert until the output is in place, "
                    "against the same\n"
                    "  cwebp -q 80 -metadata icc -mt / dwebp -mt command started directly "
                    "(posix_spawn) and waited for.\n"
                    "  Indented rows: against the tool by hand with its defaults, on one core "
                    "(no -mt);\n"
                    "  with an alpha channel: the picture cut out softly towards its corners.\n"
                    "Tool start: dwebp -version started and waited for 40 times, "
                    "its confinement\n"
                    "  prepared and applied each time, against the same without; per start.\n"
                    "Stall: gaps between ticks of a 1 ms timer in the window's event loop, "
                    "over %d conversions;\n"
                    "  the Reference column holds the median gap.\n",
                    stallRounds);
    if (runStalls)
        std::printf("Stalls after the tool ends: the same 1 ms timer over one conversion "
                    "each. A WebP with a\n"
                    "  Display P3 profile (cwebp -metadata icc) to PNG: to a new file, then onto "
                    "an existing PNG\n"
                    "  with a second hard link (written in place). Then a 256 x 256 PNG to WebP "
                    "with every\n"
                    "  fsync and fdatasync %d ms slower (the benchmark again, under strace "
                    "-e inject=...:delay_enter).\n",
                    fsyncDelayMs);
    if (runStartup)
        std::printf("Start-up: from process start until the program prints a marker after "
                    "its first expose\n"
                    "  has been painted (morvane-converter with bench/shownmarker.cpp preloaded); "
                    "platform %s.\n"
                    "  Reference: bench/minimal_window, an empty 652 x 552 Qt Widgets window "
                    "(indented rows:\n"
                    "  the same window showing one label); plain Qt window: minimal_window "
                    "--plain, the converter's\n"
                    "  window built plainly with Qt (same menus, controls, texts and badge). "
                    "Memory: VmRSS 1 s after shown.\n",
                    startupPlatform.c_str());
    return 0;
}
