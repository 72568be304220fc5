// The raster library beside Qt's raster engine (QImage + QPainter) doing the same work on an
// image of the same size and pixel format (0xAARRGGBB, QImage::Format_ARGB32), in the same run:
// a 1920 × 1080 fill, one such bitmap blended onto another, an antialiased polygon of 10,000
// vertices and 10,000 antialiased lines. Compare each Raster_* time with its Qt_* partner.
// Qt spreads some image operations over threads, so wall-clock time is what is compared.

#include "graphics/bitmap32.h"
#include "graphics/polygon32.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace quorvel;

// Times pairs of routines that draw the same picture, one with TBitmap32 and TPolygon32, the other
// with QPainter on a QImage. The helpers make pixels, outlines and line ends from fixed formulas
// or a fixed seed before the timed loops, so both partners of a pair get identical input. Images
// are prepared once per run and not cleared between passes, so each pass draws over the result of
// the last. Every Qt loop opens and ends its own QPainter, and that set-up counts in its time.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A translucent source: every alpha from 0 to 255 across each row, colours varying.
TColor32 sourcePixel(int x, int y) {
    // Multiplying before dividing keeps the integer ramp fine: x = 960 gives 244800 / 1919 = 127,
    // and x = 1919 gives 255. The colour sum peaks at 16670, so it stays clear of the alpha byte.
    return (static_cast<TColor32>(x * 255 / (kWidth - 1)) << 24) | ((x * 7 + y * 3) & 0xFFFFFF);
}

// A star of 10,000 vertices (simple: the angle rises monotonically) around the image centre.
std::vector<std::pair<float, float>> starVertices() {
    std::vector<std::pair<float, float>> v;
    constexpr int n = 10000;
    for (int i = 0; i < n; ++i) {
        const float a = 2.0f * 3.14159265f * static_cast<float>(i) / n;
        // Even vertices lie at radius 500, odd ones between 320 and 440, so the outline zigzags at
        // each step; 500 is under half the height (540), which keeps the star inside the image.
        const float r = (i % 2 == 0) ? 500.0f : 380.0f + 60.0f * std::sin(a * 7);
        v.emplace_back(kWidth / 2.0f + r * std::cos(a), kHeight / 2.0f + r * std::sin(a));
    }
    return v;
}

// A filled curve of 10,000 vertices as the displays draw them: 9,998 points of a wave across
// the width, closed along the bottom.
std::vector<std::pair<float, float>> curveVertices() {
    std::vector<std::pair<float, float>> v;
    constexpr int n = 9998;
    for (int i = 0; i < n; ++i) {
        // Dividing by n - 1 puts the first point at x = 10 and the last at 1910, right above the
        // closing corners; y stays between 240 and 840, above the bottom edge at 1060.
        const float x = 10.0f + (kWidth - 20.0f) * static_cast<float>(i) / (n - 1);
        v.emplace_back(x, 540.0f - 300.0f * std::sin(x / 97.0f) * std::cos(x / 411.0f));
    }
    v.emplace_back(kWidth - 10.0f, kHeight - 20.0f);
    v.emplace_back(10.0f, kHeight - 20.0f);
    return v;
}

struct Line {
    float x1, y1, x2, y2;
};

std::vector<Line> randomLines() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> x(0, kWidth - 1), y(0, kHeight - 1), d(-150, 150);
    std::vector<Line> lines;
    for (int i = 0; i < 10000; ++i) {
        const float x1 = x(rng), y1 = y(rng);
        // Each end lies within 150 pixels of its start per axis, then is clamped to the image.
        // Braces evaluate left to right, so the x offset always takes its random number before the
        // y offset.
        lines.push_back({x1, y1, std::clamp(x1 + d(rng), 0.0f, kWidth - 1.0f),
                         std::clamp(y1 + d(rng), 0.0f, kHeight - 1.0f)});
    }
    return lines;
}

