#include "window1.h"

#include "mainmenubar.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>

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

void setTextColours(QWidget *widget, bool field)
{
    QPalette palette = widget->palette();
    if (field) {
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::PlaceholderText, Qt::gray);
    } else {
        palette.setColor(QPalette::WindowText, Qt::black);
    }
    widget->setPalette(palette);
}

} // namespace

Window1::Window1(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Window1"));
    setWindowTitle(tr("Morvane converter"));
    setMenuBar(new MainMenuBar(this));
    createControls();
    setTabOrder();
    // The content area keeps its size and the window cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

Window1 *Window1::defaultWindow()
{
    if (!s_defaultWindow)
        s_defaultWindow = new Window1;
    return s_defaultWindow;
}

QPixmap Window1::webpico()
{
    static QPixmap badge;
    // A failed load stores nothing, so the next use tries again.
    if (badge.isNull())
        badge.load(QStringLiteral(":/webpico.png"));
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

    const auto place = [content](QWidget *widget, const char *name, const QRect &geometry) {
        widget->setParent(content);
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(geometry);
    };
    const auto addField = [&](const char *name, const QRect &geometry, const QString &hint,
                              const QString &accessibleName) {
        auto *field = new QLineEdit;
        place(field, name, geometry);
        field->setPlaceholderText(hint);
        field->setAccessibleName(accessibleName);
        setTextColours(field, true);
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
        setTextColours(label, false);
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
    setTextColours(line, false);

    addLabel("Label5", {20, 316, 100, 20}, tr(".png to .webp"));

    auto *canvas = new QLabel;
    place(canvas, "Canvas1", {471, 20, 152, 154});
    canvas->setPixmap(webpico());
    canvas->setAlignment(Qt::AlignCenter);
    canvas->setFocusPolicy(Qt::NoFocus);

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
    convertButton->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);

    auto *job = new ConversionJob(request);
    QPointer<QPushButton> button(convertButton);
    connect(job, &ConversionJob::finished, this,
            [this, request, button](const ConversionOutcome &outcome) {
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
    box->open();
}
