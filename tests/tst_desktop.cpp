// The window on the desktops people run: light and dark themes, larger fonts, screens at
// a higher scale, screen readers, keyboard users and other languages. The suite runs three
// times: as it is, at twice the scale, and under a German locale.

#include "app.h"
#include "conversionjob.h"
#include "testsupport.h"
#include "window1.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <cmath>
#include <memory>

using namespace TestSupport;

namespace {

// What a piece of the rendered window shows: its background (the commonest colour) and
// its ink (the colour that stands out most from the background).
struct Shown
{
    QColor background;
    QColor ink;
    double contrast() const { return TestSupport::contrast(background, ink); }
};

// The inside of a control as drawn, inset by `inset` units to leave its frame out.
Shown shown(QWidget *control, int inset)
{
    const QImage image = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    const QRect inside =
        QRect(QPoint(0, 0), image.size())
            .adjusted(inset * ratio, inset * ratio, -inset * ratio, -inset * ratio);
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    Shown result;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            result.background = QColor(it.key());
        }
    }
    result.ink = result.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (TestSupport::contrast(QColor(it.key()), result.background) > result.contrast())
            result.ink = QColor(it.key());
    }
    return result;
}

QPalette themePalette(const QColor &window, const QColor &text, const QColor &base,
                      const QColor &button)
{
    QPalette palette(button, window);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        palette.setColor(role, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, base);
    return palette;
}

bool isGrey(const QColor &color)
{
    return qAbs(color.red() - color.green()) <= 2 && qAbs(color.green() - color.blue()) <= 2;
}

// How much fine detail a picture has: the energy of the steps between neighbouring pixels,
// per row. A picture drawn from enough pixels has clearly more of it than the same picture
// stretched from fewer, whose edges are spread over more pixels in smaller steps.
double detailPerRow(const QImage &picture)
{
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::gray);
    QPainter(&flat).drawImage(0, 0, picture);
    double energy = 0;
    for (int y = 0; y < flat.height(); ++y) {
        for (int x = 1; x < flat.width(); ++x) {
            const int step = qGray(flat.pixel(x, y)) - qGray(flat.pixel(x - 1, y));
            energy += double(step) * step;
        }
    }
    return energy / flat.height();
}

