// The converter window: its controls, where each stands, and what each does. Browse
// buttons fill a path field from a file dialog; Convert buttons hand their section's
// request to the section's conversion (sectionconversion), which runs it and tells how it
// ended. How the window follows the desktop is in files of its own: the hints' colour
// (hintcolor), controls grown for a larger font (textfitting), files dropped on a field
// (filedropfilter), lines for screen readers (lineaccessibility) and the badge (badge).

#include "window1.h"

#include "badge.h"
#include "filedropfilter.h"
#include "hintcolor.h"
#include "lineaccessibility.h"
#include "mainmenubar.h"
#include "sectionconversion.h"
#include "textfitting.h"

#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

namespace {

constexpr int contentWidth = 652;
constexpr int contentHeight = 552;

QPointer<Window1> s_defaultWindow;

} // namespace

Window1::Window1(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Window1"));
    setWindowTitle(tr("Morvane converter"));
    // The window's languages all read left to right, so it does so even where Qt's own
    // dialogs, translated into a language the window does not have, read right to left.
    setLayoutDirection(Qt::LeftToRight);
    setMenuBar(new MainMenuBar(this));
    createControls();
    createSections();
    setTabOrder();
    describeForScreenReaders();
    fitControlsToText();
    showHintsReadably();
    // The content area keeps its size and the window cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

Window1 *Window1::defaultWindow()
{
    if (!s_defaultWindow)
        s_defaultWindow = new Window1;
    return s_defaultWindow;
}

QPixmap Window1::webpico(qreal devicePixelRatio)
{
    return Badge::forRatio(devicePixelRatio);
}

template <typename T> T *Window1::control(const char *name) const
{
    return findChild<T *>(QLatin1String(name));
}

QLineEdit *Window1::TextField1() const
{
    return control<QLineEdit>("TextField1");
}
QLineEdit *Window1::TextField2() const
{
    return control<QLineEdit>("TextField2");
}
QLineEdit *Window1::TextField3() const
{
    return control<QLineEdit>("TextField3");
}
QLineEdit *Window1::TextField4() const
{
    return control<QLineEdit>("TextField4");
}
QLineEdit *Window1::TextField5() const
{
    return control<QLineEdit>("TextField5");
}
QPushButton *Window1::PushButton1() const
{
    return control<QPushButton>("PushButton1");
}
QPushButton *Window1::PushButton2() const
{
    return control<QPushButton>("PushButton2");
}
QPushButton *Window1::PushButton3() const
{
    return control<QPushButton>("PushButton3");
}
QPushButton *Window1::PushButton4() const
{
    return control<QPushButton>("PushButton4");
}
QPushButton *Window1::PushButton5() const
{
    return control<QPushButton>("PushButton5");
}
QPushButton *Window1::PushButton6() const
{
    return control<QPushButton>("PushButton6");
}
QLabel *Window1::Label4() const
{
    return control<QLabel>("Label4");
}
QLabel *Window1::Label5() const
{
    return control<QLabel>("Label5");
}
QFrame *Window1::Line1() const
{
    return control<QFrame>("Line1");
}
QLabel *Window1::Canvas1() const
{
    return control<QLabel>("Canvas1");
}

// --- The controls ----------------------------------------------------------------------

// Each control at its place in the content area, which keeps the size the window was
// designed with. Colours come from the palette: black on white fields and black labels
// and line on a light theme, and as readable on a dark one.
void Window1::createControls()
{
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("Content"));
    content->setFixedSize(contentWidth, contentHeight);
    setCentralWidget(content);

    addField("TextField1", {20, 108, 317, 26}, tr(".webp"), tr("WebP file to read"));
    addButton("PushButton1", {349, 106, 80, 26}, tr("Browse"), &Window1::PushButton1_Action);
    addButton("PushButton2", {484, 186, 80, 26}, tr("Convert"), &Window1::PushButton2_Action);
    addField("TextField2", {20, 188, 317, 26}, tr(".png"), tr("PNG file to write"));
    addButton("PushButton3", {349, 186, 80, 26}, tr("Browse"), &Window1::PushButton3_Action);
    addField("TextField3", {20, 350, 317, 27}, tr(".png"), tr("PNG file to read"));
    addField("TextField4", {20, 424, 317, 27}, tr(".webp"), tr("WebP file to write"));
    addButton("PushButton4", {349, 348, 80, 26}, tr("Browse"), &Window1::PushButton4_Action);
    addButton("PushButton5", {484, 422, 80, 26}, tr("Browse"), &Window1::PushButton5_Action);
    addButton("PushButton6", {484, 463, 80, 26}, tr("Convert"), &Window1::PushButton6_Action);
    addField("TextField5", {349, 424, 110, 27}, tr("quality 0-100"), tr("WebP quality, 0 to 100"));
    addLabel("Label4", {20, 79, 216, 20}, tr(".webp to .png"));
    addLine("Line1", {20, 237, 621, 1});
    addLabel("Label5", {20, 316, 100, 20}, tr(".png to .webp"));
    addPicture("Canvas1", {471, 20, 152, 154});
    showBadge();

    m_stopShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_stopShortcut->setEnabled(false);
    connect(m_stopShortcut, &QShortcut::activated, this, &Window1::stopAll);

    // A local file dropped on a path field replaces its text with the file's path.
    auto *fileDrop = new FileDropFilter(this);
    for (QLineEdit *field : {TextField1(), TextField2(), TextField3(), TextField4()})
        field->installEventFilter(fileDrop);
}

