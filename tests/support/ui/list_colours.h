#pragma once

// Looking at a drop-down list as the user sees it: the share of a colour in a picture of it, and
// the list opened with a click.

#include "support/ui/serve_until.h"

#include <QAbstractItemView>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QTest>

#include <cstdlib>

namespace quorvel::test {

// Two colours that differ by at most `tolerance` summed over red, green and blue.
inline bool NearColour(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <=
           tolerance;
}

// The share of the image's pixels in (about) the colour.
inline double ColourShare(const QImage& image, QColor colour, int tolerance = 40) {
    if (image.isNull()) return 0.0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += NearColour(QColor(image.pixel(x, y)), colour, tolerance);
    return static_cast<double>(count) / (image.width() * image.height());
}

// Clicks the list open, takes a picture of its rows as they show and closes it again with
// Escape; a null image when it did not open.
inline QImage OpenedListImage(QComboBox& list) {
    QTest::mouseClick(&list, Qt::LeftButton);
    QAbstractItemView* view = list.view();
    if (!ServeUntil([view] { return view->isVisible() && view->viewport()->width() > 0; }))
        return {};
    const QImage rows = view->viewport()->grab().toImage();
    QTest::keyClick(view, Qt::Key_Escape);
    ServeUntil([view] { return !view->isVisible(); });
    return rows;
}

} // namespace quorvel::test
