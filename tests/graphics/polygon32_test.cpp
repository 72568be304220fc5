// The polygon rasterizer: worked pixel counts, antialiased coverage against the shoelace area,
// fill rules, polylines, grown copies and outlines.

#include "graphics/polygon32.h"
#include "raster_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace quorvel {
namespace {

using test::AreaRecorder;
using test::countChanged;

// Runs clockwise on screen from the top left corner, so vertex 0 is (l, t) and vertex 2 is (r, b).
// The Expand test depends on this order, since it decides which way the normals of the edges
// point.
void addSquare(TPolygon32& p, int l, int t, int r, int b) {
    p.Add(FixedPoint(l, t));
    p.Add(FixedPoint(r, t));
    p.Add(FixedPoint(r, b));
    p.Add(FixedPoint(l, b));
}

TEST(Polygon32, Defaults) {
    TPolygon32 p;
    EXPECT_TRUE(p.Closed);
    EXPECT_FALSE(p.Antialiased);
    EXPECT_EQ(p.FillMode, FillAlternate);
    EXPECT_EQ(p.AntialiasMode, 2);
    ASSERT_EQ(p.Points().size(), 1u);
    EXPECT_TRUE(p.Points()[0].empty());
    p.Add(FixedPoint(1, 1));
    p.Clear();
    EXPECT_EQ(p.Points().size(), 1u);
}

TEST(Polygon32, PlainSquareCovers99Or101Pixels) {
    struct Case {
        TPolyFillMode mode;
        int pixels;
    } cases[] = {{FillAlternate, 99}, {FillWinding, 101}};
    for (const Case& c : cases) {
        TBitmap32 b;
        b.SetSize(40, 40);
        b.Clear(0);
        AreaRecorder rec;
        rec.attach(b);
        TPolygon32 p;
        addSquare(p, 10, 10, 20, 20);
        p.FillMode = c.mode;
        p.FillShape(b, 0xFFFFFFFF);
        // Both edge columns are filled, so a row is 11 pixels wide, and 99 is nine such rows. The
        // winding rule adds the two corner pixels (20, 10) and (10, 20), which makes 101.
        EXPECT_EQ(countChanged(b, 0), c.pixels);
        for (int x = 10; x <= 20; ++x)
            EXPECT_NE(b.ReadPixel(x, 11), 0u);
        EXPECT_EQ(b.ReadPixel(15, 10), 0u);
        if (c.mode == FillWinding) {
            EXPECT_NE(b.ReadPixel(20, 10), 0u);
            EXPECT_NE(b.ReadPixel(10, 20), 0u);
        }
        ASSERT_FALSE(rec.entries.empty());
        EXPECT_EQ(rec.entries.back().area, b.GetExtentRect()); // Changed after the bracket
    }
}

// What a pixel of transparent black becomes under an opaque white fill of the given coverage:
// the coverage run blended with the fill's alpha as master.
TColor32 blended(std::uint32_t coverage) {
    // Coverage goes into the alpha byte, so it must not exceed 255. Calling the library's own
    // blend builds its rounding into the expected values.
    TColor32 d = 0, run = (coverage << 24) | 0xFFFFFF;
    BlendRunMaster(&run, &d, 1, 255);
    return d;
}

TEST(Polygon32, AntialiasedSquareRowAlphas) {
    TBitmap32 b;
    b.SetSize(40, 40);
    b.Clear(0);
    TPolygon32 p;
    addSquare(p, 10, 10, 20, 20);
    p.Antialiased = true;
    p.AntialiasMode = 2;
    p.FillShape(b, 0xFFFFFFFF);
    EXPECT_EQ(b.ReadPixel(10, 15), blended(255));
    EXPECT_EQ(b.ReadPixel(19, 19), blended(255));
    EXPECT_EQ(b.ReadPixel(20, 15), 0u);
    EXPECT_EQ(b.ReadPixel(9, 15), 0u);
    EXPECT_EQ(b.ReadPixel(15, 20), 0u);
    // Row 10: the first of its 8 sub-scanlines holds only the empty pair.
    EXPECT_EQ(b.ReadPixel(15, 10), blended(223));
    // Seven of eight sub-scanlines give 57183 >> 8 = 223. A full set gives 8 * 7 * 1167 = 65352,
    // and 65352 >> 8 = 255, the value of the rows below.
    EXPECT_EQ((7 * 7 * 1167) >> 8, 223);

    // Mode 0 never reaches alpha 255: a fully covered pixel gets 251.
    b.Clear(0);
    p.AntialiasMode = 0;
    p.FillShape(b, 0xFFFFFFFF);
    EXPECT_EQ(b.ReadPixel(15, 15), blended(251));
}

// Works for either direction, as the sign is dropped at the end, and the index wraps to join the
// last vertex to the first. A square from (10, 10) to (20, 20) sums to -100 + 200 + 200 - 100 =
// 200, half of which is its area.
double shoelace(const TArrayOfFixedPoint& v) {
    double s = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto& a = v[i];
        const auto& c = v[(i + 1) % v.size()];
        // The cast comes before the product because two 16.16 numbers multiplied in 32 bits would
        // overflow; the two divisions remove the scale of both factors.
        s += (static_cast<double>(a.X) * c.Y - static_cast<double>(c.X) * a.Y) / 65536.0 / 65536.0;
    }
    return std::fabs(s) / 2;
}