void Window1::place(QWidget *widget, const char *name, const QRect &geometry)
{
    widget->setParent(centralWidget());
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    m_designedGeometry.append({widget, geometry});
}

void Window1::addField(const char *name, const QRect &geometry, const QString &hint,
                       const QString &accessibleName)
{
    auto *field = new QLineEdit;
    place(field, name, geometry);
    field->setPlaceholderText(hint);
    field->setAccessibleName(accessibleName);
}

void Window1::addButton(const char *name, const QRect &geometry, const QString &caption,
                        void (Window1::*handler)())
{
    auto *button = new QPushButton;
    place(button, name, geometry);
    button->setText(caption);
    button->setAutoDefault(false);
    button->setDefault(false);
    connect(button, &QPushButton::clicked, this, handler);
}

void Window1::addLabel(const char *name, const QRect &geometry, const QString &text)
{
    auto *label = new QLabel;
    place(label, name, geometry);
    label->setText(text);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
}

void Window1::addLine(const char *name, const QRect &geometry)
{
    auto *line = new QFrame;
    place(line, name, geometry);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
}

void Window1::addPicture(const char *name, const QRect &geometry)
{
    auto *picture = new QLabel;
    place(picture, name, geometry);
    picture->setAlignment(Qt::AlignCenter);
    picture->setFocusPolicy(Qt::NoFocus);
}

void Window1::setTabOrder()
{
    const QList<QWidget *> order = {TextField1(),  PushButton1(), PushButton2(), TextField2(),
                                    PushButton3(), TextField3(),  TextField4(),  PushButton4(),
                                    PushButton5(), PushButton6(), TextField5()};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void Window1::describeForScreenReaders()
{
    LineAccessibility::install();

    // Each button says which file or conversion it serves, starting with its caption.
    PushButton1()->setAccessibleName(tr("Browse for the WebP file to read"));
    PushButton2()->setAccessibleName(tr("Convert the WebP file to PNG"));
    PushButton3()->setAccessibleName(tr("Browse for the PNG file to write"));
    PushButton4()->setAccessibleName(tr("Browse for the PNG file to read"));
    PushButton5()->setAccessibleName(tr("Browse for the WebP file to write"));
    PushButton6()->setAccessibleName(tr("Convert the PNG file to WebP"));
    Canvas1()->setAccessibleName(tr("Badge: a picture turned into WebP"));
}

// --- Following the desktop -------------------------------------------------------------

// At a larger desktop font a control whose text would not fit grows into the free room
// beside and below it, and where that is not enough, to the left into room a path field
// does not need, and up; at the default font every control keeps its designed place and
// size.
void Window1::fitControlsToText()
{
    // Grown controls stay as far from the right edge as the line ends.
    const int margin = contentWidth - 1 - Line1()->geometry().right();
    TextFitting::fit(m_designedGeometry, centralWidget()->rect().adjusted(0, 0, -margin, 0));
}

void Window1::showHintsReadably()
{
    // Set on the content area alone, the hint colour is the one role the fields do not
    // take from the window's palette. It depends on the hints as drawn, so on the font and
    // the screen's scale as well.
    QStringList texts;
    for (const QLineEdit *field : centralWidget()->findChildren<QLineEdit *>())
        texts.append(field->placeholderText());
    texts.removeDuplicates();
    m_hintsRatio = devicePixelRatioF();
    centralWidget()->setPalette(
        HintColor::readablePalette(palette(), texts, TextField1()->font(), m_hintsRatio));
}

void Window1::showBadge()
{
    Canvas1()->setPixmap(webpico(devicePixelRatioF()));
}

void Window1::followScreen()
{
    showBadge();
    if (devicePixelRatioF() != m_hintsRatio)
        showHintsReadably();
}

void Window1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fitControlsToText();
        showHintsReadably();
    } else if (event->type() == QEvent::PaletteChange)
        showHintsReadably();
}

