#pragma once

// Windows that open where the mouse is: their top-left corner at the point, moved as little as it
// takes to keep the whole window, its frame included, inside the available area of the screen
// under the point.

#include <QPoint>

class QWidget;

namespace quorvel {

// Moves the top-level `window` (shown or not) to `at`, kept inside the screen. A window not yet
// sized takes the size it will show with; one without a frame yet is allowed the frame of the
// window it belongs to.
void MoveInsideScreen(QWidget& window, QPoint at);

} // namespace quorvel
