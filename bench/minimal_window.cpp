// The start-up benchmark's references. They report their first paint the same way the
// converter does: the benchmark loads its marker into each (bench/shownmarker.cpp).
//
//   minimal_window           the least a Qt Widgets program does to show an empty window
//                            of the converter's content size
//   minimal_window --label   the same window showing one line of text, so it loads fonts
//                            as any window with text must
//   minimal_window --plain   the converter's window built plainly with Qt: the same menus,
//                            controls, texts and badge in the same places, and nothing
//                            else (no icon, translations, theme following or fitting)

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
    // The controls in the converter's order: f field (with its hint), b button, l label.
    const struct
    {
        char kind;
        QRect geometry;
        const char *text;
    } controls[] = {
        {'f', {20, 108, 317, 26}, ".webp"},          {'b', {349, 106, 80, 26}, "Browse"},
        {'b', {484, 186, 80, 26}, "Convert"},        {'f', {20, 188, 317, 26}, ".png"},
        {'b', {349, 186, 80, 26}, "Browse"},         {'f', {20, 350, 317, 27}, ".png"},
        {'f', {20, 424, 317, 27}, ".webp"},          {'b', {349, 348, 80, 26}, "Browse"},
        {'b', {484, 422, 80, 26}, "Browse"},         {'b', {484, 463, 80, 26}, "Convert"},
        {'f', {349, 424, 110, 27}, "quality 0-100"}, {'l', {20, 79, 216, 20}, ".webp to .png"},
        {'l', {20, 316, 100, 20}, ".png to .webp"}};
    for (const auto &control : controls) {
        const QString text = QString::fromLatin1(control.text);
        QWidget *widget = nullptr;
        if (control.kind == 'f') {
            auto *field = new QLineEdit(content);
            field->setPlaceholderText(text);
            widget = field;
        } else if (control.kind == 'b') {
            widget = new QPushButton(text, content);
        } else {
            widget = new QLabel(text, content);
        }
        widget->setGeometry(control.geometry);
    }
    auto *line = new QFrame(content);
    line->setGeometry(20, 237, 621, 1);
    line->setFrameShape(QFrame::HLine);
    auto *canvas = new QLabel(content);
    canvas->setGeometry(471, 20, 152, 154);
    canvas->setAlignment(Qt::AlignCenter);
    canvas->setPixmap(QPixmap(QStringLiteral(":/webpico.png")));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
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
