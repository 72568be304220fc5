#pragma once

// Whether a control wears the face it should: its picture's face (text_contrast.h) near a colour.

#include "support/ui/text_contrast.h"

#include <QColor>

#include <cstdlib>

namespace quorvel::test {

inline bool near(const QColor& a, const QColor& b, int tolerance = 14) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace quorvel::test
