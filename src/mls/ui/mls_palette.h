#pragma once

// The colours the MLS window's views share: the impulse views and the oscilloscope.

#include <QColor>

namespace quorvel::mls_palette {

inline constexpr QColor kBackground(12, 16, 24);
inline constexpr QColor kGrid(52, 64, 84);
inline constexpr QColor kText(200, 210, 225);
// The main response, and the microphone trace of the oscilloscope.
inline constexpr QColor kCurve(80, 230, 120);

} // namespace quorvel::mls_palette
