// Drives the program itself, for the tests of how it ends. Loaded into morvane-converter
// with LD_PRELOAD, it waits for the program's window, starts a PNG to WebP conversion of
// the file LIFETIME_INPUT into LIFETIME_OUTPUT there as a user would, and chooses File >
// Quit. It prints "quitting" on standard output once the event loop has ended; from then
// on only the program's own main() runs. The program itself is the one users run.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "lifetime_driver: %s\n", what);
    std::_Exit(70);
}

QWidget *converterWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() == QLatin1String("Window1"))
            return window;
    }
    return nullptr;
}

template <typename T> T *child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        fail(name);
    return found;
}

void drive()
{
    QWidget *window = converterWindow();
    if (!window || !QTest::qWaitForWindowExposed(window))
        fail("the window was not shown");
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
        std::fputs("quitting\n", stdout);
        std::fflush(stdout);
    });
    child<QLineEdit>(window, "TextField3")->setText(qEnvironmentVariable("LIFETIME_INPUT"));
    child<QLineEdit>(window, "TextField4")->setText(qEnvironmentVariable("LIFETIME_OUTPUT"));
    child<QLineEdit>(window, "TextField5")->setText(QStringLiteral("80"));
    QPushButton *convert = child<QPushButton>(window, "PushButton6");
    const QString idle = convert->text();
    QTest::mouseClick(convert, Qt::LeftButton);
    // A running conversion's button reads Stop.
    if (convert->text() == idle)
        fail("the conversion did not start");
    child<QAction>(window, "FileQuit")->trigger();
}

// Runs as the application object is made, before main() shows the window: the first
// pass of the event loop finds it shown.
void install()
{
    // The tools the program starts are started without it.
    qunsetenv("LD_PRELOAD");
    QTimer::singleShot(0, QCoreApplication::instance(), drive);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