double perimeter(const TArrayOfFixedPoint& v) {
    double s = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto& a = v[i];
        const auto& c = v[(i + 1) % v.size()];
        s += std::hypot((c.X - a.X) / 65536.0, (c.Y - a.Y) / 65536.0);
    }
    return s;
}

// Random star-shaped (so simple) polygons: the summed coverage is the area within a small
// error per unit of edge length.
TEST(Polygon32, AntialiasedCoverageMatchesTheShoelaceArea) {
    std::mt19937 rng(11);
    // Centre and radius keep the vertices between 5 and 115, inside the 120-pixel bitmap, so
    // clipping takes no area away.
    std::uniform_real_distribution<float> radius(8, 45), centre(50, 70);
    std::uniform_int_distribution<int> count(3, 40);
    for (int n = 0; n < 60; ++n) {
        const int k = count(rng);
        const float cx = centre(rng), cy = centre(rng);
        TArrayOfFixedPoint v;
        for (int i = 0; i < k; ++i) {
            // The offset stays under half a sector, so the angles rise with i and the edges do not
            // cross. For three vertices the widest gap is 1.495/3 of a turn, about 179 degrees, so
            // the centre stays inside.
            const float a = 2 * 3.14159265f * (i + 0.5f * (rng() % 100) / 100.0f) / k;
            const float r = radius(rng);
            v.push_back(FixedPointF(cx + r * std::cos(a), cy + r * std::sin(a)));
        }
        for (std::uint8_t mode = 0; mode < kAntialiasModeCount; ++mode) {
            for (TPolyFillMode rule : {FillAlternate, FillWinding}) {
                TBitmap32 b;
                b.SetSize(120, 120);
                b.Clear(0);
                FillContoursSmooth(b, {v}, 0xFFFFFFFF, nullptr, mode, rule);
                double covered = 0;
                for (int y = 0; y < 120; ++y)
                    for (int x = 0; x < 120; ++x)
                        covered += GreenOf(b.ReadPixel(x, y)) / 255.0;
                const double area = shoelace(v);
                // Mode 0 tops out at 251/255 of a pixel.
                const double scale = mode == 0 ? 251.0 / 255.0 : 1.0;
                EXPECT_NEAR(covered, area * scale, 0.01 * area + 0.15 * perimeter(v))
                    << "polygon " << n << " mode " << int(mode) << " rule " << int(rule);
            }
        }
    }
}

TEST(Polygon32, OverlapUnderBothFillRules) {
    for (TPolyFillMode rule : {FillAlternate, FillWinding}) {
        TBitmap32 b;
        b.SetSize(40, 40);
        b.Clear(0);
        TArrayOfArrayOfFixedPoint contours{
            {FixedPoint(5, 5), FixedPoint(25, 5), FixedPoint(25, 25), FixedPoint(5, 25)},
            {FixedPoint(15, 15), FixedPoint(35, 15), FixedPoint(35, 35), FixedPoint(15, 35)}};
        FillContoursPlain(b, contours, 0xFFFFFFFF, nullptr, rule);
        // (20, 20) lies in both squares, which run the same way: the winding number is 2, so the
        // winding rule fills it, while two is even and the alternate rule leaves a hole.
        EXPECT_EQ(b.ReadPixel(20, 20) != 0, rule == FillWinding);
        EXPECT_NE(b.ReadPixel(10, 10), 0u);
        EXPECT_NE(b.ReadPixel(30, 30), 0u);
    }
}

TEST(Polygon32, CollapsedOrOutsidePolygonsAreNotFilledOrReported) {
    TBitmap32 b;
    b.SetSize(20, 20);
    b.Clear(0);
    AreaRecorder rec;
    rec.attach(b);
    // Three shapes with nothing to fill: three vertices on one row, a triangle below the 20-row
    // bitmap, and a contour of two points. None may send even the whole-bitmap notice that a
    // filled square sends.
    FillContoursPlain(b, {{FixedPoint(1, 5), FixedPoint(10, 5), FixedPoint(4, 5)}}, 0xFFFFFFFF,
                      nullptr, FillAlternate);
    FillContoursSmooth(b, {{FixedPoint(1, 30), FixedPoint(10, 30), FixedPoint(4, 40)}}, 0xFFFFFFFF,
                       nullptr, 2, FillAlternate);
    FillContoursPlain(b, {{FixedPoint(1, 1), FixedPoint(10, 10)}}, 0xFFFFFFFF, nullptr,
                      FillAlternate);
    EXPECT_TRUE(rec.entries.empty());
    EXPECT_EQ(countChanged(b, 0), 0);
}

