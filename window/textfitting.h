// Fitting the window's controls to their text when the desktop's font is larger.

#pragma once

#include <QList>
#include <QRect>

#include <utility>

class QWidget;

namespace TextFitting {

// Each control with the geometry it has at the default font.
using DesignedGeometry = QList<std::pair<QWidget *, QRect>>;

// Puts each control back at its designed geometry, then grows each one whose text would
// not fit, keeping its left and top edges: to the right, then down, as far as its text
// needs and never onto another control or out of area. A control still too narrow then
// reaches to the left, keeping its right edge: into room the field on its left has beyond
// its own hint (the field gives it up, and the gap between the two stays), then into free
// room; one still too low grows up into free room, keeping its bottom edge. Fields are fitted to
// their hint, buttons and labels to their text (a button to its minimum width too, where it holds
// on to one); other controls (a line, a picture) keep their size. At the default font every control
// keeps its designed place and size.
void fit(const DesignedGeometry &controls, const QRect &area);

} // namespace TextFitting
