// The hints' colour, chosen from the hints as they are drawn: WCAG's contrast of each
// candidate grey, measured on the glyphs' own pixels.

#include "hintcolor.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace HintColor {

namespace {

constexpr double minimumContrast = 4.5;

// WCAG's relative luminance and contrast ratio of two colours.
double linearChannel(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &color)
{
    return 0.2126 * linearChannel(color.redF()) + 0.7152 * linearChannel(color.greenF()) +
           0.0722 * linearChannel(color.blueF());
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

// The text drawn in `ink` on `background` as a field draws its hint.
QImage drawn(const QString &text, const QFont &font, qreal ratio, const QColor &ink,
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
    return image;
}

// The strongest colour the glyphs of a text reach, drawn as a field draws its hint: the
// pixel whose luminance is furthest from the background's. Strokes that fall between
// pixels are blended with the background, so at most sizes no pixel gets the full ink
// colour.
QColor strongestDrawn(const QString &text, const QFont &font, qreal ratio, const QColor &ink,
                      const QColor &background)
{
    const QImage image = drawn(text, font, ratio, ink, background);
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

// The colour `step` 255ths of the way from `from` to `to`.
QColor mixed(const QColor &from, const QColor &to, int step)
{
    const auto mix = [step](int a, int b) {
        return qRound(a + (b - a) * step / 255.0);
    };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()));
}

bool readableAsDrawn(const QStringList &hints, const QFont &font, qreal ratio, const QColor &hint,
                     const QColor &background)
{
    return std::all_of(hints.begin(), hints.end(), [&](const QString &words) {
        return contrastRatio(strongestDrawn(words, font, ratio, hint, background), background) >=
               minimumContrast;
    });
}

} // namespace

QColor readable(const QColor &background, const QColor &text, const QStringList &hints,
                const QFont &font, qreal ratio)
{
    // A theme may give colours finer than the screen shows them; contrast is measured on
    // the colours as drawn.
    const QColor shownBackground(background.rgb());
    for (int step = 1; step <= 255; ++step) {
        const QColor hint = mixed(shownBackground, text, step);
        // Only colours that reach the contrast themselves are worth drawing.
        if (contrastRatio(hint, shownBackground) < minimumContrast)
            continue;
        if (readableAsDrawn(hints, font, ratio, hint, shownBackground))
            return hint;
    }
    return text;
}

QPalette readablePalette(const QPalette &palette, const QStringList &hints, const QFont &font,
                         qreal ratio)
{
    QPalette result;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor base = palette.color(group, QPalette::Base);
        const QColor text = palette.color(group, QPalette::Text);
        // Groups with the same colours (most often active and inactive) share the work.
        QColor hint;
        for (const QPalette::ColorGroup done : {QPalette::Active, QPalette::Inactive}) {
            if (done < group && palette.color(done, QPalette::Base) == base &&
                palette.color(done, QPalette::Text) == text)
                hint = result.color(done, QPalette::PlaceholderText);
        }
        if (!hint.isValid())
            hint = readable(base, text, hints, font, ratio);
        result.setColor(group, QPalette::PlaceholderText, hint);
    }
    return result;
}

} // namespace HintColor
