#include "window1.h"

#include "busycursor.h"
#include "mainmenubar.h"
#include "titlebarwidth.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int contentWidth = 652;
constexpr int contentHeight = 552;

QPointer<Window1> s_defaultWindow;

// Takes a dragged file's name as a copy (or a link), whatever the drag proposes: the field
// only reads the name, and answering "move" could make the file manager remove its file.
// A drag that offers nothing but a move is refused.
bool acceptAsCopy(QDropEvent *event)
{
    const Qt::DropActions possible = event->possibleActions();
    const Qt::DropAction action = possible & Qt::CopyAction   ? Qt::CopyAction
                                  : possible & Qt::LinkAction ? Qt::LinkAction
                                                              : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return false;
    }
    event->setDropAction(action);
    event->accept();
    return true;
}

// Whether a drag carries more than one file: a path field holds one, and the names must
// not land in it as text either (file managers offer them as text too).
bool carriesSeveralFiles(const QMimeData *mime)
{
    return mime && mime->hasUrls() && mime->urls().size() > 1;
}

// The local file a drag carries, or an empty string when it carries something else.
QString droppedLocalFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return QString();
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return QString();
    return QDir::toNativeSeparators(QFileInfo(urls.first().toLocalFile()).absoluteFilePath());
}

// WCAG's relative luminance and contrast ratio of two colours.
double linearChannel(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &colour)
{
    return 0.2126 * linearChannel(colour.redF()) + 0.7152 * linearChannel(colour.greenF()) +
           0.0722 * linearChannel(colour.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The same for a pixel of 8 bits a channel, from a table: every pixel of a drawn text
// is weighed.
double relativeLuminance(QRgb pixel)
{
    static const auto linear = [] {
        std::array<double, 256> table{};
        for (int value = 0; value < 256; ++value)
            table[value] = linearChannel(value / 255.0);
        return table;
    }();
    return 0.2126 * linear[qRed(pixel)] + 0.7152 * linear[qGreen(pixel)] +
           0.0722 * linear[qBlue(pixel)];
}

// The strongest colour the glyphs of a text reach, drawn in `ink` on `background` as a
// field draws its hint. Strokes that fall between pixels are blended with the background,
// so at most sizes no pixel gets the full ink colour.
QColor strongestDrawn(const QString &text, const QFont &font, qreal ratio, const QColor &ink,
                      const QColor &background)
{
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(text) + 2 * metrics.height(), 2 * metrics.height());
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.end();
    // The pixel whose luminance is furthest from the background's.
    const double backgroundLuminance = relativeLuminance(background.rgb());
    QRgb strongest = background.rgb();
    double furthest = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double distance = std::abs(relativeLuminance(line[x]) - backgroundLuminance);
            if (distance > furthest) {
                furthest = distance;
                strongest = line[x];
            }
        }
    }
    return QColor(strongest);
}

// The hint colour for a field: of the colours between its background and its text, the
// one nearest the background whose hints, as drawn in the field's font, are still
// readable (4.5:1). On black-on-white fields that is a mid grey, on light-on-dark ones a
// lighter grey; so a hint stays fainter than typed text without becoming hard to read.
QColor readableHintColour(const QColor &themeBackground, const QColor &text,
                          const QStringList &hints, const QFont &font, qreal ratio)
{
    // A theme may give colours finer than the screen shows them; contrast is measured on
    // the colours as drawn.
    const QColor background(themeBackground.rgb());
    constexpr double minimumContrast = 4.5;
    const auto mix = [](int from, int to, int step) {
        return qRound(from + (to - from) * step / 255.0);
    };
    for (int step = 1; step <= 255; ++step) {
        const QColor hint(mix(background.red(), text.red(), step),
                          mix(background.green(), text.green(), step),
                          mix(background.blue(), text.blue(), step));
        // Only colours that reach the contrast themselves are worth drawing.
        if (contrastRatio(hint, background) < minimumContrast)
            continue;
        const bool readable = std::all_of(hints.begin(), hints.end(), [&](const QString &words) {
            return contrastRatio(strongestDrawn(words, font, ratio, hint, background),
                                 background) >= minimumContrast;
        });
        if (readable)
            return hint;
    }
    return text;
}

