// Runs one conversion with ConversionJob and prints its outcome as JSON on standard
// output, so that a test can run a conversion as another user or under strace. The
// outcome also says for how long at most the event loop went without handling a timer
// that asks to run every 5 ms.
//   placementrunner cwebp|dwebp INPUT OUTPUT [SECONDS]
// SECONDS is the job's progress timeout, where not the program's own.

#include "conversionjob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

#ifdef __SANITIZE_ADDRESS__
// Some cases run the runner where /proc is not mounted. The sanitizers read their options
// from /proc/self/environ, and LeakSanitizer needs /proc to look for leaks at the end: there
// it would end the runner with an error after a good conversion. The suite runs the runner
// without leak checking in any case (it also runs under strace).
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}
#endif

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 5) {
        std::fputs("usage: placementrunner cwebp|dwebp INPUT OUTPUT [SECONDS]\n", stderr);
        return 2;
    }
    const ConversionRequest request =
        args.at(1) == QLatin1String("dwebp")
            ? ConversionRequest::webpToPng(args.at(2), args.at(3))
            : ConversionRequest::pngToWebp(QStringLiteral("80"), args.at(2), args.at(3));
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticks;
    ticks.setInterval(5);
    ticks.callOnTimeout([&] { longestStall = qMax(longestStall, sinceTick.restart()); });
    if (args.size() == 5)
        ConversionJob::setProgressTimeoutOfNewJobs(std::chrono::seconds(args.at(4).toInt()));
    auto *job = new ConversionJob(request);
    QObject::connect(job, &ConversionJob::finished, &app, [&](const ConversionOutcome &outcome) {
        // The time since the last tick counts too: work done just before this is reported
        // would otherwise never show.
        longestStall = qMax(longestStall, sinceTick.elapsed());
        const QJsonObject result{
            {QStringLiteral("succeeded"), outcome.succeeded},
            {QStringLiteral("reason"), outcome.reason},
            {QStringLiteral("toolLines"), QJsonArray::fromStringList(outcome.toolLines)},
            {QStringLiteral("longestStallMs"), longestStall}};
        std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
        app.quit();
    });
    job->start();
    sinceTick.start();
    ticks.start();
    return app.exec();
}