// True unless the badge is drawn from fewer pixels than it has: at a scale above 1 it must
// be clearly sharper than the 144 px picture stretched to its size.
bool isSharp(const QPixmap &badge, QString *why)
{
    if (badge.devicePixelRatio() <= 1)
        return true;
    const double detail = detailPerRow(badge.toImage());
    const double stretched =
        detailPerRow(QImage(QStringLiteral(":/webpico.png"))
                         .scaled(badge.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    *why = QStringLiteral("detail %1, stretched from 144 px %2").arg(detail).arg(stretched);
    return detail >= 1.25 * stretched;
}

// The rightmost column, in device pixels, where the image differs from its background
// inside rect; -1 when nothing does.
int inkRight(const QImage &image, QRgb background, const QRect &rect)
{
    for (int x = rect.right(); x >= rect.left(); --x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            if (image.pixel(x, y) != background)
                return x;
    return -1;
}

// True when the control (a label, or an empty field with its hint) shows its whole text:
// drawn again with room to spare, the text looks the same where the control has room and
// ends inside it.
bool showsWholeText(QWidget *control, QString *why)
{
    std::unique_ptr<QWidget> roomy;
    int frame = 0;
    if (auto *label = qobject_cast<QLabel *>(control)) {
        auto *twin = new QLabel(label->text());
        twin->setAlignment(label->alignment());
        roomy.reset(twin);
    } else {
        auto *twin = new QLineEdit;
        twin->setPlaceholderText(qobject_cast<QLineEdit *>(control)->placeholderText());
        roomy.reset(twin);
        frame = 4;
    }
    roomy->setFont(control->font());
    // Every colour as the control has it, the hint's included.
    QPalette colors;
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            colors.setColor(
                QPalette::ColorGroup(group), QPalette::ColorRole(role),
                control->palette().color(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    roomy->setPalette(colors);
    roomy->resize(control->width() + 300, control->height());
    const QImage wide = roomy->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage own = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = own.devicePixelRatio();
    const int usable = int((control->width() - frame) * ratio);
    const int inset = int(frame * ratio);
    const QRgb background = wide.pixel(wide.width() / 2 + usable / 2, own.height() / 2);
    const int end = inkRight(wide, background, wide.rect().adjusted(inset, inset, -inset, -inset));
    if (end < 0 || end >= usable) {
        *why = QStringLiteral("the text needs %1 px, the control has %2").arg(end + 1).arg(usable);
        return false;
    }
    if (own.copy(0, 0, usable, own.height()) != wide.copy(0, 0, usable, own.height())) {
        *why = QStringLiteral("the text is drawn differently (elided?)");
        return false;
    }
    return true;
}

const QStringList textControls = {"Label4",      "Label5",      "TextField1",  "TextField2",
                                  "TextField3",  "TextField4",  "TextField5",  "PushButton1",
                                  "PushButton2", "PushButton3", "PushButton4", "PushButton5",
                                  "PushButton6"};

} // namespace

class tst_Desktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void textIsReadable_data();
    void textIsReadable();
    void textFitsLargerFonts_data();
    void textFitsLargerFonts();
    void stopKeepsConvertsPlace_data();
    void stopKeepsConvertsPlace();
    void badgeIsSharp_data();
    void badgeIsSharp();
    void badgeMatchesScreen();
    void screenReaderNames_data();
    void screenReaderNames();
    void focusReturnsAfterConversion_data();
    void focusReturnsAfterConversion();
    void dialogsAndWindowFollowGermanLocale();
    void windowReadsLeftToRightUnderRightToLeftTranslation();

private:
    Window1 *showWindow();

    std::unique_ptr<Window1> m_window;
    QPalette m_defaultPalette;
    QFont m_defaultFont;
    QHash<QString, QRect> m_designed;
};

void tst_Desktop::initTestCase()
{
    m_defaultPalette = QApplication::palette();
    m_defaultFont = QApplication::font();
    // Where each control stands at the default font in English (its exact place is pinned
    // by the window's own tests), also when the suite runs under another language: the
    // program's translations are set aside meanwhile.
    const QList<QTranslator *> translators = qApp->findChildren<QTranslator *>();
    for (QTranslator *translator : translators)
        QApplication::removeTranslator(translator);
    const auto restore = qScopeGuard([&] {
        for (QTranslator *translator : translators)
            QApplication::installTranslator(translator);
    });
    Window1 window;
    for (QWidget *control :
         window.centralWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        m_designed.insert(control->objectName(), control->geometry());
    QCOMPARE(m_designed.size(), 15);
}

void tst_Desktop::cleanup()
{
    ConversionJob::waitForAll();
    m_window.reset();
    QApplication::setPalette(m_defaultPalette);
    QApplication::setFont(m_defaultFont);
}

Window1 *tst_Desktop::showWindow()
{
    m_window = std::make_unique<Window1>();
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    return m_window.get();
}

// The controls as drawn with no focus anywhere: no cursor, no focus frame.
void clearFocus(Window1 *window)
{
    if (QWidget *focus = window->focusWidget())
        focus->clearFocus();
}

void tst_Desktop::textIsReadable_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("switchedWhileShown");
    // 0 for the default font. At other sizes the strokes of the hint's glyphs fall between
    // pixels, and its strongest pixels stay a shade fainter than the colour it is drawn in.
    QTest::addColumn<int>("pointSize");
    // On the default light theme the colours are exactly those the window always had;
    // the hint is the grey nearest the white that reaches 4.5:1 as drawn.
    QTest::addColumn<QList<QColor>>("exact"); // window, label, line, field, hint, typed text

    const QList<QColor> light = {QColor(0xef, 0xef, 0xef), Qt::black, Qt::black, Qt::white,
                                 QColor(0x76, 0x76, 0x76), Qt::black};
    const QPalette adwaitaDark = themePalette(QColor(0x32, 0x32, 0x32), QColor(0xee, 0xee, 0xec),
                                              QColor(0x2d, 0x2d, 0x2d), QColor(0x3a, 0x3a, 0x3a));
    // Adwaita dark as Qt's GTK 3 theme plugin gives it (with GNOME's 10 pt font): its field
    // colour is finer than 8 bits a channel, drawn as #242424.
    const QColor gtkBase = QColor::fromRgbF(0.140047f, 0.140047f, 0.140047f);
    const QPalette adwaitaDarkGtk = themePalette(QColor(0x32, 0x32, 0x32), QColor(0xf0, 0xf0, 0xf0),
                                                 gtkBase, QColor(0x32, 0x32, 0x32));
    const QPalette breezeDark = themePalette(QColor(0x20, 0x23, 0x26), QColor(0xfc, 0xfc, 0xfc),
                                             QColor(0x14, 0x16, 0x18), QColor(0x29, 0x2c, 0x31));
    const QPalette black = themePalette(Qt::black, Qt::white, Qt::black, Qt::black);

    QTest::newRow("default light") << QPalette() << false << 0 << light;
    QTest::newRow("default light, 10 pt") << QPalette() << false << 10 << QList<QColor>();
    QTest::newRow("Adwaita dark") << adwaitaDark << false << 0 << QList<QColor>();
    QTest::newRow("Adwaita dark, 10 pt") << adwaitaDark << false << 10 << QList<QColor>();
    QTest::newRow("Adwaita dark from GTK, 10 pt")
        << adwaitaDarkGtk << false << 10 << QList<QColor>();
    QTest::newRow("Breeze Dark") << breezeDark << false << 0 << QList<QColor>();
    QTest::newRow("Breeze Dark, 10 pt") << breezeDark << false << 10 << QList<QColor>();
    QTest::newRow("white on black") << black << false << 0 << QList<QColor>();
    QTest::newRow("white on black, 10 pt") << black << false << 10 << QList<QColor>();
    QTest::newRow("Adwaita dark, switched to while shown")
        << adwaitaDark << true << 0 << QList<QColor>();
    QTest::newRow("Adwaita dark, 10 pt, switched to while shown")
        << adwaitaDark << true << 10 << QList<QColor>();
}

void tst_Desktop::textIsReadable()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, switchedWhileShown);
    QFETCH(int, pointSize);
    QFETCH(QList<QColor>, exact);

    const bool light = exact.size() == 6;
    const QFont font(QStringLiteral("DejaVu Sans"), pointSize);
    if (!switchedWhileShown) {
        if (palette != QPalette())
            QApplication::setPalette(palette);
        if (pointSize)
            QApplication::setFont(font);
    }
    Window1 *window = showWindow();
    QVERIFY(window);
    // A theme changed while the program runs reaches the window as a palette change, and
    // its font as a font change.
    if (switchedWhileShown) {
        window->setPalette(palette);
        if (pointSize)
            window->setFont(font);
    }
    const QPalette theme = window->palette();
    clearFocus(window);

    const QImage content = window->centralWidget()->grab().toImage();
    const QColor windowColor = content.pixelColor(5, 5);
    QCOMPARE(windowColor, theme.color(QPalette::Window));

    for (QLabel *label : {window->Label4(), window->Label5()}) {
        const Shown text = shown(label, 0);
        QVERIFY2(text.contrast() >= 4.5, qPrintable(label->objectName()));
        if (light) {
            QCOMPARE(text.background, exact.at(0));
            QCOMPARE(text.ink, exact.at(1));
        }
    }

    const Shown line = shown(window->Line1(), 0);
    const QColor lineColor =
        contrast(line.ink, windowColor) > contrast(line.background, windowColor) ? line.ink
                                                                                 : line.background;
    QVERIFY2(contrast(lineColor, windowColor) >= 4.5, qPrintable(lineColor.name()));
    if (light)
        QCOMPARE(lineColor, exact.at(2));

    for (QLineEdit *field : {window->TextField1(), window->TextField2(), window->TextField3(),
                             window->TextField4(), window->TextField5()}) {
        const QString name = field->objectName();
        const Shown hint = shown(field, 3);
        // The field's own background, not a white block on a dark window.
        QCOMPARE(hint.background.rgb(), theme.color(QPalette::Base).rgb());
        QVERIFY2(hint.contrast() >= 4.5,
                 qPrintable(QStringLiteral("%1 hint %2 on %3: %4:1")
                                .arg(name, hint.ink.name(), hint.background.name())
                                .arg(hint.contrast())));
        QVERIFY2(isGrey(hint.ink), qPrintable(name + ' ' + hint.ink.name()));
        // A disabled field draws its hint from the disabled colours, as readable where its
        // disabled text is (a theme may draw disabled text fainter on purpose).
        field->setEnabled(false);
        const Shown disabledHint = shown(field, 3);
        field->setEnabled(true);
        const bool disabledTextReadable =
            contrast(theme.color(QPalette::Disabled, QPalette::Text),
                     theme.color(QPalette::Disabled, QPalette::Base)) >= 4.5;
        QVERIFY2(disabledHint.contrast() >= 4.5 || !disabledTextReadable,
                 qPrintable(QStringLiteral("%1 disabled hint %2: %3:1")
                                .arg(name, disabledHint.ink.name())
                                .arg(disabledHint.contrast())));

        field->setText(QStringLiteral("Typed text"));
        const Shown typed = shown(field, 3);
        field->clear();
        QCOMPARE(typed.ink, theme.color(QPalette::Text));
        // Fainter than typed text, so the two are told apart.
        QVERIFY2(hint.contrast() < typed.contrast(), qPrintable(name));
        if (light) {
            QCOMPARE(hint.background, exact.at(3));
            QCOMPARE(hint.ink, exact.at(4));
            QCOMPARE(typed.ink, exact.at(5));
        }
    }

    for (const char *name : {"PushButton1", "PushButton2", "PushButton3", "PushButton4",
                             "PushButton5", "PushButton6"}) {
        const Shown caption = shown(window->findChild<QPushButton *>(name), 4);
        QVERIFY2(caption.contrast() >= 4.5, name);
    }
}

void tst_Desktop::textFitsLargerFonts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("switchedWhileShown");
    QTest::newRow("default") << QString() << 0 << false;
    QTest::newRow("10 pt") << QString() << 10 << false;
    QTest::newRow("11 pt") << QString() << 11 << false;
    QTest::newRow("12 pt") << QString() << 12 << false;
    QTest::newRow("12 pt, switched to while shown") << QString() << 12 << true;
    QTest::newRow("16 pt") << QString() << 16 << false;
    QTest::newRow("16 pt, switched to while shown") << QString() << 16 << true;
    // Too large for the window: controls still keep clear of each other.
    QTest::newRow("20 pt") << QString() << 20 << false;
    // Each language's longer words, at the default font and larger ones.
    for (const QString &language : languages) {
        QTest::addRow("%s, default", qPrintable(language)) << language << 0 << false;
        QTest::addRow("%s, 11 pt", qPrintable(language)) << language << 11 << false;
        QTest::addRow("%s, 16 pt", qPrintable(language)) << language << 16 << false;
    }
}

