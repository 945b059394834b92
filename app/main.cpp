// Morvane converter: converts one still image at a time between WebP and PNG by
// starting the WebP tools dwebp and cwebp.
//
//   App           the application object (app/)
//   MainMenuBar   the File and Edit menus (app/)
//   SignalWatcher ends the program on SIGINT, SIGTERM and SIGHUP (app/)
//   Window1       the converter window and its handlers (window/)
//   ConversionJob runs one tool and puts its output in place (conversion/)

#include "app.h"
#include "conversionjob.h"
#include "signalwatcher.h"
#include "window1.h"

#include <cstdlib>

#ifdef MORVANE_SHOWN_MARKER
#include "shownmarker.h"
#endif

int main(int argc, char **argv)
{
    // Arguments are not read: the program always opens the same empty window.
    App app(argc, argv);
    const SignalWatcher signalWatcher;
#ifdef MORVANE_SHOWN_MARKER
    ShownMarker::install();
#endif
    Window1 *window = Window1::defaultWindow();
    window->show();
    const int status = app.exec();

    // The window has gone; conversions still running finish and put their output in
    // place (or remove it) before the process ends. A tool that makes no progress is
    // stopped, so this ends. A failure now is only told on standard error, so the exit
    // status says it too.
    const bool allSucceeded = ConversionJob::waitForAll();
    delete window;
    return allSucceeded ? status : EXIT_FAILURE;
}