// Frames drawn as a line are separators to a screen reader, not unnamed frames.
QAccessibleInterface *lineAccessible(const QString &className, QObject *object)
{
    auto *frame = qobject_cast<QFrame *>(object);
    if (className != QLatin1String("QFrame") || !frame ||
        (frame->frameShape() != QFrame::HLine && frame->frameShape() != QFrame::VLine))
        return nullptr;
    return new QAccessibleWidget(frame, QAccessible::Separator);
}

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
    static QMap<qreal, QPixmap> badges;
    QPixmap &badge = badges[devicePixelRatio];
    // A failed load stores nothing, so the next use tries again.
    if (!badge.isNull())
        return badge;
    // "webpico.png" comes with @2x and @3x versions, Qt's names for the same picture with
    // two and three times the pixels. The one with at least as many pixels as the screen
    // shows is used, brought down to the screen's ratio where they differ (1.5, say).
    const int wanted = std::clamp(int(std::ceil(devicePixelRatio)), 1, 3);
    for (int scale = wanted; scale >= 1; --scale) {
        QImage image(scale == 1 ? QStringLiteral(":/webpico.png")
                                : QStringLiteral(":/webpico@%1x.png").arg(scale));
        if (image.isNull())
            continue;
        if (scale != devicePixelRatio) {
            const QSizeF shown = QSizeF(image.size()) / scale * devicePixelRatio;
            image = image.scaled(shown.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        image.setDevicePixelRatio(devicePixelRatio);
        badge = QPixmap::fromImage(image);
        break;
    }
    return badge;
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

void Window1::createControls()
{
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("Content"));
    content->setFixedSize(contentWidth, contentHeight);
    setCentralWidget(content);

    const auto place = [this, content](QWidget *widget, const char *name, const QRect &geometry) {
        widget->setParent(content);
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(geometry);
        m_designedGeometry.append({widget, geometry});
    };
    // Colours come from the palette: black on white fields and black labels and line on a
    // light theme, and as readable on a dark one.
    const auto addField = [&](const char *name, const QRect &geometry, const QString &hint,
                              const QString &accessibleName) {
        auto *field = new QLineEdit;
        place(field, name, geometry);
        field->setPlaceholderText(hint);
        field->setAccessibleName(accessibleName);
    };
    const auto addButton = [&](const char *name, const QRect &geometry, const QString &caption,
                               void (Window1::*handler)()) {
        auto *button = new QPushButton;
        place(button, name, geometry);
        button->setText(caption);
        button->setAutoDefault(false);
        button->setDefault(false);
        connect(button, &QPushButton::clicked, this, handler);
    };
    const auto addLabel = [&](const char *name, const QRect &geometry, const QString &text) {
        auto *label = new QLabel;
        place(label, name, geometry);
        label->setText(text);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
    };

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

    auto *line = new QFrame;
    place(line, "Line1", {20, 237, 621, 1});
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);

    addLabel("Label5", {20, 316, 100, 20}, tr(".png to .webp"));

    auto *canvas = new QLabel;
    place(canvas, "Canvas1", {471, 20, 152, 154});
    canvas->setAlignment(Qt::AlignCenter);
    canvas->setFocusPolicy(Qt::NoFocus);
    showBadge();

    // A local file dropped on a path field replaces its text with the file's path.
    for (QLineEdit *field : {TextField1(), TextField2(), TextField3(), TextField4()})
        field->installEventFilter(this);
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
    static const bool lineInstalled = [] {
        QAccessible::installFactory(lineAccessible);
        return true;
    }();
    Q_UNUSED(lineInstalled);

    // Each button says which file or conversion it serves, starting with its caption.
    PushButton1()->setAccessibleName(tr("Browse for the WebP file to read"));
    PushButton2()->setAccessibleName(tr("Convert the WebP file to PNG"));
    PushButton3()->setAccessibleName(tr("Browse for the PNG file to write"));
    PushButton4()->setAccessibleName(tr("Browse for the PNG file to read"));
    PushButton5()->setAccessibleName(tr("Browse for the WebP file to write"));
    PushButton6()->setAccessibleName(tr("Convert the PNG file to WebP"));
    Canvas1()->setAccessibleName(tr("Badge: a picture turned into WebP"));
}

// At a larger desktop font a control whose text would not fit grows, keeping its left and
// top edges: to the right, then down, as far as its text needs and never onto another
// control. At the default font every control keeps its designed size.
void Window1::fitControlsToText()
{
    constexpr int spacing = 4;
    const QRect area = centralWidget()->rect();
    for (const auto &[control, designed] : m_designedGeometry)
        control->setGeometry(designed);

    // How far rect may reach to the right (or down) before it meets another control.
    const auto roomTo = [&](QWidget *control, const QRect &rect, Qt::Orientation direction) {
        int limit = direction == Qt::Horizontal ? area.right() : area.bottom();
        for (const auto &[other, unused] : m_designedGeometry) {
            const QRect o = other->geometry();
            if (other == control)
                continue;
            if (direction == Qt::Horizontal && o.top() <= rect.bottom() &&
                o.bottom() >= rect.top() && o.left() > rect.right())
                limit = std::min(limit, o.left() - spacing - 1);
            if (direction == Qt::Vertical && o.left() <= rect.right() && o.right() >= rect.left() &&
                o.top() > rect.bottom())
                limit = std::min(limit, o.top() - spacing - 1);
        }
        return limit;
    };

    for (const auto &[control, designed] : m_designedGeometry) {
        QSize needed;
        if (auto *field = qobject_cast<QLineEdit *>(control)) {
            // The size hint leaves room for 17 "x"; the hint text takes their place, at its
            // exact width rounded up, as the field measures it when it decides to elide.
            const int x = field->fontMetrics().horizontalAdvance(QLatin1Char('x'));
            const qreal hint =
                QFontMetricsF(field->font()).horizontalAdvance(field->placeholderText());
            needed = field->sizeHint();
            needed.rwidth() += int(std::ceil(hint)) - 17 * x;
        } else if (qobject_cast<QPushButton *>(control) ||
                   (qobject_cast<QLabel *>(control) && control != Canvas1())) {
            needed = control->sizeHint();
        } else {
            continue;
        }
        if (needed.width() <= designed.width() && needed.height() <= designed.height())
            continue;

        QRect grown = designed;
        grown.setRight(std::max(designed.right(), std::min(roomTo(control, grown, Qt::Horizontal),
                                                           grown.left() + needed.width() - 1)));
        grown.setBottom(std::max(designed.bottom(), std::min(roomTo(control, grown, Qt::Vertical),
                                                             grown.top() + needed.height() - 1)));
        control->setGeometry(grown);
    }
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
    QPalette hints;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor base = palette().color(group, QPalette::Base);
        const QColor text = palette().color(group, QPalette::Text);
        // Groups with the same colours (most often active and inactive) share the work.
        QColor hint;
        for (const QPalette::ColorGroup done : {QPalette::Active, QPalette::Inactive}) {
            if (done < group && palette().color(done, QPalette::Base) == base &&
                palette().color(done, QPalette::Text) == text)
                hint = hints.color(done, QPalette::PlaceholderText);
        }
        if (!hint.isValid())
            hint = readableHintColour(base, text, texts, TextField1()->font(), m_hintsRatio);
        hints.setColor(group, QPalette::PlaceholderText, hint);
    }
    centralWidget()->setPalette(hints);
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