void tst_Desktop::textFitsLargerFonts()
{
    QFETCH(QString, language);
    QFETCH(int, pointSize);
    QFETCH(bool, switchedWhileShown);

    const Language translation(language);
    QVERIFY(language.isEmpty() || translation.loaded());
    const QFont font(QStringLiteral("DejaVu Sans"), pointSize);
    if (pointSize && !switchedWhileShown)
        QApplication::setFont(font);
    Window1 *window = showWindow();
    QVERIFY(window);
    // A font changed while the program runs reaches the window as a font change.
    if (switchedWhileShown)
        window->setFont(font);
    if (pointSize)
        QCOMPARE(window->TextField5()->font().pointSize(), pointSize);
    clearFocus(window);

    const QRect area = window->centralWidget()->rect();
    const QList<QWidget *> controls =
        window->centralWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(controls.size(), m_designed.size());
    for (QWidget *control : controls) {
        const QString name = control->objectName();
        const QRect designed = m_designed.value(name);
        const QRect now = control->geometry();
        if (pointSize <= 12) {
            // Every text fits where its control was designed to stand.
            QCOMPARE(now.topLeft(), designed.topLeft());
            QVERIFY2(now.width() >= designed.width() && now.height() >= designed.height(),
                     qPrintable(name));
        } else {
            // A text may take room on the left that a path field does not need for its hint,
            // and room above where the control below is too close.
            QVERIFY2(now.left() <= designed.left() && now.top() <= designed.top(),
                     qPrintable(name));
            QVERIFY2(now.height() >= designed.height(), qPrintable(name));
            QVERIFY2(now.width() >= designed.width() || qobject_cast<QLineEdit *>(control),
                     qPrintable(name));
        }
        QVERIFY2(area.contains(now), qPrintable(name));
        for (QWidget *other : controls)
            QVERIFY2(other == control || !now.intersects(other->geometry()),
                     qPrintable(name + " overlaps " + other->objectName()));
    }

    if (pointSize > 16)
        return;
    for (const QString &name : textControls) {
        QWidget *control = window->findChild<QWidget *>(name);
        QVERIFY2(control->height() >= control->minimumSizeHint().height(), qPrintable(name));
        if (auto *button = qobject_cast<QPushButton *>(control)) {
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(name));
            continue;
        }
        QString why;
        QVERIFY2(showsWholeText(control, &why), qPrintable(name + ": " + why));
        // Grown no further than its text needs: 2 px less and it is not whole. At a larger
        // font a label's width, its text's advance rounded up, may end more than that past
        // the last glyph's ink: it asks for no more than that width.
        const QRect designed = m_designed.value(name);
        if (control->width() > designed.width() && qobject_cast<QLabel *>(control) &&
            pointSize > 12) {
            QVERIFY2(control->width() <= control->sizeHint().width(),
                     qPrintable(name + " grew more than needed"));
        } else if (control->width() > designed.width()) {
            control->resize(control->width() - 2, control->height());
            QVERIFY2(!showsWholeText(control, &why), qPrintable(name + " grew more than needed"));
            control->resize(control->width() + 2, control->height());
        }
    }
}

