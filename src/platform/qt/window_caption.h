#pragma once

// A small window and its caption: the window system shows the caption followed by the program's
// name, in a bold face, beside the buttons of the title bar, and cuts what does not fit.

class QWidget;

namespace quorvel::platform {

// Raises the minimum width of the top-level `window` to what its whole caption needs (within the
// width of the screen). A window already wide enough keeps its width.
void WidenForCaption(QWidget& window);
// Widens the window as WidenForCaption does now and at every later change of its caption.
void WidenForEveryCaption(QWidget& window);

} // namespace quorvel::platform
