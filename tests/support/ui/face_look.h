#pragma once

// Looking at a control as the user sees it: the face it wears (the most frequent colour of its
// picture) and the text on it (the pixel of the greatest contrast to the face).

#include "core/ui/small_dialogs.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace quorvel::test {

// The face (the most frequent colour) of a picture and the text on it (the pixel of the greatest
// contrast to the face).
struct Look {
    QColor face;
    QColor text;
    double contrast = 0.0;
};

inline Look lookAt(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    Look l;
    if (counts.empty()) return l;
    l.face = QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                        return a.second < b.second;
                    })->first);
    for (const auto& [rgb, n] : counts)
        if (ContrastRatio(QColor(rgb), l.face) > l.contrast) {
            l.contrast = ContrastRatio(QColor(rgb), l.face);
            l.text = QColor(rgb);
        }
    return l;
}

// `c` moved by `steps` on each channel away from `face`: a text whose strokes fall between
// pixels has no pixel of its full colour.
inline QColor awayFrom(const QColor& c, const QColor& face, int steps) {
    const int d = c.lightness() >= face.lightness() ? steps : -steps;
    return QColor(std::clamp(c.red() + d, 0, 255), std::clamp(c.green() + d, 0, 255),
                  std::clamp(c.blue() + d, 0, 255));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 14) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace quorvel::test
