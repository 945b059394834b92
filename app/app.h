// The application object App: the program's name, id, translations and icon.

#pragma once

#include <QApplication>

// The application object. Exactly one exists while the program runs.
class App : public QApplication
{
    Q_OBJECT
public:
    App(int &argc, char **argv);

private:
    void loadTranslations();
};