void tst_Desktop::stopKeepsConvertsPlace_data()
{
    QTest::addColumn<QString>("language");
    for (const QString &language : languages)
        QTest::addRow("%s, 16 pt", qPrintable(language)) << language;
}

// At a large font a Convert button may have taken room on its left. While its conversion
// runs it reads Stop where Convert stood, inside the window, and it stands there again
// when the run ends.
void tst_Desktop::stopKeepsConvertsPlace()
{
    QFETCH(QString, language);
    QTemporaryDir dir;
    const QString png = dir.filePath("in.png");
    const QString webp = dir.filePath("in.webp");
    QVERIFY(writePng(png));
    QCOMPARE(QProcess::execute("cwebp", {"-quiet", png, "-o", webp}), 0);
    StubTools tools;
    tools.add("dwebp", "exec sleep 600");
    tools.add("cwebp", "exec sleep 600");

    const Language translation(language);
    QVERIFY(translation.loaded());
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 16));
    Window1 *window = showWindow();
    QVERIFY(window);
    window->TextField1()->setText(webp);
    window->TextField2()->setText(dir.filePath("out.png"));
    window->TextField3()->setText(png);
    window->TextField4()->setText(dir.filePath("out.webp"));
    window->TextField5()->setText(QStringLiteral("80"));
    const QRect area = window->centralWidget()->rect();

    for (QPushButton *button : {window->PushButton2(), window->PushButton6()}) {
        const QString name = button->objectName();
        const QString convert = button->text();
        const QRect atRest = button->geometry();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(ConversionJob::runningCount(), 1);
        QCOMPARE(button->text(), QCoreApplication::translate("Window1", "Stop"));
        QCOMPARE(button->pos(), atRest.topLeft());
        QVERIFY2(button->width() >= atRest.width() && button->width() >= button->sizeHint().width(),
                 qPrintable(name));
        QVERIFY2(area.contains(button->geometry()), qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ConversionJob::runningCount(), 0, 30000);
        QTRY_COMPARE(button->text(), convert);
        QCOMPARE(button->geometry(), atRest);
    }
}

