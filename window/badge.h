// The badge picture in the window's corner, at the screen's scale.

#pragma once

#include <QPixmap>

namespace Badge {

// The badge for a screen's device pixel ratio, loaded once per ratio from the program's
// resources and kept.
QPixmap forRatio(qreal devicePixelRatio);

} // namespace Badge
