// Grows the controls of a fixed layout whose text needs more room than they were designed
// with, into the free room beside and below them, and where that is not enough, into room
// on their left and above them.

#include "textfitting.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <optional>

namespace TextFitting {

namespace {

constexpr int spacing = 4;

// Where each control is to stand, worked out before any is moved.
using Plan = QHash<QWidget *, QRect>;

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
    // A button that holds on to its width (Stop keeps the room Convert took) needs it.
    if (qobject_cast<QPushButton *>(control))
        return control->sizeHint().expandedTo(control->minimumSize());
    // A label showing a picture has no text, and keeps the size it was designed for.
    if (auto *label = qobject_cast<QLabel *>(control); label && !label->text().isEmpty())
        return control->sizeHint();
    return std::nullopt;
}

bool sameRows(const QRect &a, const QRect &b)
{
    return a.top() <= b.bottom() && a.bottom() >= b.top();
}

bool sameColumns(const QRect &a, const QRect &b)
{
    return a.left() <= b.right() && a.right() >= b.left();
}

// How far rect may reach to the right (or down) before it meets another control.
int roomTo(const Plan &plan, QWidget *control, const QRect &rect, Qt::Orientation direction,
           const QRect &area)
{
    int limit = direction == Qt::Horizontal ? area.right() : area.bottom();
    for (auto it = plan.cbegin(); it != plan.cend(); ++it) {
        const QRect o = it.value();
        if (it.key() == control)
            continue;
        if (direction == Qt::Horizontal && sameRows(o, rect) && o.left() > rect.right())
            limit = std::min(limit, o.left() - spacing - 1);
        if (direction == Qt::Vertical && sameColumns(o, rect) && o.top() > rect.bottom())
            limit = std::min(limit, o.top() - spacing - 1);
    }
    return limit;
}

// How far rect may reach to the left (or up) before it meets another control.
int roomBack(const Plan &plan, QWidget *control, const QRect &rect, Qt::Orientation direction,
             const QRect &area)
{
    int limit = direction == Qt::Horizontal ? area.left() : area.top();
    for (auto it = plan.cbegin(); it != plan.cend(); ++it) {
        const QRect o = it.value();
        if (it.key() == control)
            continue;
        if (direction == Qt::Horizontal && sameRows(o, rect) && o.right() < rect.left())
            limit = std::max(limit, o.right() + spacing + 1);
        if (direction == Qt::Vertical && sameColumns(o, rect) && o.bottom() < rect.top())
            limit = std::max(limit, o.bottom() + spacing + 1);
    }
    return limit;
}

// The nearest control on rect's left in its rows, or null.
QWidget *leftNeighbour(const Plan &plan, QWidget *control, const QRect &rect)
{
    QWidget *nearest = nullptr;
    for (auto it = plan.cbegin(); it != plan.cend(); ++it) {
        if (it.key() == control || !sameRows(it.value(), rect) || it.value().right() >= rect.left())
            continue;
        if (!nearest || it.value().right() > plan.value(nearest).right())
            nearest = it.key();
    }
    return nearest;
}

// Grows the control into the free room to its right, then below it.
void growRightAndDown(Plan &plan, QWidget *control, const QSize &needed, const QRect &area)
{
    const QRect designed = plan.value(control);
    QRect grown = designed;
    grown.setRight(
        std::max(designed.right(), std::min(roomTo(plan, control, grown, Qt::Horizontal, area),
                                            grown.left() + needed.width() - 1)));
    grown.setBottom(
        std::max(designed.bottom(), std::min(roomTo(plan, control, grown, Qt::Vertical, area),
                                             grown.top() + needed.height() - 1)));
    plan[control] = grown;
}

// Widens a control that is still too narrow to the left, keeping its right edge: first into
// room the field before it does not need for its hint, which gives it up and keeps the gap
// between the two, then into free room. One still too low grows up into free room.
void reachBack(Plan &plan, QWidget *control, const QSize &needed, const QRect &area)
{
    QRect rect = plan.value(control);
    if (rect.width() < needed.width()) {
        if (auto *field = qobject_cast<QLineEdit *>(leftNeighbour(plan, control, rect))) {
            const QRect lender = plan.value(field);
            const int spare = lender.width() - neededSize(field)->width();
            const int taken = std::min(needed.width() - rect.width(), spare);
            if (taken > 0) {
                plan[field].setRight(lender.right() - taken);
                const int left = std::max(rect.left() - taken,
                                          roomBack(plan, control, rect, Qt::Horizontal, area));
                // What another control in the way keeps the control from taking, the field
                // keeps.
                plan[field].setRight(lender.right() - (rect.left() - left));
                rect.setLeft(left);
            }
        }
        rect.setLeft(
            std::min(rect.left(), std::max(rect.right() - needed.width() + 1,
                                           roomBack(plan, control, rect, Qt::Horizontal, area))));
    }
    if (rect.height() < needed.height())
        rect.setTop(
            std::min(rect.top(), std::max(rect.bottom() - needed.height() + 1,
                                          roomBack(plan, control, rect, Qt::Vertical, area))));
    plan[control] = rect;
}

} // namespace

void fit(const DesignedGeometry &controls, const QRect &area)
{
    Plan plan;
    for (const auto &[control, designed] : controls)
        plan.insert(control, designed);

    // Growing to the right and down keeps every control where it was designed to stand;
    // only a text that still does not fit then takes room on the left or above.
    QList<std::pair<QWidget *, QSize>> tooSmall;
    for (const auto &[control, designed] : controls) {
        const std::optional<QSize> needed = neededSize(control);
        if (!needed ||
            (needed->width() <= designed.width() && needed->height() <= designed.height()))
            continue;
        growRightAndDown(plan, control, *needed, area);
        tooSmall.append({control, *needed});
    }
    for (const auto &[control, needed] : std::as_const(tooSmall))
        reachBack(plan, control, needed, area);

    for (const auto &[control, designed] : controls)
        control->setGeometry(plan.value(control));
}

} // namespace TextFitting
