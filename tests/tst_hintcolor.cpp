// The hints' colour: for a field's colours, font and screen scale, the faintest colour
// between its background and its text whose hints, as drawn, reach 4.5:1. Measured on the
// hints drawn here as a field draws them, and on the window's own fields, whose hints are
// what the colour is for.

#include "hintcolor.h"
#include "testsupport.h"
#include "window1.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <cmath>

namespace {

using TestSupport::contrast;

const QStringList hints = {QStringLiteral(".webp"), QStringLiteral(".png"),
                           QStringLiteral("quality 0-100")};

// The contrast of the pixel in image that stands out most from background.
double strongestContrast(const QImage &image, const QColor &background)
{
    double strongest = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            strongest = std::max(strongest, contrast(image.pixelColor(x, y), background));
    return strongest;
}

// The weakest contrast any of the hints reaches, drawn in ink on background as a field
// draws them: each measured by its pixel that stands out most.
double drawnContrast(const QColor &ink, const QColor &background, const QFont &font, qreal ratio)
{
    double weakest = 21;
    for (const QString &hint : hints) {
        const QFontMetrics metrics(font);
        const QSize size(metrics.horizontalAdvance(hint) + 2 * metrics.height(),
                         2 * metrics.height());
        QImage image(size * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(background);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, hint);
        painter.end();
        weakest = std::min(weakest, strongestContrast(image, background));
    }
    return weakest;
}

// The weakest contrast any of the window's fields reaches with its hint drawn in ink: each
// field empty, in the font and coloured background, text and ink, grabbed as it shows on
// the screen, and measured by its pixel that stands out most inside its frame.
double fieldContrast(const QColor &ink, const QColor &background, const QColor &text,
                     const QFont &font)
{
    Window1 window;
    double weakest = 21;
    for (QLineEdit *field : window.findChildren<QLineEdit *>()) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, background);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::PlaceholderText, ink);
        field->setPalette(palette);
        field->setFont(font);
        field->clear();
        // Inside the frame and its shading.
        const QImage image = field->grab(field->rect().adjusted(4, 4, -4, -4)).toImage();
        weakest = std::min(weakest, strongestContrast(image, background));
    }
    return weakest;
}

// The hints of the window's fields.
QStringList windowHints()
{
    Window1 window;
    QStringList texts;
    for (const QLineEdit *field : window.findChildren<QLineEdit *>())
        texts.append(field->placeholderText());
    texts.removeDuplicates();
    return texts;
}

// The colour step 255ths of the way from one colour to another.
QColor mixed(const QColor &from, const QColor &to, int step)
{
    const auto mix = [step](int a, int b) {
        return qRound(a + (b - a) * step / 255.0);
    };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()));
}

} // namespace

class tst_HintColor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void faintestReadable_data();
    void faintestReadable();
    void eachGroupItsOwn();
};

void tst_HintColor::faintestReadable_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<qreal>("ratio");
    // Measured on the window's own fields instead of hints drawn here.
    QTest::addColumn<bool>("inFields");

    QTest::newRow("black on white") << QColor(Qt::white) << QColor(Qt::black) << 9 << 1.0 << false;
    QTest::newRow("white on black") << QColor(Qt::black) << QColor(Qt::white) << 9 << 1.0 << false;
    QTest::newRow("dark theme") << QColor(0x2d, 0x2d, 0x2d) << QColor(0xee, 0xee, 0xec) << 10 << 1.0
                                << false;
    QTest::newRow("blue on light yellow")
        << QColor(0xff, 0xfb, 0xd0) << QColor(0x10, 0x20, 0x90) << 9 << 1.0 << false;
    QTest::newRow("small font") << QColor(Qt::white) << QColor(Qt::black) << 7 << 1.0 << false;
    QTest::newRow("large font") << QColor(Qt::white) << QColor(Qt::black) << 20 << 1.0 << false;
    QTest::newRow("scale 1.5") << QColor(Qt::white) << QColor(Qt::black) << 9 << 1.5 << false;
    QTest::newRow("scale 2, dark theme")
        << QColor(0x14, 0x16, 0x18) << QColor(0xfc, 0xfc, 0xfc) << 10 << 2.0 << false;
    // Finer than 8 bits a channel, as a GTK theme gives it: drawn as #242424.
    QTest::newRow("background finer than the screen")
        << QColor::fromRgbF(0.140047f, 0.140047f, 0.140047f) << QColor(0xf0, 0xf0, 0xf0) << 10
        << 1.0 << false;
    QTest::newRow("black on white, the window's fields")
        << QColor(Qt::white) << QColor(Qt::black) << 9 << 1.0 << true;
    QTest::newRow("dark theme, the window's fields")
        << QColor(0x2d, 0x2d, 0x2d) << QColor(0xee, 0xee, 0xec) << 10 << 1.0 << true;
    QTest::newRow("large font, the window's fields")
        << QColor(Qt::white) << QColor(Qt::black) << 12 << 1.0 << true;
}

void tst_HintColor::faintestReadable()
{
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    QFETCH(int, pointSize);
    QFETCH(qreal, ratio);
    QFETCH(bool, inFields);
    const QFont font(QStringLiteral("DejaVu Sans"), pointSize);
    const QColor shownBackground(background.rgb());
    const auto measured = [&](const QColor &ink) {
        return inFields ? fieldContrast(ink, shownBackground, text, font)
                        : drawnContrast(ink, shownBackground, font, ratio);
    };

    const QColor hint =
        HintColor::readable(background, text, inFields ? windowHints() : hints, font, ratio);
    int step = 1;
    while (step < 255 && mixed(shownBackground, text, step) != hint)
        ++step;
    QVERIFY2(mixed(shownBackground, text, step) == hint,
             qPrintable(hint.name() + QStringLiteral(" is not between the two colours")));
    QVERIFY2(measured(hint) >= 4.5, qPrintable(hint.name()));
    // One shade nearer the background is no longer readable as drawn.
    const QColor fainter = mixed(shownBackground, text, step - 1);
    QVERIFY2(measured(fainter) < 4.5, qPrintable(fainter.name()));
    // Fainter than typed text, so the two are told apart.
    QVERIFY(contrast(hint, shownBackground) < contrast(text, shownBackground));
}

// A theme whose disabled fields have colours of their own gets a hint for them; where no
// colour between them is readable (grey on grey), the hint is the text colour, as readable
// as the field's own text.
void tst_HintColor::eachGroupItsOwn()
{
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::black);
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa0, 0xa0, 0xa0));
    const QFont font(QStringLiteral("DejaVu Sans"), 9);

    const QPalette result = HintColor::readablePalette(palette, hints, font, 1.0);
    const QColor active = result.color(QPalette::Active, QPalette::PlaceholderText);
    QCOMPARE(active, HintColor::readable(Qt::white, Qt::black, hints, font, 1.0));
    QVERIFY2(drawnContrast(active, Qt::white, font, 1.0) >= 4.5, qPrintable(active.name()));
    QCOMPARE(result.color(QPalette::Inactive, QPalette::PlaceholderText), active);
    QCOMPARE(result.color(QPalette::Disabled, QPalette::PlaceholderText), QColor(0xa0, 0xa0, 0xa0));
}

QTEST_MAIN(tst_HintColor)
#include "tst_hintcolor.moc"