void tst_Desktop::badgeIsSharp_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.25") << 1.25;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
    QTest::newRow("3") << 3.0;
}

void tst_Desktop::badgeIsSharp()
{
    QFETCH(qreal, ratio);
    const QPixmap badge = Window1::webpico(ratio);
    QVERIFY(!badge.isNull());
    QCOMPARE(badge.devicePixelRatio(), ratio);
    QCOMPARE(badge.size(), (QSizeF(144, 144) * ratio).toSize());
    QVERIFY(badge.deviceIndependentSize().width() <= 152);
    QVERIFY(badge.deviceIndependentSize().height() <= 154);
    QString why;
    QVERIFY2(isSharp(badge, &why), qPrintable(why));
    // Kept: the next use hands out the same picture.
    QCOMPARE(Window1::webpico(ratio).cacheKey(), badge.cacheKey());
}

void tst_Desktop::badgeMatchesScreen()
{
    // The process at twice the scale checks that it really is.
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                            ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                            : 1.0;
    Window1 *window = showWindow();
    QVERIFY(window);
    QCOMPARE(window->devicePixelRatioF(), scale);
    const QPixmap badge = window->Canvas1()->pixmap();
    QCOMPARE(badge.devicePixelRatio(), scale);
    QCOMPARE(badge.size(), (QSizeF(144, 144) * scale).toSize());
    QCOMPARE(badge.deviceIndependentSize(), QSizeF(144, 144));
    QCOMPARE(badge.cacheKey(), Window1::webpico(scale).cacheKey());
    QString why;
    QVERIFY2(isSharp(badge, &why), qPrintable(why));
}