void Raster_Fill(benchmark::State& state) {
    TBitmap32 b;
    b.SetSize(kWidth, kHeight);
    TColor32 c = 0xFF336699;
    for (auto _ : state) {
        // The colour moves on by one each pass, so a fill does not just rewrite the pixels already
        // there.
        b.FillRectClipped(0, 0, kWidth, kHeight, c++);
        benchmark::DoNotOptimize(b.Bits());
    }
}

void Qt_Fill(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    QRgb c = 0xFF336699;
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), QColor::fromRgba(c++));
        // Ending the painter here finishes the drawing before the pixels are read; constBits reads
        // them without detaching the image.
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void Raster_Blend(benchmark::State& state) {
    TBitmap32 src, dst;
    src.SetSize(kWidth, kHeight);
    dst.SetSize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            src.PutPixel(x, y, sourcePixel(x, y));
    dst.Clear(0xFF808080);
    src.SetDrawMode(dmBlend);
    for (auto _ : state) {
        src.DrawOnto(&dst, 0, 0);
        benchmark::DoNotOptimize(dst.Bits());
    }
}

void Qt_Blend(benchmark::State& state) {
    QImage src(kWidth, kHeight, QImage::Format_ARGB32);
    QImage dst(kWidth, kHeight, QImage::Format_ARGB32);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(src.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = sourcePixel(x, y);
    }
    dst.fill(0xFF808080);
    for (auto _ : state) {
        QPainter p(&dst);
        // A new painter composes source-over by default, so the source's alpha takes effect
        // without a mode being set.
        p.drawImage(0, 0, src);
        p.end();
        benchmark::DoNotOptimize(dst.constBits());
    }
}

// Both outlines are built on the first call, which comes before the timed loop, and live until the
// program ends, so the returned reference stays valid. Argument 0 picks the curve, any other the
// star.
const std::vector<std::pair<float, float>>& shape(const benchmark::State& state) {
    static const auto curve = curveVertices();
    static const auto star = starVertices();
    return state.range(0) == 0 ? curve : star;
}

void Raster_Polygon(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "curve" : "star");
    TBitmap32 b;
    b.SetSize(kWidth, kHeight);
    b.Clear(0xFF000000);
    TPolygon32 polygon;
    polygon.Antialiased = true;
    // Conversion to fixed point happens once here, outside the timing.
    for (const auto& [x, y] : shape(state))
        polygon.Add(FixedPointF(x, y));
    for (auto _ : state) {
        polygon.FillShape(b, 0xFF40A0FF);
        benchmark::DoNotOptimize(b.Bits());
    }
}

void Qt_Polygon(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "curve" : "star");
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    image.fill(0xFF000000);
    QPolygonF polygon;
    for (const auto& [x, y] : shape(state))
        polygon << QPointF(x, y);
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Without this the painter's default pen would stroke the outline too, adding work beyond
        // the fill.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xFF40A0FF));
        // Neither outline crosses itself, so the odd-even and winding rules would fill the same
        // area.
        p.drawPolygon(polygon, Qt::OddEvenFill);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void Raster_Lines(benchmark::State& state) {
    TBitmap32 b;
    b.SetSize(kWidth, kHeight);
    b.Clear(0xFF000000);
    std::vector<std::array<TFixed, 4>> lines;
    for (const Line& l : randomLines())
        lines.push_back({FixedFromFloat(l.x1), FixedFromFloat(l.y1), FixedFromFloat(l.x2),
                         FixedFromFloat(l.y2)});
    for (auto _ : state) {
        // One iteration draws all 10,000 lines, so the reported time is per set, not per line.
        for (const auto& l : lines)
            b.SmoothLineFixedClipped(l[0], l[1], l[2], l[3], 0xFFFFD040);
        benchmark::DoNotOptimize(b.Bits());
    }
}

void Qt_Lines(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    image.fill(0xFF000000);
    const std::vector<Line> lines = randomLines();
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(0xFFFFD040), 1.0));
        for (const Line& l : lines)
            p.drawLine(QLineF(l.x1, l.y1, l.x2, l.y2));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(Raster_Fill)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Qt_Fill)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Raster_Blend)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Qt_Blend)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Raster_Polygon)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Qt_Polygon)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Raster_Lines)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Qt_Lines)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
