// The start-up benchmark's reference: the least a Qt Widgets program does to show an
// empty window of the converter's content size. It reports its first paint the same way
// the converter does (app/shownmarker.h).
//
// With --label the window also shows one line of text, so it loads fonts as any window
// with text must; against it, the figures show what the converter adds beyond that.

#include "shownmarker.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ShownMarker::install();
    QWidget window;
    window.setFixedSize(652, 552);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
        auto *label = new QLabel(QStringLiteral("Morvane converter"), &window);
        label->move(20, 20);
    }
    window.show();
    return app.exec();
}