TEST(Polygon32, FarVerticesStayInsideTheClip) {
    TBitmap32 b;
    b.SetSize(30, 30);
    b.Clear(0);
    b.SetClipRect({5, 5, 25, 25});
    const TFixed big = std::numeric_limits<TFixed>::max(),
                 small = std::numeric_limits<TFixed>::min();
    // The corners span the whole fixed-point range, so differences between them exceed a signed
    // 32-bit integer. The 7 makes the top edge slope slightly instead of being horizontal.
    TArrayOfArrayOfFixedPoint contours{
        {{small, small}, {big, small + 7}, {big, big}, {small, big}}};
    FillContoursPlain(b, contours, 0xFFFFFFFF, nullptr, FillWinding);
    FillContoursSmooth(b, contours, 0xFFFFFFFF, nullptr, 0, FillAlternate);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            if (x < 5 || x >= 25 || y < 5 || y >= 25) {
                ASSERT_EQ(b.ReadPixel(x, y), 0u) << x << "," << y;
            }
        }
    }
}

TEST(Polygon32, PolylineOfOneVertex) {
    TBitmap32 b;
    b.SetSize(10, 10);
    b.Clear(0);
    // With false the single vertex counts as an end point and is left out; with true it is drawn
    // once.
    PolylineFixedClipped(b, {FixedPoint(3, 3)}, 0xFFFFFFFF, nullptr, false);
    EXPECT_EQ(countChanged(b, 0), 0);
    PolylineFixedClipped(b, {FixedPoint(3, 3)}, 0xFFFFFFFF, nullptr, true);
    EXPECT_EQ(countChanged(b, 0), 1);
    EXPECT_NE(b.ReadPixel(3, 3), 0u);
}

TEST(Polygon32, ClosedOutlineDrawsEachVertexOnce) {
    TBitmap32 b;
    b.SetSize(20, 20);
    b.Clear(0);
    TPolygon32 p;
    addSquare(p, 2, 2, 8, 8);
    p.Draw(b, 0x80FFFFFF, 0); // translucent: a pixel drawn twice would show
    const TColor32 first = b.ReadPixel(2, 2);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(b.ReadPixel(8, 8), first);
    EXPECT_EQ(b.ReadPixel(5, 2), first);
    // Each side starts on its own vertex and leaves its last pixel to the next side: 4 * 6 = 24.
    EXPECT_EQ(countChanged(b, 0), 24);
}

TEST(Polygon32, ExpandAndOutline) {
    TPolygon32 p;
    addSquare(p, 0, 0, 10, 10);
    auto same = p.Expand(0);
    EXPECT_EQ(same->Points(), p.Points());
    // A second argument of 0 bevels the corners, which gives 4 * 2 = 8 points, while 0.99 keeps
    // one mitred point at a right angle, so the square stays a square from (-1, -1) to (11, 11).
    auto bevel = p.Expand(FixedFromInt(1), 0);
    EXPECT_EQ(bevel->Points()[0].size(), 8u); // two points per right-angle corner
    auto mitre = p.Expand(FixedFromInt(1), 0.99f);
    ASSERT_EQ(mitre->Points()[0].size(), 4u);
    // Clockwise on screen, so the normals point outwards: the corner moves to (−1, −1).
    EXPECT_EQ(mitre->Points()[0][0], FixedPoint(-1, -1));
    EXPECT_EQ(mitre->Points()[0][2], FixedPoint(11, 11));

    TPolygon32 triangle;
    triangle.Add(FixedPoint(0, 0));
    triangle.Add(FixedPoint(5, 0));
    triangle.Add(FixedPoint(0, 5));
    // A closed shape yields two contours, the shape itself and its vertices in reverse order; an
    // open one yields a single contour with twice the three vertices.
    auto outline = triangle.MakeOutline();
    ASSERT_EQ(outline->Points().size(), 2u);
    EXPECT_EQ(outline->Points()[0], triangle.Points()[0]);
    EXPECT_EQ(outline->Points()[1],
              (TArrayOfFixedPoint{FixedPoint(0, 5), FixedPoint(5, 0), FixedPoint(0, 0)}));
    triangle.Closed = false;
    auto open = triangle.MakeOutline();
    ASSERT_EQ(open->Points().size(), 1u);
    EXPECT_EQ(open->Points()[0].size(), 6u);
    // With no vertices the bounds come back inverted: the left edge is 2130706432 and the right
    // one -2130706432, so left > right marks the empty case.
    EXPECT_EQ(ContoursBounds({}),
              (TFixedRect{0x7F000000, 0x7F000000, static_cast<TFixed>(0x81000000u),
                          static_cast<TFixed>(0x81000000u)}));
}

} // namespace
} // namespace quorvel
