// Morvane converter: converts one still image at a time between WebP and PNG by
// starting the WebP tools dwebp and cwebp. Here the program starts, opens its window and
// ends once its conversions have finished.
//
// The classes, by folder:
//
//   app/          the program
//     App               the application object: name, id, translations
//     AppIcon           the program's icon, given after the first frame (on Wayland before)
//     SignalWatcher     ends the program on SIGINT, SIGTERM and SIGHUP
//     SessionBusCheck   a session bus that does not answer is kept from Qt's start-up
//   window/       the converter window
//     Window1           its controls and their handlers: file dialogs, Convert, Stop
//     MainMenuBar       the File and Edit menus
//     SectionConversion runs a section's conversions and tells how each ended
//     FileDropFilter    a file dropped on a path field gives the field its path
//     HintColor         the hints' grey, readable as drawn in the theme's colours
//     TextFitting       controls grown to fit their text at a larger font
//     Badge             the badge picture at the screen's scale
//     LineAccessibility lines are separators to screen readers
//     busyCursor()      the busy cursor that is safe on the platform in use
//     makeRoomForTitle() a dialog wide enough for its title in Qt's Wayland title bar
//     DesktopProgress   cwebp's progress in the dock, or as a job in Plasma's list
//     Notifier          a desktop notification when a long conversion ends unseen
//     SessionBus        the session bus, reached without the window waiting for it
//   conversion/   the conversion core, without widgets
//     ConversionRequest the tool and its arguments for what the user asked
//     ConversionJob     runs one tool and puts its output in place
//     EndingPolicy      when a conversion's waits for a lease or a flush end
//     OutputCheck       whether a file the tool wrote is whole
//     ProgressWatch     whether a running tool is stuck, from what /proc tells of it
//     ToolConfinement   what the tool may reach: its input, its output, its libraries
//     ProgressReports   cwebp's progress reports, out of its standard error
//     OutputPlacement   where the tool writes, and renames or writes its result in place
//     PlacementDecision a rename, a write in place or a refusal, from the facts alone
//     StagingFile       the file the tool writes until its result is put in place
//     NewFileMode       the mode a new output gets: the umask or the folder's default ACL
//     PosixAcl          a POSIX ACL as the kernel stores it
//     FlushChild        a file flushed to disk by a child process that may be given up
//     ProcFd            this process's open files reached through /proc
//     ToolOpen          the output opened as the tool opens it: links, append-only, leases
//     FileIdentity      what a rename would lose: owner, group, mode, attributes, flags
//     WriteInPlace      the result copied into the existing output
//     FileDescriptor    an open file descriptor that closes itself
//     ColorProfile      carries the picture's ICC profile from WebP into PNG

#include "app.h"
#include "conversionjob.h"
#include "sessionbuscheck.h"
#include "signalwatcher.h"
#include "window1.h"

#include <cstdlib>

int main(int argc, char **argv)
{
    // Before Qt starts, which asks the session bus while the window opens.
    SessionBusCheck::hideSilentBus();
    // Arguments are not read: the program always opens the same empty window.
    App app(argc, argv);
    const SignalWatcher signalWatcher;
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
