// Lines, the antialiased line, sub-pixel pixels, reads and the stipple.

#include "graphics/bitmap32.h"
#include "raster_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

namespace quorvel {
namespace {

using test::AreaRecorder;
using test::countChanged;
using PixelSet = std::set<std::pair<int, int>>;

// The textbook Bresenham line of the unclipped plane, end point left out unless asked for. Ties
// step the minor axis, as the library does.
PixelSet referenceLine(int x1, int y1, int x2, int y2, bool includeLast) {
    PixelSet out;
    // The differences are taken in int, so the end points must lie close enough together not to
    // overflow it; the random test below keeps them within -40 to 80.
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    const bool steep = dy > dx;
    const int major = steep ? dy : dx, minor = steep ? dx : dy;
    // For (0, 0)–(9, 3) major is 9 and minor is 3, so e starts at -3 and runs -3, 3, -9, -3, 3, -9
    // and so on. The minor axis steps where e is 3, which gives rows 0, 0, 1, 1, 1, 2, 2, 2, 3 for
    // x = 0 to 8.
    int e = 2 * minor - major;
    int a = 0, b = 0; // steps along the major and the minor axis
    const int count = includeLast ? major + 1 : major;
    for (int i = 0; i < count; ++i) {
        const int x = x1 + sx * (steep ? b : a);
        const int y = y1 + sy * (steep ? a : b);
        out.insert({x, y});
        if (e < 0) {
            e += 2 * minor;
        } else {
            ++b;
            e += 2 * minor - 2 * major;
        }
        ++a;
    }
    return out;
}

// Takes a pixel as drawn when it is not 0, so the bitmap has to be cleared to 0 before the
// drawing.
PixelSet drawn(const TBitmap32& b) {
    PixelSet out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.ReadPixel(x, y) != 0) out.insert({x, y});
    return out;
}

TEST(Lines, WorkedExamples) {
    TBitmap32 b;
    b.SetSize(20, 20);
    b.Clear(0);
    int changes = 0;
    b.OnChange = [&] { ++changes; };
    AreaRecorder rec;
    rec.attach(b);
    b.DrawLineClipped(0, 0, 10, 0, 0xFFFFFFFF);
    EXPECT_EQ(countChanged(b, 0), 10);
    EXPECT_EQ(b.ReadPixel(10, 0), 0u);
    ASSERT_FALSE(rec.entries.empty());
    EXPECT_EQ(rec.entries.back().area, b.GetExtentRect()); // the whole bitmap
    b.DrawLineClipped(0, 0, 10, 0, 0xFFFFFFFF, true);
    EXPECT_EQ(b.ReadPixel(10, 0), 0xFFFFFFFFu);

    b.Clear(0);
    // Drops the notices of the two horizontal lines and whatever Clear has sent, so that the count
    // of 1 below belongs to the sloped line.
    rec.entries.clear();
    b.DrawLineClipped(0, 0, 9, 3, 0xFFFFFFFF);
    EXPECT_EQ(drawn(b), referenceLine(0, 0, 9, 3, false));
    EXPECT_EQ(countChanged(b, 0), 9);
    ASSERT_EQ(rec.entries.size(), 1u);
    // The area holds the line's two end points as given, not a box around its pixels: pixel (8, 3)
    // is drawn although the bottom is 3. A receiver has to look for AreaInfoLine before it reads
    // the area as a rectangle.
    EXPECT_EQ(rec.entries[0].area, (TRect{0, 0, 9, 3}));
    EXPECT_EQ(rec.entries[0].info, AreaInfoLine | 2);

    b.Clear(0);
    // The clip removes x = 0 and 1, and the line must still enter at (2, 1) with the error term at
    // -9. Starting afresh at the clip edge would shift the later row steps.
    b.SetClipRect({2, 0, 20, 20});
    b.DrawLineClipped(0, 0, 9, 3, 0xFFFFFFFF);
    PixelSet expected;
    for (const auto& p : referenceLine(0, 0, 9, 3, false))
        if (p.first >= 2) expected.insert(p);
    EXPECT_EQ(drawn(b), expected);
}

TEST(Lines, OutsideTheClipNothingIsDrawnOrReported) {
    TBitmap32 b;
    b.SetSize(20, 20);
    b.Clear(0);
    AreaRecorder rec;
    rec.attach(b);
    b.DrawLineClipped(30, 0, 40, 7, 0xFFFFFFFF);
    EXPECT_TRUE(rec.entries.empty());
    b.DrawLineClipped(30, 5, 40, 5, 0xFFFFFFFF); // horizontal: still the whole-bitmap notice
    ASSERT_EQ(rec.entries.size(), 1u);
    EXPECT_EQ(rec.entries[0].area, b.GetExtentRect());
    EXPECT_EQ(countChanged(b, 0), 0);
}

// A clipped line equals the unclipped line cut to the clip rectangle, for any direction,
// slope, clip and end-point rule.
TEST(Lines, ClippedLineEqualsTheReferenceCutToTheClip) {
    std::mt19937 rng(7);
    // The ends reach well past the 41 by 41 bitmap on both sides, so lines can cross, touch or
    // miss the clip, whose edges stay within 0 to 40.
    std::uniform_int_distribution<int> coord(-40, 80), clipCoord(0, 40);
    for (int n = 0; n < 3000; ++n) {
        const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        if (x1 == x2 || y1 == y2) continue;
        int cl = clipCoord(rng), cr = clipCoord(rng), ct = clipCoord(rng), cb = clipCoord(rng);
        // SetClipRect is given ordered edges. Equal edges are kept: the clip is then empty, and so
        // is the expected set.
        if (cl > cr) std::swap(cl, cr);
        if (ct > cb) std::swap(ct, cb);
        const bool includeLast = n % 2 == 0;
        for (bool blend : {false, true}) {
            TBitmap32 b;
            b.SetSize(41, 41);
            b.Clear(0);
            b.SetClipRect({cl, ct, cr, cb});
            if (blend)
                b.BlendLineClipped(x1, y1, x2, y2, 0xFFFFFFFF, includeLast);
            else
                b.DrawLineClipped(x1, y1, x2, y2, 0xFFFFFFFF, includeLast);
            PixelSet expected;
            for (const auto& p : referenceLine(x1, y1, x2, y2, includeLast))
                if (p.first >= cl && p.first < cr && p.second >= ct && p.second < cb)
                    expected.insert(p);
            ASSERT_EQ(drawn(b), expected)
                << x1 << "," << y1 << " → " << x2 << "," << y2 << " clip " << cl << "," << ct << ","
                << cr << "," << cb << " last " << includeLast;
        }
    }
}

TEST(Lines, HugeCoordinatesAreClippedArithmetically) {
    TBitmap32 b;
    b.SetSize(16, 16);
    b.Clear(0);
    // The x difference is 4,000,000,000, beyond a signed 32-bit integer, and walking the line
    // pixel by pixel would take as many steps. The line crosses the bitmap near (0, 0) and
    // supplies the pixels counted below.
    b.DrawLineClipped(-2000000000, -1000000000, 2000000000, 1000000001, 0xFFFFFFFF);
    // On this diagonal x + y is -1 throughout, so it passes just outside the corner (0, 0) and
    // adds no pixel.
    b.DrawLineClipped(INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0xFFFFFFFF);
    EXPECT_GT(countChanged(b, 0), 0);
    b.SmoothLineFixedClipped(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0xFFFFFFFF, true);
}

TEST(Lines, PenChainsLinesLeavingOutEachEnd) {
    TBitmap32 b;
    b.SetSize(10, 10);
    b.Clear(0);
    b.PenColor = 0xFFFF0000;
    b.PenMoveTo(1, 1);
    // Row 1 gets x = 1 to 5, then column 6 gets y = 1 to 5, ten pixels in total. The corner (6, 1)
    // is left out by the first line and drawn as the start of the second, so it is drawn once.
    b.PenLineToClipped(6, 1);
    b.PenLineToClipped(6, 6);
    EXPECT_EQ(b.PenPos(), (TPoint{6, 6}));
    EXPECT_EQ(countChanged(b, 0), 10);
    EXPECT_EQ(b.ReadPixel(6, 6), 0u);
}

TEST(SmoothLine, ShortAndExactLengths) {
    TBitmap32 b;
    b.SetSize(20, 20);
    b.Clear(0xFF000000);
    AreaRecorder rec;
    rec.attach(b);
    b.SmoothLineFixedClipped(FixedFromInt(5), FixedFromInt(5), FixedFromInt(5) + 100,
                             FixedFromInt(5), 0xFFFFFFFF);
    EXPECT_EQ(countChanged(b, 0xFF000000), 0);
    // Exactly 3 pixels long: three whole points along the row, a remainder of alpha 0.
    b.SmoothLineFixedClipped(FixedFromInt(5), FixedFromInt(5), FixedFromInt(8), FixedFromInt(5),
                             0xFFFFFFFF);
    EXPECT_NE(b.ReadPixel(5, 5), 0xFF000000u);
    EXPECT_NE(b.ReadPixel(7, 5), 0xFF000000u);
    EXPECT_EQ(b.ReadPixel(8, 5), 0xFF000000u);
    EXPECT_EQ(rec.entries.back().area, (TRect{5, 5, 8, 5}));
    EXPECT_EQ(rec.entries.back().info, AreaInfoLine | 2);
}

TEST(SmoothLine, RowAlphasOfAHorizontalLineOnAPixelRow) {
    // Every whole point on a pixel row: the pixel gets weight G[255]·A·G[255] >> 16 = 253 of the
    // colour, the row below weight 0.
    TBitmap32 b;
    b.SetSize(20, 20);
    b.Clear(0xFF000000);
    b.SmoothLineFixedClipped(FixedFromInt(2), FixedFromInt(4) - 127, FixedFromInt(12),
                             FixedFromInt(4) - 127, 0xFFFFFFFF);
    TColor32 expected = 0xFF000000;
    MixColorInto(0xFFFFFFFF, expected, 253);
    // Points at x + 127/256 spread a little into the next column, so look at the first point.
    EXPECT_EQ(b.ReadPixel(2, 5), 0xFF000000u);
    EXPECT_EQ(GreenOf(b.ReadPixel(2, 4)), GreenOf(expected));
}

TEST(SubpixelPixels, WholePositionTouchesOnePixelWithWeight253) {
    TBitmap32 b;
    b.SetSize(10, 10);
    b.Clear(0xFF000000);
    b.SetPixelFixedClipped(FixedFromInt(3) - 127, FixedFromInt(4) - 127, 0xFFFFFFFF);
    TColor32 expected = 0xFF000000;
    MixColorInto(0xFFFFFFFF, expected, 253);
    EXPECT_EQ(b.ReadPixel(3, 4), expected);
    EXPECT_EQ(countChanged(b, 0xFF000000), 1);
    EXPECT_EQ((255u * 255u * 255u) >> 16, 253u);
}

TEST(SubpixelPixels, ClippedFormKeepsToTheClip) {
    TBitmap32 b;
    b.SetSize(10, 10);
    b.Clear(0xFF000000);
    b.SetClipRect({2, 2, 5, 5});
    // Positions are in 1/256 of a pixel, so the grid runs from about -1.2 to 11.7 pixels. The odd
    // steps 37 and 41 vary the fraction, and a position such as 4.5 spreads over columns 4 and 5,
    // of which column 5 lies outside the clip.
    for (int y = -300; y < 3000; y += 37)
        for (int x = -300; x < 3000; x += 41)
            b.SetPixelSubpixelClipped(x, y, 0xFFFFFFFF);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            if (x < 2 || x >= 5 || y < 2 || y >= 5) {
                EXPECT_EQ(b.ReadPixel(x, y), 0xFF000000u);
            }
        }
    }
}

