#include "app.h"

App::App(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("morvane-converter"));
    setApplicationDisplayName(QStringLiteral("Morvane converter"));
    setApplicationVersion(QStringLiteral("1.0.0"));
}
