#include "app/level_meter.h"
#include "app/ui/level_bar.h"
#include "graphics/ui/display_widgets.h"
#include "support/ui/screenshots.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <vector>

namespace quorvel {
namespace {

double linear(double db) {
    return std::pow(10.0, db / 20.0);
}

// The meter is made of its twelve LED elements, each with its threshold, lit by the levels as
// the meter's rule says: the bar up to the RMS and the peak's dot.
TEST(LevelBar, TheMeterIsItsTwelveLedElements) {
    TLevelBar bar(QStringLiteral("REF"));
    bar.resize(56, 240);
    for (int i = 0; i < kMeterElements; ++i) {
        ASSERT_NE(bar.Element(i), nullptr);
        EXPECT_NEAR(bar.Element(i)->GetLevel(), kMeterLevels[i], 1e-9) << i;
        EXPECT_EQ(bar.Element(i)->parentWidget(), &bar);
    }
    struct Case {
        double rmsDb, peakDb;
    };
    for (const Case c :
         {Case{-100, -100}, Case{-23, -20}, Case{-10, -2}, Case{-50, -0.5}, Case{-0.5, -0.1}}) {
        SCOPED_TRACE(testing::Message() << c.rmsDb << " / " << c.peakDb);
        bar.ShowLevels(linear(c.rmsDb), linear(c.peakDb));
        EXPECT_EQ(bar.Lit(), MeterElementsLit(linear(c.rmsDb), linear(c.peakDb)));
    }
    // The top element lit shows red, an element that is off the off colour.
    bar.SetOffColor(QColor(0x33, 0x22, 0x11));
    bar.ShowLevels(linear(-0.5), linear(-0.1));
    const QImage lit = bar.Element(0)->grab().toImage();
    EXPECT_EQ(QColor(lit.pixel(lit.width() / 2, lit.height() / 2)), QColor(Qt::red));
    bar.ResetElements();
    const QImage off = bar.Element(0)->grab().toImage();
    EXPECT_EQ(QColor(off.pixel(off.width() / 2, off.height() / 2)), QColor(0x33, 0x22, 0x11));
}

// The scale labels stand whole inside the bevel that marks a selectable meter: what the bar
// writes lies clear of the two bevel pixels at every edge, and a raised or lowered bevel leaves
// every label pixel as it is without one.
TEST(LevelBar, TheBevelLeavesTheLabelsWhole) {
    for (const int width : {48, 56, 72}) {
        SCOPED_TRACE(width);
        TLevelBar bar(QStringLiteral("REF"));
        bar.resize(width, 240);
        bar.SetBevel(TLevelBar::Bevel::None);
        const QImage plain = bar.grab().toImage();
        const QRgb background = plain.pixel(width - 1, 1);
        // The label rows: everything above the caption.
        const int labelsBottom = 240 - bar.fontMetrics().height() - 2;
        int labelPixels = 0;
        int underBevel = 0;
        for (int y = 0; y < labelsBottom; ++y)
            for (int x = width - 12; x < width; ++x) {
                if (plain.pixel(x, y) == background) continue;
                ++labelPixels;
                underBevel += x >= width - 2 || y < 2;
            }
        EXPECT_GT(labelPixels, 50) << "the labels' right ends";
        EXPECT_EQ(underBevel, 0) << "label pixels where the bevel is drawn";
        for (const auto bevel : {TLevelBar::Bevel::Raised, TLevelBar::Bevel::Lowered}) {
            bar.SetBevel(bevel);
            const QImage framed = bar.grab().toImage();
            // The bevel is the two outermost pixels: its corner shows.
            EXPECT_NE(framed.pixel(width - 1, 100), plain.pixel(width - 1, 100));
            if (width == 56 && bevel == TLevelBar::Bevel::Raised)
                test::SaveScreenshot(framed, "level_bar_raised");
            for (int y = 2; y < labelsBottom; ++y)
                for (int x = 2; x < width - 2; ++x)
                    ASSERT_EQ(framed.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
        }
    }
}

} // namespace
} // namespace quorvel