TEST(Reads, BilinearAndWrapped) {
    TBitmap32 b;
    b.SetSize(2, 2);
    b.PutPixel(0, 0, 0xFF000000);
    b.PutPixel(1, 0, 0xFFFFFFFF);
    b.PutPixel(0, 1, 0xFF000000);
    b.PutPixel(1, 1, 0xFFFFFFFF);
    EXPECT_EQ(b.ReadPixelSubpixel(0, 0), 0xFF000000u);
    const TColor32 half = b.ReadPixelFixed(kFixedHalf, 0);
    EXPECT_EQ(RedOf(half), GreenOf(half));
    EXPECT_GT(RedOf(half), 100u);
    EXPECT_EQ(b.ReadPixelSubpixelClipped(-300, 0), b.OuterColor());
    // 456/256 is 1.78, between column 1 and the column past the edge; the result must be pure
    // white, with no share of the outer colour.
    EXPECT_EQ(b.ReadPixelSubpixelClipped(256 + 200, 0), 0xFFFFFFFFu); // the edge column
    b.SetWrapMode(wmRepeat);
    // The width is 2: repeating maps x = 2 to 0 and -1 to 1, while mirroring runs 0, 1, 1, 0 and
    // maps 2 to 1. Clamping brings (-7, 9) to (0, 1).
    EXPECT_EQ(b.ReadPixelWrapped(2, 0), 0xFF000000u);
    EXPECT_EQ(b.ReadPixelWrapped(-1, 0), 0xFFFFFFFFu);
    b.SetWrapMode(wmMirror);
    EXPECT_EQ(b.ReadPixelWrapped(2, 0), 0xFFFFFFFFu);
    b.SetWrapMode(wmClamp);
    EXPECT_EQ(b.ReadPixelWrapped(-7, 9), 0xFF000000u);
    EXPECT_EQ(b.ReadPixelFixedWrapped(FixedFromInt(1), 0), 0xFFFFFFFFu);
}

