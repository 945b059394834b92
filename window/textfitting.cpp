// Grows the controls of a fixed layout whose text needs more room than they were designed
// with, into the free room beside and below them.

#include "textfitting.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <optional>

namespace TextFitting {

namespace {

constexpr int spacing = 4;

// The size a control's text needs, or nothing for a control without text to fit.
std::optional<QSize> neededSize(QWidget *control)
{
    if (auto *field = qobject_cast<QLineEdit *>(control)) {
        // The size hint leaves room for 17 "x"; the hint text takes their place, at its
        // exact width rounded up, as the field measures it when it decides to elide.
        const int x = field->fontMetrics().horizontalAdvance(QLatin1Char('x'));
        const qreal hint = QFontMetricsF(field->font()).horizontalAdvance(field->placeholderText());
        QSize needed = field->sizeHint();
        needed.rwidth() += int(std::ceil(hint)) - 17 * x;
        return needed;
    }
    if (qobject_cast<QPushButton *>(control))
        return control->sizeHint();
    // A label showing a picture has no text, and keeps the size it was designed for.
    if (auto *label = qobject_cast<QLabel *>(control); label && !label->text().isEmpty())
        return control->sizeHint();
    return std::nullopt;
}

// How far rect may reach to the right (or down) before it meets another control.
int roomTo(const DesignedGeometry &controls, QWidget *control, const QRect &rect,
           Qt::Orientation direction, const QRect &area)
{
    int limit = direction == Qt::Horizontal ? area.right() : area.bottom();
    for (const auto &[other, unused] : controls) {
        const QRect o = other->geometry();
        if (other == control)
            continue;
        if (direction == Qt::Horizontal && o.top() <= rect.bottom() && o.bottom() >= rect.top() &&
            o.left() > rect.right())
            limit = std::min(limit, o.left() - spacing - 1);
        if (direction == Qt::Vertical && o.left() <= rect.right() && o.right() >= rect.left() &&
            o.top() > rect.bottom())
            limit = std::min(limit, o.top() - spacing - 1);
    }
    return limit;
}

} // namespace

void fit(const DesignedGeometry &controls, const QRect &area)
{
    for (const auto &[control, designed] : controls)
        control->setGeometry(designed);

    for (const auto &[control, designed] : controls) {
        const std::optional<QSize> needed = neededSize(control);
        if (!needed ||
            (needed->width() <= designed.width() && needed->height() <= designed.height()))
            continue;
        QRect grown = designed;
        grown.setRight(std::max(designed.right(),
                                std::min(roomTo(controls, control, grown, Qt::Horizontal, area),
                                         grown.left() + needed->width() - 1)));
        grown.setBottom(std::max(designed.bottom(),
                                 std::min(roomTo(controls, control, grown, Qt::Vertical, area),
                                          grown.top() + needed->height() - 1)));
        control->setGeometry(grown);
    }
}

} // namespace TextFitting
