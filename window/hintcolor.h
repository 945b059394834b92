// The colour of the hints in the window's path fields: as faint as it can be while the
// hints, as drawn, stay readable.

#pragma once

#include <QColor>
#include <QPalette>
#include <QStringList>

class QFont;

namespace HintColor {

// The hint colour for a field with this background and text colour: of the colours between
// the two, the one nearest the background whose hints, drawn in font at the screen's scale
// ratio, still reach a contrast of 4.5:1. On black-on-white fields that is a mid grey, on
// light-on-dark ones a lighter grey; so a hint stays fainter than typed text without
// becoming hard to read. The text colour when no colour between them reaches it.
QColor readable(const QColor &background, const QColor &text, const QStringList &hints,
                const QFont &font, qreal ratio);

// A palette that holds only the hint colour (PlaceholderText) for each colour group of
// fields coloured by palette (Base and Text).
QPalette readablePalette(const QPalette &palette, const QStringList &hints, const QFont &font,
                         qreal ratio);

} // namespace HintColor