TEST(Stipple, ColoursAndPositions) {
    TBitmap32 b;
    EXPECT_EQ(b.NextStippleColor(), 0xFF000000u);
    b.SetStippleColors({0xFF000000, 0xFFFFFFFF, 0xFF808080});
    EXPECT_EQ(b.NextStippleColor(), 0xFF000000u);
    EXPECT_EQ(b.NextStippleColor(), 0xFFFFFFFFu);
    EXPECT_EQ(b.NextStippleColor(), 0xFF808080u);
    EXPECT_EQ(b.NextStippleColor(), 0xFF000000u);
    b.StippleIncrement = 0.5f;
    b.SetStippleColors({0xFF000000, 0xFFFEFEFE});
    EXPECT_EQ(b.NextStippleColor(), 0xFF000000u);
    const TColor32 between = b.NextStippleColor();
    EXPECT_GT(RedOf(between), 100u);
    EXPECT_LT(RedOf(between), 160u);
    // A broken position does not stall.
    b.StipplePosition = std::numeric_limits<float>::infinity();
    b.NextStippleColor();
    b.SkipStipple(1e30f);
    // This also fails for NaN, since a comparison with NaN is false.
    EXPECT_GE(b.StipplePosition, 0.0f);
}

TEST(Stipple, ClippedVerticalLineShowsTheUnclippedColours) {
    TArrayOfColor32 pattern;
    // Fifteen greys from 0x00 to 0xEE in steps of 0x11, so a shift by one position shows up as a
    // different colour.
    for (int i = 0; i < 15; ++i)
        pattern.push_back(0xFF000000u | (i * 0x111111u));
    for (bool upwards : {false, true}) {
        TBitmap32 full, clipped;
        for (TBitmap32* b : {&full, &clipped}) {
            b->SetSize(5, 60);
            b->Clear(0xFF000000);
            b->SetStippleColors(pattern);
        }
        clipped.SetClipRect({0, 13, 5, 41});
        const int y1 = upwards ? 55 : 2, y2 = upwards ? 2 : 55;
        full.VertStippleLineClipped(2, y1, y2);
        // Drawing downwards, row 13 is 11 steps from row 2 and needs colour 11, 0xFFBBBBBB, so the
        // clipped call has to move the pattern past the hidden rows before it draws.
        clipped.VertStippleLineClipped(2, y1, y2);
        for (int y = 0; y < 60; ++y) {
            const TColor32 expected = y >= 13 && y < 41 ? full.ReadPixel(2, y) : 0xFF000000u;
            EXPECT_EQ(clipped.ReadPixel(2, y), expected) << y;
        }
        // The hidden rows at the far end count as well, so a following line carries on with the
        // same colour in both cases.
        EXPECT_FLOAT_EQ(clipped.StipplePosition, full.StipplePosition);
    }
}

} // namespace
} // namespace quorvel
