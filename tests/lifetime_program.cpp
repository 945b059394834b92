// The program's main() with a conversion already running, for the tests of how the
// program ends. It starts a PNG to WebP conversion in the real window, then does what the
// test asks, and ends as main() does.
//
//   lifetime_program INPUT OUTPUT MODE [SECONDS [STARTED]]
//     MODE      run: goes on running (until a signal comes)
//               quit: chooses File > Quit; prints "quitting" once the event loop has ended
//               exit: calls exit(3), as Qt does when the display connection breaks, as
//               soon as the file STARTED exists
//               stop: clicks the section's button (Stop) as soon as the file STARTED
//               exists; once the conversion has ended, prints "stopped" if the window
//               has told nothing, else "told: " and what it told, and quits
//     SECONDS   the conversion's progress timeout ("-" for the program's own)

#include "app.h"
#include "conversionjob.h"
#include "signalwatcher.h"
#include "window1.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    App app(argc, argv);
    const SignalWatcher signalWatcher;
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fputs("usage: lifetime_program INPUT OUTPUT MODE [SECONDS [STARTED]]\n", stderr);
        return 64;
    }
    const QString mode = arguments.at(3);

    Window1 *window = Window1::defaultWindow();
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 65;
    window->TextField3()->setText(arguments.at(1));
    window->TextField4()->setText(arguments.at(2));
    window->TextField5()->setText(QStringLiteral("80"));
    if (arguments.size() > 4 && arguments.at(4) != QLatin1String("-"))
        ConversionJob::setProgressTimeoutOfNewJobs(std::chrono::seconds(arguments.at(4).toInt()));
    QTest::mouseClick(window->PushButton6(), Qt::LeftButton);
    if (ConversionJob::runningCount() != 1)
        return 66;

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        std::fputs("quitting\n", stdout);
        std::fflush(stdout);
    });
    if (mode == QLatin1String("quit"))
        window->findChild<QAction *>(QStringLiteral("FileQuit"))->trigger();
    QTimer poll;
    if (mode == QLatin1String("stop") && arguments.size() > 5) {
        poll.callOnTimeout([started = arguments.at(5), window, stopped = false]() mutable {
            if (!stopped && QFile::exists(started)) {
                stopped = true;
                QTest::mouseClick(window->PushButton6(), Qt::LeftButton);
            } else if (stopped && ConversionJob::runningCount() == 0) {
                const auto *told = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                std::printf("%s\n", told ? qPrintable("told: " + told->text()) : "stopped");
                std::fflush(stdout);
                QCoreApplication::quit();
            }
        });
        poll.start(10);
    }
    if (mode == QLatin1String("exit") && arguments.size() > 5) {
        poll.callOnTimeout([started = arguments.at(5)] {
            if (QFile::exists(started))
                std::exit(3);
        });
        poll.start(10);
    }

    // As in main().
    const int status = app.exec();
    const bool allSucceeded = ConversionJob::waitForAll();
    delete window;
    return allSucceeded ? status : EXIT_FAILURE;
}
