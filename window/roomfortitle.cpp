// Widening a dialog for its title in Qt's own Wayland title bar (see roomfortitle.h).

#include "roomfortitle.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>

namespace {

// Qt's Wayland title bar (its "bradient" decoration): the title is drawn in a 14 px font,
// centred over the frame, which is 3 px wider than the window on each side. It shows
// from 35 px (frame border, spacing and a 22 px icon) up to 77 px before the frame's right
// edge (three 18 px buttons, their spacing and margin). Centred text fits when the frame is
// at least the title plus twice the wider of the two, 77 px.
constexpr int titlePixelSize = 14;
constexpr int hiddenAtEachSide = 77;
constexpr int frameBorders = 2 * 3;
// Room for rounding, and for the title font's metrics differing between where the text is
// laid out and where it is drawn.
constexpr int slack = 12;

} // namespace

void makeRoomForTitle(QMessageBox *box)
{
    if (!QGuiApplication::platformName().startsWith(u"wayland"))
        return;
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (!grid)
        return;
    QFont font = QGuiApplication::font();
    font.setPixelSize(titlePixelSize);
    const int title =
        std::max(QFontMetrics(font).horizontalAdvance(box->windowTitle()),
                 QFontMetrics(QGuiApplication::font()).horizontalAdvance(box->windowTitle()));
    const int width = title + 2 * hiddenAtEachSide - frameBorders + slack;
    // QMessageBox fixes its own size from its layout's minimum when it is shown: a spacer as
    // wide as needed across the layout's columns widens the dialog, and the texts with it.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}