void Window1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window moved to a screen of another scale shows the badge and the hints drawn for it.
    if (QWindow *window = windowHandle())
        connect(window, &QWindow::screenChanged, this, &Window1::followScreen,
                Qt::UniqueConnection);
    followScreen();
}

// --- File choosing ---------------------------------------------------------------------

void Window1::chooseFile(QLineEdit *field, DialogKind kind, const QString &filterName,
                         const QString &extension, const QString &suggestedName)
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(kind == DialogKind::Save ? QFileDialog::AcceptSave
                                                  : QFileDialog::AcceptOpen);
    dialog.setFileMode(kind == DialogKind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Show the filter by its name alone, without the pattern Qt would append.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(QStringLiteral("%1 (*.%2)").arg(filterName, extension));
    if (!suggestedName.isEmpty())
        dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return;
    field->setText(QDir::toNativeSeparators(chosen.first()));
}

void Window1::PushButton1_Action()
{
    chooseFile(TextField1(), DialogKind::Open, QStringLiteral("image/webp"), QStringLiteral("webp"),
               QString());
}

void Window1::PushButton3_Action()
{
    chooseFile(TextField2(), DialogKind::Save, tr("Image file *.png"), QStringLiteral("png"),
               tr("Untitled.png"));
}

void Window1::PushButton4_Action()
{
    chooseFile(TextField3(), DialogKind::Open, QStringLiteral("image/png"), QStringLiteral("png"),
               QString());
}

void Window1::PushButton5_Action()
{
    chooseFile(TextField4(), DialogKind::Save, tr("Image file *.webp"), QStringLiteral("webp"),
               tr("Untitled.webp"));
}

// --- Conversions -----------------------------------------------------------------------

// Each section runs its conversions on its own; its button reads Stop while one runs.
void Window1::createSections()
{
    m_webpToPng = new SectionConversion(this, PushButton2());
    m_pngToWebp = new SectionConversion(this, PushButton6());
    connect(m_webpToPng, &SectionConversion::runningChanged, this,
            [this](bool running) { showRunning(PushButton2(), running); });
    connect(m_pngToWebp, &SectionConversion::runningChanged, this,
            [this](bool running) { showRunning(PushButton6(), running); });
}

void Window1::PushButton2_Action()
{
    m_webpToPng->press(ConversionRequest::webpToPng(TextField1()->text(), TextField2()->text()));
}

void Window1::PushButton6_Action()
{
    m_pngToWebp->press(ConversionRequest::pngToWebp(TextField5()->text(), TextField3()->text(),
                                                    TextField4()->text()));
}

void Window1::showRunning(QPushButton *convertButton, bool running)
{
    const bool toPng = convertButton == PushButton2();
    // A shorter word for Stop keeps the room Convert took, so the button does not jump
    // under the pointer; a longer one grows it as any text does.
    convertButton->setMinimumWidth(running ? convertButton->width() : 0);
    if (running) {
        convertButton->setText(tr("Stop"));
        convertButton->setAccessibleName(toPng ? tr("Stop converting the WebP file to PNG")
                                               : tr("Stop converting the PNG file to WebP"));
    } else {
        convertButton->setText(tr("Convert"));
        convertButton->setAccessibleName(toPng ? tr("Convert the WebP file to PNG")
                                               : tr("Convert the PNG file to WebP"));
    }
    m_stopShortcut->setEnabled(m_webpToPng->isRunning() || m_pngToWebp->isRunning());
    // A longer word in the user's language gets room as the other texts do, and gives it
    // back once the conversion has ended.
    fitControlsToText();
}

void Window1::stopAll()
{
    m_webpToPng->stop();
    m_pngToWebp->stop();
}
