#pragma once

// How well a text reads on the pixels it is painted on: a picture of a control or a label is
// taken as its face (the most frequent colour) and its text (the pixel that stands out most from
// the face), with the contrast of the two as the web's accessibility guidelines measure it.

#include "platform/colour_contrast.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <map>

namespace quorvel::test {

inline std::uint32_t StoredColour(const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
           static_cast<std::uint32_t>(c.blue()) << 16;
}

inline double Contrast(const QColor& a, const QColor& b) {
    return ContrastRatio(StoredColour(a), StoredColour(b));
}

struct TextLook {
    QColor face;
    QColor text;
    double contrast = 0.0;
};

inline TextLook LookAt(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    TextLook l;
    if (counts.empty()) return l;
    l.face = QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                        return a.second < b.second;
                    })->first);
    for (const auto& [rgb, n] : counts)
        if (Contrast(QColor(rgb), l.face) > l.contrast) {
            l.contrast = Contrast(QColor(rgb), l.face);
            l.text = QColor(rgb);
        }
    return l;
}

// `c` moved by `steps` on each channel away from `face` (lighter on a darker face): a caption
// whose strokes fall between pixels has no pixel of its full colour, so the pixel of the
// greatest contrast is taken a little further from the face.
inline QColor AwayFrom(const QColor& c, const QColor& face, int steps) {
    const int d = c.lightness() >= face.lightness() ? steps : -steps;
    return QColor(std::clamp(c.red() + d, 0, 255), std::clamp(c.green() + d, 0, 255),
                  std::clamp(c.blue() + d, 0, 255));
}

// The contrast a text reads with on its picture, its strokes' full colour taken as above.
inline double TextContrast(const QImage& image) {
    const TextLook l = LookAt(image);
    return Contrast(AwayFrom(l.text, l.face, 2), l.face);
}

} // namespace quorvel::test
