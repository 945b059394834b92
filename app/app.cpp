// Sets up the application: its translations, its name and id, and its icon.

#include "app.h"

#include "appicon.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

App::App(int &argc, char **argv) : QApplication(argc, argv)
{
    loadTranslations();
    setApplicationName(QStringLiteral("morvane-converter"));
    // The name the window's title ends with: the same as the window's own title, in the
    // user's language, so that it is shown once.
    setApplicationDisplayName(tr("Morvane converter"));
    setApplicationVersion(QStringLiteral("1.0.0"));
    // The application id, which names the installed desktop entry: on Wayland, docks
    // match the window to the entry of that name by it. On X11 they go by the
    // window class, the program name, which the entry gives as StartupWMClass.
    setDesktopFileName(QStringLiteral(MORVANE_APP_ID));
    // On Wayland no window carries its icon to the desktop (the dock finds it through the
    // desktop entry); only the title bar that Qt draws itself shows it, from the window's
    // first frame when the icon is there before the window is shown. Qt repaints that
    // title bar only when something else changes, so an icon given later would be
    // missing until then.
    if (platformName().startsWith(u"wayland"))
        AppIcon::setNow();
    else
        AppIcon::setAfterFirstFrame(this);
}

void App::loadTranslations()
{
    // The user's language, or the first of their languages that has a translation. Under
    // C, C.UTF-8 and English locales nothing is loaded and the texts are the code's own.
    const QLocale locale = QLocale::system();
    // Qt's own texts (file dialogs, standard buttons, the fields' context menu), from the
    // translations installed with Qt.
    const auto install = [this, &locale](const QString &name, const QString &folder) {
        auto *translator = new QTranslator(this);
        if (translator->load(locale, name, QStringLiteral("_"), folder))
            installTranslator(translator);
        else
            delete translator;
    };
    install(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // The program's own texts, compiled into it from translations/.
    install(QStringLiteral("morvane-converter"), QStringLiteral(":/i18n"));
}
