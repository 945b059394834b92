// The start-up benchmark's references. They report their first paint the same way the
// converter does (app/shownmarker.h).
//
//   minimal_window           the least a Qt Widgets program does to show an empty window
//                            of the converter's content size
//   minimal_window --label   the same window showing one line of text, so it loads fonts
//                            as any window with text must
//   minimal_window --plain   the converter's window built plainly with Qt: the same menus,
//                            controls, texts and badge in the same places, and nothing
//                            else (no icon, translations, theme following or fitting)

#include "shownmarker.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <cstring>

namespace {

void addPlainWindow(QMainWindow *window)
{
    window->setWindowTitle(QStringLiteral("Morvane converter"));
    QMenuBar *menus = window->menuBar();
    QMenu *file = menus->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Quit"), QKeySequence(QStringLiteral("Ctrl+Q")), qApp,
                    &QCoreApplication::quit);
    QMenu *edit = menus->addMenu(QStringLiteral("&Edit"));
    for (const char *item : {"&Undo", "", "Cu&t", "&Copy", "&Paste", "&Delete", "", "Select &All"})
        *item ? edit->addAction(QString::fromLatin1(item)) : edit->addSeparator();

    auto *content = new QWidget;
    content->setFixedSize(652, 552);
    window->setCentralWidget(content);
    const auto field = [content](const QRect &geometry, const char *hint) {
        auto *widget = new QLineEdit(content);
        widget->setGeometry(geometry);
        widget->setPlaceholderText(QString::fromLatin1(hint));
    };
    const auto button = [content](const QRect &geometry, const char *caption) {
        (new QPushButton(QString::fromLatin1(caption), content))->setGeometry(geometry);
    };
    const auto label = [content](const QRect &geometry, const char *text) {
        (new QLabel(QString::fromLatin1(text), content))->setGeometry(geometry);
    };
    field({20, 108, 317, 26}, ".webp");
    button({349, 106, 80, 26}, "Browse");
    button({484, 186, 80, 26}, "Convert");
    field({20, 188, 317, 26}, ".png");
    button({349, 186, 80, 26}, "Browse");
    field({20, 350, 317, 27}, ".png");
    field({20, 424, 317, 27}, ".webp");
    button({349, 348, 80, 26}, "Browse");
    button({484, 422, 80, 26}, "Browse");
    button({484, 463, 80, 26}, "Convert");
    field({349, 424, 110, 27}, "quality 0-100");
    label({20, 79, 216, 20}, ".webp to .png");
    auto *line = new QFrame(content);
    line->setGeometry(20, 237, 621, 1);
    line->setFrameShape(QFrame::HLine);
    label({20, 316, 100, 20}, ".png to .webp");
    auto *canvas = new QLabel(content);
    canvas->setGeometry(471, 20, 152, 154);
    canvas->setAlignment(Qt::AlignCenter);
    canvas->setPixmap(QPixmap(QStringLiteral(":/webpico.png")));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ShownMarker::install();
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "--plain") == 0) {
        QMainWindow window;
        addPlainWindow(&window);
        window.show();
        return app.exec();
    }
    QWidget window;
    window.setFixedSize(652, 552);
    if (std::strcmp(mode, "--label") == 0) {
        auto *label = new QLabel(QStringLiteral("Morvane converter"), &window);
        label->move(20, 20);
    }
    window.show();
    return app.exec();
}