bool Window1::eventFilter(QObject *watched, QEvent *event)
{
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (!field)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (carriesSeveralFiles(drag->mimeData())) {
            drag->ignore();
            return true;
        }
        if (droppedLocalFile(drag->mimeData()).isEmpty())
            break;
        acceptAsCopy(drag);
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (carriesSeveralFiles(drop->mimeData())) {
            drop->ignore();
            return true;
        }
        const QString path = droppedLocalFile(drop->mimeData());
        if (path.isEmpty())
            break;
        if (acceptAsCopy(drop)) {
            field->setText(path);
            field->setFocus(Qt::OtherFocusReason);
        }
        return true;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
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

void Window1::PushButton2_Action()
{
    startConversion(ConversionRequest::webpToPng(TextField1()->text(), TextField2()->text()),
                    PushButton2());
}

void Window1::PushButton6_Action()
{
    startConversion(ConversionRequest::pngToWebp(TextField5()->text(), TextField3()->text(),
                                                 TextField4()->text()),
                    PushButton6());
}

void Window1::startConversion(const ConversionRequest &request, QPushButton *convertButton)
{
    // One run per section at a time, so two tools never write the same output at once.
    if (!convertButton->isEnabled())
        return;
    // Disabling the button moves the focus on to the next control; where it lands is
    // remembered, so that the focus can come back when the run ends.
    const bool hadFocus = convertButton->hasFocus();
    convertButton->setEnabled(false);
    const QPointer<QWidget> focusWhileRunning = hadFocus ? focusWidget() : nullptr;
    QGuiApplication::setOverrideCursor(busyCursor());

    auto *job = new ConversionJob(request);
    QPointer<QPushButton> button(convertButton);
    connect(job, &ConversionJob::finished, this,
            [this, request, button, hadFocus, focusWhileRunning](const ConversionOutcome &outcome) {
                // Back to the button unless the user has put the focus elsewhere meanwhile.
                if (button && hadFocus && focusWidget() == focusWhileRunning) {
                    button->setEnabled(true);
                    button->setFocus(Qt::OtherFocusReason);
                }
                conversionFinished(request, outcome, button);
            });
    // The job outlives the window if it must: without the window, it still finishes.
    connect(job, &ConversionJob::finished, qApp, [] { QGuiApplication::restoreOverrideCursor(); });
    job->start();
}

void Window1::conversionFinished(const ConversionRequest &request, const ConversionOutcome &outcome,
                                 QPushButton *convertButton)
{
    if (convertButton)
        convertButton->setEnabled(true);
    if (outcome.succeeded)
        return;

    const bool toPng = request.kind() == ConversionRequest::Kind::WebpToPng;
    const QString title =
        toPng ? tr("WebP to PNG conversion failed") : tr("PNG to WebP conversion failed");
    const QString text =
        (toPng ? tr("Could not convert the WebP file to PNG.")
               : tr("Could not convert the PNG file to WebP.")) +
        QStringLiteral("\n\n") + tr("Input: %1").arg(QDir::toNativeSeparators(request.input())) +
        QLatin1Char('\n') + tr("Output: %1").arg(QDir::toNativeSeparators(request.output()));
    QString details = outcome.reason;
    if (!outcome.toolLines.isEmpty())
        details += QStringLiteral("\n\n") + outcome.toolLines.join(QLatin1Char('\n'));

    if (!isVisible()) {
        // The window has already gone (the program is quitting): say it on the terminal.
        qWarning("%s\n%s\n%s", qPrintable(title), qPrintable(text), qPrintable(details));
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ConversionFailed"));
    box->setInformativeText(details);
    box->setAttribute(Qt::WA_DeleteOnClose);
    makeRoomForTitle(box);
    box->open();
}