void tst_Desktop::screenReaderNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    const int button = QAccessible::Button;
    // In the language of the locale the suite runs under (each language's names are
    // checked against its file by tst_translations).
    const auto name = [](const char *english) {
        return QCoreApplication::translate("Window1", english);
    };
    QTest::newRow("PushButton1") << "PushButton1" << button
                                 << name("Browse for the WebP file to read");
    QTest::newRow("PushButton2") << "PushButton2" << button << name("Convert the WebP file to PNG");
    QTest::newRow("PushButton3") << "PushButton3" << button
                                 << name("Browse for the PNG file to write");
    QTest::newRow("PushButton4") << "PushButton4" << button
                                 << name("Browse for the PNG file to read");
    QTest::newRow("PushButton5") << "PushButton5" << button
                                 << name("Browse for the WebP file to write");
    QTest::newRow("PushButton6") << "PushButton6" << button << name("Convert the PNG file to WebP");
    QTest::newRow("Canvas1") << "Canvas1" << int(QAccessible::Graphic)
                             << name("Badge: a picture turned into WebP");
    QTest::newRow("Line1") << "Line1" << int(QAccessible::Separator) << QString();
}

void tst_Desktop::screenReaderNames()
{
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    Window1 *window = showWindow();
    QVERIFY(window);
    QWidget *widget = window->findChild<QWidget *>(control);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(int(accessible->role()), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    // The name begins with what the button shows, so "press Convert" still finds it.
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QVERIFY(name.startsWith(button->text()));
}

void tst_Desktop::focusReturnsAfterConversion_data()
{
    QTest::addColumn<bool>("pressedWithKeyboard");
    QTest::addColumn<bool>("userMovesFocus");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("focusAfter");
    QTest::newRow("Space on Convert") << true << false << false << "PushButton6";
    QTest::newRow("Space on Convert, conversion fails") << true << false << true << "PushButton6";
    QTest::newRow("user moves on meanwhile") << true << true << false << "TextField1";
    QTest::newRow("started while the focus is elsewhere")
        << false << false << false << "TextField1";
}

void tst_Desktop::focusReturnsAfterConversion()
{
    QFETCH(bool, pressedWithKeyboard);
    QFETCH(bool, userMovesFocus);
    QFETCH(bool, fails);
    QFETCH(QString, focusAfter);

    QTemporaryDir dir;
    const QString source = dir.filePath("source.webp");
    QVERIFY(writePng(dir.filePath("in.png")));
    QCOMPARE(QProcess::execute("cwebp", {"-quiet", dir.filePath("in.png"), "-o", source}), 0);
    // The stub runs until the test lets it end.
    const QString go = dir.filePath("go");
    StubTools tools;
    tools.add("cwebp", "while [ ! -e '" + QFile::encodeName(go) + "' ]; do sleep 0.02; done\n" +
                           (fails ? QByteArray("echo 'Stopped' >&2\nexit 1")
                                  : "for last; do :; done\ncat '" + QFile::encodeName(source) +
                                        "' > \"$last\""));

    Window1 *window = showWindow();
    QVERIFY(window);
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    typeText(window->TextField3(), dir.filePath("in.png"));
    typeText(window->TextField4(), dir.filePath("out.webp"));
    typeText(window->TextField5(), "80");

    QPushButton *convert = window->PushButton6();
    if (pressedWithKeyboard) {
        convert->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), convert);
        QTest::keyClick(convert, Qt::Key_Space);
    } else {
        window->TextField1()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), window->TextField1());
        convert->click();
    }
    QCOMPARE(ConversionJob::runningCount(), 1);
    // The button reads Stop meanwhile, and keeps the focus it had, so that Space stops.
    QCOMPARE(convert->text(), QCoreApplication::translate("Window1", "Stop"));
    QCOMPARE(QApplication::focusWidget() == convert, pressedWithKeyboard);
    if (userMovesFocus)
        QTest::mouseClick(window->TextField1(), Qt::LeftButton);

    QFile release(go);
    QVERIFY(release.open(QIODevice::WriteOnly));
    QTRY_COMPARE_WITH_TIMEOUT(ConversionJob::runningCount(), 0, 30000);
    QTRY_VERIFY(convert->isEnabled());
    if (fails) {
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = window->findChild<QMessageBox *>("ConversionFailed")) &&
                    box->isVisible());
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!window->findChild<QMessageBox *>("ConversionFailed"));
    }
    // The window's focus, which it has again whenever it is active.
    const auto focusName = [window] {
        return window->focusWidget() ? window->focusWidget()->objectName() : QString();
    };
    QTRY_COMPARE(focusName(), focusAfter);
    if (!fails)
        QCOMPARE(QApplication::focusWidget(), window->focusWidget());
}

void tst_Desktop::dialogsAndWindowFollowGermanLocale()
{
    if (QLocale::system().language() != QLocale::German)
        QSKIP("runs under a German locale (test tst_desktop_german)");
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(translations + QStringLiteral("/qtbase_de.qm")))
        QSKIP("Qt's German translation is not installed (Debian package qt6-translations-l10n)");

    Window1 *window = showWindow();
    QVERIFY(window);
    QStringList labels, buttons;
    QVERIFY(lookAtFileDialog(window->PushButton1(), [&](QFileDialog *dialog) {
        for (QLabel *label : dialog->findChildren<QLabel *>())
            labels << label->text();
        auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        for (QAbstractButton *button : box->buttons())
            buttons << button->text().remove(QLatin1Char('&'));
    }));
    QVERIFY2(labels.contains(QStringLiteral("Suchen in:")), qPrintable(labels.join('|')));
    QVERIFY2(buttons.contains(QStringLiteral("Abbrechen")), qPrintable(buttons.join('|')));

    // The window's own texts are German too, the program's translation being loaded for
    // the system's locale.
    QCOMPARE(window->windowTitle(), QStringLiteral("Morvane-Konverter"));
    QCOMPARE(window->PushButton1()->text(), QStringLiteral("Durchsuchen"));
    QCOMPARE(window->Label4()->text(), QStringLiteral(".webp nach .png"));
    QCOMPARE(window->TextField5()->placeholderText(), QStringLiteral("Qualität 0-100"));
    QCOMPARE(window->menuBar()->actions().first()->text(), QStringLiteral("&Datei"));
}

void tst_Desktop::windowReadsLeftToRightUnderRightToLeftTranslation()
{
    QTranslator hebrew;
    if (!hebrew.load(QLocale(QLocale::Hebrew), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QSKIP("Qt's Hebrew translation is not installed (Debian package qt6-translations-l10n)");
    QApplication::installTranslator(&hebrew);
    const auto removeTranslator = qScopeGuard([&] { QApplication::removeTranslator(&hebrew); });
    QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);

    Window1 *window = showWindow();
    QVERIFY(window);
    for (const QString &name : textControls)
        QCOMPARE(window->findChild<QWidget *>(name)->layoutDirection(), Qt::LeftToRight);
    // Qt's own dialogs read right to left.
    QFileDialog dialog;
    QCOMPARE(dialog.layoutDirection(), Qt::RightToLeft);
}

// The application object is the program's own, so that its translations are loaded.
int main(int argc, char **argv)
{
    App app(argc, argv);
    tst_Desktop test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
